/*
 * Serves a folder tree as a photo library in which an asset's identifier is its path relative to
 * the resolved root. scan produces the identifiers, and filePath turns them back into paths and
 * refuses those that lead out of the root; albums, deletion and reading all pass through it.
 * Albums are only lists of identifiers in a JSON file, read afresh for each operation and
 * rewritten whole. Scanning and trashing run on the thread pool while the coroutine waits. The
 * answer to the consent question is kept in Defaults, and callers get it from requestAccess, as
 * fetching does not check it.
 */
#include "platform/FolderPhotoLibrary.h"

#include "core/Defaults.h"
#include "platform/Trasher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent>
#include <QCoroFuture>

#include <algorithm>
#include <numeric>

namespace {

bool insideRoot(const QString &canonicalRoot, const QString &canonicalPath)
{
    // The added slash keeps a sibling out: "/p/Photos2/a.jpg" starts with "/p/Photos" but not with
    // "/p/Photos/". The root itself does not count as inside, nor does the empty path Qt gives for
    // a file that doesn't exist.
    return !canonicalPath.isEmpty() && canonicalPath.startsWith(canonicalRoot + u'/');
}

bool isImage(const QMimeDatabase &types, const QString &path)
{
    // Judged by the name alone, without opening the file, which keeps a scan of a large folder
    // quick.
    return types.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().startsWith(QStringLiteral("image/"));
}

QJsonArray readAlbums(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // A missing, unreadable or malformed file ends as an empty array, so the first use needs no
    // file prepared.
    return QJsonDocument::fromJson(in.readAll()).object().value(QStringLiteral("albums")).toArray();
}

void writeAlbums(const QString &file, const QJsonArray &albums)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Written to a temporary file that replaces the old one only in commit(), so a failed save
    // leaves the previous albums whole. commit() also fails after an earlier write error, which is
    // why write() is not checked by itself.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw PhotoLibraryError(QStringLiteral("Couldn't save the albums: ") + out.errorString());
    out.write(QJsonDocument(QJsonObject{{QStringLiteral("albums"), albums}}).toJson());
    if (!out.commit())
        throw PhotoLibraryError(QStringLiteral("Couldn't save the albums: ") + out.errorString());
}

} // namespace

FolderPhotoLibrary::FolderPhotoLibrary(QString root, QString albumsFile, Defaults &defaults, ConsentPrompt askConsent,
                                       DeletePrompt confirmDelete, std::shared_ptr<const Trasher> trasher)
    : m_root(QDir::cleanPath(std::move(root))), m_albumsFile(std::move(albumsFile)), m_defaults(defaults),
      m_askConsent(std::move(askConsent)), m_confirmDelete(std::move(confirmDelete)), m_trasher(std::move(trasher))
{
}

QString FolderPhotoLibrary::defaultRoot()
{
    const QString configured = qEnvironmentVariable("KORIMBEL_PHOTOS_LIBRARY");
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString FolderPhotoLibrary::defaultAlbumsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/photo-library-albums.json");
}

QStringList FolderPhotoLibrary::scan(const QString &root)
{
    // Empty when the folder doesn't exist. Identifiers are taken relative to this resolved path,
    // so they don't depend on how the root was spelled.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty() || !QFileInfo(canonicalRoot).isDir())
        return {};
    const QDir base(canonicalRoot);
    const QMimeDatabase types;
    QStringList found;
    // Hidden entries are not listed; linked folders are not entered, so no link can loop.
    QDirIterator it(canonicalRoot, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // A dangling link resolves to an empty path and is skipped here too; a link to a photo
        // inside the library is listed under its own name.
        if (info.isSymLink() && !insideRoot(canonicalRoot, info.canonicalFilePath()))
            continue; // leads out of the library
        if (!info.isFile() || !isImage(types, path))
            continue;
        found.append(base.relativeFilePath(path));
    }
    // Folders are listed in no dependable order; sorting gives the same list for the same files.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<QString> FolderPhotoLibrary::filePath(const QString &root, const QString &identifier)
{
    if (identifier.isEmpty() || QDir::isAbsolutePath(identifier) || identifier.contains(QChar(0)))
        return std::nullopt;
    // Cleaning comes before the test so that dots inside can't hide a climb: "a/../../x.jpg"
    // becomes "../x.jpg" and is refused, while "a/../b.jpg" becomes "b.jpg" and passes. A name
    // such as "..b.jpg" is allowed.
    const QString relative = QDir::cleanPath(identifier);
    if (relative == u".." || relative.startsWith(QStringLiteral("../")) || relative == u".")
        return std::nullopt;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return std::nullopt;
    const QString path = canonicalRoot + u'/' + relative;
    // A link inside the library may still point out of it.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A file that doesn't exist has no canonical path and still gets an answer, so callers must
    // check for existence themselves.
    if (!canonical.isEmpty() && !insideRoot(canonicalRoot, canonical))
        return std::nullopt;
    // The path as named, not resolved: for a link, the caller gets the link and not its target.
    return path;
}

bool FolderPhotoLibrary::isOriginal(const QString &path) const
{
    const QString canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    if (canonicalRoot.isEmpty() || path.isEmpty())
        return false;
    // A file that is gone is judged by its path as written.
    QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The second test serves files that are gone when the root is itself reached through a link:
    // their path can't be resolved, so it only matches the root as written.
    return insideRoot(canonicalRoot, canonical) || insideRoot(QDir::cleanPath(QFileInfo(m_root).absoluteFilePath()), canonical);
}

bool FolderPhotoLibrary::rootReadable() const
{
    const QFileInfo info(m_root);
    // Listing a folder needs read permission, reaching the files in it needs execute permission.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

QCoro::Task<bool> FolderPhotoLibrary::requestAccess()
{
    // Returned without storing an answer, so a root that is unreadable for now can still be asked
    // about later.
    if (!rootReadable())
        co_return false;
    const QString answer = m_defaults.stringValue(accessKey);
    if (answer == authorized)
        co_return true;
    // While a prompt is open, a second call gets false at once instead of opening another. That
    // answer isn't stored, nor is the one given when there is no prompt to show.
    if (answer == denied || m_asking || !m_askConsent)
        co_return false;
    m_asking = true;
    const QString root = m_root;
    const bool allowed = co_await m_askConsent(root);
    m_asking = false;
    // Both answers are kept, so a refusal also lasts and later calls return it without asking.
    m_defaults.setValue(accessKey, allowed ? authorized : denied);
    co_return allowed;
}

QCoro::Task<QStringList> FolderPhotoLibrary::scanned() const
{
    // Copied so that the worker thread uses its own string and not the object's member.
    const QString root = m_root;
    // Named, not temporaries in the awaited expression (a GCC 12 coroutine fault).
    const auto work = [root] { return scan(root); };
    QFuture<QStringList> future = QtConcurrent::run(work);
    const QStringList assets = co_await future;
    co_return assets;
}

QCoro::Task<QStringList> FolderPhotoLibrary::fetchAssets(QStringList localIdentifiers)
{
    // The result follows the scan's sorted order, not the order asked for; duplicates collapse and
    // identifiers no longer in the folder drop out.
    const QSet<QString> wanted(localIdentifiers.begin(), localIdentifiers.end());
    const QStringList all = co_await scanned();
    QStringList found;
    for (const QString &asset : all)
        if (wanted.contains(asset))
            found.append(asset);
    co_return found;
}

QCoro::Task<QStringList> FolderPhotoLibrary::fetchAllImageAssets()
{
    const QStringList all = co_await scanned();
    co_return all;
}

QCoro::Task<std::optional<QString>> FolderPhotoLibrary::findAlbum(QString title)
{
    // Titles must match exactly. createAlbum allows equal titles, and the first album in the file
    // wins.
    for (const QJsonValue &album : readAlbums(m_albumsFile))
        if (album.toObject().value(QStringLiteral("title")).toString() == title)
            co_return album.toObject().value(QStringLiteral("id")).toString();
    co_return std::nullopt;
}

QCoro::Task<QString> FolderPhotoLibrary::createAlbum(QString title)
{
    QJsonArray albums = readAlbums(m_albumsFile);
    // The identifier is new on each call, so creating the same title twice makes two albums.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    albums.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("assets"), QJsonArray()}});
    writeAlbums(m_albumsFile, albums);
    co_return id;
}

QCoro::Task<> FolderPhotoLibrary::addToAlbum(QString albumIdentifier, QStringList assetIdentifiers)
{
    QJsonArray albums = readAlbums(m_albumsFile);
    for (qsizetype i = 0; i < albums.size(); ++i) {
        // A copy of the entry: changes reach the array only when it is stored back below.
        QJsonObject album = albums[i].toObject();
        if (album.value(QStringLiteral("id")).toString() != albumIdentifier)
            continue;
        QStringList assets = album.value(QStringLiteral("assets")).toVariant().toStringList();
        // Adding is repeatable: with a.jpg in the album, adding a.jpg and b.jpg appends only
        // b.jpg. Identifiers that filePath refuses are passed over silently.
        for (const QString &asset : assetIdentifiers)
            if (filePath(m_root, asset) && !assets.contains(asset))
                assets.append(asset);
        album.insert(QStringLiteral("assets"), QJsonArray::fromStringList(assets));
        albums[i] = album;
        writeAlbums(m_albumsFile, albums);
        co_return;
    }
    throw PhotoLibraryError(QStringLiteral("The album no longer exists."));
}

QStringList FolderPhotoLibrary::albumAssets(const QString &albumIdentifier) const
{
    // An unknown album gives the same empty list as an album without photos. Deleting photos
    // doesn't edit this file, so the list may name some that are gone.
    for (const QJsonValue &album : readAlbums(m_albumsFile))
        if (album.toObject().value(QStringLiteral("id")).toString() == albumIdentifier)
            return album.toObject().value(QStringLiteral("assets")).toVariant().toStringList();
    return {};
}

QCoro::Task<> FolderPhotoLibrary::deleteAssets(QStringList assetIdentifiers)
{
    QStringList paths;
    // Refused identifiers drop out before the count is taken, so the prompt names only what would
    // be moved.
    for (const QString &asset : assetIdentifiers)
        if (const std::optional<QString> path = filePath(m_root, asset))
            paths.append(*path);
    if (paths.isEmpty())
        co_return;
    const int count = int(paths.size());
    // Stays false when there is no prompt, so nothing is deleted without a confirmation.
    bool confirmed = false;
    if (m_confirmDelete)
        confirmed = co_await m_confirmDelete(count);
    if (!confirmed)
        throw PhotoLibraryError(declinedDeletion);
    const std::shared_ptr<const Trasher> trasher = m_trasher ? m_trasher : std::make_shared<const Trasher>();
    // The lambda holds its own share of the trasher and its own copy of the paths, so both last as
    // long as the worker needs them.
    const auto work = [trasher, paths] { return trasher->trash(paths, {}); };
    QFuture<Trasher::Outcome> future = QtConcurrent::run(work);
    const Trasher::Outcome outcome = co_await future;
    // Photos still pending on a volume count as not moved: 2 failed and two volumes with 3 and 1
    // pending make 6.
    const qsizetype left = outcome.failed.size()
                           + std::accumulate(outcome.pending.cbegin(), outcome.pending.cend(), qsizetype(0),
                                             [](qsizetype sum, const Trasher::PendingVolume &volume) { return sum + volume.paths.size(); });
    // Thrown after the attempt, so the other photos may already be in the Trash.
    if (left > 0)
        throw PhotoLibraryError(QStringLiteral("Couldn't move %1 of the photos to the Trash.").arg(left));
}

QCoro::Task<QList<PhotoLibrary::Resource>> FolderPhotoLibrary::resources(QString localIdentifier)
{
    const std::optional<QString> path = filePath(m_root, localIdentifier);
    if (!path || !QFileInfo(*path).isFile())
        co_return {};
    // Each photo has exactly one resource, named after its file; a refused identifier or a missing
    // file has none.
    co_return QList<Resource>{Resource{Resource::Type::photo, QFileInfo(*path).fileName()}};
}

std::unique_ptr<QIODevice> FolderPhotoLibrary::openResource(const QString &localIdentifier, const Resource &) const
{
    const std::optional<QString> path = filePath(m_root, localIdentifier);
    if (!path)
        return nullptr;
    // Handed over already open, and the caller owns it; null stands for a refused identifier as
    // well as a file that can't be opened.
    auto file = std::make_unique<QFile>(*path);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}
