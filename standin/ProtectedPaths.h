#pragma once

#include "CollectionLocks.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class Catalog;

// The lock rule by path: which real paths a protection covers. A protected tree covers the folders
// its collections were made from, with everything below them, and the files of its photos, each by
// its real path (RealPath), so that a protected folder met under another spelling (a symlink,
// "/proc/self/root" and its path) still finds its lock.
class ProtectedPaths
{
public:
    ProtectedPaths() = default;
    static ProtectedPaths read(Catalog &catalog);
    // What read() depends on: it changes whenever a lock is added, removed, opened or closed.
    static QString locksNow(Catalog &catalog);

    bool isEmpty() const { return m_folders.isEmpty() && m_files.isEmpty(); }
    // The lock covering a real path (of a file or a folder), if any.
    std::optional<CollectionLocks::Protection> covering(const QString &realPath) const;
    // Whether a closed lock covers the real path.
    bool hides(const QString &realPath) const;

private:
    struct Folder
    {
        QString path;
        CollectionLocks::Protection lock;
    };
    QList<Folder> m_folders; // deepest first
    QHash<QString, CollectionLocks::Protection> m_files;
};
