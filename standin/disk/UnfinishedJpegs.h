#pragma once

#include "disk/FileStamp.h"

#include <QHash>
#include <QString>

#include <mutex>

// The JPEGs an import found ending before their picture, with the stamp each had then. One still
// being copied changes before the next import looks; one that looks the same again is damaged, and
// is named as such instead of being left for ever. Kept by the engine's process for all its jobs.
class UnfinishedJpegs
{
public:
    static UnfinishedJpegs &shared();

    // Notes the file as found unfinished with this stamp; true when it was found so before with the
    // same stamp (it did not change since: damaged, not being written).
    bool unchangedSinceNoted(const QString &path, const FileStamp &stamp);
    // The file was read whole (or is gone): nothing is noted for it any more.
    void forget(const QString &path);

private:
    std::mutex m_mutex;
    QHash<QString, FileStamp> m_noted; // guarded by m_mutex
};
