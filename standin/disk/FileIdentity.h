#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// A file or folder as the file system knows it, whatever its spelling: its device and inode, read
// through links. Two paths with one identity are one file or folder: a hard link, a bind mount, a
// letter-case variant on a case-insensitive volume.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const FileIdentity &a, const FileIdentity &b) = default;

    enum class Read { found, absent, unreadable };
    // The identity of what the path names; `absent` when nothing is there, `unreadable` when the
    // file system would not say (a folder that may not be searched, an I/O error).
    static Read of(const QString &path, FileIdentity *identity);
    static std::optional<FileIdentity> of(const QString &path);

    // Whether the path names a regular file with more than one name (a hard link).
    static bool hasOtherNames(const QString &path);
    // The identities of the files below the folder, or only of those with other names. Linked
    // folders below are not followed: they may lead in a circle.
    enum class Files { all, withOtherNames };
    static QList<FileIdentity> ofFilesBelow(const QString &folder, Files which);
    // The identities of the folders below the folder, not following linked ones.
    static QList<FileIdentity> ofFoldersBelow(const QString &folder);

    struct Step;
    // The path and every folder above it, nearest first, each with its identity; parts that are not
    // there are passed over. None when an existing part's identity can't be read.
    static std::optional<QList<Step>> upwards(const QString &path);
    // Whether the path is the folder or lies below it, by identity (a bind mount of the folder, a
    // link to it). True also when either identity can't be read: the caller refuses then.
    static bool liesWithin(const QString &path, const QString &folder);
};

struct FileIdentity::Step
{
    QString path;
    FileIdentity identity;
};

inline size_t qHash(const FileIdentity &identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.device, identity.inode);
}
