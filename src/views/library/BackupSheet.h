#pragma once

#include "engine/models/BackupEstimate.h"
#include "store/LibraryStore.h"
#include "views/library/FolderChooser.h"

#include <QDialog>
#include <QPointer>
#include <QCoroTask>

#include <functional>
#include <optional>

class BackupOptionRow;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// Backs one scope up into a folder the user picks: shows the engine's estimate, offers the
// originals or the cached copies, runs the store's backup and closes when it ends.
class BackupSheet : public QDialog {
    Q_OBJECT
public:
    BackupSheet(LibraryStore &store, QString scopeName, LibraryStore::BackupScope scope, std::function<void()> onDone,
                LibraryStore::BackupMode mode = LibraryStore::BackupMode::originals, QWidget *parent = nullptr);

    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    LibraryStore::BackupMode mode() const { return m_mode; }
    void setMode(LibraryStore::BackupMode mode);
    const std::optional<BackupEstimate> &estimate() const { return m_estimate; }
    bool loadFailed() const { return m_loadFailed; }
    bool busy() const { return m_busy; }

    // "Choose Folder & Back Up…": nothing happens when the user cancels the folder panel.
    void chooseFolderAndBackUp();
    void cancel();
    void reject() override;

    // What the sheet shows now.
    QString statusText() const;
    bool rowsShown() const;
    bool backUpEnabled() const;
    BackupOptionRow *originalsRow() const { return m_originalsRow; }
    BackupOptionRow *cachedRow() const { return m_cachedRow; }
    // The busy row's progress: none while it is indeterminate.
    std::optional<std::pair<qint64, qint64>> busyProgress() const;

    static QString originalsTitle(const std::optional<BackupEstimate> &estimate);
    static QString originalsSubtitle(const std::optional<BackupEstimate> &estimate);

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> estimateTask(QPointer<BackupSheet> sheet, QPointer<LibraryStore> store,
                                      LibraryStore::BackupScope scope);
    static QCoro::Task<> backupTask(QPointer<BackupSheet> sheet, QPointer<LibraryStore> store,
                                    LibraryStore::BackupScope scope, QString scopeName, LibraryStore::BackupMode mode,
                                    QString folder);
    void refresh();
    void refreshBusyProgress();
    void finish();

    LibraryStore &m_store;
    QString m_scopeName;
    LibraryStore::BackupScope m_scope;
    std::function<void()> m_onDone;
    FolderChooser m_chooseFolder;
    LibraryStore::BackupMode m_mode;
    std::optional<BackupEstimate> m_estimate;
    bool m_loadFailed{false};
    bool m_busy{false};
    bool m_finished{false};
    std::optional<qint64> m_backupJobID;

    QWidget *m_idle{nullptr};
    QWidget *m_busyRow{nullptr};
    QLabel *m_status{nullptr};
    QLabel *m_caption{nullptr};
    BackupOptionRow *m_originalsRow{nullptr};
    BackupOptionRow *m_cachedRow{nullptr};
    QProgressBar *m_busyBar{nullptr};
    QPushButton *m_backUpButton{nullptr};
};
