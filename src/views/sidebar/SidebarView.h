#pragma once

#include "engine/models/Album.h"
#include "engine/models/PhotoCollection.h"
#include "engine/models/SmartCollection.h"
#include "views/sidebar/SidebarItem.h"
#include "views/common/Popover.h"
#include "views/sidebar/ImportSheet.h"
#include "views/sidebar/SidebarTargets.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class Defaults;
class FilePicker;
class LibraryStore;
class QMenu;
class QModelIndex;
class QToolButton;
class ApplePhotosProgress;
class SidebarActions;
class SidebarDialogs;
class SidebarJobsFooter;
class SidebarModel;
class SidebarTreeView;

// The main window's left column: every scope of the library in reorderable sections (one tree view
// over one model), a divider, the jobs footer and the Add Source button. It holds no library data:
// everything comes from the store and every action is a store call. Its own state is below; each
// sheet or prompt is opened by setting its trigger and closed by clearing it, and every trigger
// tells its change, which is where the dialogs attach.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    // The lock sheet's task for a collection; identified by the collection's id.
    struct LockTarget {
        enum class Mode { lock, unlock, remove };
        PhotoCollection collection;
        Mode mode = Mode::lock;
        qint64 identity() const { return collection.id; }
        friend bool operator==(const LockTarget &, const LockTarget &) = default;
    };

    // The AI theme sheet's scope: a collection or a smart collection; identified by "c<id>" or "s<id>".
    struct AIThemeTarget {
        std::variant<PhotoCollection, SmartCollection> target;
        QString identity() const;
        friend bool operator==(const AIThemeTarget &, const AIThemeTarget &) = default;
    };

    SidebarView(LibraryStore *store, std::function<void(const SmartCollection &)> onApplySmart,
                std::function<void()> onSaveSmart, QWidget *parent = nullptr);
    ~SidebarView() override;

    LibraryStore *store() const { return m_store; }
    SidebarModel *model() const { return m_model; }
    SidebarTreeView *list() const { return m_list; }
    SidebarJobsFooter *footer() const { return m_footer; }
    ApplePhotosProgress *applePhotosProgress() const { return m_applePhotosProgress; }
    SidebarActions &actions() const { return *m_actions; }
    // Opens the prompts, confirmations and sheets of the triggers below.
    SidebarDialogs *dialogs() const { return m_dialogs; }
    // Where the folder panels come from; tests put their answers here.
    FilePicker &filePicker() const { return *m_filePicker; }
    void setFilePicker(std::shared_ptr<FilePicker> picker);

    // ---- The list selection (read from the store, written to it) ----
    // What the store's scope selects: none while a smart collection is the scope.
    std::optional<SidebarItem> selection() const;
    // The user chose a row.
    void setSelection(const std::optional<SidebarItem> &item);
    // Highlights the row of the store's scope again.
    void syncSelection();
    void applySmart(const SmartCollection &smart) const;
    void saveSmart() const;
    // While the list follows the store's scope: its selection changes are not the user's.
    bool isSyncingSelection() const { return m_syncingSelection; }
    // A click on a row that acts instead of selecting (a smart collection, a button).
    void rowActivated(const QModelIndex &index);
    // The context menu of the row, built now; none for rows without one.
    QMenu *contextMenu(const QModelIndex &index);

    // ---- Sections ----
    QStringList sectionOrder() const;
    void saveSectionOrder(const QString &dragged, const QString &target);
    // Opens the section's info popover, closing another one; closes it when it is open.
    void toggleInfo(const QString &section);
    Popover *infoPopover() const { return m_infoPopover; }

    // ---- Prompts opened from rows and menus ----
    void beginNewCollection(std::optional<qint64> parent);
    void beginNewAlbum(std::optional<qint64> parent);
    // "Find Duplicates in This Collection": the collection's duplicates, then a scan of it.
    void findDuplicatesInCollection(const PhotoCollection &collection);
    // Asks the folder panel and adds the folder to the collection (flattened or as a sub-collection).
    void chooseFolderForCollection(qint64 collectionID, bool flatten);
    void backUpAlbum(const Album &album);
    void backUpSmartCollection(const SmartCollection &smart);
    void deleteSmartCollection(const SmartCollection &smart);
    void runAI(const AIThemeTarget &target);

    // ---- Add Source ----
    QToolButton *addSourceButton() const { return m_addSource; }
    // "Folder…": the chosen folder waits in the import sheet.
    void chooseImportFolder();
    // "Apple Photos Library…": a folder of the photo library, chosen from its root, goes the same way.
    void chooseApplePhotosLibrary();
    // "Apple Photos (iCloud)…": a folder for the working copies, then the explanation.
    void chooseApplePhotosWorkingFolder();
    // The explanation's "Start Import".
    void startApplePhotosImport(const QString &folder);
    // The import sheet's "Import & Analyse" for the import it was opened for: closes the sheet and
    // starts the import of that folder.
    void startImport(const PendingImport &import, const ImportChoices &choices);

    // ---- State (initial values as the sidebar opens) ----
    const std::optional<PendingImport> &pendingImport() const { return m_pendingImport; }
    void setPendingImport(const std::optional<PendingImport> &v) { assign(m_pendingImport, v, &SidebarView::pendingImportChanged); }
    const std::optional<PhotoCollection> &collectionToDelete() const { return m_collectionToDelete; }
    void setCollectionToDelete(const std::optional<PhotoCollection> &v)
    {
        assign(m_collectionToDelete, v, &SidebarView::collectionToDeleteChanged);
    }
    const std::optional<PhotoCollection> &collectionToRename() const { return m_collectionToRename; }
    void setCollectionToRename(const std::optional<PhotoCollection> &v)
    {
        assign(m_collectionToRename, v, &SidebarView::collectionToRenameChanged);
    }
    const QString &renameDraft() const { return m_renameDraft; }
    void setRenameDraft(const QString &v) { assign(m_renameDraft, v, &SidebarView::renameDraftChanged); }
    bool creatingCollection() const { return m_creatingCollection; }
    void setCreatingCollection(bool v) { assign(m_creatingCollection, v, &SidebarView::creatingCollectionChanged); }
    const std::optional<qint64> &createParentID() const { return m_createParentID; }
    void setCreateParentID(const std::optional<qint64> &v) { assign(m_createParentID, v, &SidebarView::createParentIDChanged); }
    const QString &createDraft() const { return m_createDraft; }
    void setCreateDraft(const QString &v) { assign(m_createDraft, v, &SidebarView::createDraftChanged); }
    const QSet<qint64> &expandedCollections() const { return m_expandedCollections; }
    void setExpandedCollections(const QSet<qint64> &v)
    {
        assign(m_expandedCollections, v, &SidebarView::expandedCollectionsChanged);
    }
    const QSet<qint64> &expandedAlbums() const { return m_expandedAlbums; }
    void setExpandedAlbums(const QSet<qint64> &v) { assign(m_expandedAlbums, v, &SidebarView::expandedAlbumsChanged); }
    const QSet<qint64> &collapsedDupes() const { return m_collapsedDupes; }
    void setCollapsedDupes(const QSet<qint64> &v) { assign(m_collapsedDupes, v, &SidebarView::collapsedDupesChanged); }
    const std::optional<QString> &infoSection() const { return m_infoSection; }
    void setInfoSection(const std::optional<QString> &v) { assign(m_infoSection, v, &SidebarView::infoSectionChanged); }
    bool creatingAlbum() const { return m_creatingAlbum; }
    void setCreatingAlbum(bool v) { assign(m_creatingAlbum, v, &SidebarView::creatingAlbumChanged); }
    const std::optional<qint64> &createAlbumParentID() const { return m_createAlbumParentID; }
    void setCreateAlbumParentID(const std::optional<qint64> &v)
    {
        assign(m_createAlbumParentID, v, &SidebarView::createAlbumParentIDChanged);
    }
    const QString &albumDraft() const { return m_albumDraft; }
    void setAlbumDraft(const QString &v) { assign(m_albumDraft, v, &SidebarView::albumDraftChanged); }
    const std::optional<Album> &albumToRename() const { return m_albumToRename; }
    void setAlbumToRename(const std::optional<Album> &v) { assign(m_albumToRename, v, &SidebarView::albumToRenameChanged); }
    const QString &albumRenameDraft() const { return m_albumRenameDraft; }
    void setAlbumRenameDraft(const QString &v) { assign(m_albumRenameDraft, v, &SidebarView::albumRenameDraftChanged); }
    const std::optional<Album> &albumToDelete() const { return m_albumToDelete; }
    void setAlbumToDelete(const std::optional<Album> &v) { assign(m_albumToDelete, v, &SidebarView::albumToDeleteChanged); }
    const std::optional<Album> &albumToPublish() const { return m_albumToPublish; }
    void setAlbumToPublish(const std::optional<Album> &v) { assign(m_albumToPublish, v, &SidebarView::albumToPublishChanged); }
    const std::optional<SmartCollection> &smartToRename() const { return m_smartToRename; }
    void setSmartToRename(const std::optional<SmartCollection> &v)
    {
        assign(m_smartToRename, v, &SidebarView::smartToRenameChanged);
    }
    const QString &smartRenameDraft() const { return m_smartRenameDraft; }
    void setSmartRenameDraft(const QString &v) { assign(m_smartRenameDraft, v, &SidebarView::smartRenameDraftChanged); }
    const std::optional<SmartCollection> &smartToExport() const { return m_smartToExport; }
    void setSmartToExport(const std::optional<SmartCollection> &v)
    {
        assign(m_smartToExport, v, &SidebarView::smartToExportChanged);
    }
    const std::optional<SmartCollection> &smartToPublish() const { return m_smartToPublish; }
    void setSmartToPublish(const std::optional<SmartCollection> &v)
    {
        assign(m_smartToPublish, v, &SidebarView::smartToPublishChanged);
    }
    const std::optional<LockTarget> &lockTarget() const { return m_lockTarget; }
    void setLockTarget(const std::optional<LockTarget> &v) { assign(m_lockTarget, v, &SidebarView::lockTargetChanged); }
    const std::optional<AIThemeTarget> &aiThemeTarget() const { return m_aiThemeTarget; }
    void setAIThemeTarget(const std::optional<AIThemeTarget> &v)
    {
        assign(m_aiThemeTarget, v, &SidebarView::aiThemeTargetChanged);
    }
    const std::optional<QString> &pendingAppleExport() const { return m_pendingAppleExport; }
    void setPendingAppleExport(const std::optional<QString> &v)
    {
        assign(m_pendingAppleExport, v, &SidebarView::pendingAppleExportChanged);
    }
    const std::optional<BackupTarget> &backupTarget() const { return m_backupTarget; }
    void setBackupTarget(const std::optional<BackupTarget> &v) { assign(m_backupTarget, v, &SidebarView::backupTargetChanged); }
    // Settings kept in the user defaults, shared with the rest of the application.
    QString visionModel() const;
    void setVisionModel(const QString &value);
    QString sectionOrderRaw() const;

    // "visionModel" and "sidebarSectionOrder" answer their defaults while unset.
    static void registerDefaults(Defaults &defaults);

signals:
    // The user chose a scope with the pointer (a row of another scope, or a smart collection): the
    // photos that come on screen take the keys.
    void scopeChosen();
    void pendingImportChanged();
    void collectionToDeleteChanged();
    void collectionToRenameChanged();
    void renameDraftChanged();
    void creatingCollectionChanged();
    void createParentIDChanged();
    void createDraftChanged();
    void expandedCollectionsChanged();
    void expandedAlbumsChanged();
    void collapsedDupesChanged();
    void infoSectionChanged();
    void creatingAlbumChanged();
    void createAlbumParentIDChanged();
    void albumDraftChanged();
    void albumToRenameChanged();
    void albumRenameDraftChanged();
    void albumToDeleteChanged();
    void albumToPublishChanged();
    void smartToRenameChanged();
    void smartRenameDraftChanged();
    void smartToExportChanged();
    void smartToPublishChanged();
    void lockTargetChanged();
    void aiThemeTargetChanged();
    void pendingAppleExportChanged();
    void backupTargetChanged();
    void visionModelChanged();
    void sectionOrderRawChanged();

private:
    template <class T>
    void assign(T &member, const T &value, void (SidebarView::*changed)())
    {
        if (member == value)
            return;
        member = value;
        emit(this->*changed)();
    }

    void settingDidChange(const QString &key);
    // Switches the main window to the duplicates of a scope key.
    void showDuplicates(const QString &scope);
    void showInfoPopover();

    static QCoro::Task<> backUpAlbumTask(QPointer<SidebarView> self, Album album);
    static QCoro::Task<> backUpSmartTask(QPointer<SidebarView> self, SmartCollection smart);
    static QCoro::Task<> deleteSmartTask(QPointer<LibraryStore> store, qint64 id);
    static QCoro::Task<> runAITask(QPointer<SidebarView> self, AIThemeTarget target);

    LibraryStore *m_store;
    bool m_syncingSelection = false;
    std::function<void(const SmartCollection &)> m_onApplySmart;
    std::function<void()> m_onSaveSmart;
    std::unique_ptr<SidebarActions> m_actions;
    std::shared_ptr<FilePicker> m_filePicker;
    SidebarModel *m_model = nullptr;
    SidebarTreeView *m_list = nullptr;
    SidebarJobsFooter *m_footer = nullptr;
    SidebarDialogs *m_dialogs = nullptr;
    ApplePhotosProgress *m_applePhotosProgress = nullptr;
    QToolButton *m_addSource = nullptr;
    QPointer<Popover> m_infoPopover;

    std::optional<PendingImport> m_pendingImport;
    std::optional<PhotoCollection> m_collectionToDelete;
    std::optional<PhotoCollection> m_collectionToRename;
    QString m_renameDraft;
    bool m_creatingCollection = false;
    std::optional<qint64> m_createParentID;
    QString m_createDraft;
    QSet<qint64> m_expandedCollections;
    QSet<qint64> m_expandedAlbums;
    QSet<qint64> m_collapsedDupes;
    std::optional<QString> m_infoSection;
    bool m_creatingAlbum = false;
    std::optional<qint64> m_createAlbumParentID;
    QString m_albumDraft;
    std::optional<Album> m_albumToRename;
    QString m_albumRenameDraft;
    std::optional<Album> m_albumToDelete;
    std::optional<Album> m_albumToPublish;
    std::optional<SmartCollection> m_smartToRename;
    QString m_smartRenameDraft;
    std::optional<SmartCollection> m_smartToExport;
    std::optional<SmartCollection> m_smartToPublish;
    std::optional<LockTarget> m_lockTarget;
    std::optional<AIThemeTarget> m_aiThemeTarget;
    std::optional<QString> m_pendingAppleExport;
    std::optional<BackupTarget> m_backupTarget;
};
