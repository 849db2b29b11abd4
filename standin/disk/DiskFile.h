#pragma once

#include "disk/FileIdentity.h"
#include "disk/FileStamp.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class FolderSpellings;

// What the disk says of a photo's file, asked the same way by every job: the import, the reindex,
// the duplicate scan and the missing marks. A file is present, gone (nothing there: ENOENT or
// ENOTDIR, or a case-insensitive volume answering for a name it no longer spells so) or unreadable
// (any other error: never taken for gone); a present file has changed when its size or time differ
// from what the catalog last read of it.
class DiskFile
{
public:
    enum class State { present, gone, unreadable };

    // `spellings`: a cache of folder listings shared by many looks; one of its own without it.
    static DiskFile look(const QString &path, FolderSpellings *spellings = nullptr);

    State state() const { return m_state; }
    bool present() const { return m_state == State::present; }
    bool gone() const { return m_state == State::gone; }
    bool unreadable() const { return m_state == State::unreadable; }
    // Present only: its stamp, and whether the path is a symbolic link to it.
    const FileStamp &stamp() const { return m_stamp; }
    FileIdentity identity() const { return {m_stamp.device, m_stamp.inode}; }
    bool isLink() const { return m_link; }
    bool hasOtherNames() const { return m_names > 1; }
    // Gone, though the volume answers for it: a spelling of a file whose folder holds it otherwise.
    bool otherSpelling() const { return m_otherSpelling; }
    // Whether a present file is no longer what the catalog read (its kept size and time).
    bool changedSince(qint64 keptSize, qint64 keptModTimeNs) const { return present() && !m_stamp.matches(keptSize, keptModTimeNs); }

private:
    State m_state = State::gone;
    FileStamp m_stamp;
    bool m_link = false;
    bool m_otherSpelling = false;
    quint64 m_names = 0;
};

// The names each folder holds, as the volume spells them, each folder listed once. A path that
// answers a stat but whose names its folders do not hold is another spelling of a file: a
// case-insensitive volume answers for any letter case. Asked of the volume, never guessed from its
// type.
class FolderSpellings
{
public:
    // Whether every part of the clean absolute path is a name its folder holds; true when a folder
    // can't be listed (nothing tells otherwise).
    bool spelledSo(const QString &path);
    // The path as the volume spells it: each part not held as named replaced by the name its folder
    // holds for the same file. The path itself when nothing is found.
    QString asSpelled(const QString &path);

private:
    const QSet<QByteArray> *namesIn(const QByteArray &folder);
    QHash<QByteArray, std::optional<QSet<QByteArray>>> m_names;
};
