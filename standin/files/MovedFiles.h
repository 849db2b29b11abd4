#pragma once

#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QStringList>

class Catalog;
class FolderSpellings;
class KnownFiles;
class PreviewCache;
struct PhotoAnalysis;

// Photos whose files moved on disk. A file new to the catalog with the content of a photo whose own
// file is gone (moved, renamed, its folder renamed) takes that photo over: the same id with
// everything the user gave it, at the file's path and in its collection. A photo whose file is gone
// and not found again stays, marked missing, until its file is met again. Only photos below the
// folders the user imported are looked at, and never one of a protected collection: nothing is
// moved across a lock's bounds.
// The import chooses among these for a file met on disk (placeFile in FolderImport.cpp); a file
// comes back to its photo by two more routes: put back from the Trash (RemovedPhotos::giveBack),
// and at the opening of a protected tree (TreeNewcomers::fold).
class MovedFiles
{
public:
    // The folders the user imported.
    static QStringList importedFolders(Catalog &catalog);

    // A file may take over a photo kept below one of these folders that holds the file too, or below
    // one of the imported folders gone as a whole from a drive still there (renamed, moved), or one
    // whose file came to hold another picture (ReplacedPictures), wherever it was. `walked`: the
    // files of the import's walk, among which the one with a photo's own name takes it.
    explicit MovedFiles(QStringList folders, QStringList goneWhole = {}, QStringList walked = {})
        : m_folders(std::move(folders)), m_goneWhole(std::move(goneWhole)), m_walked(std::move(walked))
    {
    }

    // Inside a write: takes over the first photo, in order of path, with the file's content whose
    // own file is gone; moves it to the file's path and `collection`. A photo whose own file name
    // another file of the walk has, new to the catalog and of the photo's size, is left to that file
    // (a copy a file manager made beside it is met first when the folder was renamed too). The
    // photo's id, 0 when there is none, -1 when the catalog could not be written.
    qint64 takeOver(Catalog &catalog, const PhotoAnalysis &photo, qint64 collection, const PreviewCache &cache) const;

    // Inside a write: a known photo's file read again holds another photo's content, whose own file
    // no longer holds it (gone, or changed too: two names swapped, one renamed onto the other): the
    // marks follow the content. That photo takes the file, and the one read is given the other's
    // place. The id of the photo the file now belongs to (`id` when nothing was exchanged), -1 when
    // the catalog could not be written.
    qint64 followContent(Catalog &catalog, qint64 id, const PhotoAnalysis &photo) const;

    // Inside a write: whether the new file is another name (a hard link, a bind mount, a second mount
    // of its drive: FileStamp::sameFileAs) of a photo's file with its content that is there under
    // its own name: no photo of its own.
    static bool otherNameOfPhoto(Catalog &catalog, const PhotoAnalysis &photo);

    // After a walk of `root` that met the files of the photos `met` and the new files `added`: the
    // photos kept below it whose files are gone are marked missing, those whose files are there are
    // not (a write of its own). `known`: the catalog as the import read it, else it is read here.
    // The number of photos below it missing now, -1 when the catalog could not be written.
    static int markBelow(Catalog &catalog, const QString &root, const QSet<qint64> &met, const QSet<QString> &added = {},
                         const KnownFiles *known = nullptr);

    // Inside a write: the photo was read from its file, which is there. Its duplicate groups weigh it
    // again when it was missing, as they do a photo marked missing (markBelow, markGone).
    static bool found(Catalog &catalog, qint64 id);
    // A photo named at a path where no file is: marked missing when the file is gone from disk (a
    // write of its own); what to tell the user.
    static QString markGone(Catalog &catalog, qint64 id, const QString &path);

    // Whether the file system says there is nothing at the path, not merely that it can't be read.
    // `spellings`: folder listings shared by many looks.
    static bool goneFromDisk(const QString &path, FolderSpellings *spellings = nullptr);

private:
    bool share(const QString &path, const QString &other) const;
    bool leftToNamesake(Catalog &catalog, const QString &name, qint64 size, const QString &file) const;

    QStringList m_folders;
    QStringList m_goneWhole;
    QStringList m_walked;
    // The walk's files by name, made at the first photo a new file could take.
    mutable QMultiHash<QString, QString> m_walkedByName;
    mutable bool m_walkIndexed = false;
};
