#pragma once

#include "engine/models/PhotoCollection.h"

#include <QList>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

class LibraryStore;
class QDialog;
class QWidget;

// The sheets of the export, backup, publishing and lock work, as other windows open them: each
// factory takes what its sheet needs and returns the dialog, not yet shown. `onDone` is called when
// the sheet closes itself; the caller then closes it.
namespace LibrarySheets {

// The photos a sheet acts on, asked for when it needs them.
using ResolveFileIDs = std::function<QCoro::Task<QList<qint64>>()>;

enum class LockMode { lock, unlock, remove };

QDialog *publishSheet(LibraryStore *store, const QString &scopeName, ResolveFileIDs resolveFileIDs,
                      std::function<void()> onDone, QWidget *parent);
QDialog *exportSheet(LibraryStore *store, const QString &scopeName, ResolveFileIDs resolveFileIDs,
                     std::function<void()> onDone, QWidget *parent);
QDialog *backupSheet(LibraryStore *store, const QString &scopeName, std::optional<qint64> collection,
                     QList<qint64> files, std::function<void()> onDone, QWidget *parent);
QDialog *collectionLockSheet(LibraryStore *store, const PhotoCollection &collection, LockMode mode,
                             std::function<void()> onDone, QWidget *parent);

} // namespace LibrarySheets
