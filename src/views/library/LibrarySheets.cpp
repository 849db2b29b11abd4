/*
 * Creates the library's sheets behind plain QDialog pointers, so that callers need none of the
 * sheet classes. Each factory turns its arguments into what the sheet's constructor expects and
 * passes the callback on; showing the dialog is left to the caller.
 */
#include "views/library/LibrarySheets.h"

#include "views/library/BackupSheet.h"
#include "views/library/CollectionLockSheet.h"
#include "views/library/ExportSheet.h"
#include "views/library/PublishSheet.h"

#include <QDialog>

namespace LibrarySheets {

QDialog *publishSheet(LibraryStore *store, const QString &scopeName, ResolveFileIDs resolveFileIDs,
                      std::function<void()> onDone, QWidget *parent)
{
    return new PublishSheet(store, scopeName, std::move(resolveFileIDs), std::move(onDone), parent);
}

QDialog *exportSheet(LibraryStore *store, const QString &scopeName, ResolveFileIDs resolveFileIDs,
                     std::function<void()> onDone, QWidget *parent)
{
    // The sheet keeps a reference, so the store must not be null here and has to outlive the
    // sheet.
    return new ExportSheet(*store, scopeName, std::move(resolveFileIDs), std::move(onDone), parent);
}

QDialog *backupSheet(LibraryStore *store, const QString &scopeName, std::optional<qint64> collection,
                     QList<qint64> files, std::function<void()> onDone, QWidget *parent)
{
    // A collection takes precedence: when one is given, the file list is ignored. Otherwise the
    // scope is exactly the listed files.
    const LibraryStore::BackupScope scope = collection ? LibraryStore::BackupScope::collection(*collection)
                                                       : LibraryStore::BackupScope::files(std::move(files));
    return new BackupSheet(*store, scopeName, scope, std::move(onDone), LibraryStore::BackupMode::originals, parent);
}

QDialog *collectionLockSheet(LibraryStore *store, const PhotoCollection &collection, LockMode mode, std::function<void()> onDone,
                             QWidget *parent)
{
    // Translates by name and not by numeric value, so the two enums may be ordered differently.
    // Anything other than lock or unlock becomes remove, so a new mode needs its own branch here.
    const CollectionLockSheet::Mode sheetMode = mode == LockMode::lock     ? CollectionLockSheet::Mode::lock
                                                : mode == LockMode::unlock ? CollectionLockSheet::Mode::unlock
                                                                           : CollectionLockSheet::Mode::remove;
    return new CollectionLockSheet(store, collection, sheetMode, std::move(onDone), parent);
}

} // namespace LibrarySheets
