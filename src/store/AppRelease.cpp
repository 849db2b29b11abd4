/*
 * Downloads the update feed and turns it into a release. fetchLatestRelease passes the body of a
 * 200 answer to fromJson, where a bad required field ends the decoding with an exception that
 * becomes an empty result. The digest is treated more mildly and is merely dropped when unusable.
 * toJson writes the same keys, so its output can be read back by fromJson.
 */
#include "store/AppRelease.h"

#include "engine/EngineClient.h"
#include "engine/WireCoding.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCoroNetworkReply>

namespace {

// Only web addresses: the links are opened or downloaded from, and a feed must not point at
// local files or other handlers.
QUrl webURL(const QJsonValue &value, const wire::Path &path)
{
    const QString text = wire::decodeValue<QString>(value, path);
    // Strict mode rejects malformed text that the default mode would quietly repair.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (text.isEmpty() || !url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty())
        throw DecodeError(QStringLiteral("%1 is not a web address").arg(path.text()));
    return url;
}

// 64 hex digits, else none: an unusable digest is no digest.
std::optional<QString> sha256Digest(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Rejects prefixed forms too: "sha256:" followed by 64 digits has 71 characters.
    if (text.size() != 64)
        return std::nullopt;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    // One spelling for both cases, so releases that differ only in the digest's letter case
    // compare equal.
    return text.toLower();
}

} // namespace

std::optional<AppRelease> AppRelease::fromJson(const QByteArray &document)
{
    try {
        const QJsonValue root = wire::parseDocument(document);
        const wire::Path top;
        if (!root.isObject())
            wire::failType(top, "an object", root);
        const QJsonObject object = root.toObject();
        // A key set to null is treated like a missing one.
        auto required = [&](const char *key) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isNull() || value.isUndefined())
                wire::failMissing(wire::Path(&top, QString::fromLatin1(key)));
            return value;
        };
        AppRelease release;
        release.build = wire::decodeValue<qint64>(required("build"), wire::Path(&top, QStringLiteral("build")));
        release.shortVersion =
            wire::decodeValue<QString>(required("shortVersion"), wire::Path(&top, QStringLiteral("shortVersion")));
        release.url = webURL(required("url"), wire::Path(&top, QStringLiteral("url")));
        // Leaving the link out is fine, but one that is present and unusable makes the whole
        // release unreadable.
        const QJsonValue notes = object.value(QLatin1String("notesURL"));
        if (!notes.isNull() && !notes.isUndefined())
            release.notesURL = webURL(notes, wire::Path(&top, QStringLiteral("notesURL")));
        // A missing key gives an undefined value, which is not a string and so ends as no digest.
        release.sha256 = sha256Digest(object.value(QLatin1String("sha256")));
        return release;
    } catch (const DescribedError &) {
        // Other kinds of exception are not turned into none and reach the caller.
        return std::nullopt;
    }
}

QJsonObject AppRelease::toJson() const
{
    // Full encoding writes a space in the link as %20, which the strict parsing in webURL accepts.
    QJsonObject object{{QStringLiteral("build"), build},
                       {QStringLiteral("shortVersion"), shortVersion},
                       {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}};
    // Absent values get no key at all; fromJson would read null the same way.
    if (notesURL)
        object.insert(QStringLiteral("notesURL"), notesURL->toString(QUrl::FullyEncoded));
    if (sha256)
        object.insert(QStringLiteral("sha256"), *sha256);
    return object;
}

QCoro::Task<std::optional<AppRelease>> fetchLatestRelease(QUrl from)
{
    QNetworkRequest request(from);
    // In milliseconds, and counted while no bytes arrive: a slow download that keeps moving is not
    // cut off.
    request.setTransferTimeout(10000);
    // This keeps the answer from being read from a cache, the next line from being stored in one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply *reply = EngineClient::network().get(request);
    co_await reply;
    // The reply is deleted once control is back in the event loop, so it can still be read below
    // as long as no co_await comes in between.
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A request that never got an HTTP answer has no status at all.
    if (!status.isValid() || status.toInt() != 200)
        co_return std::nullopt;
    co_return AppRelease::fromJson(reply->readAll());
}
