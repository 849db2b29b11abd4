/*
 * Stores the answers of write requests in a ring of numbered places in the catalog and finds them
 * again for repeats. keyOf() and fingerprintOf() reduce a request to its key and a keyed digest,
 * with the secret from librarySecret(). keep() puts the answer at the key's number modulo the
 * bound, within the write under way, and find() goes to that same place and checks number, age,
 * key and digest before it answers. Both must be given the same count, or they compute different
 * places.
 */
#include "catalog/KeptAnswers.h"

#include "catalog/Catalog.h"
#include "http/Request.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace KeptAnswers {
namespace {

// The oldest rows looked at for having passed the time bound, at each prune: more than are kept
// between two prunes, so that expired rows go faster than new ones come.
constexpr qint64 expiredPerPrune = 2 * pruneEvery;

// Written as an array of pairs, such as [["Location","/a"]], rather than an object, so that order
// and repeated names survive. Latin-1 maps each byte to one character, so headersOf() gets the
// same bytes back.
QByteArray headersText(const Reply &answer)
{
    if (answer.headers.isEmpty())
        return QByteArray("");
    QJsonArray headers;
    for (const auto &[name, value] : answer.headers)
        headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
    return QJsonDocument(headers).toJson(QJsonDocument::Compact);
}

// Empty text is no JSON document and yields an empty array, hence no headers, which matches what
// headersText() writes for none.
QList<QPair<QByteArray, QByteArray>> headersOf(const QByteArray &text)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QJsonValue &pair : QJsonDocument::fromJson(text).array())
        headers.append({pair.toArray().at(0).toString().toLatin1(), pair.toArray().at(1).toString().toLatin1()});
    return headers;
}

// Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
// unsigned they fail the second.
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
        // A second header is refused even when it repeats the same value.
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
                // The character after a backslash must come before the closing quote. In the four
                // characters "a\" the backslash is at 2 and 2 + 2 reaches the size, so the string
                // has no real end and is refused.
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
    // A malformed string arrives here with its key cleared, so it gets the same message as an
    // empty or overlong one. The length is counted after unescaping.
    if (key.isEmpty() || key.size() > maxKeyLength || !isPrintable(key)) {
        *problem = QStringLiteral("the Idempotency-Key must be a string of 1 to %1 printable ASCII characters").arg(maxKeyLength);
        return {};
    }
    return QString::fromLatin1(key);
}

// The order of the parts and their separators is part of the stored format: changing either makes
// every kept fingerprint differ, and a true repeat would then be taken for another request.
QByteArray fingerprintOf(const Request &request, const QByteArray &secret)
{
    // Each part ends with a byte none of them holds but the body, which comes last.
    QMessageAuthenticationCode hash(QCryptographicHash::Sha256, secret);
    hash.addData(request.method);
    hash.addData("\0", 1);
    for (const QString &segment : request.segments) {
        hash.addData(segment.toUtf8());
        hash.addData("\0", 1);
    }
    hash.addData("\0", 1);
    hash.addData(request.query.toString(QUrl::FullyEncoded).toUtf8());
    hash.addData("\0", 1);
    hash.addData(request.body);
    return hash.result();
}

// A file of any length but 32 bytes is replaced by a new secret. Fingerprints made with the former
// one no longer match, so repeats of those requests are reported as otherRequest.
QByteArray librarySecret(const QString &libraryRoot, QString *error)
{
    constexpr qsizetype size = 32;
    const QString name = QDir(libraryRoot).filePath(QStringLiteral("answers.key"));
    QFile kept(name);
    if (kept.open(QIODevice::ReadOnly)) {
        const QByteArray secret = kept.readAll();
        if (secret.size() == size)
            return secret;
    }
    QByteArray secret(size, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(secret.data()), size / sizeof(quint32));
    QSaveFile file(name);
    // Permissions are narrowed before the secret is written, and commit() puts the file under its
    // name only once it is whole, so a failure leaves no partial key there.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(secret) != size || !file.commit()) {
        *error = QStringLiteral("the secret of its kept answers could not be written to %1: %2").arg(name, file.errorString());
        return {};
    }
    return secret;
}

Found find(Catalog &catalog, const WriteKey &key, qint64 seq, qint64 newest, qint64 now, const Bounds &bounds)
{
    Found found;
    // With a count of 100,000 and newest at 100,005, number 5 has lost place 5 to the newest,
    // while number 6 is still held.
    if (seq <= newest - bounds.count)
        return found; // its place was taken
    // The place alone is not enough: seq tells whether it still holds this answer. An answer
    // exactly as old as the bound is already out, in step with the deletes, which use <=.
    QSqlQuery &row = catalog.runPrepared(QStringLiteral("SELECT key, request, status, content_type, headers, body FROM kept_answers"
                                                        " WHERE slot = ? AND seq = ? AND kept_at > ?"),
                                         {seq % bounds.count, seq, now - bounds.seconds});
    // The text of the key is compared because numbers are looked up by hash, and two keys can
    // share one.
    if (row.next() && row.value(0).toString() == key.key()) {
        // A place a close sealed knows no request: it answers every one under its key alike.
        const QByteArray request = row.value(1).toByteArray();
        if (!request.isEmpty() && request != key.fingerprint()) {
            found.kind = Found::Kind::otherRequest;
        } else {
            found.kind = Found::Kind::answer;
            found.answer = Reply::bytes(row.value(5).toByteArray(), row.value(3).toString().toLatin1(), row.value(2).toInt());
            found.answer.headers = headersOf(row.value(4).toByteArray());
        }
    }
    // Resets the statement, which would otherwise stay active in SQLite with its read open.
    row.finish();
    return found;
}

Found find(Catalog &catalog, const WriteKey &key, qint64 seq, qint64 newest)
{
    return find(catalog, key, seq, newest, now());
}

// Having nothing to keep counts as success, so the caller's write goes on; false is left for a
// refusal by the catalog.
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
                              headersText(answer), answer.body.isNull() ? QByteArray("") : answer.body, now, key->touches().json(),
                              key->seq() % bounds.count};
    // The slot comes last in the values, so that one list serves both statements: it is the WHERE
    // of the update and the final column of the insert.
    QSqlQuery &overwrite = catalog.runPrepared(QStringLiteral("UPDATE kept_answers SET seq = ?, key = ?, request = ?, status = ?,"
                                                              " content_type = ?, headers = ?, body = ?, kept_at = ?, touches = ?"
                                                              " WHERE slot = ?"),
                                               values);
    if (!overwrite.isActive())
        return false;
    // No row changed means the place was empty, either never used or cleared by a prune.
    const bool overwritten = overwrite.numRowsAffected() > 0;
    overwrite.finish();
    if (!overwritten) {
        QSqlQuery &insert = catalog.runPrepared(QStringLiteral("INSERT INTO kept_answers (seq, key, request, status, content_type, headers,"
                                                               " body, kept_at, touches, slot) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                                values);
        if (!insert.isActive())
            return false;
        insert.finish();
    }
    // Starts at one for the row just written; expired rows are added, so the catalog is told of
    // all these bookkeeping changes together.
    qint64 changed = 1;
    if (key->seq() % pruneEvery == 0) {
        // The places next in turn hold the oldest answers: those past the day go.
        const qint64 from = key->seq() % bounds.count;
        // At number 64 this looks at places 65 to 128, which the next 64 keeps would overwrite
        // anyway.
        QSqlQuery &expired = catalog.runPrepared(QStringLiteral("DELETE FROM kept_answers WHERE slot > ? AND slot <= ? AND kept_at <= ?"),
                                                 {from, from + expiredPerPrune, now - bounds.seconds});
        // The count is -1 when the statement failed, which must not lower the sum; the failure
        // itself is caught by ok() below.
        changed += std::max(0, expired.numRowsAffected());
        expired.finish();
    }
    catalog.addBookkeepingChanges(changed);
    if (!catalog.ok())
        return false;
    // Set only after the catalog took every statement, so a refused answer is not marked as kept.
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

// Goes by age alone, over all places, where the prune in keep() looks at a few.
bool dropExpired(Catalog &catalog, qint64 now, const Bounds &bounds)
{
    return catalog.write([&] {
        QSqlQuery dropped = catalog.run(QStringLiteral("DELETE FROM kept_answers WHERE kept_at <= ?"), {now - bounds.seconds});
        catalog.addBookkeepingChanges(std::max(0, dropped.numRowsAffected()));
        return catalog.ok();
    });
}

// The seed changes with each process, so a hash must not be stored; keptKeys() computes them anew
// from the keys.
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

// Wall-clock time, since ages must still hold after a restart; setting the clock shifts them.
qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace KeptAnswers
