/*
 * Writes photo records as JSON text straight from query rows, driven by one column table. The
 * table gives the SELECT list, the JSON keys and the way each value is written, so a query passed
 * in must have selected columns() in that order. Both list functions give an object with a count
 * and an images array: one drains a query, the other takes ids and reads from the catalog only
 * what the cache lacks. The functions that return a QJsonObject parse the same text back, which
 * keeps the field rules in one place.
 */
#include "routes/ImageJson.h"

#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/ImageJsonCache.h"

#include <QHash>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace {

// The kind decides both how a value is read and when its field is left out: the optional kinds
// drop a null, optionalText an empty text too, and trueOnly a zero. The other kinds write their
// field in every record.
enum class ImageColumnKind { integer, real, text, boolean, optionalReal, optionalText, previewName, reasons, trueOnly };

struct ImageColumn
{
    const char *name;
    ImageColumnKind kind;
};

// The order here is the order of the selected columns and of the JSON fields. "id" must stay
// first, because the list by ids reads it back as column 0.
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
    {"reasons", ImageColumnKind::reasons}, // with the duplicate groups' word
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
    {"missing", ImageColumnKind::trueOnly}, // its file is gone from disk; absent while it is there
};

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
void appendJsonText(QByteArray &json, const QByteArray &utf8)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    json += '"';
    // Runs are copied whole, not byte by byte. For a"b the quote at index 1 flushes the a, writes
    // the escaped quote and sets this to 2; the append after the loop then adds the b.
    qsizetype plain = 0; // start of the run of bytes that need no escape
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Unsigned, because bytes of multi-byte UTF-8 characters are 0x80 and up; as a signed char
        // they would be negative and pass for control characters.
        const auto byte = uchar(utf8.at(i));
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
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
    // The longest shortest-form double takes 24 characters, so the conversion cannot run out of
    // room. No terminator is written; the returned pointer marks the end.
    char digits[32];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    json.append(digits, written.ptr - digits);
}

void appendJsonInteger(QByteArray &json, qint64 value)
{
    // The lowest qint64 takes 20 characters with its sign.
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
    // Texts are read as their stored UTF-8 bytes: a record is written without turning each into
    // a QString and back.
    QStringList names;
    for (const ImageColumn &column : kImageColumns) {
        // Plain columns are read through the alias f, so each query using this list must name the
        // files table f.
        const QString name = column.kind == ImageColumnKind::reasons ? DuplicateGroups::reasonsSql()
                                                                     : QStringLiteral("f.") + QLatin1String(column.name);
        const bool text = column.kind == ImageColumnKind::text || column.kind == ImageColumnKind::optionalText
                          || column.kind == ImageColumnKind::previewName || column.kind == ImageColumnKind::reasons;
        names.append(text ? QStringLiteral("CAST(%1 AS BLOB)").arg(name) : name);
    }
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
        // The index moves on before a field can be skipped; otherwise an absent field would shift
        // all later values under the wrong keys.
        const QVariant value = query.value(index++);
        const bool absent = (column.kind == ImageColumnKind::optionalReal && value.isNull())
                            || (column.kind == ImageColumnKind::optionalText && (value.isNull() || value.toByteArray().isEmpty()))
                            || (column.kind == ImageColumnKind::trueOnly && value.toLongLong() == 0);
        if (absent)
            continue;
        if (!first)
            json += ',';
        first = false;
        json += key;
        switch (column.kind) {
        case ImageColumnKind::integer: appendJsonInteger(json, value.toLongLong()); break;
        case ImageColumnKind::real:
        case ImageColumnKind::optionalReal: appendJsonReal(json, value.toDouble()); break;
        case ImageColumnKind::text:
        case ImageColumnKind::reasons:
        case ImageColumnKind::optionalText: appendJsonText(json, value.toByteArray()); break;
        case ImageColumnKind::boolean:
        case ImageColumnKind::trueOnly: json += value.toLongLong() != 0 ? "true" : "false"; break;
        case ImageColumnKind::previewName: {
            const QByteArray name = value.toByteArray();
            // An empty name stays an empty string, not the bare preview directory with a slash.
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

// With a total given, the count can be written in front at once. Without one, the array is built
// alone and wrapped at the end, once the rows have been counted; two rows give
// {"count":2,"images":[...]} either way if the total is 2.
QByteArray ImageJson::list(QSqlQuery &query, const QString &previewDir, std::optional<qint64> total)
{
    const QByteArray dir = previewDir.toUtf8();
    QByteArray images;
    images += total ? "{\"count\":" + QByteArray::number(*total) + ",\"images\":[" : QByteArray("[");
    qint64 rows = 0;
    while (query.next()) {
        if (rows++ > 0)
            images += ',';
        appendRow(images, query, dir);
    }
    query.finish();
    images += total ? "]}" : "]";
    if (total)
        return images;
    // Counted only now: the count goes in front.
    return "{\"count\":" + QByteArray::number(rows) + ",\"images\":" + images + '}';
}

// The count written is the caller's total, which may be larger than the number of ids when these
// are one page. Cached records already contain the preview directory but are looked up by id
// alone, so a cache must be used with one directory only.
QByteArray ImageJson::list(Catalog &catalog, const QList<qint64> &ids, qint64 total, const QString &previewDir, ImageJsonCache &cache)
{
    const QByteArray dir = previewDir.toUtf8();
    // Room for the usual record, so that a page is written into one buffer without moving it.
    constexpr qsizetype usualRecordBytes = 1024;
    QByteArray json;
    json.reserve(64 + ids.size() * usualRecordBytes);
    json += "{\"count\":" + QByteArray::number(total) + ",\"images\":[";
    // The photos the cache lacks are read a stretch at a time, in one statement per stretch.
    constexpr qsizetype stretch = 500;
    // The ids travel as one JSON array in a single bound value, so the statement text is the same
    // for any number of them.
    const QString byIds = QStringLiteral("SELECT ") + columns()
                          + QStringLiteral(" FROM files f WHERE f.id IN (SELECT value FROM json_each(?))");
    bool first = true;
    // 1200 ids are handled as 500, 500 and 200; mid() cuts the last stretch short.
    for (qsizetype from = 0; from < ids.size(); from += stretch) {
        const QList<qint64> part = ids.mid(from, stretch);
        QByteArray missing = "[";
        for (const qint64 id : part) {
            if (!cache.find(id).isEmpty())
                continue;
            if (missing.size() > 1)
                missing += ',';
            missing += QByteArray::number(id);
        }
        missing += ']';
        QHash<qint64, QByteArray> fresh;
        // More than the two brackets means that at least one id was not cached; a fully cached
        // stretch runs no query.
        if (missing.size() > 2) {
            QSqlQuery &rows = catalog.runPrepared(byIds, {QString::fromLatin1(missing)});
            // A failed statement gives up the whole page: the caller gets empty bytes, not a list
            // with photos silently left out.
            if (!rows.isActive())
                return {};
            while (rows.next()) {
                QByteArray record;
                record.reserve(usualRecordBytes);
                appendRow(record, rows, dir);
                fresh.insert(rows.value(0).toLongLong(), record);
            }
            rows.finish();
        }
        // Written out before the fresh records are kept: keeping them may let go of older ones.
        for (const qint64 id : part) {
            // Walking the ids again, not the rows, keeps the order asked for, since IN promises
            // none. A record just read is preferred to the cache.
            const auto written = fresh.constFind(id);
            const QByteArrayView record = written != fresh.cend() ? QByteArrayView(*written) : cache.find(id);
            if (record.isEmpty())
                continue; // gone since the page was listed
            if (!first)
                json += ',';
            first = false;
            json += record;
        }
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it)
            cache.insert(it.key(), *it);
    }
    json += "]}";
    return json;
}

// Gives empty bytes when no photo has this id, which cannot be confused with a record, as that has
// at least its braces.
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
    // An unknown id becomes an empty object.
    return json.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(json).object();
}
