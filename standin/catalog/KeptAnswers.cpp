#include "catalog/KeptAnswers.h"

#include "catalog/Catalog.h"
#include "http/Request.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace KeptAnswers {
namespace {

// The oldest rows looked at for having passed the time bound, at each prune: more than are kept
// between two prunes, so that expired rows go faster than new ones come.
constexpr qint64 expiredPerPrune = 2 * pruneEvery;

QByteArray headersText(const Reply &answer)
{
    if (answer.headers.isEmpty())
        return QByteArray("");
    QJsonArray headers;
    for (const auto &[name, value] : answer.headers)
        headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
    return QJsonDocument(headers).toJson(QJsonDocument::Compact);
}

QList<QPair<QByteArray, QByteArray>> headersOf(const QByteArray &text)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QJsonValue &pair : QJsonDocument::fromJson(text).array())
        headers.append({pair.toArray().at(0).toString().toLatin1(), pair.toArray().at(1).toString().toLatin1()});
    return headers;
}

bool isPrintable(const QByteArray &text)
{
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// Whether a photo's id stands in the value: a photo's record ("id" beside its "path"), or a field
// that names photos by id.
bool namesPhoto(const QString &field, const QJsonValue &value, const QSet<qint64> &photos, bool inPhotoRecord)
{
    static const QStringList photoFields{QStringLiteral("image_id"), QStringLiteral("file_id"), QStringLiteral("photo_id"),
                                         QStringLiteral("image_ids"), QStringLiteral("file_ids"), QStringLiteral("photo_ids"),
                                         QStringLiteral("images"), QStringLiteral("ids")};
    if (!(field == u"id" && inPhotoRecord) && !photoFields.contains(field))
        return false;
    if (value.isDouble())
        return photos.contains(value.toInteger());
    if (value.isArray()) {
        const QJsonArray list = value.toArray();
        return std::any_of(list.cbegin(), list.cend(), [&](const QJsonValue &one) { return one.isDouble() && photos.contains(one.toInteger()); });
    }
    return false;
}

struct SealedText
{
    const Sealed &sealed;
    QSet<qint64> photos;

    bool inText(const QString &text) const
    {
        const auto within = [&](const QStringList &parts) {
            return std::any_of(parts.cbegin(), parts.cend(), [&](const QString &part) { return !part.isEmpty() && text.contains(part); });
        };
        // A file's name alone may be a public photo's too: it counts only as the whole text.
        return within(sealed.folders) || sealed.fileNames.contains(text) || sealed.names.contains(text);
    }

    bool inValue(const QJsonValue &value) const
    {
        if (value.isString())
            return inText(value.toString());
        if (value.isArray()) {
            const QJsonArray list = value.toArray();
            return std::any_of(list.cbegin(), list.cend(), [&](const QJsonValue &one) { return inValue(one); });
        }
        if (!value.isObject())
            return false;
        const QJsonObject object = value.toObject();
        const bool photoRecord = object.contains(QStringLiteral("path"));
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (inText(it.key()) || namesPhoto(it.key(), it.value(), photos, photoRecord) || inValue(it.value()))
                return true;
        }
        return false;
    }

    bool inAnswer(const QByteArray &body, const QByteArray &headers) const
    {
        if (inText(QString::fromUtf8(headers)))
            return true;
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError)
            return inText(QString::fromUtf8(body));
        return inValue(json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object()));
    }
};

} // namespace

QString keyOf(const Request &request, QString *problem)
{
    bool present = false;
    QByteArray value;
    for (const auto &[name, text] : request.headers) {
        if (name.compare("Idempotency-Key", Qt::CaseInsensitive) != 0)
            continue;
        if (present) {
            *problem = QStringLiteral("a request carries one Idempotency-Key");
            return {};
        }
        present = true;
        value = text.trimmed();
    }
    if (!present)
        return {};
    QByteArray key;
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        // A Structured Field string: \" and \\ stand for themselves.
        for (qsizetype i = 1; i + 1 < value.size(); ++i) {
            char c = value.at(i);
            if (c == '\\') {
                if (i + 2 >= value.size() || (value.at(i + 1) != '"' && value.at(i + 1) != '\\')) {
                    key.clear();
                    break;
                }
                c = value.at(++i);
            } else if (c == '"') {
                key.clear();
                break;
            }
            key.append(c);
        }
    } else if (!value.contains('"')) {
        key = value;
    }
    if (key.isEmpty() || key.size() > maxKeyLength || !isPrintable(key)) {
        *problem = QStringLiteral("the Idempotency-Key must be a string of 1 to %1 printable ASCII characters").arg(maxKeyLength);
        return {};
    }
    return QString::fromLatin1(key);
}

QByteArray fingerprintOf(const Request &request)
{
    // Each part ends with a byte none of them holds but the body, which comes last.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(request.method);
    hash.addData(QByteArrayView("\0", 1));
    for (const QString &segment : request.segments) {
        hash.addData(segment.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(request.query.toString(QUrl::FullyEncoded).toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(request.body);
    return hash.result();
}

Found find(Catalog &catalog, const WriteKey &key, qint64 seq, qint64 newest, qint64 now, const Bounds &bounds)
{
    Found found;
    if (seq <= newest - bounds.count)
        return found; // its place was taken
    QSqlQuery &row = catalog.runPrepared(QStringLiteral("SELECT key, request, status, content_type, headers, body FROM kept_answers"
                                                        " WHERE slot = ? AND seq = ? AND kept_at > ?"),
                                         {seq % bounds.count, seq, now - bounds.seconds});
    if (row.next() && row.value(0).toString() == key.key()) {
        if (row.value(1).toByteArray() != key.fingerprint()) {
            found.kind = Found::Kind::otherRequest;
        } else {
            found.kind = Found::Kind::answer;
            found.answer = Reply::bytes(row.value(5).toByteArray(), row.value(3).toString().toLatin1(), row.value(2).toInt());
            found.answer.headers = headersOf(row.value(4).toByteArray());
        }
    }
    row.finish();
    return found;
}

Found find(Catalog &catalog, const WriteKey &key, qint64 seq, qint64 newest)
{
    return find(catalog, key, seq, newest, now());
}

bool keep(Catalog &catalog, const WriteKeyPtr &key, const Reply &answer, qint64 now, const Bounds &bounds)
{
    if (!key || answer.status < 200 || answer.status > 299)
        return true;
    Q_ASSERT(catalog.inWrite());
    Q_ASSERT(!answer.pending);
    Q_ASSERT(key->seq() > 0);
    // The oldest answer's place: overwritten where it lies (no delete and insert, which would clear
    // the old record and rebalance its page), or taken while the store is not full yet.
    const QVariantList values{key->seq(), key->key(), key->fingerprint(), answer.status, QString::fromLatin1(answer.contentType),
                              headersText(answer), answer.body.isNull() ? QByteArray("") : answer.body, now, key->seq() % bounds.count};
    QSqlQuery &overwrite = catalog.runPrepared(QStringLiteral("UPDATE kept_answers SET seq = ?, key = ?, request = ?, status = ?,"
                                                              " content_type = ?, headers = ?, body = ?, kept_at = ? WHERE slot = ?"),
                                               values);
    if (!overwrite.isActive())
        return false;
    const bool overwritten = overwrite.numRowsAffected() > 0;
    overwrite.finish();
    if (!overwritten) {
        QSqlQuery &insert = catalog.runPrepared(QStringLiteral("INSERT INTO kept_answers (seq, key, request, status, content_type, headers,"
                                                               " body, kept_at, slot) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                                values);
        if (!insert.isActive())
            return false;
        insert.finish();
    }
    qint64 changed = 1;
    if (key->seq() % pruneEvery == 0) {
        // The places next in turn hold the oldest answers: those past the day go.
        const qint64 from = key->seq() % bounds.count;
        QSqlQuery &expired = catalog.runPrepared(QStringLiteral("DELETE FROM kept_answers WHERE slot > ? AND slot <= ? AND kept_at <= ?"),
                                                 {from, from + expiredPerPrune, now - bounds.seconds});
        changed += std::max(0, expired.numRowsAffected());
        expired.finish();
    }
    catalog.addBookkeepingChanges(changed);
    if (!catalog.ok())
        return false;
    key->setKept(answer);
    return true;
}

bool keep(Catalog &catalog, const WriteKeyPtr &key, const Reply &answer)
{
    return keep(catalog, key, answer, now());
}

Reply sealedAnswer()
{
    return Reply::error(QStringLiteral("What this request concerned is in a protected collection that is closed."), 404);
}

bool forgetSealed(Catalog &catalog, const Sealed &sealed)
{
    Q_ASSERT(catalog.inWrite());
    const SealedText names{sealed, QSet<qint64>(sealed.photoIds.cbegin(), sealed.photoIds.cend())};
    QList<qint64> naming;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT slot, body, headers FROM kept_answers"));
    while (rows.next()) {
        if (names.inAnswer(rows.value(1).toByteArray(), rows.value(2).toByteArray()))
            naming.append(rows.value(0).toLongLong());
    }
    rows.finish();
    const Reply refusal = sealedAnswer();
    for (const qint64 slot : std::as_const(naming)) {
        catalog.runPrepared(QStringLiteral("UPDATE kept_answers SET status = ?, content_type = ?, headers = '', body = ? WHERE slot = ?"),
                            {refusal.status, QString::fromLatin1(refusal.contentType), refusal.body, slot})
            .finish();
    }
    catalog.addBookkeepingChanges(naming.size());
    return catalog.ok();
}

bool dropExpired(Catalog &catalog, qint64 now, const Bounds &bounds)
{
    return catalog.write([&] {
        QSqlQuery dropped = catalog.run(QStringLiteral("DELETE FROM kept_answers WHERE kept_at <= ?"), {now - bounds.seconds});
        catalog.addBookkeepingChanges(std::max(0, dropped.numRowsAffected()));
        return catalog.ok();
    });
}

size_t keyHash(const QString &key)
{
    return qHash(key);
}

QList<QPair<size_t, qint64>> keptKeys(Catalog &catalog)
{
    QList<QPair<size_t, qint64>> keys;
    QSqlQuery kept = catalog.run(QStringLiteral("SELECT key, seq FROM kept_answers ORDER BY seq"));
    while (kept.next())
        keys.append({keyHash(kept.value(0).toString()), kept.value(1).toLongLong()});
    return keys;
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace KeptAnswers
