/*
 * Stores the answers of write requests in the table kept_answers and gives them back under the
 * same key. keyOf parses the header and fingerprintOf condenses the request to a SHA-256 hash;
 * find and keep work with a key and fingerprint carried by a WriteKey. A row found under the key
 * counts as the answer only if its fingerprint matches too. keep needs the caller's open write and
 * trims old rows as it goes, while dropExpired opens a write itself. Times are seconds, passed in
 * as now so that one call uses one moment throughout.
 */
#include "KeptAnswers.h"

#include "Catalog.h"
#include "Request.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace KeptAnswers {
namespace {

// The oldest rows looked at for having passed the time bound, at each keep: more than one, so that
// expired rows go faster than new ones come.
constexpr int expiredPerKeep = 4;

// An array of [name, value] pairs rather than a JSON object, so that the order and repeated names
// survive. headersOf reads the same layout back, and Latin-1 both ways keeps each byte as it was.
QByteArray headersText(const Reply &answer)
{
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

// Bytes from 0x80 up are refused whether char is signed or not: they are negative and below 0x20,
// or else above 0x7e.
bool isPrintable(const QByteArray &text)
{
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

} // namespace

QString keyOf(const Request &request, QString *problem)
{
    bool present = false;
    QByteArray value;
    for (const auto &[name, text] : request.headers) {
        if (name.compare("Idempotency-Key", Qt::CaseInsensitive) != 0)
            continue;
        // A second header is refused even when its value equals the first.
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
                // The escaped character must lie before the closing quote. In "a\" (four bytes)
                // the backslash is at 2, and 2 + 2 reaches the size, so the last quote would be
                // the escaped one and the string has no end. The cleared key makes the check after
                // the loop report the problem.
                if (i + 2 >= value.size() || (value.at(i + 1) != '"' && value.at(i + 1) != '\\')) {
                    key.clear();
                    break;
                }
                // Stepping over the escaped character here keeps an escaped quote from reaching
                // the branch below, which refuses bare quotes.
                c = value.at(++i);
            } else if (c == '"') {
                key.clear();
                break;
            }
            key.append(c);
        }
    } else if (!value.contains('"')) {
        // Bare text is taken as it stands, so a backslash in it is an ordinary character.
        key = value;
    }
    // The length is that of the unescaped key. An empty key here also stands for every malformed
    // form above, such as a lone quote or "".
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
    // Closes the list of segments: segment a with query b gives a 0 0 b 0, segments a and b
    // without a query give a 0 b 0 0 0.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(request.query.toString(QUrl::FullyEncoded).toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(request.body);
    return hash.result();
}

// The time test is the exact opposite of the one that deletes: with now at 100,000 and a bound of
// 86,400 seconds, a row kept at 13,600 is expired and one kept at 13,601 is found. The count bound
// plays no part here.
Found find(Catalog &catalog, const WriteKey &key, qint64 now, const Bounds &bounds)
{
    QSqlQuery &row = catalog.runPrepared(QStringLiteral("SELECT request, status, content_type, headers, body FROM kept_answers"
                                                        " WHERE key = ? AND kept_at > ?"),
                                         {key.key(), now - bounds.seconds});
    Found found;
    if (row.next()) {
        if (row.value(0).toByteArray() != key.fingerprint()) {
            found.kind = Found::Kind::otherRequest;
        } else {
            found.kind = Found::Kind::answer;
            found.answer = Reply::bytes(row.value(4).toByteArray(), row.value(2).toString().toLatin1(), row.value(1).toInt());
            found.answer.headers = headersOf(row.value(3).toByteArray());
        }
    }
    // Everything needed has been copied into found by now; finish() ends the result set of a query
    // that lives on beyond this call.
    row.finish();
    return found;
}

Found find(Catalog &catalog, const WriteKey &key)
{
    return find(catalog, key, now());
}

// A null body is stored as an empty one, since a null QByteArray would be bound as SQL NULL.
bool keep(Catalog &catalog, const WriteKeyPtr &key, const Reply &answer, qint64 now, const Bounds &bounds)
{
    // Having nothing to keep is a success, because false would fail the caller's write.
    if (!key || answer.status < 200 || answer.status > 299)
        return true;
    Q_ASSERT(catalog.inWrite());
    Q_ASSERT(!answer.pending);
    // A key that passed the time bound is taken as new: its old answer is replaced.
    QSqlQuery &insert = catalog.runPrepared(
        QStringLiteral("INSERT OR REPLACE INTO kept_answers (key, request, status, content_type, headers, body, kept_at)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {key->key(), key->fingerprint(), answer.status, QString::fromLatin1(answer.contentType), headersText(answer),
         answer.body.isNull() ? QByteArray("") : answer.body, now});
    if (!insert.isActive())
        return false;
    // The id and the row count have to be read before finish(), after which the query is no longer
    // active. With seq at 100,005 and a count of 100,000, the first delete below takes the rows up
    // to 5.
    const qint64 seq = insert.lastInsertId().toLongLong();
    // numRowsAffected() is -1 when the number is unknown, which must not lower the sum.
    qint64 changed = std::max(0, insert.numRowsAffected());
    insert.finish();
    // The bounds, at the old end: a row numbered more than `count` before this one, and the oldest
    // few when they passed the time.
    QSqlQuery &past = catalog.runPrepared(QStringLiteral("DELETE FROM kept_answers WHERE seq <= ?"), {seq - bounds.count});
    changed += std::max(0, past.numRowsAffected());
    past.finish();
    // The time test stands outside the subselect, so only the few oldest rows are tested and a
    // keep stays cheap however many have expired.
    QSqlQuery &expired = catalog.runPrepared(QStringLiteral("DELETE FROM kept_answers WHERE seq IN (SELECT seq FROM kept_answers"
                                                            " ORDER BY seq LIMIT ?) AND kept_at <= ?"),
                                             {expiredPerKeep, now - bounds.seconds});
    changed += std::max(0, expired.numRowsAffected());
    expired.finish();
    catalog.addBookkeepingChanges(changed);
    if (!catalog.ok())
        return false;
    // Set only once the catalog has taken the row and the deletes, so a refused answer is not
    // handed to the key.
    key->setKept(answer);
    return true;
}

bool keep(Catalog &catalog, const WriteKeyPtr &key, const Reply &answer)
{
    return keep(catalog, key, answer, now());
}

// Unlike keep, this deletes all expired rows at once, with no limit on their number.
bool dropExpired(Catalog &catalog, qint64 now, const Bounds &bounds)
{
    return catalog.write([&] {
        QSqlQuery dropped = catalog.run(QStringLiteral("DELETE FROM kept_answers WHERE kept_at <= ?"), {now - bounds.seconds});
        catalog.addBookkeepingChanges(std::max(0, dropped.numRowsAffected()));
        return catalog.ok();
    });
}

// Wall-clock time, since kept_at is compared after restarts too; a clock set back makes rows live
// longer.
qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace KeptAnswers
