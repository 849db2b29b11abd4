/*
 * Asks for an optional theme and starts an AI pass over one collection. The first show fills the
 * field from the engine settings, taken from the store or else fetched. Running hands copies of
 * the input to a coroutine that outlives the sheet, saves a changed theme and then starts the
 * pass. Both coroutines take a library ticket before they wait and drop their result if it has
 * been superseded.
 */
#include "views/sidebar/AIThemeSheet.h"

#include "engine/EngineClient.h"
#include "engine/models/EngineSettings.h"
#include "store/LibraryStore.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Whatever is not a PhotoCollection is read as a SmartCollection. std::get would throw for a
// further kind, so a new one needs its own branch here and in saveThemeAndDescribe().
QString targetName(const AIThemeSheet::Target &target)
{
    if (const auto *collection = std::get_if<PhotoCollection>(&target.target))
        return collection->name;
    return std::get<SmartCollection>(target.target).name;
}

} // namespace

AIThemeSheet::AIThemeSheet(LibraryStore *store, QString model, Target target, std::function<void()> onDone, QWidget *parent)
    : QDialog(parent), m_store(store), m_model(std::move(model)), m_target(std::move(target)), m_onDone(std::move(onDone)),
      m_field(new QLineEdit(this)), m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_run(new QPushButton(QStringLiteral("Run AI"), this))
{
    setObjectName(QStringLiteral("AIThemeSheet"));
    setWindowTitle(QStringLiteral("Run AI"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Run AI on \u201C") + targetName(m_target) + QStringLiteral("\u201D"), this);
    title->setObjectName(QStringLiteral("title"));
    TextStyle::apply(title, TextStyle::Font::headline);
    title->setWordWrap(true);
    auto *explanation = new QLabel(QStringLiteral("What are these photos of? Telling the model the subject sharpens the rating "
                                                  "(it judges by what matters for that kind of photo). Leave it empty to rate "
                                                  "on general quality alone."),
                                   this);
    TextStyle::apply(explanation, TextStyle::Font::callout);
    TextStyle::makeSecondary(explanation);
    explanation->setWordWrap(true);
    m_field->setPlaceholderText(QStringLiteral("e.g. a wedding, youth soccer, landscapes (optional)"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_run);
    // Enter in the text field presses Run AI; Cancel is kept from becoming the default button.
    m_run->setDefault(true);
    m_run->setAutoDefault(true);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone();
    });
    connect(m_run, &QPushButton::clicked, this, &AIThemeSheet::runAI);

    stack->addWidget(title);
    stack->addWidget(explanation);
    stack->addWidget(m_field);
    stack->addLayout(buttons);
}

QString AIThemeSheet::theme() const { return m_field->text(); }
void AIThemeSheet::setTheme(const QString &theme) { m_field->setText(theme); }

void AIThemeSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    loadTheme(this);
}

QCoro::Task<> AIThemeSheet::loadTheme(QPointer<AIThemeSheet> self)
{
    if (self->m_loaded)
        co_return;
    // Set before the wait, so showing the sheet again while the request is under way does not
    // start a second one.
    self->m_loaded = true;
    const QPointer<LibraryStore> store = self->m_store;
    if (!store)
        co_return;
    // Settings the store already holds fill the field without a request to the engine.
    if (const std::optional<EngineSettings> &settings = store->engineSettings()) {
        self->setTheme(settings->theme);
        co_return;
    }
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    QString theme;
    try {
        const EngineClient engine(store->engineBaseURL());
        const EngineSettings settings = co_await engine.settings();
        theme = settings.theme;
    } catch (const std::exception &) {
        // the field starts empty; the user can still type a theme
    }
    // What arrived replaces what was typed meanwhile; another library's theme is not this one's.
    if (self && !ticket.superseded())
        self->setTheme(theme);
}

void AIThemeSheet::runAI()
{
    // Blanks around the theme are dropped: "  a wedding " becomes "a wedding", and blanks alone
    // count as no theme.
    const QString theme = this->theme().trimmed();
    // The input is copied before m_onDone runs, since the callback may destroy the sheet; nothing
    // after that call touches a member.
    const QPointer<LibraryStore> store = m_store;
    const Target target = m_target;
    const QString model = m_model;
    if (m_onDone)
        m_onDone();
    saveThemeAndDescribe(store, target, model, theme);
}

QCoro::Task<> AIThemeSheet::saveThemeAndDescribe(QPointer<LibraryStore> store, Target target, QString model, QString theme)
{
    if (!store)
        co_return;
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    // This is a copy, so changing the theme below does not alter the store's settings before the
    // engine has accepted them.
    std::optional<EngineSettings> settings = store->engineSettings();
    if (!settings) {
        try {
            const EngineClient engine(store->engineBaseURL());
            settings = co_await engine.settings();
        } catch (const std::exception &) {
            // nothing is stored; the pass still runs with the typed theme
        }
        // The target belongs to the library that was open at the start, so the pass is dropped if
        // that changed during the wait.
        if (ticket.superseded())
            co_return;
    }
    // An unchanged theme needs no write. Otherwise the whole settings object is sent back with
    // just the theme replaced, so its other values stay as they were read.
    if (settings && settings->theme != theme) {
        settings->theme = theme;
        try {
            const EngineClient engine(store->engineBaseURL());
            const EngineSettings saved = co_await engine.saveSettings(*settings);
            if (ticket.superseded())
                co_return;
            store->setEngineSettings(saved);
        } catch (const std::exception &) {
            // a failed save is not reported; the pass still runs
        }
        // Reached after a failed save too, so a library change during that wait also ends the
        // pass.
        if (ticket.superseded())
            co_return;
    }
    // The theme is passed along directly, so the pass uses the typed one even if saving it failed.
    if (const auto *collection = std::get_if<PhotoCollection>(&target.target))
        co_await store->describeCollection(collection->id, model, theme);
    else
        co_await store->describeSmartCollection(std::get<SmartCollection>(target.target), model, theme);
}

#include "moc_AIThemeSheet.cpp"
