/*
 * Publishes chosen photos as static web galleries under the library's galleries folder and serves
 * them back. A publish request is checked and its photos are resolved to file paths before a job
 * is queued; the job then works from copies, builds the gallery in a dot folder and swaps it in
 * under the subdomain. Serving reads those folders without a catalog query. Both sides rely on the
 * same names: index.html, photo-1.jpg onwards, and one verifier file in .access for each gallery
 * with a password.
 */
#include "PublishRoutes.h"

#include "BodyReader.h"
#include "Catalog.h"
#include "CollectionLocks.h"
#include "EngineContext.h"
#include "JobQueue.h"
#include "LockCrypto.h"
#include "Router.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent>

namespace PublishRoutes {
namespace {

constexpr int webEdge = 2048;
constexpr qsizetype maxSubdomainUnits = 128; // 32 characters, each a few code units at most

// One photo to publish, settled while the request is answered so that the job needs no catalog.
// The file is either the preview or the original.
struct Source
{
    QString file;
    int rotation;
};

bool isLoopbackService(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https"))
        return false;
    // No name is looked up: QHostAddress only parses, so a host that is neither localhost nor an
    // IP literal gives a null address, which is not loopback. A name that would resolve to this
    // machine is refused too.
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
        // A letter passes when lowercasing leaves it as it is: "t" does, "T" does not, and letters
        // of scripts without case do. Otherwise "Trip" and "trip" would be two names but one
        // folder on a case-insensitive file system.
        const bool letter = QChar::isLetter(c) && QChar::toLower(c) == c;
        const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining;
        if (!letter && !QChar::isNumber(c) && !mark)
            return false;
    }
    return true;
}

QString galleriesFolder(const EngineContext &context)
{
    return context.library.root() + QStringLiteral("/galleries");
}

// Where a gallery's password verifier is kept: beside the galleries, never inside a served folder.
QString accessFile(const QString &galleries, const QString &subdomain)
{
    return galleries + QStringLiteral("/.access/") + subdomain;
}

QString pageHtml(const QString &title, int photos)
{
    // Escaped once for both the page title and the heading, since a single arg() call replaces
    // every %1.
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
    // QSaveFile writes to a temporary file and puts it in place only on commit(), so a short write
    // or a failed commit leaves a file already at the path as it was.
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
}

JobOutcome buildGallery(const QList<Source> &photos, const QString &galleries, const QString &subdomain, const QString &title,
                        const QString &password, const QString &address, JobControl &control)
{
    // One step for each photo and one for the swap at the end: 3 photos make a total of 4.
    control.setTotal(photos.size() + 1);
    // The leading dot keeps this folder apart from every gallery, as isSafeSubdomain lets no dot
    // through, so a half-built gallery cannot be requested.
    const QString building = galleries + QStringLiteral("/.building-") + subdomain;
    QDir(building).removeRecursively();
    if (!QDir().mkpath(building))
        return {QStringLiteral("The gallery folder %1 could not be made.").arg(building), {}};
    int written = 0;
    for (const Source &photo : photos) {
        if (control.cancelled()) {
            QDir(building).removeRecursively();
            return {QStringLiteral("Cancelled."), {}};
        }
        QFile in(photo.file);
        QString error;
        const QByteArray jpeg = in.open(QIODevice::ReadOnly)
                                    ? PreviewCache::renderInMemory(in.readAll(), webEdge, photo.rotation, &error)
                                    : QByteArray();
        // One failure ends the whole build, which keeps the numbers free of gaps: written counts
        // the files done, so the next one is written + 1. pageHtml counts the same way.
        if (jpeg.isEmpty() || !writeFile(building + QStringLiteral("/photo-%1.jpg").arg(written + 1), jpeg)) {
            QDir(building).removeRecursively();
            return {QStringLiteral("%1 could not be made web-sized. %2").arg(QFileInfo(photo.file).fileName(), error), {}};
        }
        ++written;
        control.advance();
    }
    if (!writeFile(building + QStringLiteral("/index.html"), pageHtml(title, written).toUtf8())) {
        QDir(building).removeRecursively();
        return {QStringLiteral("The gallery page could not be written."), {}};
    }
    const QString access = accessFile(galleries, subdomain);
    // serveGallery asks for a password when it finds this file, so publishing again without a
    // password has to remove the one left by an earlier publish.
    if (password.isEmpty()) {
        QFile::remove(access);
    } else {
        const QByteArray verifier = LockCrypto::makeVerifier(password);
        if (verifier.isEmpty() || !QDir().mkpath(QFileInfo(access).path()) || !writeFile(access, verifier)) {
            QDir(building).removeRecursively();
            return {QStringLiteral("The gallery password could not be kept."), {}};
        }
    }
    const QString target = galleries + u'/' + subdomain;
    // QDir::rename() does not replace a folder that exists, so the gallery published before under
    // this name has to go first. Both folders lie in galleries, which makes the move a plain
    // rename.
    QDir(target).removeRecursively();
    if (!QDir().rename(building, target))
        return {QStringLiteral("The gallery could not be put in place."), {}};
    control.advance();
    return {{}, address};
}

// Answers with the queued job, not with the finished gallery. The refusals all come before
// jobs->add(), so a refused request leaves no job and no folder behind.
Reply webPublish(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QList<qint64> ids = body.integerList(QStringLiteral("file_ids"));
    const QString subdomain = body.text(QStringLiteral("subdomain"));
    const QString title = body.text(QStringLiteral("title"));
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
    // Checked here so that a crypto library that did not start is told at once, not by a job that
    // fails after rendering all the photos.
    if (!password.isEmpty() && !LockCrypto::ready())
        return Reply::error(QStringLiteral("Gallery passwords are not available: the crypto library could not start."), 500);
    Catalog &catalog = *context.catalog;
    QList<Source> photos;
    for (const qint64 id : ids) {
        QSqlQuery row = catalog.run(QStringLiteral("SELECT path, cache_path, user_rotation FROM files WHERE id = ?"), {id});
        if (!row.next())
            return Reply::error(QStringLiteral("no photo with id %1").arg(id), 404);
        if (CollectionLocks::isHidden(catalog, id))
            return CollectionLocks::lockedReply();
        // The preview when it is there and readable as it stands, else the original.
        const QString preview = row.value(1).toString().isEmpty() ? QString() : context.cache.previewPath(row.value(1).toString());
        QString file = row.value(0).toString();
        // A photo that belongs to a locked collection is taken from its original even when the
        // preview exists, since such a preview may be sealed and unreadable to the renderer.
        if (!preview.isEmpty() && !CollectionLocks::ofPhoto(catalog, id) && QFileInfo::exists(preview))
            file = preview;
        photos.append({file, row.value(2).toInt()});
    }
    // The address repeats the Host header, so it names the engine the way the client reached it.
    // The subdomain is percent-encoded as UTF-8: "été" becomes "%C3%A9t%C3%A9". The closing slash
    // matters, because the page names its photos relatively and a browser would otherwise look for
    // them one level up.
    const QByteArray host = request.header("Host");
    const QString address = QStringLiteral("http://") + QString::fromLatin1(host) + QStringLiteral("/galleries/")
                            + QString::fromLatin1(QUrl::toPercentEncoding(subdomain)) + u'/';
    const QString galleries = galleriesFolder(context);
    const qint64 job = context.jobs->add(QStringLiteral("publish"), QStringLiteral("Publish \u201C%1\u201D").arg(title),
                                         [photos, galleries, subdomain, title, password, address](JobControl &control) {
                                             return buildGallery(photos, galleries, subdomain, title, password, address,
                                                                 control);
                                         });
    return Reply::json(*context.jobs->job(job));
}

Reply challenge()
{
    Reply reply = Reply::error(QStringLiteral("This gallery needs its password."), 401);
    // This header makes a browser ask for the password. The charset asks for UTF-8, which is how
    // basicPassword decodes the answer.
    reply.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"Gallery\", charset=\"UTF-8\"")));
    return reply;
}

// The password of a Basic authorization header; none when there is none.
std::optional<QString> basicPassword(const QByteArray &header)
{
    if (!header.startsWith("Basic "))
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromBase64(header.mid(6).trimmed());
    // The decoded text is user:password, split at the first colon because the password may hold
    // colons itself: "guest:a:b" gives "a:b". The user name is ignored.
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return QString::fromUtf8(decoded.mid(colon + 1));
}

Reply serveFile(const QString &file, const QByteArray &type)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return Reply::error(QStringLiteral("not found"), 404);
    return Reply::bytes(in.readAll(), type);
}

Reply serveGallery(const Request &request, EngineContext &context)
{
    const QString subdomain = request.args.value(0);
    const QString name = request.args.size() > 1 ? request.args.at(1) : QStringLiteral("index.html");
    static const QRegularExpression photoName(QStringLiteral("^photo-[0-9]{1,6}\\.jpg$"));
    // Only the names a build produces pass, so neither part can hold a slash or lead into .access.
    if (!isSafeSubdomain(subdomain) || (name != u"index.html" && !photoName.match(name).hasMatch()))
        return Reply::error(QStringLiteral("not found"), 404);
    const QString galleries = galleriesFolder(context);
    const QString file = galleries + u'/' + subdomain + u'/' + name;
    const QByteArray type = name.endsWith(u".jpg") ? QByteArray("image/jpeg") : QByteArray("text/html; charset=utf-8");
    QFile access(accessFile(galleries, subdomain));
    if (!access.open(QIODevice::ReadOnly))
        return serveFile(file, type);
    const QByteArray verifier = access.readAll().trimmed();
    const std::optional<QString> password = basicPassword(request.header("Authorization"));
    if (!password)
        return challenge();
    // The check runs on the render pool so that it does not hold up the calling thread. The lambda
    // owns copies of what it needs, as the request may be gone by then.
    return Reply::later(QtConcurrent::run(context.renderPool, [verifier, password = *password, file, type]() -> Reply {
        if (!LockCrypto::verify(verifier, password))
            return challenge();
        return serveFile(file, type);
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
