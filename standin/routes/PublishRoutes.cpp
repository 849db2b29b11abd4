#include "routes/PublishRoutes.h"

#include "base/HandOff.h"
#include "base/HashPool.h"
#include "base/Touches.h"
#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "crypto/LockCrypto.h"
#include "http/BodyReader.h"
#include "http/Router.h"
#include "jobs/JobQueue.h"
#include "pictures/Galleries.h"
#include "protection/CollectionLocks.h"
#include "routes/EngineContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>

namespace PublishRoutes {
namespace {

constexpr int webEdge = 2048;
constexpr qsizetype maxSubdomainUnits = 128; // 32 characters, each a few code units at most

struct Source
{
    QString file;
    int rotation;
    qint64 fileId;
    qint64 sealedBy;         // the protecting collection; 0 when none
    PreviewCache::Seal seal; // with that collection's key, opened when the publish was asked
};

bool isLoopbackService(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https"))
        return false;
    const QString host = url.host();
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// The subdomain becomes a folder name: letters, digits, combining marks and inner hyphens only, so
// it can never climb out of the galleries folder or hide as a dot file.
bool isSafeSubdomain(const QString &subdomain)
{
    if (subdomain.isEmpty() || subdomain.size() > maxSubdomainUnits || subdomain.startsWith(u'-') || subdomain.endsWith(u'-'))
        return false;
    for (const char32_t c : subdomain.toUcs4()) {
        if (c == U'-')
            continue;
        const QChar::Category category = QChar::category(c);
        const bool letter = QChar::isLetter(c) && QChar::toLower(c) == c;
        const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining;
        if (!letter && !QChar::isNumber(c) && !mark)
            return false;
    }
    return true;
}

QString pageHtml(const QString &title, int photos)
{
    const QString escaped = title.toHtmlEscaped();
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                  "<title>%1</title><style>body{font-family:sans-serif;margin:2em;background:#111;color:#eee}"
                                  "img{max-width:100%;display:block;margin:0 auto 1.5em}</style></head><body>\n<h1>%1</h1>\n")
                       .arg(escaped);
    for (int i = 1; i <= photos; ++i)
        html += QStringLiteral("<img src=\"photo-%1.jpg\" alt=\"\" loading=\"lazy\">\n").arg(i);
    html += QStringLiteral("</body></html>\n");
    return html;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
}

JobOutcome lockedMeanwhile()
{
    return {QStringLiteral("A collection was locked while the gallery was made: publish it again."), {}};
}

// `clear` is how the photos under no lock were judged: a lock begun since then may cover them, and
// its sweep of the galleries has passed this one while it was being built. A protected collection
// closed while the gallery is made has nothing more of it read: the gallery is not made.
JobOutcome buildGallery(const QList<Source> &photos, const Galleries &galleries, const QString &subdomain, const QString &title,
                        const QString &password, const QString &address, const PreviewCache::Seal &clear,
                        const std::shared_ptr<const LockKeys> &keys, JobControl &control)
{
    control.setTotal(photos.size() + 1);
    const QString building = galleries.folder() + QStringLiteral("/.building-") + subdomain;
    QDir(building).removeRecursively();
    if (!QDir().mkpath(building))
        return {QStringLiteral("The gallery folder %1 could not be made.").arg(building), {}};
    QList<Galleries::Copy> copies;
    for (const Source &photo : photos) {
        if (control.cancelled()) {
            QDir(building).removeRecursively();
            return {QStringLiteral("Cancelled."), {}};
        }
        if (photo.sealedBy > 0 && !keys->key(photo.sealedBy)) {
            QDir(building).removeRecursively();
            return lockedMeanwhile();
        }
        QString error;
        // Read as a pass reads it: a preview sealed since it was chosen is opened with the key it was
        // judged under, or not at all; never decoded as it rests.
        const DecodeGate::Decoded picture =
            PreviewCache::decodePicture(QString(), photo.file, photo.seal, PreviewCache::renderingOf(webEdge));
        if (!picture.ok())
            error = picture.reason;
        const QByteArray jpeg = picture.ok() ? PreviewCache::renderInMemory(picture.picture, webEdge, photo.rotation, &error) : QByteArray();
        const QString name = QStringLiteral("photo-%1.jpg").arg(copies.size() + 1);
        // A protected collection's photo rests sealed with its key, as its preview does.
        if (jpeg.isEmpty() || !PreviewCache::store(jpeg, building + u'/' + name, photo.seal, &error)) {
            QDir(building).removeRecursively();
            // The text names the photo's file: it rests sealed with the photo's collection.
            JobOutcome failed{QStringLiteral("%1 could not be made web-sized. %2").arg(QFileInfo(photo.file).fileName(), error), {}};
            failed.touches = Touches::of(Touches::Kind::photo, photo.fileId);
            return failed;
        }
        copies.append(Galleries::copyOf(name, photo.fileId, photo.sealedBy, photo.seal.key ? &*photo.seal.key : nullptr));
        control.advance();
    }
    if (!writeFile(building + QStringLiteral("/index.html"), pageHtml(title, int(copies.size())).toUtf8())) {
        QDir(building).removeRecursively();
        return {QStringLiteral("The gallery page could not be written."), {}};
    }
    const QString access = galleries.verifierFile(subdomain);
    if (password.isEmpty()) {
        QFile::remove(access);
    } else {
        const QByteArray verifier = LockCrypto::makeVerifier(password, LockCrypto::Checked::everyRequest);
        if (verifier.isEmpty() || !QDir().mkpath(QFileInfo(access).path()) || !writeFile(access, verifier)) {
            QDir(building).removeRecursively();
            return {QStringLiteral("The gallery password could not be kept."), {}};
        }
    }
    JobOutcome outcome{{}, address};
    const auto putInPlace = [&] {
        if (!galleries.keepCopies(subdomain, copies)) {
            QDir(building).removeRecursively();
            outcome = {QStringLiteral("The list of the gallery's photos could not be kept."), {}};
            return;
        }
        const QString target = galleries.galleryFolder(subdomain);
        QDir(target).removeRecursively();
        if (!QDir().rename(building, target))
            outcome = {QStringLiteral("The gallery could not be put in place."), {}};
    };
    const bool anyClear = std::any_of(photos.cbegin(), photos.cend(), [](const Source &photo) { return !photo.seal.guarded; });
    if (anyClear && !clear.epoch->writeIfNoneSince(clear.judgedAt, putInPlace)) {
        QDir(building).removeRecursively();
        return lockedMeanwhile();
    }
    if (!anyClear)
        putInPlace();
    control.advance();
    return outcome;
}

Reply webPublish(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QList<qint64> ids = body.integerList(QStringLiteral("file_ids"));
    const QString subdomain = body.text(QStringLiteral("subdomain"));
    const QString title = body.keptText(QStringLiteral("title"));
    body.flag(QStringLiteral("include_originals"));
    const QString password = body.text(QStringLiteral("password"));
    body.flag(QStringLiteral("watermark"));
    body.text(QStringLiteral("watermark_text"));
    const QString serverURL = body.text(QStringLiteral("server_url"));
    body.text(QStringLiteral("publish_token"));
    if (!body.ok())
        return body.reply();
    if (ids.isEmpty())
        return Reply::error(QStringLiteral("Nothing to publish."), 400);
    if (!isSafeSubdomain(subdomain))
        return Reply::error(QStringLiteral("The subdomain may hold only lowercase letters, digits and inner hyphens."), 400);
    if (!isLoopbackService(serverURL))
        return Reply::error(QStringLiteral("Nothing was uploaded: this engine publishes only to a local gallery (a loopback "
                                           "service URL)."),
                            501);
    if (!password.isEmpty() && !LockCrypto::ready())
        return Reply::error(QStringLiteral("Gallery passwords are not available: the crypto library could not start."), 500);
    Catalog &catalog = *context.catalog;
    const PreviewCache::Seal clear = PreviewCache::Seal::clearUntilLock(context.lockEpoch);
    QList<Source> photos;
    bool guarded = false;
    for (const qint64 id : ids) {
        QSqlQuery row = catalog.run(QStringLiteral("SELECT path, cache_path, user_rotation, collection_id FROM files WHERE id = ?"), {id});
        if (!row.next())
            return Reply::error(QStringLiteral("no photo with id %1").arg(id), 404);
        const std::optional<CollectionLocks::Protection> lock = CollectionLocks::ofCollection(catalog, row.value(3).toLongLong());
        PreviewCache::Seal seal = CollectionLocks::sealOf(catalog, *context.keys, row.value(3).toLongLong());
        if (!seal.guarded)
            seal = clear;
        guarded |= seal.guarded;
        // The preview when it is there and readable as it stands, else the original.
        const QString preview = row.value(1).toString().isEmpty() ? QString() : context.cache.previewPath(row.value(1).toString());
        QString file = row.value(0).toString();
        if (!preview.isEmpty() && !lock && QFileInfo::exists(preview))
            file = preview;
        photos.append({file, row.value(2).toInt(), id, lock ? lock->collectionId : 0, seal});
    }
    // A protected collection's photos leave the application only behind a password.
    if (guarded && password.isEmpty())
        return Reply::error(QStringLiteral("Photos of a protected collection can only be published with a gallery password."), 400);
    const QByteArray host = request.header("Host");
    const QString address = QStringLiteral("http://") + QString::fromLatin1(host) + QStringLiteral("/galleries/")
                            + QString::fromLatin1(QUrl::toPercentEncoding(subdomain)) + u'/';
    const Galleries galleries(context.library.galleryDir());
    const std::shared_ptr<const LockKeys> keys = context.keys;
    return context.queueJob(request, [&](JobQueue &jobs) {
        return jobs.add(QStringLiteral("publish"), QStringLiteral("Publish \u201C%1\u201D").arg(title),
                        [photos, galleries, subdomain, title, password, address, clear, keys](JobControl &control) {
                            return buildGallery(photos, galleries, subdomain, title, password, address, clear, keys, control);
                        });
    });
}

Reply challenge()
{
    Reply reply = Reply::error(QStringLiteral("This gallery needs its password."), 401);
    reply.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"Gallery\", charset=\"UTF-8\"")));
    return reply;
}

// The password of a Basic authorization header; none when there is none.
std::optional<QString> basicPassword(const QByteArray &header)
{
    if (!header.startsWith("Basic "))
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromBase64(header.mid(6).trimmed());
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return QString::fromUtf8(decoded.mid(colon + 1));
}

// A copy sealed by a protected collection is opened with its key; none when it can't be.
Reply serveFile(const QString &file, const QByteArray &type, const std::optional<SecretKey> &key)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return Reply::error(QStringLiteral("not found"), 404);
    QByteArray bytes = in.readAll();
    if (!LockCrypto::isSealed(bytes))
        return Reply::bytes(bytes, type);
    std::optional<QByteArray> plain = key ? LockCrypto::open(bytes, *key) : std::nullopt;
    if (!plain)
        return CollectionLocks::lockedReply();
    return Reply::bytes(*plain, type);
}

// Whether the gallery may be shown now: the collection of every sealed copy is open (a collection
// that closes before its lock sealed a copy seals or withdraws it as it closes). Asked as a
// request comes and again as its answer leaves.
bool galleryShown(EngineContext &context, const QList<Galleries::Copy> &copies)
{
    return std::none_of(copies.cbegin(), copies.cend(), [&](const Galleries::Copy &copy) {
        return copy.sealedBy > 0 && !context.keys->key(copy.sealedBy);
    });
}

Reply serveGallery(const Request &request, EngineContext &context)
{
    const QString subdomain = request.args.value(0);
    const QString name = request.args.size() > 1 ? request.args.at(1) : QStringLiteral("index.html");
    static const QRegularExpression photoName(QStringLiteral("^photo-[0-9]{1,6}\\.jpg$"));
    if (!isSafeSubdomain(subdomain) || (name != u"index.html" && !photoName.match(name).hasMatch()))
        return Reply::error(QStringLiteral("not found"), 404);
    const Galleries galleries(context.library.galleryDir());
    // Photos of a protected collection are shown only while it is open: the whole gallery waits.
    const QList<Galleries::Copy> copies = galleries.copies(subdomain);
    if (!galleryShown(context, copies))
        return CollectionLocks::lockedReply();
    bool guarded = false;
    std::optional<SecretKey> key;
    for (const Galleries::Copy &copy : copies) {
        guarded |= copy.sealedBy > 0;
        if (copy.sealedBy > 0 && copy.name == name)
            key = context.keys->key(copy.sealedBy);
    }
    const QString file = galleries.galleryFolder(subdomain) + u'/' + name;
    const QByteArray type = name.endsWith(u".jpg") ? QByteArray("image/jpeg") : QByteArray("text/html; charset=utf-8");
    QFile access(galleries.verifierFile(subdomain));
    if (!access.open(QIODevice::ReadOnly)) {
        // And only behind a gallery password: one published without, before a lock, shows none.
        if (guarded)
            return Reply::error(QStringLiteral("This gallery shows photos of a protected collection and has no password: "
                                               "publish it again with one."),
                                403);
        return serveFile(file, type, key);
    }
    const QByteArray verifier = access.readAll().trimmed();
    const std::optional<QString> password = basicPassword(request.header("Authorization"));
    if (!password)
        return challenge();
    QFuture<Reply> served = context.hashPool->run([verifier, password = *password, file, type, key]() -> Reply {
        if (!LockCrypto::verify(verifier, password))
            return challenge();
        return serveFile(file, type, key);
    });
    EngineContext *shared = &context;
    return Reply::later(handOff(served, context.jobs, [shared, copies](Reply reply) {
        return galleryShown(*shared, copies) ? std::move(reply) : CollectionLocks::lockedReply();
    }));
}

} // namespace

void registerOn(Router &router, EngineContext &context)
{
    router.add("POST", QStringLiteral("api/web-publish"), context.bind(webPublish));
    router.add("GET", QStringLiteral("galleries/<subdomain>"), context.bind(serveGallery));
    router.add("GET", QStringLiteral("galleries/<subdomain>/<file>"), context.bind(serveGallery));
}

} // namespace PublishRoutes
