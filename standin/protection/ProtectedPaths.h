#pragma once

#include "disk/FileIdentity.h"
#include "protection/CollectionLocks.h"
#include "protection/SealedPaths.h"

#include <QHash>
#include <QString>

#include <optional>

class Catalog;

// The lock rule by path: which files and folders a protection covers. A protected tree covers the
// folders its collections were made from, with everything below them, and the files of its photos,
// each known by its real path (RealPath) and by its identity (FileIdentity), so that a protected
// file or folder met under another spelling (a symlink, "/proc/self/root" and its path, a hard
// link, a bind mount, a letter-case variant on a case-insensitive volume) still finds its lock. A
// closed tree's files and folders are known by path as well (SealedPaths): what is met there is
// its own, whatever its identity.
class ProtectedPaths
{
public:
    ProtectedPaths() = default;
    // With Links::unmetToo, a hard link of a file below a protected folder that no import has met is
    // found too, by walking the protected folders once when the first such link is asked about:
    // for jobs, not for the HTTP thread.
    enum class Links { catalogued, unmetToo };
    static ProtectedPaths read(Catalog &catalog, Links links = Links::catalogued);
    // What read() depends on: it changes whenever a lock is added, removed, opened or closed.
    static QString locksNow(Catalog &catalog);

    bool isEmpty() const
    {
        return m_folders.isEmpty() && m_files.isEmpty() && m_folderIdentities.isEmpty() && m_fileIdentities.isEmpty()
               && m_sealedPaths.isEmpty();
    }
    // The lock covering a real path (of a file or a folder), if any. A path, or a folder above it,
    // whose identity can't be read is covered by unreadable(): a closed lock of no collection, which
    // nothing joins, so that what the rule can't place is refused.
    std::optional<CollectionLocks::Protection> covering(const QString &realPath) const;
    // Whether a closed lock covers the real path.
    bool hides(const QString &realPath) const;
    // Whether some protected collection is closed: a file met may be a copy of one of its photos.
    bool anyClosed() const { return !m_sealedPaths.isEmpty(); }
    // Whether a closed collection holds a photo of this content: a copy of it is its own, wherever it is.
    bool hidesContent(const QString &contentHash) const { return lockOfContent(contentHash) > 0; }
    // The closed collection that holds a photo of this content or this picture; 0 when none does.
    qint64 lockOfContent(const QString &contentHash, const QString &pixelHash = QString()) const
    {
        return m_sealedPaths.lockOfContent(contentHash, pixelHash);
    }

    static CollectionLocks::Protection unreadable();

private:
    std::optional<CollectionLocks::Protection> unmetFile(const FileIdentity &identity) const;

    QHash<QString, CollectionLocks::Protection> m_folders;
    QHash<QString, CollectionLocks::Protection> m_files;
    QHash<FileIdentity, CollectionLocks::Protection> m_folderIdentities;
    QHash<FileIdentity, CollectionLocks::Protection> m_fileIdentities;
    SealedPaths::Digests m_sealedPaths;
    QHash<qint64, CollectionLocks::Protection> m_closedLocks;
    bool m_findsUnmet = false;
    mutable std::optional<QHash<FileIdentity, CollectionLocks::Protection>> m_unmetFiles;
};
