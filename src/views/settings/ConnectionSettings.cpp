/*
 * Shows the engine's address, the background-work options and the hardware the engine reports.
 * Port and utilization level are written to Defaults as soon as they are changed, without an Apply
 * step, and Defaults::changed brings changes made elsewhere back into the controls. The hardware
 * group follows the store's compute profile: showing the tab starts probeHardware, which sets
 * m_probing, waits for the store and clears it again. redrawHardware picks one of three stacked
 * pages from the profile and that flag, and must run whenever either changes.
 */
#include "views/settings/ConnectionSettings.h"

#include "core/Defaults.h"
#include "engine/models/ComputeProfile.h"
#include "store/LibraryStore.h"
#include "views/settings/SettingsControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// These are the names the values are stored under, so renaming one loses the user's saved setting.
// The last two also serve as object names.
const QString hostKey = QStringLiteral("engineHost");
const QString portKey = QStringLiteral("enginePort");
const QString keepKey = QStringLiteral("keepEngineOnQuit");
const QString utilizationKey = QStringLiteral("backgroundUtilization");
// Used only while no port is stored.
constexpr int defaultPort = 8765;

// The label shown, then the value stored. Defaults holds the value and not the position, so the
// order here can change without altering what users have chosen.
const std::pair<const char *, const char *> utilizationLevels[] = {
    {"Low", "low"}, {"Moderate", "moderate"}, {"High", "high"}, {"Full", "full"}};

// Whole numbers in the user's locale, never with digit grouping.
QLocale portLocale()
{
    QLocale locale;
    // Omit makes 8765 print as "8765" where the locale would group it as "8,765"; Reject makes
    // parsing refuse the grouped form.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = SettingsControls::note(text, parent);
    // A one-line text beside a stretch; with wrapping on, the layout could squeeze it into several
    // lines.
    label->setWordWrap(false);
    return label;
}

} // namespace

ConnectionSettings::ConnectionSettings(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_port(new QLineEdit(this)), m_utilization(new QComboBox(this)),
      m_hardware(new QStackedWidget(this)), m_processor(new QLabel(this)), m_cores(new QLabel(this)),
      m_memory(new QLabel(this)), m_acceleration(new QLabel(this)), m_rows(nullptr)
{
    setObjectName(QStringLiteral("ConnectionSettings"));
    Defaults &defaults = store->defaults();
    auto *layout = new QVBoxLayout(this);

    auto *connection = new QGroupBox(QStringLiteral("Engine connection"), this);
    auto *connectionLayout = new QVBoxLayout(connection);
    auto *form = new QFormLayout;
    auto *host = new QLineEdit(connection);
    host->setObjectName(QStringLiteral("host"));
    SettingsControls::bindText(host, defaults, hostKey, QStringLiteral("127.0.0.1"));
    form->addRow(QStringLiteral("Host"), host);
    m_port->setObjectName(QStringLiteral("port"));
    // Whole numbers without digit grouping; only a port number is stored.
    auto *validator = new QIntValidator(0, 65535, m_port);
    // The same locale that storePort parses with. With a different one, the field could accept
    // digits that are then refused as no number.
    validator->setLocale(portLocale());
    m_port->setValidator(validator);
    // contains() tells a missing port from a stored 0, which is within the accepted range.
    m_port->setText(portLocale().toString(defaults.contains(portKey) ? defaults.integerValue(portKey) : defaultPort));
    // textEdited reports typing but not setText, so filling the field here or in the handler below
    // doesn't write the port back.
    connect(m_port, &QLineEdit::textEdited, this, &ConnectionSettings::storePort);
    connect(&defaults, &Defaults::changed, this, [this](const QString &key) {
        if (key != portKey)
            return;
        const QString text = portLocale().toString(m_store->defaults().integerValue(portKey));
        // Typing also changes Defaults and so ends up here. Equal text is left alone because
        // setText would move the cursor to the end. If the key was removed, the field keeps what
        // it shows.
        if (m_port->text() != text && m_store->defaults().contains(portKey))
            m_port->setText(text);
    });
    form->addRow(QStringLiteral("Port"), m_port);
    connectionLayout->addLayout(form);
    auto *addressNote = SettingsControls::note(
        QStringLiteral("The app starts a local engine automatically for the library you open. If an engine is already "
                       "running at this address (e.g. you launched <code>korimbel serve</code> yourself), the app uses "
                       "that one instead. Changes apply on the next launch."),
        connection);
    // Stated outright so that the code tag in the note is rendered and not left to format
    // detection.
    addressNote->setTextFormat(Qt::RichText);
    connectionLayout->addWidget(addressNote);
    layout->addWidget(connection);

    auto *background = new QGroupBox(QStringLiteral("Background work"), this);
    auto *backgroundLayout = new QVBoxLayout(background);
    auto *keep = new QCheckBox(QStringLiteral("Keep the engine running after I quit"), background);
    keep->setObjectName(keepKey);
    SettingsControls::bindSwitch(keep, defaults, keepKey, true);
    backgroundLayout->addWidget(keep);
    backgroundLayout->addWidget(SettingsControls::note(
        QStringLiteral("Long scans (duplicates, faces, AI) keep going after you quit the app, and the app picks them back "
                       "up next launch. Turn this off to stop the engine whenever you quit. You can always stop a running "
                       "engine from the Engine menu in the toolbar."),
        background));
    m_utilization->setObjectName(utilizationKey);
    for (const auto &[label, value] : utilizationLevels)
        m_utilization->addItem(QString::fromUtf8(label), QString::fromUtf8(value));
    // Shared by the first fill and the change handler. A stored level that matches no item makes
    // findData return -1, which leaves the box without a selection.
    const auto showUtilization = [this] {
        const QSignalBlocker blocker(m_utilization);
        m_utilization->setCurrentIndex(m_utilization->findData(
            SettingsControls::stringSetting(m_store->defaults(), utilizationKey, QStringLiteral("moderate"))));
    };
    showUtilization();
    // activated comes only from a choice by the user, not from setCurrentIndex. It also comes when
    // the current item is picked again, which chooseUtilization filters out.
    connect(m_utilization, &QComboBox::activated, this, &ConnectionSettings::chooseUtilization);
    connect(&defaults, &Defaults::changed, this, [showUtilization](const QString &key) {
        if (key == utilizationKey)
            showUtilization();
    });
    auto *utilizationForm = new QFormLayout;
    utilizationForm->addRow(QStringLiteral("Background utilization"), m_utilization);
    backgroundLayout->addLayout(utilizationForm);
    backgroundLayout->addWidget(SettingsControls::note(
        QStringLiteral("How much of this computer the engine may use while the app isn't the active app. Lower settings "
                       "keep the rest of your machine responsive at the cost of slower scans; Full runs at the same "
                       "speed whether or not the app is in front."),
        background));
    layout->addWidget(background);

    auto *hardware = new QGroupBox(QStringLiteral("Server hardware"), this);
    auto *hardwareLayout = new QVBoxLayout(hardware);
    m_hardware->setParent(hardware);
    m_hardware->setObjectName(QStringLiteral("hardware"));
    auto *rowsPage = new QWidget(m_hardware);
    m_rows = new QFormLayout(rowsPage);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_processor->setObjectName(QStringLiteral("processor"));
    m_cores->setObjectName(QStringLiteral("cores"));
    m_memory->setObjectName(QStringLiteral("memory"));
    m_acceleration->setObjectName(QStringLiteral("acceleration"));
    for (QLabel *value : {m_processor, m_cores, m_memory, m_acceleration})
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_rows->addRow(QStringLiteral("Processor"), m_processor);
    m_rows->addRow(QStringLiteral("Cores"), m_cores);
    m_rows->addRow(QStringLiteral("Memory"), m_memory);
    m_rows->addRow(QStringLiteral("Acceleration"), m_acceleration);
    // redrawHardware addresses the pages by index, so the order of the addWidget calls matters: 0
    // is the rows, 1 is detecting, 2 is failed.
    m_hardware->addWidget(rowsPage);

    auto *detecting = new QWidget(m_hardware);
    auto *detectingLayout = new QHBoxLayout(detecting);
    detectingLayout->setContentsMargins(0, 0, 0, 0);
    auto *detectingText = caption(QStringLiteral("Detecting\u2026"), detecting);
    detectingText->setObjectName(QStringLiteral("detecting"));
    detectingLayout->addWidget(detectingText);
    detectingLayout->addStretch(1);
    m_hardware->addWidget(detecting);

    auto *failed = new QWidget(m_hardware);
    auto *failedLayout = new QHBoxLayout(failed);
    failedLayout->setContentsMargins(0, 0, 0, 0);
    auto *failedText = caption(QStringLiteral("Couldn't read the engine's hardware."), failed);
    failedText->setObjectName(QStringLiteral("hardwareFailed"));
    auto *retry = new QPushButton(QStringLiteral("Retry"), failed);
    retry->setObjectName(QStringLiteral("retry"));
    retry->setAutoDefault(false);
    // The lambda drops the returned task, which runs on by itself.
    connect(retry, &QPushButton::clicked, this, [this] { probeHardware(); });
    failedLayout->addWidget(failedText, 0, Qt::AlignVCenter);
    failedLayout->addStretch(1);
    failedLayout->addWidget(retry, 0, Qt::AlignVCenter);
    m_hardware->addWidget(failed);
    hardwareLayout->addWidget(m_hardware);
    layout->addWidget(hardware);
    layout->addStretch(1);

    connect(m_store, &LibraryStore::computeChanged, this, &ConnectionSettings::redrawHardware);
    // A profile the store already holds is shown without waiting for a probe.
    redrawHardware();
}

// With no brand, "linux" and "x86_64" give "linux x86_64".
QString ConnectionSettings::processorText(const QString &cpuBrand, const QString &os, const QString &arch)
{
    return cpuBrand.isEmpty() ? os + u' ' + arch : cpuBrand;
}

std::optional<QString> ConnectionSettings::memoryText(double memoryGb)
{
    // Written as a negation so that NaN is caught as well; `memoryGb <= 0` would let it through.
    // 15.6 becomes "16 GB", while 0 gives none and hides the row.
    if (!(memoryGb > 0))
        return std::nullopt;
    return QString::number(std::llround(memoryGb)) + QStringLiteral(" GB");
}

// Inactive, hidden and suspended states all count as not active.
bool ConnectionSettings::applicationActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Runs on each keystroke: typing 8765 into an empty field stores 8, 87, 876 and 8765 in turn.
// Empty text doesn't parse, so clearing the field stores nothing.
void ConnectionSettings::storePort(const QString &text)
{
    bool ok = false;
    const int port = portLocale().toInt(text, &ok);
    // Text that is no port number is not stored; the last stored one stands.
    if (ok && port >= 0 && port <= 65535)
        m_store->defaults().setValue(portKey, port);
}

void ConnectionSettings::chooseUtilization(int index)
{
    const QString level = m_utilization->itemData(index).toString();
    Defaults &defaults = m_store->defaults();
    if (SettingsControls::stringSetting(defaults, utilizationKey, QStringLiteral("moderate")) == level)
        return; // no change: nothing is written or sent
    // Stored before applyThrottle, which is passed only the active flag and not the new level.
    defaults.setValue(utilizationKey, level);
    m_store->applyThrottle(applicationActive());
}

QCoro::Task<> ConnectionSettings::probeHardware()
{
    // The tab can be destroyed while the store is asked, so `self` is tested before a member is
    // touched again.
    const QPointer<ConnectionSettings> self(this);
    const QPointer<LibraryStore> store(m_store);
    // Set before the redraw, so that without a profile the page reads "Detecting…" during the wait
    // instead of the failure text.
    m_probing = true;
    redrawHardware();
    if (store)
        co_await store->refreshCompute();
    if (!self)
        co_return;
    // Cleared before the redraw: if the probe brought no profile, the page then changes to the
    // failure text with its Retry button.
    m_probing = false;
    redrawHardware();
}

void ConnectionSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the app shows the tab it probes afresh; restoring the window from the window
    // system does not.
    if (!event->spontaneous())
        probeHardware();
}

void ConnectionSettings::redrawHardware()
{
    const std::optional<ComputeProfile> &profile = m_store->compute();
    if (!profile) {
        // A known profile takes precedence over the flag, so a repeated probe keeps the old values
        // on screen instead of flashing "Detecting…".
        m_hardware->setCurrentIndex(m_probing ? 1 : 2);
        return;
    }
    m_processor->setText(processorText(profile->cpuBrand, profile->os, profile->arch));
    m_cores->setText(QString::number(profile->cpus));
    const std::optional<QString> memory = memoryText(profile->memoryGb);
    m_memory->setText(memory.value_or(QString()));
    // Hides the row's "Memory" label along with the value, so no empty line is left.
    m_rows->setRowVisible(m_memory, memory.has_value());
    m_acceleration->setText(profile->acceleratorLabel());
    // Switched last, once the labels hold the new values.
    m_hardware->setCurrentIndex(0);
}

#include "moc_ConnectionSettings.cpp"
