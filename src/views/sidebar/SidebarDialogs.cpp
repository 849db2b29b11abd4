#include "views/sidebar/SidebarDialogs.h"

#include "engine/EngineClient.h"
#include "store/LibraryStore.h"
#include "views/common/TextPromptDialog.h"
#include "views/library/LibrarySheets.h"
#include "views/sidebar/AIThemeSheet.h"
#include "views/sidebar/ImportSheet.h"
#include "views/sidebar/SidebarView.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QString namePlaceholder = QStringLiteral("Name");

// Message boxes size themselves to their shortest line; a long explanation reads better wider.
void widen(QMessageBox *box, int width)
{
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

QString quoted(const QString &name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// A confirmation with a destructive button and "Cancel" (also Escape and the default, so that
// Return never deletes).
QMessageBox *confirmation(QWidget *parent, const QString &title, const QString &message, const QString &destructive,
                          std::function<void()> onDestructive)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("DeleteConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    QPushButton *remove = box->addButton(destructive, QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("destructive"));
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    widen(box, 420);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [remove, onDestructive = std::move(onDestructive)](QAbstractButton *button) {
        if (button == remove)
            onDestructive();
    });
    return box;
}

// The delete confirmation of a protected collection (or one above or holding one): the engine
// deletes it only with the password of its protection, asked here.
TextPromptDialog *protectedDeletion(SidebarView *view, const PhotoCollection &target, const QString &title, const QString &message,
                                    const QString &destructive)
{
    auto *prompt = new TextPromptDialog(title, message + QStringLiteral(" It is protected: enter its password to delete it."),
                                        QStringLiteral("Password"), destructive, view);
    prompt->setObjectName(QStringLiteral("DeleteConfirmation"));
    prompt->field()->setEchoMode(QLineEdit::Password);
    prompt->confirmButton()->setObjectName(QStringLiteral("destructive"));
    prompt->confirmButton()->setEnabled(false);
    QObject::connect(prompt->field(), &QLineEdit::textChanged, prompt->confirmButton(),
                     [button = prompt->confirmButton()](const QString &typed) { button->setEnabled(!typed.isEmpty()); });
    QObject::connect(prompt, &TextPromptDialog::submitted, view, [view, target](const QString &password) {
        if (password.isEmpty())
            return;
        view->setCollectionToDelete(std::nullopt);
        view->store()->deleteCollection(target, password);
    });
    return prompt;
}

// The photos of an album, asked of the engine when the sheet needs them; none when that fails.
QCoro::Task<QList<qint64>> albumFileIDs(QPointer<LibraryStore> store, qint64 id)
{
    if (!store)
        co_return {};
    try {
        const EngineClient engine(store->engineBaseURL());
        co_return co_await engine.albumFileIDs(id);
    } catch (const std::exception &) {
        co_return {};
    }
}

QCoro::Task<QList<qint64>> smartFileIDs(QPointer<LibraryStore> store, SmartCollection smart)
{
    if (!store)
        co_return {};
    co_return co_await store->imageIDs(smart);
}

LibrarySheets::LockMode lockMode(SidebarView::LockTarget::Mode mode)
{
    switch (mode) {
    case SidebarView::LockTarget::Mode::lock:
        return LibrarySheets::LockMode::lock;
    case SidebarView::LockTarget::Mode::unlock:
        return LibrarySheets::LockMode::unlock;
    case SidebarView::LockTarget::Mode::remove:
        return LibrarySheets::LockMode::remove;
    }
    return LibrarySheets::LockMode::lock;
}

} // namespace

SidebarDialogs::SidebarDialogs(SidebarView *view) : QObject(view), m_view(view)
{
    connect(view, &SidebarView::collectionToRenameChanged, this, &SidebarDialogs::renameCollectionChanged);
    connect(view, &SidebarView::creatingCollectionChanged, this, &SidebarDialogs::newCollectionChanged);
    connect(view, &SidebarView::collectionToDeleteChanged, this, &SidebarDialogs::deleteCollectionChanged);
    connect(view, &SidebarView::creatingAlbumChanged, this, &SidebarDialogs::newAlbumChanged);
    connect(view, &SidebarView::albumToRenameChanged, this, &SidebarDialogs::renameAlbumChanged);
    connect(view, &SidebarView::albumToDeleteChanged, this, &SidebarDialogs::deleteAlbumChanged);
    connect(view, &SidebarView::smartToRenameChanged, this, &SidebarDialogs::renameSmartChanged);
    connect(view, &SidebarView::albumToPublishChanged, this, &SidebarDialogs::publishAlbumChanged);
    connect(view, &SidebarView::smartToExportChanged, this, &SidebarDialogs::exportSmartChanged);
    connect(view, &SidebarView::smartToPublishChanged, this, &SidebarDialogs::publishSmartChanged);
    connect(view, &SidebarView::lockTargetChanged, this, &SidebarDialogs::lockChanged);
    connect(view, &SidebarView::backupTargetChanged, this, &SidebarDialogs::backupChanged);
    connect(view, &SidebarView::aiThemeTargetChanged, this, &SidebarDialogs::aiThemeChanged);
    connect(view, &SidebarView::pendingImportChanged, this, &SidebarDialogs::importChanged);
    connect(view, &SidebarView::pendingAppleExportChanged, this, &SidebarDialogs::appleExportChanged);
}

QString SidebarDialogs::deletePhotosTitle(std::optional<qint64> count)
{
    if (!count)
        return QStringLiteral("Delete collection");
    return QStringLiteral("Delete ") + QString::number(*count) + (*count == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"));
}

QString SidebarDialogs::uncountedPhotosNote()
{
    return QStringLiteral("The photos of a locked collection can't be counted until it is unlocked; they are deleted with it.");
}

TextPromptDialog *SidebarDialogs::namePrompt(const QString &title, const QString &message, const QString &confirm,
                                             const QString &text, void (SidebarView::*setDraft)(const QString &))
{
    auto *prompt = new TextPromptDialog(title, message, namePlaceholder, confirm, m_view);
    prompt->setText(text);
    SidebarView *view = m_view;
    connect(prompt->field(), &QLineEdit::textChanged, prompt, [view, setDraft](const QString &typed) { (view->*setDraft)(typed); });
    return prompt;
}

// ---- Name prompts ----

void SidebarDialogs::renameCollectionChanged()
{
    const std::optional<PhotoCollection> &collection = m_view->collectionToRename();
    if (!collection)
        return m_renameCollection.dismiss();
    SidebarView *view = m_view;
    m_renameCollection.present(
        QString::number(collection->id),
        [this, view, id = collection->id] {
            TextPromptDialog *prompt = namePrompt(QStringLiteral("Rename collection"), QString(), QStringLiteral("Rename"),
                                                  view->renameDraft(), &SidebarView::setRenameDraft);
            // The dialog is open only while its item is set: the item it was built for is the one renamed.
            connect(prompt, &TextPromptDialog::submitted, this, [view, id] {
                view->store()->renameCollection(id, view->renameDraft());
                view->setCollectionToRename(std::nullopt);
            });
            return prompt;
        },
        [view] { view->setCollectionToRename(std::nullopt); });
}

void SidebarDialogs::newCollectionChanged()
{
    if (!m_view->creatingCollection())
        return m_newCollection.dismiss();
    SidebarView *view = m_view;
    m_newCollection.present(
        QStringLiteral("new"),
        [this, view] {
            const QString message = view->createParentID()
                                        ? QStringLiteral("A new empty sub-collection inside the selected collection.")
                                        : QStringLiteral("A new empty collection. Add photos to it, or drag other collections into it.");
            TextPromptDialog *prompt = namePrompt(QStringLiteral("New collection"), message, QStringLiteral("Create"),
                                                  view->createDraft(), &SidebarView::setCreateDraft);
            connect(prompt, &TextPromptDialog::submitted, this, [view] {
                view->store()->createCollection(view->createDraft(), view->createParentID());
            });
            return prompt;
        },
        [view] { view->setCreatingCollection(false); });
}

void SidebarDialogs::newAlbumChanged()
{
    if (!m_view->creatingAlbum())
        return m_newAlbum.dismiss();
    SidebarView *view = m_view;
    m_newAlbum.present(
        QStringLiteral("new"),
        [this, view] {
            TextPromptDialog *prompt = namePrompt(QStringLiteral("New album"),
                                                  QStringLiteral("A new album \u2014 add photos by right-clicking them, or drag a "
                                                                 "collection onto it."),
                                                  QStringLiteral("Create"), view->albumDraft(), &SidebarView::setAlbumDraft);
            connect(prompt, &TextPromptDialog::submitted, this, [view] {
                view->store()->createAlbum(view->albumDraft(), view->createAlbumParentID());
            });
            return prompt;
        },
        [view] { view->setCreatingAlbum(false); });
}

void SidebarDialogs::renameAlbumChanged()
{
    const std::optional<Album> &album = m_view->albumToRename();
    if (!album)
        return m_renameAlbum.dismiss();
    SidebarView *view = m_view;
    m_renameAlbum.present(
        QString::number(album->id),
        [this, view, id = album->id] {
            TextPromptDialog *prompt = namePrompt(QStringLiteral("Rename album"), QString(), QStringLiteral("Rename"),
                                                  view->albumRenameDraft(), &SidebarView::setAlbumRenameDraft);
            // The dialog is open only while its item is set: the item it was built for is the one renamed.
            connect(prompt, &TextPromptDialog::submitted, this, [view, id] {
                view->store()->renameAlbum(id, view->albumRenameDraft());
                view->setAlbumToRename(std::nullopt);
            });
            return prompt;
        },
        [view] { view->setAlbumToRename(std::nullopt); });
}

void SidebarDialogs::renameSmartChanged()
{
    const std::optional<SmartCollection> &smart = m_view->smartToRename();
    if (!smart)
        return m_renameSmart.dismiss();
    SidebarView *view = m_view;
    m_renameSmart.present(
        QString::number(smart->id),
        [this, view, id = smart->id] {
            TextPromptDialog *prompt = namePrompt(QStringLiteral("Rename smart collection"), QString(), QStringLiteral("Rename"),
                                                  view->smartRenameDraft(), &SidebarView::setSmartRenameDraft);
            // The dialog is open only while its item is set: the item it was built for is the one renamed.
            connect(prompt, &TextPromptDialog::submitted, this, [view, id] {
                view->store()->renameSmartCollection(id, view->smartRenameDraft());
                view->setSmartToRename(std::nullopt);
            });
            return prompt;
        },
        [view] { view->setSmartToRename(std::nullopt); });
}

// ---- Delete confirmations ----

void SidebarDialogs::deleteCollectionChanged()
{
    const std::optional<PhotoCollection> &collection = m_view->collectionToDelete();
    if (!collection)
        return m_deleteCollection.dismiss();
    SidebarView *view = m_view;
    const PhotoCollection target = *collection;
    m_deleteCollection.present(
        QString::number(target.id),
        [view, target]() -> QDialog * {
            // The count covers the whole subtree the deletion removes; a locked collection in it
            // has a count the engine withholds, so none is made up.
            const LibraryStore *store = view->store();
            const bool uncounted = store->collectionTreeClosed(target.id);
            const std::optional<qint64> photos =
                uncounted ? std::nullopt : std::optional<qint64>(store->subtreePhotoCount(target.id));
            const QString title = QStringLiteral("Delete ") + quoted(target.name) + u'?';
            QString message = QStringLiteral("This removes the collection (and any sub-collections) and its photos from the "
                                             "catalog and cache. Your original files on disk are not deleted.");
            if (uncounted)
                message += u' ' + uncountedPhotosNote();
            if (view->store()->collectionTreeProtected(target.id))
                return protectedDeletion(view, target, title, message, deletePhotosTitle(photos));
            return confirmation(view, title, message, deletePhotosTitle(photos), [view, target] {
                view->setCollectionToDelete(std::nullopt);
                view->store()->deleteCollection(target);
            });
        },
        [view] { view->setCollectionToDelete(std::nullopt); });
}

void SidebarDialogs::deleteAlbumChanged()
{
    const std::optional<Album> &album = m_view->albumToDelete();
    if (!album)
        return m_deleteAlbum.dismiss();
    SidebarView *view = m_view;
    const Album target = *album;
    m_deleteAlbum.present(
        QString::number(target.id),
        [view, target] {
            return confirmation(view, QStringLiteral("Delete album ") + quoted(target.name) + u'?',
                                QStringLiteral("This deletes the album and its sub-albums. Your photos are not affected \u2014 "
                                               "they stay in their collections."),
                                QStringLiteral("Delete album"), [view, id = target.id] {
                                    view->setAlbumToDelete(std::nullopt);
                                    view->store()->deleteAlbum(id);
                                });
        },
        [view] { view->setAlbumToDelete(std::nullopt); });
}

// ---- Sheets of other windows ----

void SidebarDialogs::publishAlbumChanged()
{
    const std::optional<Album> &album = m_view->albumToPublish();
    if (!album)
        return m_publishAlbum.dismiss();
    SidebarView *view = m_view;
    const Album target = *album;
    const auto clear = [view] { view->setAlbumToPublish(std::nullopt); };
    m_publishAlbum.present(
        QString::number(target.id),
        [view, target, clear] {
            const QPointer<LibraryStore> store(view->store());
            return LibrarySheets::publishSheet(
                view->store(), target.name, [store, id = target.id] { return albumFileIDs(store, id); }, clear, view);
        },
        clear);
}

void SidebarDialogs::exportSmartChanged()
{
    const std::optional<SmartCollection> &smart = m_view->smartToExport();
    if (!smart)
        return m_exportSmart.dismiss();
    SidebarView *view = m_view;
    const SmartCollection target = *smart;
    const auto clear = [view] { view->setSmartToExport(std::nullopt); };
    m_exportSmart.present(
        QString::number(target.id),
        [view, target, clear] {
            const QPointer<LibraryStore> store(view->store());
            return LibrarySheets::exportSheet(
                view->store(), target.name, [store, target] { return smartFileIDs(store, target); }, clear, view);
        },
        clear);
}

void SidebarDialogs::publishSmartChanged()
{
    const std::optional<SmartCollection> &smart = m_view->smartToPublish();
    if (!smart)
        return m_publishSmart.dismiss();
    SidebarView *view = m_view;
    const SmartCollection target = *smart;
    const auto clear = [view] { view->setSmartToPublish(std::nullopt); };
    m_publishSmart.present(
        QString::number(target.id),
        [view, target, clear] {
            const QPointer<LibraryStore> store(view->store());
            return LibrarySheets::publishSheet(
                view->store(), target.name, [store, target] { return smartFileIDs(store, target); }, clear, view);
        },
        clear);
}

void SidebarDialogs::lockChanged()
{
    const std::optional<SidebarView::LockTarget> &lock = m_view->lockTarget();
    if (!lock)
        return m_lock.dismiss();
    SidebarView *view = m_view;
    const SidebarView::LockTarget target = *lock;
    const auto clear = [view] { view->setLockTarget(std::nullopt); };
    m_lock.present(
        QString::number(target.identity()),
        [view, target, clear] {
            return LibrarySheets::collectionLockSheet(view->store(), target.collection, lockMode(target.mode), clear, view);
        },
        clear);
}

void SidebarDialogs::backupChanged()
{
    const std::optional<BackupTarget> &backup = m_view->backupTarget();
    if (!backup)
        return m_backup.dismiss();
    SidebarView *view = m_view;
    const BackupTarget target = *backup;
    const auto clear = [view] { view->setBackupTarget(std::nullopt); };
    m_backup.present(
        target.id.toString(),
        [view, target, clear] {
            return LibrarySheets::backupSheet(view->store(), target.name, target.scope.collection, target.scope.files, clear, view);
        },
        clear);
}

void SidebarDialogs::aiThemeChanged()
{
    const std::optional<SidebarView::AIThemeTarget> &theme = m_view->aiThemeTarget();
    if (!theme)
        return m_aiTheme.dismiss();
    SidebarView *view = m_view;
    const SidebarView::AIThemeTarget target = *theme;
    const auto clear = [view] { view->setAIThemeTarget(std::nullopt); };
    m_aiTheme.present(
        target.identity(), [view, target, clear] { return new AIThemeSheet(view->store(), view->visionModel(), target, clear, view); },
        clear);
}

void SidebarDialogs::importChanged()
{
    const std::optional<PendingImport> &pending = m_view->pendingImport();
    if (!pending)
        return m_import.dismiss();
    SidebarView *view = m_view;
    const PendingImport import = *pending;
    const auto clear = [view] { view->setPendingImport(std::nullopt); };
    m_import.present(
        import.id.toString(),
        [view, import, clear] {
            return new ImportSheet(
                view->store(), import.path, [view, import](const ImportChoices &choices) { view->startImport(import, choices); }, clear, view);
        },
        clear);
}

void SidebarDialogs::appleExportChanged()
{
    const std::optional<QString> &pending = m_view->pendingAppleExport();
    if (!pending)
        return m_appleExport.dismiss();
    SidebarView *view = m_view;
    const QString folder = *pending;
    m_appleExport.present(
        folder,
        [view, folder] {
            const QString title = QStringLiteral("How the Apple Photos import works");
            auto *box = new QMessageBox(view);
            box->setObjectName(QStringLiteral("ApplePhotosExplanation"));
            box->setIcon(QMessageBox::Information);
            box->setWindowTitle(title);
            box->setText(title);
            const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
            box->setInformativeText(
                QStringLiteral("Korimbel downloads your photos into \u201C") + name
                + QStringLiteral("\u201D a batch at a time, builds a compact preview cache for each, then deletes the full-size "
                                 "copy \u2014 so it never keeps a second copy of your whole library, just the small cache. Your "
                                 "Apple Photos library and iCloud originals are never modified. You'll need temporary space for "
                                 "about one batch of full-size photos at a time. (Full-resolution export uses the cached preview "
                                 "for these photos for now.)"));
            QPushButton *start = box->addButton(QStringLiteral("Start Import"), QMessageBox::AcceptRole);
            start->setObjectName(QStringLiteral("startImport"));
            QPushButton *cancel = box->addButton(QMessageBox::Cancel);
            box->setEscapeButton(cancel);
            box->setDefaultButton(cancel);
            widen(box, 460);
            QObject::connect(box, &QMessageBox::buttonClicked, box, [view, start, folder](QAbstractButton *button) {
                if (button == start)
                    view->startApplePhotosImport(folder);
            });
            return box;
        },
        [view] { view->setPendingAppleExport(std::nullopt); });
}

#include "moc_SidebarDialogs.cpp"
