/*
 * Guides the user through getting Ollama ready and checks again on request. All parts are built
 * once in the constructor; after that updateState alone decides which of them show, from the
 * reason given and three flags: downloaded, checking and still not ready. Methods that change a
 * flag call updateState afterwards. The main button first opens the download page if Ollama is not
 * installed, and from then on runs the check, a coroutine that may outlast the sheet. The caller
 * learns through onClose that the sheet was dismissed or that the check succeeded.
 */
#include "views/jobs/OllamaSetupSheet.h"

#include "core/MakerServices.h"
#include "store/LibraryStore.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *setupSheetLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    // Minimum lets a label grow but keeps the layout from squeezing it below its size hint.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// One line of the box: a narrow leading column (step number or symbol) and its text.
QWidget *setupBoxLine(QWidget *leading, const QString &text, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The number and icon labels are created without a parent; this line takes them over.
    leading->setParent(line);
    // The same width for a number and a symbol makes the texts of all lines start at one edge. Top
    // alignment keeps it beside the first line of a wrapped text.
    leading->setFixedWidth(18);
    layout->addWidget(leading, 0, Qt::AlignTop);
    layout->addWidget(setupSheetLabel(text, line), 1);
    return line;
}

// Returns an empty column that callers fill through layout()->addWidget. It is a widget rather
// than a bare layout so that the whole block can be hidden in one call.
QWidget *setupBoxColumn(QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return column;
}

} // namespace

QString OllamaSetupSheet::titleText(OllamaSetupReason reason)
{
    return reason == OllamaSetupReason::wontStart ? QStringLiteral("Start Ollama") : QStringLiteral("Set up local AI");
}

// The reason is tested first: with wontStart the downloaded flag makes no difference.
QString OllamaSetupSheet::introductionText(OllamaSetupReason reason, bool downloaded)
{
    if (reason == OllamaSetupReason::wontStart)
        return QStringLiteral("Ollama is installed but isn't running. Korimbel can try to start it for you, or open the "
                              "Ollama app yourself, then click Check again.");
    if (downloaded)
        return QStringLiteral("Almost there. Finish installing Ollama, then click Check again and Korimbel will pick up "
                              "where it left off.");
    return QStringLiteral("Korimbel's AI features use Ollama, a free app that runs AI models locally on this computer. "
                          "It isn't installed yet. Download it, install and open it once, then click Check again. "
                          "Korimbel downloads the model it needs automatically.");
}

OllamaSetupSheet::OllamaSetupSheet(OllamaSetupReason reason, LibraryStore *store, std::function<void()> onClose,
                                   QWidget *parent)
    : QDialog(parent), m_reason(reason), m_store(store), m_onClose(std::move(onClose)),
      m_introduction(setupSheetLabel(introductionText(reason, false), this)), m_steps(setupBoxColumn(this)),
      m_features(setupBoxColumn(this)), m_hint(setupSheetLabel(QStringLiteral("Still can't reach Ollama. Make sure it is "
                                                                        "installed and running, then click Check again."),
                                                         this)),
      m_downloadAgain(new QPushButton(QStringLiteral("Download again"), this)), m_primary(new QPushButton(this))
{
    setObjectName(QStringLiteral("OllamaSetupSheet"));
    setWindowTitle(titleText(reason));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(500);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    const int symbolSize = QFontMetrics(TextStyle::font(TextStyle::Font::title2)).height();
    auto *sparkles = new QLabel(this);
    const QColor purple(175, 82, 222);
    sparkles->setPixmap(SystemSymbol::pixmap(QStringLiteral("sparkles"), symbolSize, purple, devicePixelRatioF()));
    header->addWidget(sparkles);
    auto *title = new QLabel(titleText(reason), this);
    title->setObjectName(QStringLiteral("title"));
    TextStyle::apply(title, TextStyle::Font::title2, true);
    header->addWidget(title, 1);
    layout->addLayout(header);

    m_introduction->setObjectName(QStringLiteral("introduction"));
    TextStyle::makeSecondary(m_introduction);
    layout->addWidget(m_introduction);

    // The box: the steps once there is something to do, else what Ollama brings.
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("setupBox"));
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06);
    // HexArgb keeps the alpha in the colour: black text at 0.06 gives "#0f000000", a faint tint,
    // where the plain form would give solid black. The #setupBox selector keeps the rule off the
    // labels inside.
    box->setStyleSheet(QStringLiteral("#setupBox { background: %1; border-radius: 8px; }").arg(fill.name(QColor::HexArgb)));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    const QStringList steps{QStringLiteral("Run the install command from the Ollama download page in a terminal."),
                            QStringLiteral("Start Ollama once: run ollama serve in a terminal if its service is not "
                                           "running."),
                            QStringLiteral("Come back here and click Check again.")};
    m_steps->setObjectName(QStringLiteral("steps"));
    for (int i = 0; i < steps.size(); ++i) {
        // Steps count from 1 for the reader, so index 0 shows as "1.".
        auto *number = new QLabel(QStringLiteral("%1.").arg(i + 1));
        number->setAlignment(Qt::AlignRight | Qt::AlignTop);
        TextStyle::makeSecondary(number);
        m_steps->layout()->addWidget(setupBoxLine(number, steps.at(i), m_steps));
    }
    const QList<std::pair<QString, QString>> features{
        {QStringLiteral("lock.shield"), QStringLiteral("Runs on this computer. Your photos never leave the machine.")},
        {QStringLiteral("dollarsign.circle"), QStringLiteral("Free and open source.")},
        {QStringLiteral("text.magnifyingglass"), QStringLiteral("Powers AI captions and search by meaning.")}};
    m_features->setObjectName(QStringLiteral("features"));
    for (const auto &[symbol, text] : features) {
        auto *icon = new QLabel;
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        icon->setPixmap(SystemSymbol::pixmap(symbol, 16, palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
        m_features->layout()->addWidget(setupBoxLine(icon, text, m_features));
    }
    boxLayout->addWidget(m_steps);
    boxLayout->addWidget(m_features);
    layout->addWidget(box);

    m_hint->setObjectName(QStringLiteral("hint"));
    TextStyle::apply(m_hint, TextStyle::Font::callout);
    // Changes one role in a copy of the label's palette and leaves the rest as it is. WindowText
    // is the role a label draws its text with.
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, SystemColor::orange());
    m_hint->setPalette(hintPalette);
    layout->addWidget(m_hint);

    auto *footer = setupSheetLabel(QStringLiteral("Korimbel's other features work without it. You can set it up anytime."), this);
    footer->setObjectName(QStringLiteral("footer"));
    TextStyle::apply(footer, TextStyle::Font::caption);
    QPalette footerPalette = footer->palette();
    QColor tertiary = footerPalette.color(QPalette::WindowText);
    tertiary.setAlphaF(0.45);
    footerPalette.setColor(QPalette::WindowText, tertiary);
    footer->setPalette(footerPalette);
    layout->addWidget(footer);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *guide = new QPushButton(QStringLiteral("Step-by-step guide"), this);
    guide->setObjectName(QStringLiteral("guideLink"));
    guide->setFlat(true);
    // Push buttons in a dialog are auto-default, so a focused one would take over Enter. Turning
    // that off here and on the other side buttons leaves Enter to the main button.
    guide->setAutoDefault(false);
    guide->setCursor(Qt::PointingHandCursor);
    TextStyle::apply(guide, TextStyle::Font::callout);
    guide->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; }"));
    connect(guide, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(MakerServices::setupGuidePageURL()); });
    buttons->addWidget(guide);
    buttons->addStretch(1);
    auto *notNow = new QPushButton(QStringLiteral("Not now"), this);
    notNow->setObjectName(QStringLiteral("notNow"));
    notNow->setAutoDefault(false);
    connect(notNow, &QPushButton::clicked, this, &OllamaSetupSheet::reject);
    buttons->addWidget(notNow);
    m_downloadAgain->setObjectName(QStringLiteral("downloadAgain"));
    m_downloadAgain->setFlat(true);
    m_downloadAgain->setAutoDefault(false);
    m_downloadAgain->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
    connect(m_downloadAgain, &QPushButton::clicked, this, &OllamaSetupSheet::openDownloadPage);
    buttons->addWidget(m_downloadAgain);
    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setDefault(true);
    // The choice is made at each click, so one button serves both phases: with notInstalled the
    // first click runs download, which sets the flag, and the next one runs recheck.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_reason == OllamaSetupReason::notInstalled && !m_downloaded)
            download();
        else
            recheck();
    });
    buttons->addWidget(m_primary);
    layout->addLayout(buttons);

    // Must come last: it needs every part in the layout to choose what shows and to measure the
    // height.
    updateState();
}

// Maps the state to what is seen. With wontStart: the steps and "Start Ollama". With notInstalled
// before the download: the features and "Download Ollama". With notInstalled after it: the steps,
// "Check again" and the extra "Download again". It can be called at any time after construction,
// since it sets each changing part anew.
void OllamaSetupSheet::updateState()
{
    const bool showsSteps = m_reason == OllamaSetupReason::wontStart || m_downloaded;
    const bool downloading = m_reason == OllamaSetupReason::notInstalled && !m_downloaded;
    m_introduction->setText(introductionText(m_reason, m_downloaded));
    m_steps->setVisible(showsSteps);
    m_features->setVisible(!showsSteps);
    m_hint->setVisible(m_stillNotReady);
    m_downloadAgain->setVisible(m_reason == OllamaSetupReason::notInstalled && m_downloaded);
    if (downloading) {
        m_primary->setText(QStringLiteral("Download Ollama"));
        m_primary->setIcon(SystemSymbol::icon(QStringLiteral("arrow.down.circle")));
        m_primary->setEnabled(true);
    } else {
        // Takes away the download arrow that the earlier phase may have left on the button.
        m_primary->setIcon({});
        m_primary->setText(m_checking ? QStringLiteral("Checking\u2026")
                           : m_reason == OllamaSetupReason::wontStart ? QStringLiteral("Start Ollama")
                                                                       : QStringLiteral("Check again"));
        // Disabled during a check; recheck guards itself as well.
        m_primary->setEnabled(!m_checking);
    }
    // Wrapped texts take the height they need at the sheet's width, no more.
    layout()->activate();
    setFixedHeight(layout()->heightForWidth(width()));
}

void OllamaSetupSheet::openDownloadPage()
{
    QDesktopServices::openUrl(MakerServices::ollamaDownloadPageURL()); // whatever happens is not reported
}

// The flag means that the download page was requested, not that anything was downloaded or
// installed. "Download again" calls openDownloadPage directly and so leaves the flags and the hint
// as they are.
void OllamaSetupSheet::download()
{
    openDownloadPage();
    m_downloaded = true;
    m_stillNotReady = false;
    updateState();
}

void OllamaSetupSheet::recheck()
{
    // One check at a time: a second call while one is running does nothing.
    if (m_checking)
        return;
    m_checking = true;
    m_stillNotReady = false;
    // Shows "Checking…" and drops the old hint before the check starts. This must precede
    // runRecheck, which runs at once up to its first wait and, without a store, goes straight
    // through to its own updateState.
    updateState();
    runRecheck(QPointer<OllamaSetupSheet>(this), QPointer<LibraryStore>(m_store));
}

// Both pointers are passed by value, so they stay valid as parameters across the wait and turn
// null if their object goes. Without a store the answer stays false and the hint appears.
QCoro::Task<> OllamaSetupSheet::runRecheck(QPointer<OllamaSetupSheet> sheet, QPointer<LibraryStore> store)
{
    bool ready = false;
    if (store)
        ready = co_await store->recheckOllama();
    // "Not now" may have closed the sheet meanwhile: then the result shows nowhere.
    if (!sheet)
        co_return;
    sheet->m_checking = false;
    if (ready) {
        // Closing the sheet is left to onClose here. Nothing touches the sheet after the call, so
        // the callback may delete it.
        sheet->m_onClose();
        co_return;
    }
    // Not ready: the main button becomes usable again and the hint appears, so the user can try
    // once more.
    sheet->m_stillNotReady = true;
    sheet->updateState();
}

// "Not now" ends here, and so do Escape and closing the window, which QDialog sends through
// reject. The callback runs first and QDialog::reject still needs the object, so the callback must
// not delete the sheet at once, nor call reject, which would call it again.
void OllamaSetupSheet::reject()
{
    if (m_onClose)
        m_onClose();
    QDialog::reject();
}

#include "moc_OllamaSetupSheet.cpp"
