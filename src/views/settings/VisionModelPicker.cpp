/*
 * Lets the user pick an Ollama vision model and shows whether Ollama itself is ready. The chosen
 * name lives in the store's defaults, not in the widget: a pick writes it there, and the changed
 * signal brings it back through redraw(). Showing the picker starts refresh(), which asks the
 * engine for Ollama's state, then for its models, and redraws after each answer. The redraw
 * helpers derive the rows from m_ollama, m_models, m_loaded, the memory figure and the stored
 * choice, so code that changes one of these fields has to call redraw() afterwards.
 */
#include "views/settings/VisionModelPicker.h"

#include "core/Defaults.h"
#include "core/MakerServices.h"
#include "engine/EngineClient.h"
#include "store/LibraryStore.h"
#include "views/common/ImportOptions.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <unistd.h>

namespace {

constexpr quint64 gibibyte = quint64(1) << 30;
constexpr int statusIconSize = 13;

QPushButton *linkButton(const QString &title, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    TextStyle::apply(button, TextStyle::Font::caption);
    button->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; }"));
    return button;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Fades the widget's own text colour to 55 % opacity. Callers pass the picker and colour a child
// label, so repeated redraws start from the unfaded colour instead of fading further.
QColor secondaryColour(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.55);
    return colour;
}

} // namespace

VisionModelPicker::VisionModelPicker(LibraryStore *store, QWidget *parent)
    : VisionModelPicker(store, defaultModelKey, parent)
{
}

// The child widgets are created in the initialiser list with this as parent, so Qt deletes them
// with the picker. They have to exist before the redraw() that ends the body.
VisionModelPicker::VisionModelPicker(LibraryStore *store, QString modelKey, QWidget *parent)
    : QWidget(parent), m_store(store), m_modelKey(std::move(modelKey)), m_physicalMemory(systemPhysicalMemory()),
      m_openURL([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      m_statusIcon(new QLabel(this)), m_statusText(new QLabel(this)),
      m_openOllama(linkButton(QStringLiteral("Open Ollama"), "openOllama", this)),
      m_getOllama(linkButton(QStringLiteral("Get Ollama"), "getOllama", this)), m_recommendation(new QLabel(this)),
      m_use(linkButton(QStringLiteral("Use"), "useRecommended", this)), m_menu(new QComboBox(this)),
      m_install(new QPushButton(this))
{
    setObjectName(QStringLiteral("VisionModelPicker"));
    // "visionModel" answers "qwen2.5vl:7b" while unset, here as in the import sheet.
    ImportOptions::registerDefaults(m_store->defaults());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *status = new QHBoxLayout;
    status->setSpacing(6);
    m_statusIcon->setObjectName(QStringLiteral("statusIcon"));
    m_statusText->setObjectName(QStringLiteral("statusText"));
    TextStyle::apply(m_statusText, TextStyle::Font::caption);
    status->addWidget(m_statusIcon);
    status->addWidget(m_statusText);
    status->addWidget(m_openOllama);
    status->addWidget(m_getOllama);
    status->addStretch(1);
    column->addLayout(status);
    connect(m_openOllama, &QPushButton::clicked, this, &VisionModelPicker::openOllama);
    connect(m_getOllama, &QPushButton::clicked, this, &VisionModelPicker::getOllama);

    auto *recommendation = new QHBoxLayout;
    recommendation->setSpacing(6);
    auto *sparkles = new QLabel(this);
    sparkles->setObjectName(QStringLiteral("sparkles"));
    sparkles->setPixmap(SystemSymbol::pixmap(QStringLiteral("sparkles"), statusIconSize, TextStyle::tintColor(this),
                                             devicePixelRatioF()));
    m_recommendation->setObjectName(QStringLiteral("recommendation"));
    m_recommendation->setTextFormat(Qt::RichText);
    TextStyle::apply(m_recommendation, TextStyle::Font::caption);
    setTextColour(m_recommendation, secondaryColour(this));
    recommendation->addWidget(sparkles, 0, Qt::AlignVCenter);
    recommendation->addWidget(m_recommendation, 0, Qt::AlignVCenter);
    recommendation->addWidget(m_use, 0, Qt::AlignVCenter);
    recommendation->addStretch(1);
    column->addLayout(recommendation);
    connect(m_use, &QPushButton::clicked, this, [this] { setSelectedModel(recommended()); });

    auto *modelRow = new QHBoxLayout;
    auto *modelLabel = new QLabel(QStringLiteral("Model"), this);
    m_menu->setObjectName(QStringLiteral("modelMenu"));
    m_menu->setFixedWidth(230);
    m_menu->setAccessibleName(QStringLiteral("Model"));
    m_install->setObjectName(QStringLiteral("install"));
    m_install->setIcon(SystemSymbol::icon(QStringLiteral("arrow.down.circle")));
    m_install->setAutoDefault(false);
    modelRow->addWidget(modelLabel, 0, Qt::AlignVCenter);
    modelRow->addWidget(m_menu, 0, Qt::AlignVCenter);
    modelRow->addStretch(1);
    modelRow->addWidget(m_install, 0, Qt::AlignVCenter);
    column->addLayout(modelRow);
    // activated fires for a user's pick and not for index changes made in code, so filling the
    // menu writes nothing. The item data holds the bare name, while the visible label may carry a
    // star or a note.
    connect(m_menu, &QComboBox::activated, this, [this](int index) {
        setSelectedModel(m_menu->itemData(index).toString());
    });
    connect(m_install, &QPushButton::clicked, this, [this] { install(); });

    connect(&m_store->defaults(), &Defaults::changed, this, [this](const QString &key) {
        if (key == m_modelKey)
            redraw();
    });
    connect(m_store, &LibraryStore::activeJobChanged, this, &VisionModelPicker::redrawInstallButton);
    redraw();
}

// The limits are compared in bytes, not in the rounded figure shown to the user. A machine that
// reports 15.5 GiB stays below 16 * gibibyte and gets "qwen2.5vl:3b"; exactly 16 GiB gets
// "qwen2.5vl:7b". An unknown size of 0 falls into the smallest class.
QString VisionModelPicker::recommendedVisionModel(quint64 physicalMemoryBytes)
{
    if (physicalMemoryBytes < 8 * gibibyte)
        return QStringLiteral("moondream");
    if (physicalMemoryBytes < 16 * gibibyte)
        return QStringLiteral("qwen2.5vl:3b");
    return QStringLiteral("qwen2.5vl:7b");
}

quint64 VisionModelPicker::systemPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for a value it cannot give, which would turn into a huge number once cast
    // to unsigned.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Both factors are widened first, so the product does not overflow where long has 32 bits.
    // 4,194,304 pages of 4,096 bytes give 17,179,869,184, which is 16 GiB.
    return quint64(pages) * quint64(pageSize);
}

quint64 VisionModelPicker::wholeGigabytes(quint64 bytes)
{
    return bytes / gibibyte;
}

QStringList VisionModelPicker::entries(const QSet<QString> &installedNames, const QString &recommended,
                                       const QString &selected)
{
    // The set removes duplicates, for example when the recommended model is also installed and
    // chosen. With "moondream" installed, "qwen2.5vl:7b" recommended and "Llava" chosen, the
    // result is "Llava", "moondream", "qwen2.5vl:7b".
    QSet<QString> names = installedNames;
    names.insert(recommended);
    if (!selected.isEmpty())
        names.insert(selected);
    QStringList sorted(names.cbegin(), names.cend());
    // By character code: upper case before lower case, whatever the locale says.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    return sorted;
}

QString VisionModelPicker::entryLabel(const QString &name, const QString &recommended, bool loaded,
                                      const QSet<QString> &installedNames)
{
    QString label = name;
    if (name == recommended)
        label += QStringLiteral("  \u2605");
    // Before the first list arrives an absent name proves nothing, so the note is held back until
    // loaded is true.
    if (loaded && !installedNames.contains(name))
        label += QStringLiteral("  (not installed)");
    return label;
}

QString VisionModelPicker::selectedModel() const
{
    return m_store->defaults().stringValue(m_modelKey);
}

void VisionModelPicker::setSelectedModel(const QString &model)
{
    // An unset key can already answer the same name through its registered default; the contains()
    // test lets such a pick still be stored as an explicit choice.
    if (m_store->defaults().contains(m_modelKey) && selectedModel() == model)
        return;
    m_store->defaults().setValue(m_modelKey, model); // the changed signal redraws
}

QSet<QString> VisionModelPicker::installedNames() const
{
    QSet<QString> names;
    for (const OllamaModel &model : m_models)
        names.insert(model.name);
    return names;
}

// Names are compared whole, so "qwen2.5vl:7b" does not count as installed because "qwen2.5vl:3b"
// is. While Ollama is down or the list is unread there is no offer.
bool VisionModelPicker::installOffered() const
{
    const QString selected = selectedModel();
    return m_loaded && m_ollama.running && !selected.isEmpty() && !installedNames().contains(selected);
}

void VisionModelPicker::setPhysicalMemory(quint64 bytes)
{
    m_physicalMemory = bytes;
    redraw();
}

void VisionModelPicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // those do not ask the engine again.
    if (!event->spontaneous())
        refresh();
}

QCoro::Task<> VisionModelPicker::refresh()
{
    // The widget and the store can be destroyed while the coroutine waits. These guarded pointers
    // sit in its frame and turn null then, so self is tested after both waits before members are
    // used.
    const QPointer<VisionModelPicker> self(this);
    const QPointer<LibraryStore> store(m_store);
    if (!store)
        co_return;
    OllamaStatus status;
    try {
        const EngineClient engine(store->engineBaseURL());
        status = co_await engine.ollamaStatus();
    } catch (...) {
        status = OllamaStatus{};
    }
    if (!self || !store)
        co_return;
    // On the first refresh m_loaded is still false here, so the status row keeps its waiting text
    // until the models arrive. On later ones this redraw shows the new state at once, beside the
    // previous model list.
    m_ollama = status;
    redraw();

    QList<OllamaModel> models;
    try {
        const EngineClient engine(store->engineBaseURL());
        models = co_await engine.models();
    } catch (...) {
        models.clear();
    }
    if (!self)
        co_return;
    m_models = models;
    // Set after a failed read too: the empty list then counts as known, and the status row leaves
    // its waiting state.
    m_loaded = true;
    redraw();
    emit refreshed();
}

QCoro::Task<> VisionModelPicker::install()
{
    const QPointer<VisionModelPicker> self(this);
    const QPointer<LibraryStore> store(m_store);
    const QString model = selectedModel();
    if (!store || model.isEmpty())
        co_return;
    co_await store->downloadModel(model);
    if (!self)
        co_return;
    co_await refresh();
}

void VisionModelPicker::openOllama()
{
    // No desktop handler knows "ollama://" on most Linux systems: the engine starts Ollama instead.
    if (m_openURL(QUrl(QStringLiteral("ollama://"))))
        return;
    if (m_store)
        startOllamaQuietly(m_store->engineBaseURL());
}

// Static and given the address by value, so it has no tie to the picker and can finish after the
// picker is gone.
QCoro::Task<> VisionModelPicker::startOllamaQuietly(QUrl engine)
{
    try {
        const EngineClient client(engine);
        co_await client.startOllama();
    } catch (...) {
        // the status row shows the new state the next time the picker is shown
    }
}

void VisionModelPicker::getOllama()
{
    m_openURL(MakerServices::ollamaDownloadPageURL());
}

void VisionModelPicker::redraw()
{
    redrawStatus();
    redrawRecommendation();
    redrawMenu();
    redrawInstallButton();
}

void VisionModelPicker::redrawStatus()
{
    QString symbol;
    QString text;
    QColor colour;
    // m_loaded is tested first because m_ollama says nothing reliable until a refresh has been
    // completed. The two link buttons below follow the same cases, so at most one of them is
    // visible.
    if (!m_loaded) {
        symbol = QStringLiteral("hourglass");
        text = QStringLiteral("Checking Ollama\u2026");
        colour = secondaryColour(this);
    } else if (m_ollama.running) {
        symbol = QStringLiteral("checkmark.circle.fill");
        text = QStringLiteral("Ollama is running");
        colour = SystemColor::green();
    } else if (m_ollama.installed) {
        symbol = QStringLiteral("exclamationmark.circle.fill");
        text = QStringLiteral("Ollama is installed but not running");
        colour = SystemColor::orange();
    } else {
        symbol = QStringLiteral("xmark.circle.fill");
        text = QStringLiteral("Ollama isn't installed \u2014 the local AI needs it");
        colour = secondaryColour(this);
    }
    m_statusIcon->setPixmap(SystemSymbol::pixmap(symbol, statusIconSize, colour, devicePixelRatioF()));
    m_statusIcon->setProperty("symbol", symbol);
    m_statusText->setText(text);
    setTextColour(m_statusText, colour);
    m_openOllama->setVisible(m_loaded && !m_ollama.running && m_ollama.installed);
    m_getOllama->setVisible(m_loaded && !m_ollama.running && !m_ollama.installed);
}

void VisionModelPicker::redrawRecommendation()
{
    const QString model = recommended();
    m_recommendation->setText(QStringLiteral("Recommended for this computer (%1 GB): <b>%2</b>")
                                  .arg(wholeGigabytes(m_physicalMemory))
                                  .arg(model.toHtmlEscaped()));
    m_use->setVisible(selectedModel() != model);
}

void VisionModelPicker::redrawMenu()
{
    const QSignalBlocker blocker(m_menu);
    const QSet<QString> installed = installedNames();
    const QString recommendedModel = recommended();
    const QString selected = selectedModel();
    m_menu->clear();
    for (const QString &name : entries(installed, recommendedModel, selected))
        m_menu->addItem(entryLabel(name, recommendedModel, m_loaded, installed), name);
    // Adding to an empty combo box selects its first entry, so an unset choice needs an explicit
    // -1. A non-empty choice is found, because entries() puts it in the list.
    m_menu->setCurrentIndex(selected.isEmpty() ? -1 : m_menu->findData(selected));
}

void VisionModelPicker::redrawInstallButton()
{
    if (!m_store)
        return;
    // An active job of whatever kind disables the button, but the caption changes just for a
    // "pull" job.
    const std::optional<Job> &active = m_store->activeJob();
    m_install->setText(active && active->kind == u"pull" ? QStringLiteral("Installing\u2026") : QStringLiteral("Install"));
    m_install->setEnabled(!active.has_value());
    m_install->setVisible(installOffered());
}

#include "moc_VisionModelPicker.cpp"
