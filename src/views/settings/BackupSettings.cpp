/*
 * Edits the engine's automatic-backup settings in an EngineSettingsEditor and mirrors what that
 * editor holds. A change in a control goes into the editor through edit(); the editor's
 * settingsChanged signal leads to redraw, which copies the settings back into the controls with
 * their signals blocked. The folder follows the same path, but its value comes from a replaceable
 * chooser function. The controls keep no state of their own that matters: the editor's settings
 * are the source, loaded when the tab is shown.
 */
#include "views/settings/BackupSettings.h"

#include "core/Defaults.h"
#include "store/LibraryStore.h"
#include "views/common/ElidedPathLabel.h"
#include "views/common/FolderDialog.h"
#include "views/settings/ApplyRow.h"
#include "views/settings/EngineSettingsEditor.h"
#include "views/settings/SettingsControls.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The returned function keeps a reference to `defaults`, so the store's Defaults must outlive the
// widget that holds it.
BackupSettings::FolderChooser askForFolder(Defaults &defaults)
{
    return [&defaults](QWidget *parent) -> std::optional<QString> {
        const std::optional<QString> folder =
            FolderDialog::chooseFolder(parent, defaults, QStringLiteral("Choose Backup Folder"), QString());
        if (!folder)
            return std::nullopt;
        // One spelling per folder: "/a/b/../c/" becomes "/a/c".
        return QDir::cleanPath(*folder);
    };
}

} // namespace

BackupSettings::BackupSettings(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_editor(new EngineSettingsEditor(store, EngineSettingsEditor::backupPart(), this)),
      m_chooseFolder(askForFolder(store->defaults())), m_enabled(new QCheckBox(QStringLiteral("Back up the database automatically"), this)),
      m_schedule(new QGroupBox(QStringLiteral("Schedule"), this)), m_folder(new ElidedPathLabel(this)),
      m_interval(new QSpinBox(this)), m_keep(new QSpinBox(this))
{
    setObjectName(QStringLiteral("BackupSettings"));
    auto *layout = new QVBoxLayout(this);
    m_enabled->setObjectName(QStringLiteral("backupEnabled"));
    layout->addWidget(m_enabled);

    m_schedule->setObjectName(QStringLiteral("schedule"));
    auto *form = new QFormLayout(m_schedule);
    auto *location = new QHBoxLayout;
    m_folder->setObjectName(QStringLiteral("backupDir"));
    SettingsControls::makeSecondary(m_folder);
    auto *choose = new QPushButton(QStringLiteral("Choose\u2026"), m_schedule);
    choose->setObjectName(QStringLiteral("choose"));
    choose->setAutoDefault(false);
    location->addWidget(m_folder, 1, Qt::AlignVCenter);
    location->addWidget(choose, 0, Qt::AlignVCenter);
    form->addRow(QStringLiteral("Location"), location);
    m_interval->setObjectName(QStringLiteral("interval"));
    // From five minutes to a full day (24 × 60 = 1440).
    m_interval->setRange(5, 1440);
    m_interval->setSingleStep(5);
    m_interval->setPrefix(QStringLiteral("Every "));
    m_interval->setSuffix(QStringLiteral(" min"));
    m_keep->setObjectName(QStringLiteral("keep"));
    m_keep->setRange(1, 60);
    m_keep->setSingleStep(1);
    m_keep->setPrefix(QStringLiteral("Keep "));
    m_keep->setSuffix(QStringLiteral(" backups"));
    // The trailing stretch takes the spare width, so the steppers don't grow across the form.
    for (QSpinBox *stepper : {m_interval, m_keep}) {
        stepper->setGroupSeparatorShown(false);
        stepper->setMinimumWidth(150);
        auto *row = new QHBoxLayout;
        row->addWidget(stepper);
        row->addStretch(1);
        form->addRow(row);
    }
    layout->addWidget(m_schedule);
    layout->addWidget(new ApplyRow(m_editor, this, this));
    layout->addStretch(1);

    // The controls are connected only after their ranges are set. A new spin box holds 0, so
    // setRange(5, 1440) moves it to 5 and emits valueChanged, which would otherwise edit the
    // settings while the tab is being built.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        m_editor->edit([on](EngineSettings &settings) { settings.backupEnabled = on; });
    });
    connect(choose, &QPushButton::clicked, this, &BackupSettings::chooseFolder);
    connect(m_interval, &QSpinBox::valueChanged, this, [this](int minutes) {
        m_editor->edit([minutes](EngineSettings &settings) { settings.backupIntervalMinutes = minutes; });
    });
    connect(m_keep, &QSpinBox::valueChanged, this, [this](int count) {
        m_editor->edit([count](EngineSettings &settings) { settings.backupKeep = count; });
    });
    connect(m_editor, &EngineSettingsEditor::settingsChanged, this, &BackupSettings::redraw);
    redraw();
}

void BackupSettings::chooseFolder()
{
    // An empty chooser counts as a cancel; calling an empty std::function would throw.
    const std::optional<QString> folder = m_chooseFolder ? m_chooseFolder(this) : std::nullopt;
    if (!folder)
        return;
    // The lambda borrows the local `folder`, so edit() has to run it before returning.
    m_editor->edit([&folder](EngineSettings &settings) { settings.backupDir = *folder; });
}

void BackupSettings::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. They don't load again; only a show from within the app does.
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_editor->load();
}

void BackupSettings::redraw()
{
    const EngineSettings &settings = m_editor->settings();
    {
        // Without the blockers, setChecked and setValue would call edit() from inside a redraw. A
        // clamped value would then overwrite the real one: an interval of 2 shows as 5, and 5
        // would land in the settings.
        const QSignalBlocker enabled(m_enabled);
        const QSignalBlocker interval(m_interval);
        const QSignalBlocker keep(m_keep);
        m_enabled->setChecked(settings.backupEnabled);
        // A value the engine holds outside the stepper's range shows at the nearest end.
        m_interval->setValue(int(settings.backupIntervalMinutes));
        // Clamped likewise: 100 shows as 60, yet the setting stays 100 until the user changes the
        // stepper.
        m_keep->setValue(int(settings.backupKeep));
    }
    m_folder->setFullText(settings.backupDir.isEmpty() ? notSetText : settings.backupDir);
    // Off only dims the schedule: its values are kept and sent with the next Apply.
    m_schedule->setEnabled(settings.backupEnabled);
}

#include "moc_BackupSettings.cpp"
