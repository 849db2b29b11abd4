#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class Catalog;

// A closed collection's files and folders by path: a file met at one of its photos' paths or inside
// one of its folders is its own, whatever its identity (the folder restored from a copy, re-made by
// a sync tool, a drive mounted again under another device number). The catalog keeps each path only
// as a digest salted with its lock's salt, never its name: a path met is hashed the same way. The
// salt rests beside the digests, so a path guessed can be confirmed (a folder's name, a camera's
// numbered file names): the digests keep the names from being read off, not from being tried.
//
// Its photos are known by content too, each content hash as a digest of its own kind beside the
// paths, and by their decoded pictures: a copy of one of them met anywhere (another volume, the drive
// at another mount point), also one with other metadata (a comment added), is its own while it is
// closed.
namespace SealedPaths {

QByteArray digest(const QByteArray &salt, const QString &path);
QByteArray contentDigest(const QByteArray &salt, const QString &contentHash);
// The same of a photo's decoded picture (PhotoAnalyzer::pixelDigest), a kind of its own.
QByteArray pixelDigest(const QByteArray &salt, const QString &pixelHash);

// Records the closing tree's folders and its photos' files, as spelled and as real paths, and its
// photos' contents and pictures.
void record(Catalog &catalog, qint64 lockId, const QStringList &folders, const QStringList &files, const QStringList &contentHashes,
            const QStringList &pixelHashes);
// Forgets them, as the tree opens.
void forget(Catalog &catalog, qint64 lockId);

// The recorded paths of the closed collections.
class Digests
{
public:
    static Digests read(Catalog &catalog);

    bool isEmpty() const { return m_locks.isEmpty(); }
    // The closed collection one of whose folders or files is at the real path; 0 when none is.
    qint64 lockOf(const QString &realPath) const;
    // The closed collection one of whose photos has this content, or this picture (its pixels); 0
    // when none has.
    qint64 lockOfContent(const QString &contentHash, const QString &pixelHash = QString()) const;

private:
    struct Lock
    {
        qint64 id = 0;
        QByteArray salt;
        QSet<QByteArray> digests;
    };
    QList<Lock> m_locks;
};

} // namespace SealedPaths
