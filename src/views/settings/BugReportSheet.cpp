/*
 * Lets the user write a report, preview its attachments and send it, and runs the close action
 * shortly after a success. The constructor builds the widgets; refresh() derives visibility,
 * previews, outcome text and the Send button from the boxes, the toggles and the fields m_sending,
 * m_result and m_sentOK, so code that changes one of those fields must call it afterwards.
 * sendReport marks the send as running, and sendTask collects the form, awaits the sender and
 * feeds the outcome back through refresh(). The sheet can be destroyed during a wait, so the task
 * checks a QPointer after each one.
 */
#include "views/settings/BugReportSheet.h"

#include "core/Clock.h"
#include "core/Diagnostics.h"
#include "store/LibraryStore.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString logHeader = QStringLiteral("--- recent log (previous session, scrubbed) ---\n");

// The button holds only the open or closed state and turns its own arrow. The caller connects
// toggled to refresh(), which shows or hides the content it stands for.
QToolButton *makeDisclosure(const QString &title, QWidget *parent)
{
    auto *toggle = new QToolButton(parent);
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setChecked(false); // collapsed at first
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 1px 0px; }"));
    TextStyle::apply(toggle, TextStyle::Font::callout);
    // The button is both sender and context, so the connection ends with it and the captured
    // pointer can't outlive it.
    QObject::connect(toggle, &QToolButton::toggled, toggle,
                     [toggle](bool open) { toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow); });
    return toggle;
}

// Monospaced, selectable text on a faint rounded ground.
QLabel *makePreview(TextStyle::Font size, QWidget *parent)
{
    auto *preview = new QLabel(parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(TextStyle::font(size).pointSizeF());
    preview->setFont(font);
    // Log text may hold "<" or "&". With the default automatic format the label could take it for
    // rich text and show something other than what is sent.
    preview->setTextFormat(Qt::PlainText);
    preview->setWordWrap(true);
    preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    TextStyle::makeSecondary(preview);
    return preview;
}

// The selector names one widget, so the style doesn't spread to its children. The ground is the
// text colour at 7 % opacity, which gives a light tint of black on a light theme and of white on a
// dark one.
QString roundedGround(const QWidget *widget, const QString &selector)
{
    const QColor ink = widget->palette().color(QPalette::WindowText);
    return QStringLiteral("%1 { background: rgba(%2,%3,%4,0.07); border-radius: 6px; padding: 8px; }")
        .arg(selector)
        .arg(ink.red())
        .arg(ink.green())
        .arg(ink.blue());
}

} // namespace

BugReportSheet::BugReportSheet(LibraryStore *store, bool crashReport, std::function<void()> onClose, QWidget *parent)
    : QDialog(parent), m_store(store), m_crashReport(crashReport), m_onClose(std::move(onClose)),
      m_sender([](QString message, QString email, QString context) {
          // sendBugReport has two further parameters with defaults. A std::function holding it
          // directly could not supply them, so this lambda makes the call and lets the defaults
          // apply.
          return sendBugReport(std::move(message), std::move(email), std::move(context));
      })
{
    setObjectName(QStringLiteral("BugReportSheet"));
    setWindowTitle(crashReport ? QStringLiteral("Report a crash") : QStringLiteral("Report a bug"));
    // With the width fixed, adjustSize() in refresh() changes the height alone, and wrapped labels
    // keep their line breaks.
    setFixedWidth(470);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *symbol = new QLabel(this);
    // The symbol is made as tall as one line of the title beside it.
    const int symbolSize = QFontMetrics(TextStyle::font(TextStyle::Font::title3, true)).height();
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("ladybug.fill"), symbolSize, SystemColor::orange(),
                                           devicePixelRatioF()));
    header->addWidget(symbol);
    auto *title = new QLabel(crashReport ? QStringLiteral("Report a crash") : QStringLiteral("Report a bug"), this);
    title->setObjectName(QStringLiteral("reportTitle"));
    TextStyle::apply(title, TextStyle::Font::title3, true);
    header->addWidget(title);
    header->addStretch(1);
    layout->addLayout(header);

    auto *intro = new QLabel(crashReport ? QStringLiteral("Korimbel quit unexpectedly last time. A short report helps us "
                                                          "fix it. No photos are sent.")
                                         : QStringLiteral("Tell us what went wrong. No photos are sent."),
                             this);
    intro->setObjectName(QStringLiteral("reportIntro"));
    intro->setWordWrap(true);
    TextStyle::apply(intro, TextStyle::Font::callout);
    TextStyle::makeSecondary(intro);
    layout->addWidget(intro);

    m_message = new QPlainTextEdit(this);
    m_message->setPlaceholderText(QStringLiteral("What happened? What did you expect to happen?"));
    m_message->setMinimumHeight(120);
    // Tab moves on to the email field instead of typing a tab character.
    m_message->setTabChangesFocus(true);
    // The style sheet below selects the editor by this name; change both together.
    m_message->setObjectName(QStringLiteral("reportMessage"));
    m_message->setFrameShape(QFrame::NoFrame);
    m_message->setStyleSheet(QStringLiteral("QPlainTextEdit#reportMessage { border: 1px solid palette(mid); "
                                            "border-radius: 6px; background: palette(base); }"));
    connect(m_message, &QPlainTextEdit::textChanged, this, &BugReportSheet::refresh);
    layout->addWidget(m_message);

    auto *emailRow = new QHBoxLayout;
    emailRow->setSpacing(8);
    auto *emailLabel = new QLabel(QStringLiteral("Email"), this);
    TextStyle::apply(emailLabel, TextStyle::Font::callout);
    TextStyle::makeSecondary(emailLabel);
    emailRow->addWidget(emailLabel);
    m_email = new QLineEdit(this);
    m_email->setPlaceholderText(QStringLiteral("optional, so we can follow up"));
    emailRow->addWidget(m_email, 1);
    layout->addLayout(emailRow);

    auto *diagnostics = new QVBoxLayout;
    diagnostics->setSpacing(6);
    m_includeDiagnostics = new QCheckBox(QStringLiteral("Include diagnostics"), this);
    // Ticked before toggled is connected. The signal would otherwise run refresh() while the
    // widgets created further down are still null.
    m_includeDiagnostics->setChecked(true);
    TextStyle::apply(m_includeDiagnostics, TextStyle::Font::callout);
    connect(m_includeDiagnostics, &QCheckBox::toggled, this, &BugReportSheet::refresh);
    diagnostics->addWidget(m_includeDiagnostics);
    m_diagnosticsToggle = makeDisclosure(QStringLiteral("What's included"), this);
    connect(m_diagnosticsToggle, &QToolButton::toggled, this, &BugReportSheet::refresh);
    diagnostics->addWidget(m_diagnosticsToggle);
    m_diagnosticsPreview = makePreview(TextStyle::Font::caption, this);
    m_diagnosticsPreview->setObjectName(QStringLiteral("diagnosticsPreview"));
    m_diagnosticsPreview->setStyleSheet(roundedGround(this, QStringLiteral("QLabel#diagnosticsPreview")));
    diagnostics->addWidget(m_diagnosticsPreview);
    m_diagnosticsCaption = new QLabel(QStringLiteral("Helps us reproduce the issue. Build, OS, and library state only."), this);
    m_diagnosticsCaption->setWordWrap(true);
    TextStyle::apply(m_diagnosticsCaption, TextStyle::Font::caption);
    TextStyle::makeSecondary(m_diagnosticsCaption);
    diagnostics->addWidget(m_diagnosticsCaption);
    layout->addLayout(diagnostics);

    m_logSection = new QWidget(this);
    auto *log = new QVBoxLayout(m_logSection);
    log->setContentsMargins(0, 0, 0, 0);
    log->setSpacing(6);
    // Starts unticked; showEvent decides whether a crash report ticks it.
    m_includeCrashLog = new QCheckBox(QStringLiteral("Include recent log (scrubbed, no personal info)"), m_logSection);
    TextStyle::apply(m_includeCrashLog, TextStyle::Font::callout);
    connect(m_includeCrashLog, &QCheckBox::toggled, this, &BugReportSheet::refresh);
    log->addWidget(m_includeCrashLog);
    m_logToggle = makeDisclosure(QStringLiteral("What's in the log"), m_logSection);
    connect(m_logToggle, &QToolButton::toggled, this, &BugReportSheet::refresh);
    log->addWidget(m_logToggle);
    auto *scroll = new QScrollArea(m_logSection);
    scroll->setObjectName(QStringLiteral("logScroll"));
    scroll->setWidgetResizable(true);
    // A long log scrolls inside this height instead of stretching the sheet.
    scroll->setMaximumHeight(160);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(roundedGround(this, QStringLiteral("QScrollArea#logScroll")));
    m_logPreview = makePreview(TextStyle::Font::caption2, scroll);
    m_logPreview->setObjectName(QStringLiteral("logPreview"));
    // The scroll area takes ownership of the label here.
    scroll->setWidget(m_logPreview);
    m_logScroll = scroll;
    log->addWidget(scroll);
    layout->addWidget(m_logSection);

    m_outcome = new QLabel(this);
    m_outcome->setObjectName(QStringLiteral("reportOutcome"));
    m_outcome->setWordWrap(true);
    TextStyle::apply(m_outcome, TextStyle::Font::callout);
    layout->addWidget(m_outcome);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Keeps Cancel from becoming the default button when it has the focus, so Return still means
    // Send report.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &BugReportSheet::reject);
    buttons->addWidget(m_cancel);
    m_send = new QPushButton(QStringLiteral("Send report"), this);
    m_send->setDefault(true);
    m_send->setAutoDefault(true);
    connect(m_send, &QPushButton::clicked, this, &BugReportSheet::sendReport);
    buttons->addWidget(m_send);
    layout->addLayout(buttons);

    // The first call that finds every widget in place; it sets the initial visibility and disables
    // Send while the message is empty.
    refresh();
}

// Summary "A" and log "B" give "A", a blank line, the header line and "B". With no summary the
// text starts at the header, without blank lines before it. A log tail that is present but empty
// still adds the header; with neither part the result is empty.
QString BugReportSheet::context(const std::optional<QString> &summary, const std::optional<QString> &logTail)
{
    QString text = summary.value_or(QString());
    if (logTail) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += logHeader + *logTail;
    }
    return text;
}

// A message of spaces or line breaks alone counts as empty. The m_sending test stops a second send
// while one is running.
bool BugReportSheet::canSend() const
{
    return !m_sending && !m_message->toPlainText().trimmed().isEmpty();
}

// Asks the file system on each call, so refresh() notices when the file appears or goes away.
bool BugReportSheet::previousLogExists() const
{
    return QFileInfo::exists(m_store->diagnostics().dir() + QStringLiteral("/diagnostics-previous.log"));
}

void BugReportSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The rest is for the first show only; later shows keep the boxes as the user left them.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_message->setFocus();
    m_includeCrashLog->setChecked(m_crashReport && previousLogExists());
    // Needed even after setChecked, which emits toggled only when the state really changes; for a
    // plain bug report the box stays unticked and nothing would be redrawn.
    refresh();
}

void BugReportSheet::refresh()
{
    const bool diagnostics = m_includeDiagnostics->isChecked();
    m_diagnosticsToggle->setVisible(diagnostics);
    m_diagnosticsPreview->setVisible(diagnostics && m_diagnosticsToggle->isChecked());
    // isVisibleTo ignores whether the sheet itself is on screen yet, so the preview is also filled
    // ahead of the first show. A collapsed preview skips building the summary.
    if (m_diagnosticsPreview->isVisibleTo(this))
        m_diagnosticsPreview->setText(m_store->diagnosticsSummary());
    // The caption says what the box would add, so it shows only while the box is off.
    m_diagnosticsCaption->setVisible(!diagnostics);

    const bool logExists = previousLogExists();
    m_logSection->setVisible(logExists);
    const bool log = m_includeCrashLog->isChecked();
    m_logToggle->setVisible(log);
    m_logScroll->setVisible(log && m_logToggle->isChecked());
    // Also false when the whole log section is hidden, so the log isn't read when its file is
    // missing.
    if (m_logScroll->isVisibleTo(this))
        m_logPreview->setText(m_store->diagnostics().previousLogTail().value_or(QString()));

    m_outcome->setVisible(m_result.has_value());
    m_outcome->setText(m_result.value_or(QString()));
    // A QLabel draws its text in WindowText, so this colours the outcome green or red; the colour
    // has no effect while there is no result, as the label is hidden.
    QPalette palette = m_outcome->palette();
    palette.setColor(QPalette::WindowText, m_sentOK ? SystemColor::green() : SystemColor::red());
    m_outcome->setPalette(palette);

    m_send->setText(m_sending ? QStringLiteral("Sending\u2026") : QStringLiteral("Send report"));
    m_send->setEnabled(canSend());
    // As tall as what is shown now.
    if (isVisible())
        adjustSize();
}

// With a close action set, QDialog::reject() is not called, so the dialog doesn't hide itself:
// taking it off the screen is up to that action.
void BugReportSheet::reject()
{
    if (m_onClose)
        m_onClose();
    else
        QDialog::reject();
}

void BugReportSheet::sendReport()
{
    // Checked again here because this is a public slot and can be called without the button.
    if (!canSend())
        return;
    // Set before the task starts, so the refresh disables Send first. Clearing m_result also
    // removes the sentence of an earlier attempt.
    m_sending = true;
    m_result.reset();
    refresh();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    sendTask();
}

QCoro::Task<> BugReportSheet::sendTask()
{
    // Both may be destroyed while the task is suspended. After a co_await only these guarded
    // pointers are used, not `this`.
    const QPointer<BugReportSheet> self(this);
    const QPointer<LibraryStore> store(m_store);
    // What the form holds now is what is sent.
    const QString message = m_message->toPlainText();
    const QString email = m_email->text();
    // None means the user left the part out, and context() then omits it altogether.
    std::optional<QString> summary;
    if (m_includeDiagnostics->isChecked())
        summary = m_store->diagnosticsSummary();
    std::optional<QString> logTail;
    if (m_includeCrashLog->isChecked())
        logTail = m_store->diagnostics().previousLogTail();
    const QString context = BugReportSheet::context(summary, logTail);
    // A copy in the coroutine's frame. If the sender is itself a coroutine lambda, its captures
    // live in the callable, and m_sender would die with the sheet.
    const Sender sender = m_sender;

    BugReportOutcome outcome;
    // A replaced sender may throw. An escaping exception would leave m_sending true and Send
    // disabled for good.
    try {
        outcome = co_await sender(message, email, context);
    } catch (...) {
        outcome = BugReportOutcome{false, QStringLiteral("Couldn't send the report. Please try again.")};
    }
    if (!self)
        co_return;
    self->m_sending = false;
    self->m_sentOK = outcome.sent;
    self->m_result = outcome.text;
    self->refresh();
    // Emitted once the fields and widgets show the outcome, so a listener can read result() and
    // sentOK() at once.
    emit self->sendFinished();
    // After a failure the sheet stays open with its text, ready for another try.
    if (!outcome.sent || !store)
        co_return;
    // Leaves the thanks readable for 0.9 s before the sheet closes.
    co_await store->clock().sleep(std::chrono::milliseconds(900));
    // Tested again, since the user may have closed the sheet during the pause. Without a close
    // action the sheet stays open.
    if (self && self->m_onClose)
        self->m_onClose();
}

#include "moc_BugReportSheet.cpp"
