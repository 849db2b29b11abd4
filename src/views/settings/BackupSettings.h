#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedPathLabel;
class EngineSettingsEditor;
class LibraryStore;
class QCheckBox;
class QGroupBox;
class QSpinBox;

// The Backups tab: the engine's automatic backup of the library database — on or off, the folder,
// the interval and how many backups are kept.
class BackupSettings : public QWidget {
    Q_OBJECT
public:
    explicit BackupSettings(LibraryStore *store, QWidget *parent = nullptr);

    EngineSettingsEditor *editor() const { return m_editor; }
    // Asks for a folder; none when the user cancels. A modal folder panel by default.
    using FolderChooser = std::function<std::optional<QString>(QWidget *parent)>;
    void setFolderChooser(FolderChooser choose) { m_chooseFolder = std::move(choose); }
    // "Choose…": the chosen folder shows at once and reaches the engine with Apply.
    void chooseFolder();

    static inline const QString notSetText = QStringLiteral("Not set");

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    EngineSettingsEditor *m_editor;
    FolderChooser m_chooseFolder;
    QCheckBox *m_enabled;
    QGroupBox *m_schedule;
    ElidedPathLabel *m_folder;
    QSpinBox *m_interval;
    QSpinBox *m_keep;
};
