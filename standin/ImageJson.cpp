/*
 * Turns rows of the files table into the JSON photo records of the replies, writing the bytes
 * directly. One column table drives both the SELECT list from columns() and appendRow(), which
 * reads the values back by position. The list functions join such records into a page, either from
 * a query, filling the cache on the way, or from records written earlier. fromRow() and fetch()
 * parse the same bytes back into an object, so both forms have the same content.
 */
#include "ImageJson.h"

#include "Catalog.h"
#include "ImageJsonCache.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace {

// Decides how a value is written. The optional kinds leave the key out when there is no value; the
// others always write it, so a null number becomes 0 and a null text "".
enum class ImageColumnKind { integer, real, text, boolean, optionalReal, optionalText, previewName };

struct ImageColumn
{
    const char *name;
    ImageColumnKind kind;
};

// The order is that of the SELECT list and of the keys in the record. id has to stay first,
// because list() reads it as column 0 for the cache.
constexpr ImageColumn kImageColumns[] = {
    {"id", ImageColumnKind::integer},
    {"path", ImageColumnKind::text},
    {"collection_id", ImageColumnKind::integer},
    {"cache_path", ImageColumnKind::previewName},
    {"width", ImageColumnKind::integer},
    {"height", ImageColumnKind::integer},
    {"user_rotation", ImageColumnKind::integer},
    {"edits_applied", ImageColumnKind::boolean},
    {"cache_version", ImageColumnKind::integer},
    {"phash", ImageColumnKind::text},
    {"vlm_rating", ImageColumnKind::real}, // -1 until the vision model described the photo
    {"vlm_reason", ImageColumnKind::optionalText},
    {"vlm_flags", ImageColumnKind::optionalText},
    {"sharpness", ImageColumnKind::real},
    {"exposure", ImageColumnKind::real},
    {"noise", ImageColumnKind::real},
    {"motion_blur", ImageColumnKind::real},
    {"aesthetic", ImageColumnKind::real},
    {"cluster_id", ImageColumnKind::text},
    {"rank_in_cluster", ImageColumnKind::integer},
    {"cluster_size", ImageColumnKind::integer},
    {"representative", ImageColumnKind::boolean},
    {"stars", ImageColumnKind::integer},
    {"soft_score", ImageColumnKind::real},
    {"hard_reject", ImageColumnKind::boolean},
    {"reasons", ImageColumnKind::text},
    {"user_decision", ImageColumnKind::text},
    {"user_stars", ImageColumnKind::integer},
    {"make", ImageColumnKind::text},
    {"model", ImageColumnKind::text},
    {"datetime_original", ImageColumnKind::text},
    {"iso", ImageColumnKind::integer},
    {"fnumber", ImageColumnKind::real},
    {"exposure_time", ImageColumnKind::real},
    {"focal_length", ImageColumnKind::real},
    {"latitude", ImageColumnKind::optionalReal},
    {"longitude", ImageColumnKind::optionalReal},
    {"source_ref", ImageColumnKind::optionalText},
};

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
void appendJsonText(QByteArray &json, const QByteArray &utf8)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    json += '"';
    qsizetype plain = 0; // start of the run of bytes that need no escape
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Unsigned, since char may be signed: the bytes of a non-ASCII letter would then be
        // negative and fall under the test for control characters.
        const auto byte = uchar(utf8.at(i));
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        // Copies the bytes since the last escape in one go and starts the next run after this
        // byte. The run still open at the end is copied after the loop.
        json.append(utf8.constData() + plain, i - plain);
        plain = i + 1;
        if (byte < 0x20) {
            const char escape[] = {'\\', 'u', '0', '0', hexDigits[byte >> 4], hexDigits[byte & 0xf]};
            json.append(escape, sizeof escape);
        } else {
            const char escape[] = {'\\', char(byte)};
            json.append(escape, sizeof escape);
        }
    }
    json.append(utf8.constData() + plain, utf8.size() - plain);
    json += '"';
}

// Numbers in their shortest exact spelling; JSON has none for infinities and NaN.
void appendJsonReal(QByteArray &json, double value)
{
    if (!std::isfinite(value)) {
        json += "null";
        return;
    }
    // The shortest form of a double takes at most 24 characters, so to_chars() can't run out of
    // room and its error code needs no check.
    char digits[32];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    json.append(digits, written.ptr - digits);
}

void appendJsonInteger(QByteArray &json, qint64 value)
{
    // The longest value, the lowest qint64, takes 20 characters.
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    json.append(digits, written.ptr - digits);
}

// `"name":` for every column, made once.
const QList<QByteArray> &imageColumnKeys()
{
    static const QList<QByteArray> keys = [] {
        QList<QByteArray> made;
        for (const ImageColumn &column : kImageColumns)
            made.append('"' + QByteArray(column.name) + "\":");
        return made;
    }();
    return keys;
}

} // namespace

QString ImageJson::columns()
{
    QStringList names;
    for (const ImageColumn &column : kImageColumns)
        names.append(QStringLiteral("f.") + QLatin1String(column.name));
    return names.join(QStringLiteral(", "));
}

void ImageJson::appendRow(QByteArray &json, const QSqlQuery &query, const QByteArray &previewDir)
{
    const QList<QByteArray> &keys = imageColumnKeys();
    json += '{';
    bool first = true;
    int index = 0;
    for (const ImageColumn &column : kImageColumns) {
        const QByteArray &key = keys.at(index);
        // The index moves on before the absent test, so a column left out of the record still uses
        // up its place in the query and the later ones stay aligned.
        const QVariant value = query.value(index++);
        const bool absent = (column.kind == ImageColumnKind::optionalReal && value.isNull())
                            || (column.kind == ImageColumnKind::optionalText && (value.isNull() || value.toString().isEmpty()));
        if (absent)
            continue;
        // The comma depends on what was written, not on the index, because optional columns may be
        // missing.
        if (!first)
            json += ',';
        first = false;
        json += key;
        switch (column.kind) {
        case ImageColumnKind::integer: appendJsonInteger(json, value.toLongLong()); break;
        case ImageColumnKind::real:
        case ImageColumnKind::optionalReal: appendJsonReal(json, value.toDouble()); break;
        case ImageColumnKind::text:
        case ImageColumnKind::optionalText: appendJsonText(json, value.toString().toUtf8()); break;
        case ImageColumnKind::boolean: json += value.toLongLong() != 0 ? "true" : "false"; break;
        case ImageColumnKind::previewName: {
            const QByteArray name = value.toString().toUtf8();
            // An empty name stays empty; joined with the folder it would look like the path of a
            // real file.
            appendJsonText(json, name.isEmpty() ? QByteArray() : previewDir + '/' + name);
            break;
        }
        }
    }
    json += '}';
}

QJsonObject ImageJson::fromRow(const QSqlQuery &query, const QString &previewDir)
{
    QByteArray json;
    appendRow(json, query, previewDir.toUtf8());
    return QJsonDocument::fromJson(json).object();
}

// With a total the reply opens with that count, as for one page of a longer list. Without it the
// rows are counted while they are written and the array is wrapped afterwards, which copies it
// once more. expectedRows only sizes the buffer; more rows are written all the same.
QByteArray ImageJson::list(QSqlQuery &query, const QString &previewDir, std::optional<qint64> total, qsizetype expectedRows,
                           ImageJsonCache *cache)
{
    const QByteArray dir = previewDir.toUtf8();
    // Room for the usual record, so that a page is written into one buffer without moving it.
    constexpr qsizetype usualRecordBytes = 1024;
    QByteArray images;
    images.reserve(64 + expectedRows * usualRecordBytes);
    images += total ? "{\"count\":" + QByteArray::number(*total) + ",\"images\":[" : QByteArray("[");
    qint64 rows = 0;
    while (query.next()) {
        if (rows++ > 0)
            images += ',';
        // Taken after the comma, so that the cached record is the bare object and can be joined
        // again in any order.
        const qsizetype start = images.size();
        appendRow(images, query, dir);
        if (cache)
            cache->insert(query.value(0).toLongLong(), images.sliced(start));
    }
    // Ends the read without destroying the query, which belongs to the caller.
    query.finish();
    images += total ? "]}" : "]";
    if (total)
        return images;
    // Counted only now: the count goes in front.
    return "{\"count\":" + QByteArray::number(rows) + ",\"images\":" + images + '}';
}

// Joins records that are already written. The pointers must not be null and must stay valid during
// the call; ImageJsonCache::find() promises that only until the next insert.
QByteArray ImageJson::list(const QList<const QByteArray *> &records, qint64 total)
{
    // 64 bytes for the frame, then each record with its comma, so that the buffer is allocated
    // once.
    qsizetype size = 64;
    for (const QByteArray *record : records)
        size += record->size() + 1;
    QByteArray json;
    json.reserve(size);
    json += "{\"count\":" + QByteArray::number(total) + ",\"images\":[";
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            json += ',';
        json += *records.at(i);
    }
    json += "]}";
    return json;
}

// The record of one photo as bytes, or an empty array when no photo has that id. fetch() relies on
// this to tell a missing photo from a found one.
QByteArray ImageJson::record(Catalog &catalog, qint64 id, const QString &previewDir)
{
    QSqlQuery &query = catalog.runPrepared(QStringLiteral("SELECT ") + columns() + QStringLiteral(" FROM files f WHERE f.id = ?"), {id});
    QByteArray json;
    if (query.next())
        appendRow(json, query, previewDir.toUtf8());
    query.finish();
    return json;
}

QJsonObject ImageJson::fetch(Catalog &catalog, qint64 id, const QString &previewDir)
{
    const QByteArray json = record(catalog, id, previewDir);
    return json.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(json).object();
}
