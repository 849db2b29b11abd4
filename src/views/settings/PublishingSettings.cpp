#include "views/settings/PublishingSettings.h"

#include "core/Defaults.h"
#include "views/settings/SettingsControls.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include <optional>

// Keystrokes come faster than the keyring answers: one write runs at a time and only the latest
// value waits behind it, so the item ends up holding what the field shows. The writes outlive the
// tab, so the last keystroke is kept when the window closes at once.
struct PublishingSettings::TokenWrites {
    Keychain keychain;
    std::optional<QString> waiting;
    bool writing = false;

    static QCoro::Task<> drain(std::shared_ptr<TokenWrites> writes)
    {
        writes->writing = true;
        while (writes->waiting) {
            const QString value = *writes->waiting;
            writes->waiting.reset();
            try {
                // An empty token removes the item.
                co_await writes->keychain.set(value, Keychain::publishToken);
            } catch (...) {
                // not reported: a token that could not be kept is simply absent next time
            }
        }
        writes->writing = false;
    }

    static void write(const std::shared_ptr<TokenWrites> &writes, const QString &value)
    {
        writes->waiting = value;
        if (!writes->writing)
            drain(writes);
    }
};

PublishingSettings::PublishingSettings(Defaults &defaults, Keychain keychain, QWidget *parent)
    : QWidget(parent), m_keychain(keychain), m_writes(std::make_shared<TokenWrites>(TokenWrites{keychain, {}, false})),
      m_token(new QLineEdit(this))
{
    setObjectName(QStringLiteral("PublishingSettings"));
    auto *layout = new QVBoxLayout(this);
    auto *section = new QGroupBox(QStringLiteral("Web publishing"), this);
    auto *sectionLayout = new QVBoxLayout(section);
    auto *form = new QFormLayout;
    auto *url = new QLineEdit(section);
    url->setObjectName(QStringLiteral("serviceURL"));
    url->setPlaceholderText(QStringLiteral("https://\u2026"));
    SettingsControls::bindText(url, defaults, serverURLKey, QString());
    form->addRow(QStringLiteral("Service URL"), url);
    m_token->setObjectName(QStringLiteral("publishToken"));
    m_token->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Publish token"), m_token);
    sectionLayout->addLayout(form);
    sectionLayout->addWidget(SettingsControls::note(
        QStringLiteral("The token is stored in your keyring. Photos are uploaded to a private store and served behind "
                       "your subdomain; your originals on disk are never modified."),
        section));
    layout->addWidget(section);
    layout->addStretch(1);

    connect(m_token, &QLineEdit::textEdited, this, [this](const QString &text) {
        ++m_edits;
        TokenWrites::write(m_writes, text);
    });
}

PublishingSettings::~PublishingSettings() = default;

QString PublishingSettings::publishToken() const
{
    return m_token->text();
}

bool PublishingSettings::tokenSaved() const
{
    return !m_writes->writing && !m_writes->waiting;
}

QCoro::Task<> PublishingSettings::loadToken()
{
    const QPointer<PublishingSettings> self(this);
    const Keychain keychain = m_keychain;
    const quint64 edits = m_edits;
    std::optional<QString> stored;
    try {
        stored = co_await keychain.get(Keychain::publishToken);
    } catch (...) {
        // an unreadable keyring shows no token
    }
    if (!self || m_edits != edits)
        co_return; // the user typed meanwhile: that text is the newer one
    // Shown only: writing the token just read back to the keyring would change nothing.
    m_token->setText(stored.value_or(QString()));
}

void PublishingSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        loadToken();
}

#include "moc_PublishingSettings.cpp"
