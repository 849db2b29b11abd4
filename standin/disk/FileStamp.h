#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct stat;

// What a file looks like from outside without reading it: its size, modification time and
// identity. The catalog keeps a photo's size and time as they were when it was read, so an import
// can tell a file changed since; two stamps taken around a read tell a file still being written.
struct FileStamp
{
    qint64 size = 0;
    // Milliseconds, in nanoseconds: the precision the catalog has always kept.
    qint64 modTimeNs = 0;
    // The full time and identity, only for comparing two stamps of one read.
    qint64 exactTimeNs = 0;
    quint64 device = 0;
    quint64 inode = 0;

    // Follows links, as reading the file does; nothing when it can't be read (gone, no permission).
    static std::optional<FileStamp> of(const QString &path);
    // The stamp of a stat already taken.
    static FileStamp from(const struct stat &status);

    // Whether the catalog's size and time still describe the file.
    bool matches(qint64 keptSize, qint64 keptModTimeNs) const { return size == keptSize && modTimeNs == keptModTimeNs; }
    // Whether two present files are one: one device and inode; or, as a file system mounted twice (a
    // share, a drive seen through two mounts) shows its files under two device numbers, one inode
    // with the same size and time to the nanosecond. Files on two drives match so only when one
    // drive is a clone of the other, and then taking them for one file proposes neither for the
    // Trash. Across devices the caller compares their contents as well.
    bool sameFileAs(const FileStamp &other) const
    {
        return inode == other.inode && (device == other.device || (size == other.size && exactTimeNs == other.exactTimeNs));
    }
    // Whether nothing of the file changed between two stamps.
    bool sameAs(const FileStamp &other) const
    {
        return size == other.size && exactTimeNs == other.exactTimeNs && device == other.device && inode == other.inode;
    }
};
