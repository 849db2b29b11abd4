/*
 * Shows disk usage, engine state and local AI state as one strip of small rows, with a popover for
 * the engine's controls. The static functions turn values into texts and colours without touching
 * a widget; showUsage, showEngine and showAI read the store and put those results into the labels.
 * The constructor builds the widgets, connects the signals and then calls the three once for the
 * starting state. Whether the popover is open is a flag in ContentView: a click changes the flag,
 * and its change signal builds or hides the popover.
 */
#include "app/StoragePanel.h"

#include "app/ContentView.h"
#include "app/RowButton.h"
#include "views/common/ClickFocus.h"
#include "views/common/Formatters.h"
#include "views/common/Popover.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString gaugeSymbol = QStringLiteral("gauge.with.dots.needle.50percent");

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    // Without a fixed height the line would stretch to the full height of the row.
    line->setFixedHeight(13);
    return line;
}

QLabel *symbolLabel(const QString &symbol, const QColor &colour, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The symbol is drawn once in the given colour and for the parent's pixel ratio; the result is
    // a plain image that doesn't follow later palette changes.
    label->setPixmap(SystemSymbol::pixmap(symbol, size, colour, parent->devicePixelRatioF()));
    return label;
}

QColor secondaryColour(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.55f);
    return colour;
}

QLabel *secondaryText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    TextStyle::makeSecondary(label);
    return label;
}

// The dot is an image, so a new state means drawing it again in the new colour.
void paintDot(QLabel *dot, const QColor &colour)
{
    dot->setPixmap(SystemSymbol::pixmap(QStringLiteral("circle.fill"), 7, colour, dot->devicePixelRatioF()));
}

} // namespace

// ---- Texts and colours ----

std::optional<QString> StoragePanel::searchHelp(const UsageStats &usage)
{
    // No index size, or one below a byte, means there is nothing to describe. showUsage hides the
    // whole search row on this result.
    if (!usage.vectorBytes || *usage.vectorBytes < 1)
        return std::nullopt;
    QString help = QStringLiteral("The semantic-search index \u2014 caption embeddings that let you search photos by "
                                  "meaning. Backed up with the library.");
    const QString size = byteSizeText(*usage.vectorBytes);
    // A count of 1 gives "1 photo indexed", while 0 and 2 give "0 photos" and "2 photos". A
    // missing or negative count falls through to the text with the size alone.
    if (usage.vectorCount && *usage.vectorCount >= 0) {
        const qint64 count = *usage.vectorCount;
        help += QStringLiteral(" %1 photo%2 indexed (%3).").arg(count).arg(count == 1 ? "" : "s", size);
    } else {
        help += QStringLiteral(" %1; updating\u2026").arg(size);
    }
    return help;
}

QString StoragePanel::photosHelp(const UsageStats &usage)
{
    return QStringLiteral("Your %1 original photos \u2014 the irreplaceable files on disk. Korimbel never modifies or "
                          "deletes them.")
        .arg(usage.originalsCount);
}

QString StoragePanel::engineStatusText(const LibraryStore::Status &status, bool outdated,
                                       const std::optional<QString> &build, bool answering)
{
    // The suffix brings its own leading space, so it can be added or left out without touching the
    // sentence: build "42" gives "The engine is healthy. (build 42)". Only the two texts for an
    // answering engine use it.
    const QString suffix = build ? QStringLiteral(" (build %1)").arg(*build) : QString();
    switch (status.kind()) {
    case LibraryStore::Status::Kind::connected:
        // Answering is tested before outdated, here and in engineColor, so that the text and the
        // dot agree. An outdated engine that doesn't answer counts as not answering.
        if (!answering)
            return QStringLiteral("Engine not connected \u2014 waiting for it to answer.");
        return outdated ? QStringLiteral("The engine is running an older build \u2014 restart it.") + suffix
                        : QStringLiteral("The engine is healthy.") + suffix;
    case LibraryStore::Status::Kind::connecting:
        return QStringLiteral("Connecting to the engine\u2026");
    case LibraryStore::Status::Kind::noLibrary:
        return QStringLiteral("No engine running.");
    case LibraryStore::Status::Kind::failed:
        return status.message();
    }
    // Every kind returns above. With no default case the compiler can warn when a kind is added
    // and not handled here.
    return {};
}

QColor StoragePanel::engineColor(const LibraryStore::Status &status, bool outdated, bool answering)
{
    switch (status.kind()) {
    case LibraryStore::Status::Kind::connecting:
        return SystemColor::yellow();
    case LibraryStore::Status::Kind::connected:
        if (!answering)
            return SystemColor::red();
        return outdated ? SystemColor::orange() : SystemColor::green();
    // Covers noLibrary and failed, which share the red of a connected engine that doesn't answer.
    default:
        return SystemColor::red();
    }
}

QString StoragePanel::loadText(const std::optional<qint64> &load)
{
    // A known load of 37 becomes "37%"; an unknown one becomes a dash, so it can't be mistaken for
    // 0%.
    return load ? QStringLiteral("%1%").arg(*load) : QStringLiteral("\u2014");
}

QColor StoragePanel::aiColor(LibraryStore::AIStatus status)
{
    switch (status) {
    case LibraryStore::AIStatus::unknown:
        return SystemColor::gray();
    case LibraryStore::AIStatus::notInstalled:
        return SystemColor::red();
    case LibraryStore::AIStatus::notRunning:
        return SystemColor::orange();
    case LibraryStore::AIStatus::ready:
        return SystemColor::green();
    }
    return SystemColor::gray();
}

QString StoragePanel::aiHelp(LibraryStore::AIStatus status)
{
    switch (status) {
    case LibraryStore::AIStatus::unknown:
        return QStringLiteral("Checking local AI (Ollama)\u2026");
    case LibraryStore::AIStatus::notInstalled:
        return QStringLiteral("Local AI isn't set up. AI captions and search use Ollama, a free local app. Click to set "
                              "it up.");
    case LibraryStore::AIStatus::notRunning:
        return QStringLiteral("Ollama is installed but not running. Click to start it.");
    case LibraryStore::AIStatus::ready:
        return QStringLiteral("Local AI is ready \u2014 Ollama is running. AI captions and meaning-based search are "
                              "available.");
    }
    return {};
}

std::optional<OllamaSetupReason> StoragePanel::aiSetupReason(LibraryStore::AIStatus status)
{
    switch (status) {
    // A click before the first check has finished is treated like a missing installation, so it
    // still leads to the setup sheet.
    case LibraryStore::AIStatus::unknown:
    case LibraryStore::AIStatus::notInstalled:
        return OllamaSetupReason::notInstalled;
    case LibraryStore::AIStatus::notRunning:
        return OllamaSetupReason::wontStart;
    // No reason means that a click on the AI button does nothing.
    case LibraryStore::AIStatus::ready:
        break;
    }
    return std::nullopt;
}

// ---- The strip ----

StoragePanel::StoragePanel(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_usage(new QWidget(this)), m_engine(new RowButton(12, this)),
      m_engineDot(new QLabel(this)), m_engineLoad(new QLabel(this)), m_ai(new RowButton(5, this)),
      m_aiDot(new QLabel(this)), m_aiGauge(nullptr), m_aiLoad(new QLabel(this))
{
    setObjectName(QStringLiteral("storagePanel"));
    // They open a popover or a sheet: the keys stay with the photos.
    ClickFocus::leaveOnClick(m_engine);
    ClickFocus::leaveOnClick(m_ai);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    row->addWidget(divider(this));

    // The usage rows and the divider after them come and go together.
    m_usage->setObjectName(QStringLiteral("usageRows"));
    auto *usageRow = new QHBoxLayout(m_usage);
    usageRow->setContentsMargins(0, 0, 0, 0);
    usageRow->setSpacing(18);
    // Each call returns the row's widget and writes its value label through the last argument.
    // showUsage later fills the labels and sets the visibility and tooltips on the rows.
    m_photosRow = makeUsageRow(QStringLiteral("photo.stack"), QStringLiteral("Photos"), &m_photosValue);
    m_cacheRow = makeUsageRow(QStringLiteral("externaldrive"), QStringLiteral("Cache"), &m_cacheValue);
    m_cacheRow->setToolTip(QStringLiteral("The working JPEG previews Korimbel builds for fast browsing and scoring. Fully "
                                          "rebuildable from your originals \u2014 safe to delete."));
    m_libraryRow = makeUsageRow(QStringLiteral("cylinder.split.1x2"), QStringLiteral("Library"), &m_libraryValue);
    m_libraryRow->setToolTip(QStringLiteral("The catalog database: every score, rating, decision, and caption. This is "
                                            "the source of truth and what the backup protects."));
    m_searchRow = makeUsageRow(QStringLiteral("point.3.filled.connected.trianglepath.dotted"), QStringLiteral("Search"),
                               &m_searchValue);
    for (QWidget *usage : {m_photosRow, m_cacheRow, m_libraryRow, m_searchRow})
        usageRow->addWidget(usage);
    usageRow->addWidget(divider(m_usage));
    row->addWidget(m_usage);

    // Engine: the status dot and "Engine", then the gauge and the load.
    m_engine->setObjectName(QStringLiteral("engineButton"));
    // The word and the gauge are grouped in widgets of their own because their inner spacing (5
    // and 4) differs from the 12 the button puts between its parts.
    auto *engineWord = new QWidget(m_engine);
    auto *engineWordRow = new QHBoxLayout(engineWord);
    engineWordRow->setContentsMargins(0, 0, 0, 0);
    engineWordRow->setSpacing(5);
    // The label was created on the panel in the initialiser list; here it moves to the widget
    // whose layout holds it.
    m_engineDot->setParent(engineWord);
    engineWordRow->addWidget(m_engineDot);
    engineWordRow->addWidget(secondaryText(QStringLiteral("Engine"), engineWord));
    // One add() for the group is enough: the mouse transparency it sets on the widget covers the
    // widget's children too.
    m_engine->add(engineWord);
    auto *engineGauge = new QWidget(m_engine);
    auto *engineGaugeRow = new QHBoxLayout(engineGauge);
    engineGaugeRow->setContentsMargins(0, 0, 0, 0);
    engineGaugeRow->setSpacing(4);
    engineGaugeRow->addWidget(symbolLabel(gaugeSymbol, secondaryColour(this), 12, engineGauge));
    m_engineLoad->setParent(engineGauge);
    m_engineLoad->setObjectName(QStringLiteral("engineLoad"));
    engineGaugeRow->addWidget(m_engineLoad);
    m_engine->add(engineGauge);
    row->addWidget(m_engine);
    row->addWidget(divider(this));

    // AI: the status dot, "AI" and, while known, the gauge and the load.
    m_ai->setObjectName(QStringLiteral("aiButton"));
    m_aiDot->setParent(m_ai);
    m_ai->add(m_aiDot);
    m_ai->add(secondaryText(QStringLiteral("AI"), m_ai));
    // Null until here, and showAI uses it without a test, so showAI must not run before this
    // point.
    m_aiGauge = symbolLabel(gaugeSymbol, secondaryColour(this), 12, m_ai);
    m_ai->add(m_aiGauge);
    m_aiLoad->setParent(m_ai);
    m_aiLoad->setObjectName(QStringLiteral("aiLoad"));
    m_ai->add(m_aiLoad);
    row->addWidget(m_ai);

    // The click only flips the flag. The popover itself is opened or hidden by
    // showEngineControlsDidChange.
    connect(m_engine, &QPushButton::clicked, this,
            [this] { m_content->setShowEngineControls(!m_content->showEngineControls()); });
    connect(m_ai, &QPushButton::clicked, this, [this] {
        // The state is read at the time of the click, so the reason fits what the dot shows now.
        if (const std::optional<OllamaSetupReason> reason = aiSetupReason(m_store->aiStatus()))
            m_store->setOllamaSetup(reason);
    });
    connect(store, &LibraryStore::usageChanged, this, &StoragePanel::showUsage);
    // One slot serves all five signals because the dot, the load and the status text each depend
    // on several of these values. The loop needs the signals to have the same type; one with other
    // parameters has to be connected on its own.
    for (auto changed : {&LibraryStore::statusChanged, &LibraryStore::engineOutdatedChanged,
                         &LibraryStore::engineBuildChanged, &LibraryStore::engineLoadChanged,
                         &LibraryStore::engineAnsweringChanged})
        connect(store, changed, this, &StoragePanel::showEngine);
    connect(store, &LibraryStore::aiStatusChanged, this, &StoragePanel::showAI);
    connect(store, &LibraryStore::aiLoadChanged, this, &StoragePanel::showAI);
    connect(content, &ContentView::showEngineControlsChanged, this, &StoragePanel::showEngineControlsDidChange);
    // The switch exists only once the controls have been opened, hence the test. Setting the value
    // it already has emits no toggled, so a change made with the switch itself doesn't go round
    // again.
    connect(content, &ContentView::keepEngineOnQuitChanged, this, [this] {
        if (m_keepRunning)
            m_keepRunning->setChecked(m_content->keepEngineOnQuit());
    });
    // The signals report only later changes, so the starting state is put up by hand.
    showUsage();
    showEngine();
    showAI();
}

// The new label is handed back through `value`, which must not be null. The row's widget owns it,
// and m_usage owns the row.
QWidget *StoragePanel::makeUsageRow(const QString &symbol, const QString &label, QLabel **value)
{
    auto *usage = new QWidget(m_usage);
    auto *row = new QHBoxLayout(usage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(symbolLabel(symbol, secondaryColour(this), 12, usage));
    row->addWidget(secondaryText(label, usage));
    *value = new QLabel(usage);
    row->addWidget(*value);
    return usage;
}

void StoragePanel::showUsage()
{
    const std::optional<UsageStats> &usage = m_store->usage();
    // Without usage figures the whole block disappears, and the old texts stay in the hidden
    // labels until new figures arrive.
    m_usage->setVisible(usage.has_value());
    if (!usage)
        return;
    m_photosValue->setText(byteSizeText(usage->originalsBytes));
    m_photosRow->setToolTip(photosHelp(*usage));
    m_cacheValue->setText(byteSizeText(usage->cacheBytes));
    m_libraryValue->setText(byteSizeText(usage->dbBytes));
    // The help text doubles as the test for the row. It has a value only when vectorBytes is set
    // and at least 1, which is what makes reading vectorBytes without another check valid below.
    const std::optional<QString> search = searchHelp(*usage);
    m_searchRow->setVisible(search.has_value());
    if (search) {
        m_searchValue->setText(byteSizeText(*usage->vectorBytes));
        m_searchRow->setToolTip(*search);
    }
}

void StoragePanel::showEngine()
{
    const LibraryStore::Status &status = m_store->status();
    const bool answering = m_store->engineAnswering();
    paintDot(m_engineDot, engineColor(status, m_store->engineOutdated(), answering));
    // A load the store may still hold from before is not shown while the engine isn't answering;
    // the dash is shown instead.
    m_engineLoad->setText(loadText(answering ? m_store->engineLoad() : std::nullopt));
    const QString text = engineStatusText(status, m_store->engineOutdated(), m_store->engineBuild(), answering);
    m_engine->setToolTip(text);
    if (m_controlsText)
        m_controlsText->setText(text);
    if (m_stopStart) {
        // Only the kind counts here, not whether the engine answers: a connected engine that is
        // silent can still be stopped, while every other kind, connecting included, offers "Start
        // Engine". stopOrStart applies the same test.
        const bool connected = status.is(LibraryStore::Status::Kind::connected);
        m_stopStart->setText(connected ? QStringLiteral("Stop Engine") : QStringLiteral("Start Engine"));
        QPalette colours = m_stopStart->palette();
        // The colour is set in both cases. The palette is copied from the button itself, so
        // without the second branch the red of "Stop Engine" would stay on "Start Engine".
        colours.setColor(QPalette::ButtonText, connected ? SystemColor::red() : palette().color(QPalette::ButtonText));
        m_stopStart->setPalette(colours);
    }
}

void StoragePanel::showAI()
{
    const LibraryStore::AIStatus status = m_store->aiStatus();
    paintDot(m_aiDot, aiColor(status));
    m_ai->setToolTip(aiHelp(status));
    const std::optional<qint64> &load = m_store->aiLoad();
    // Gauge and figure come and go together; with no load only the dot and the word remain.
    m_aiGauge->setVisible(load.has_value());
    m_aiLoad->setVisible(load.has_value());
    if (load)
        m_aiLoad->setText(loadText(load));
    // The button takes its size from its row, so showing or hiding parts has to make the outer
    // layout ask for the size again.
    m_ai->updateGeometry();
}

Popover *StoragePanel::engineControls() const
{
    return m_engineControls;
}

QCheckBox *StoragePanel::keepRunningSwitch() const
{
    return m_keepRunning;
}

QPushButton *StoragePanel::stopStartButton() const
{
    return m_stopStart;
}

QLabel *StoragePanel::engineControlsText() const
{
    return m_controlsText;
}

void StoragePanel::showEngineControlsDidChange()
{
    // Handles both directions of the flag. Closing only hides the popover here; forgetting and
    // deleting it is left to the closed handler below.
    if (!m_content->showEngineControls()) {
        if (m_engineControls)
            m_engineControls->hide();
        return;
    }
    // The controls are already up, so a second popover is not built over them.
    if (m_engineControls)
        return;
    auto *popover = new Popover(m_content->window());
    popover->setObjectName(QStringLiteral("engineControls"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto *text = new QLabel(body);
    text->setObjectName(QStringLiteral("engineStatusText"));
    text->setWordWrap(true);
    text->setFixedWidth(240);
    TextStyle::apply(text, TextStyle::Font::callout);
    TextStyle::makeSecondary(text);
    column->addWidget(text);
    auto *keep = new QCheckBox(QStringLiteral("Keep running after I quit"), body);
    keep->setObjectName(QStringLiteral("keepEngineOnQuit"));
    // Set before the connection is made, so that the starting value isn't written back as if the
    // user had chosen it.
    keep->setChecked(m_content->keepEngineOnQuit());
    connect(keep, &QCheckBox::toggled, m_content, &ContentView::setKeepEngineOnQuit);
    column->addWidget(keep);
    auto *line = new QFrame(body);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    auto *stopStart = new QPushButton(body);
    stopStart->setObjectName(QStringLiteral("stopStartEngine"));
    connect(stopStart, &QPushButton::clicked, this, &StoragePanel::stopOrStart);
    column->addWidget(stopStart, 0, Qt::AlignLeft);
    popover->setContent(body);
    // The members are set before showEngine runs, because it fills the text and the button only
    // when they are there. Both are still blank at this point, so the call also has to come before
    // the popover is shown.
    m_engineControls = popover;
    m_controlsText = text;
    m_keepRunning = keep;
    m_stopStart = stopStart;
    showEngine();
    // Dismissing the popover writes false back.
    connect(popover, &Popover::closed, this, [this, popover] {
        // The pointer is cleared only if it still refers to the popover that closed; a newer one
        // opened in the meantime is kept.
        if (m_engineControls == popover)
            m_engineControls.clear();
        // Deletion waits for the event loop, since the popover is still emitting its own signal
        // here.
        popover->deleteLater();
        // Comes after the pointer is cleared, so when the change signal leads back to
        // showEngineControlsDidChange there is no popover left to hide.
        m_content->setShowEngineControls(false);
    });
    popover->showAnchored(m_engine);
}

void StoragePanel::stopOrStart()
{
    // The state is read before the controls are closed, so the action follows the status at the
    // click whatever the closing sets off.
    const bool connected = m_store->status().is(LibraryStore::Status::Kind::connected);
    m_content->setShowEngineControls(false);
    // Both run on by themselves; the store reports through its status.
    if (connected)
        m_store->stopEngine();
    else
        m_store->restartEngine();
}

#include "moc_StoragePanel.cpp"
