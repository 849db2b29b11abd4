/*
 * Offers a newer release in a dialog and runs its download. The constructor builds the widgets
 * once; after that setPhase() alone decides what they show, going from prompt to downloading and
 * then to opened or failed, from where a retry leads back to downloading. The right button starts
 * download(), a coroutine that reports its outcome as a phase if the dialog still exists. The left
 * button only calls the owner's callback, so closing the dialog is up to the owner.
 */
#include "views/settings/UpdateAvailableView.h"

#include "core/AppVersion.h"
#include "core/MakerServices.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/settings/InstallerDownload.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString link(const QUrl &url, const QString &text)
{
    // The address is percent-encoded first and then escaped for HTML, so an ampersand in a query
    // becomes an entity and a quote can't end the attribute. Both values go into one arg() call
    // because it replaces them in a single pass: with chained calls, a "%2F" in the address would
    // be taken for the second placeholder.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

UpdateAvailableView::UpdateAvailableView(AppRelease release, std::function<void()> onDismiss, QWidget *parent)
    : QDialog(parent), m_release(std::move(release)), m_onDismiss(std::move(onDismiss)), m_downloader(downloadInstaller)
{
    setObjectName(QStringLiteral("UpdateAvailableView"));
    setWindowTitle(QStringLiteral("Update available"));
    setFixedSize(460, 340);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(16, 24, 16, 8);
    header->setSpacing(8);
    auto *symbol = new QLabel(this);
    symbol->setFixedHeight(50);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("arrow.down.circle.fill"), 40, TextStyle::tintColor(this),
                                           devicePixelRatioF()));
    header->addWidget(symbol);
    auto *title = new QLabel(QStringLiteral("A new version is available"), this);
    title->setAlignment(Qt::AlignCenter);
    TextStyle::apply(title, TextStyle::Font::title2, true);
    header->addWidget(title);
    // Reads the member, since the release parameter has already been moved from.
    m_header = new QLabel(headerText(m_release), this);
    m_header->setObjectName(QStringLiteral("releaseLine"));
    m_header->setAlignment(Qt::AlignCenter);
    TextStyle::apply(m_header, TextStyle::Font::callout);
    TextStyle::makeSecondary(m_header);
    header->addWidget(m_header);
    layout->addLayout(header);

    auto *area = new QWidget(this);
    area->setFixedWidth(390); // wrapped sentences take the full width, never their narrow hint
    auto *message = new QVBoxLayout(area);
    message->setContentsMargins(16, 0, 16, 0);
    message->setSpacing(10);
    // This stretch and its twin below the link keep the visible parts vertically centred,
    // whichever of them a phase hides.
    message->addStretch(1);
    m_progress = new QProgressBar(area);
    m_progress->setRange(0, 0); // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(120, 8);
    message->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_message = new QLabel(area);
    m_message->setObjectName(QStringLiteral("phaseMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    TextStyle::makeSecondary(m_message);
    message->addWidget(m_message);
    m_link = new QLabel(area);
    m_link->setObjectName(QStringLiteral("phaseLink"));
    m_link->setAlignment(Qt::AlignCenter);
    m_link->setOpenExternalLinks(true);
    m_link->setTextFormat(Qt::RichText);
    TextStyle::apply(m_link, TextStyle::Font::callout);
    message->addWidget(m_link);
    message->addStretch(1);
    layout->addWidget(area, 1, Qt::AlignHCenter);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 12, 16, 12);
    m_left = new QPushButton(this);
    // Buttons in a dialog are auto-default unless told otherwise; this one would then take over
    // the Enter key whenever it had the focus.
    m_left->setAutoDefault(false);
    connect(m_left, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a dialog made without a callback ignores the
        // click.
        if (m_onDismiss)
            m_onDismiss();
    });
    buttons->addWidget(m_left);
    buttons->addStretch(1);
    m_right = new QPushButton(this);
    m_right->setDefault(true);
    m_right->setAutoDefault(true);
    connect(m_right, &QPushButton::clicked, this, [this] {
        // Only these two phases may start a download, so a second one can't begin while the first
        // is running.
        if (m_phase == Phase::prompt || m_phase == Phase::failed)
            download();
    });
    buttons->addWidget(m_right);
    layout->addLayout(buttons);

    // Has to come last, as it touches the widgets created above. The signal it emits here goes out
    // before a caller can connect to it, so the first phase must be assumed rather than awaited.
    setPhase(Phase::prompt);
}

QString UpdateAvailableView::headerText(const AppRelease &release)
{
    // Version "0.1.0" with build 12 reads "Korimbel 0.1.0 (b12)".
    return QStringLiteral("Korimbel ") + release.shortVersion + QStringLiteral(" (b") + QString::number(release.build) + u')';
}

QString UpdateAvailableView::promptText()
{
    return QStringLiteral("You're on ") + currentVersionText()
        + QStringLiteral(". Update to get the latest fixes and improvements.");
}

void UpdateAvailableView::setPhase(Phase phase)
{
    m_phase = phase;
    m_progress->setVisible(phase == Phase::downloading);
    // Hidden first and shown again only by the cases that set an address, so the link of a failed
    // attempt doesn't linger during the retry.
    m_link->setVisible(false);
    m_right->setVisible(phase != Phase::opened);
    // Downloading keeps the button in place but disabled, so the row doesn't shift; once the
    // installer has opened there is nothing left to start and it goes away.
    m_right->setEnabled(phase != Phase::downloading);
    m_left->setText(phase == Phase::opened ? QStringLiteral("Done") : QStringLiteral("Later"));
    switch (phase) {
    case Phase::prompt:
        m_message->setText(promptText());
        // The address of the notes is optional; without one the prompt has no link.
        if (m_release.notesURL) {
            m_link->setText(link(*m_release.notesURL, QStringLiteral("See what's new")));
            m_link->setVisible(true);
        }
        m_right->setText(QStringLiteral("Update Now"));
        break;
    case Phase::downloading:
        m_message->setText(QStringLiteral("Downloading the update\u2026"));
        m_right->setText(QStringLiteral("Update Now"));
        break;
    case Phase::opened:
        m_message->setText(QStringLiteral("The installer has opened. Install the new package there, replacing the old "
                                          "version, then relaunch to finish."));
        // The right button is hidden in this phase, so Enter is handed to Done.
        m_left->setDefault(true);
        break;
    case Phase::failed:
        m_message->setText(QStringLiteral("The download didn't finish. You can try again, or get it from the website."));
        m_link->setText(link(MakerServices::downloadPageURL(), QStringLiteral("Open the download page")));
        m_link->setVisible(true);
        m_right->setText(QStringLiteral("Try Again"));
        break;
    }
    // Sent after the widgets are updated, so a listener finds the dialog already in the new phase.
    emit phaseChanged(phase);
}

// The click handler drops the returned task. A QCoro task starts at once and runs on without its
// handle, so the download isn't cut short by that.
QCoro::Task<> UpdateAvailableView::download()
{
    // Taken before the first suspension: it turns null when the dialog is destroyed, and after the
    // await it is the only way back to the dialog that may be used.
    const QPointer<UpdateAvailableView> self(this);
    setPhase(Phase::downloading);
    // The download goes on when the sheet is dismissed meanwhile: only its last step needs the sheet.
    const Downloader downloader = m_downloader;
    // This copy and the downloader's live in the coroutine's frame, so they stay valid across the
    // await even if the dialog and its members are gone.
    const AppRelease release = m_release;
    std::optional<QUrl> saved;
    try {
        saved = co_await downloader(release);
    } catch (...) {
        // An exception ends like an empty result: no saved address, hence the failed phase with
        // its retry.
        saved.reset();
    }
    if (self)
        self->setPhase(saved ? Phase::opened : Phase::failed);
}

#include "moc_UpdateAvailableView.cpp"
