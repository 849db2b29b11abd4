/*
 * Keeps the application's settings as one JSON document in a single catalog row. Loading lays the
 * stored document over built-in defaults, so a reader finds each known field even when the row is
 * absent or older than the field. A change is validated first and then saved, and both steps merge
 * it into the current settings with the same function; they must be given the same current
 * document, or the size that was checked is not the size that is written. Saving itself checks
 * nothing.
 */
#include "routes/SettingsDocument.h"

#include "catalog/Catalog.h"
#include "http/BodyReader.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A name added here is switched on by default and becomes required in every document that validate
// accepts.
const char *const kCheckNames[] = {"sharpness", "exposure", "noise", "motion_blur", "faces", "aesthetic", "semantic", "duplicates"};

// Each field that validate requires has a default of the right type here, so a document built from
// defaults alone has the shape validate asks for. The library's name serves only until the stored
// document holds a name of its own.
QJsonObject defaults(const QString &libraryName)
{
    QJsonObject checks;
    for (const char *name : kCheckNames)
        checks.insert(QLatin1String(name), true);
    return QJsonObject{
        {QStringLiteral("name"), libraryName},
        {QStringLiteral("backup_enabled"), false},
        {QStringLiteral("backup_dir"), QString()},
        {QStringLiteral("backup_interval_minutes"), 60},
        {QStringLiteral("backup_keep"), 7},
        {QStringLiteral("theme"), QString()},
        {QStringLiteral("checks"), checks},
        {QStringLiteral("external_ai"),
         QJsonObject{{QStringLiteral("enabled"), false}, {QStringLiteral("provider"), QStringLiteral("claude")}, {QStringLiteral("model"), QString()}}},
    };
}

// Fills in what the stored document lacks, recursing into the nested objects.
QJsonObject withDefaults(QJsonObject document, const QJsonObject &fallback)
{
    for (auto it = fallback.begin(); it != fallback.end(); ++it) {
        // A stored null counts as missing. With {"checks": {"noise": false}} stored, noise stays
        // false and the other seven checks become true.
        if (!document.contains(it.key()) || document.value(it.key()).isNull())
            document.insert(it.key(), it.value());
        else if (it.value().isObject() && document.value(it.key()).isObject())
            document.insert(it.key(), withDefaults(document.value(it.key()).toObject(), it.value().toObject()));
    }
    return document;
}

// Lays incoming over base. Objects merge key by key, while arrays and plain values are replaced
// whole. A key absent from incoming keeps its old value, so leaving a key out never deletes it.
QJsonObject merged(QJsonObject base, const QJsonObject &incoming)
{
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        if (it.value().isObject() && base.value(it.key()).isObject())
            base.insert(it.key(), merged(base.value(it.key()).toObject(), it.value().toObject()));
        else
            base.insert(it.key(), it.value());
    }
    return base;
}

// The first text of the value, at any depth, that is longer than it may be; empty when none is.
QString textProblem(const QJsonValue &value, const QString &path)
{
    // Only the top-level name has the name limit; a nested one arrives with a longer path, such as
    // "external_ai.name", and gets the general text limit.
    if (value.isString())
        return BodyReader::lengthProblem(path, value.toString(),
                                         path == u"name" ? BodyReader::maxNameLength : BodyReader::maxTextLength);
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (QString problem = textProblem(items.at(i), path + QStringLiteral("[%1]").arg(i)); !problem.isEmpty())
                return problem;
        }
    }
    // Numbers, booleans, nulls and arrays already walked give an empty object here, so the loop is
    // skipped and no problem is reported.
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = path.isEmpty() ? it.key() : path + u'.' + it.key();
        // An overlong key is reported by its parent, so the message does not have to repeat the
        // key itself.
        const QString keyLabel = path.isEmpty() ? QStringLiteral("a key") : QStringLiteral("a key of ") + path;
        if (QString problem = BodyReader::lengthProblem(keyLabel, it.key(), BodyReader::maxTextLength);
            !problem.isEmpty())
            return problem;
        if (QString problem = textProblem(it.value(), key); !problem.isEmpty())
            return problem;
    }
    return {};
}

} // namespace

QJsonObject SettingsDocument::load(Catalog &catalog, const QString &libraryName)
{
    const QVariant stored = catalog.scalar(QStringLiteral("SELECT value FROM settings WHERE key = 'document'"));
    QJsonObject document;
    // Text that does not parse as a JSON object yields an empty document, which then becomes all
    // defaults.
    if (stored.isValid())
        document = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
    return withDefaults(document, defaults(libraryName));
}

QString SettingsDocument::validate(const QJsonObject &document, const QJsonObject &current)
{
    // An absent key reads as undefined, which matches none of the types asked for, so one test
    // catches both missing and mistyped fields. Double stands for a whole number here.
    auto need = [&](const QJsonObject &object, const QString &prefix, const char *key, QJsonValue::Type type) -> QString {
        const QJsonValue value = object.value(QLatin1String(key));
        qint64 integer = 0;
        const bool fits = type == QJsonValue::Double ? BodyReader::isInteger(value, &integer) : value.type() == type;
        if (!fits) {
            const char *kind = type == QJsonValue::Bool ? "true or false" : type == QJsonValue::String ? "a string"
                             : type == QJsonValue::Double                  ? "an integer"
                                                                           : "an object";
            return QStringLiteral("\"%1%2\" is required and must be %3").arg(prefix, QLatin1String(key), QLatin1String(kind));
        }
        return {};
    };
    const struct
    {
        const char *key;
        QJsonValue::Type type;
    } top[] = {{"name", QJsonValue::String},         {"backup_enabled", QJsonValue::Bool},
               {"backup_dir", QJsonValue::String},   {"backup_interval_minutes", QJsonValue::Double},
               {"backup_keep", QJsonValue::Double},  {"theme", QJsonValue::String},
               {"checks", QJsonValue::Object},       {"external_ai", QJsonValue::Object}};
    for (const auto &field : top) {
        if (QString error = need(document, QString(), field.key, field.type); !error.isEmpty())
            return error;
    }
    // Walks the whole document, unknown keys included, because the merge stores those too.
    if (QString problem = textProblem(document, QString()); !problem.isEmpty())
        return problem;
    // Measures the merged result in the compact form that save writes: keys kept from earlier
    // saves count too, so a small change can still be refused.
    if (QJsonDocument(merged(current, document)).toJson(QJsonDocument::Compact).size() > maxStoredBytes)
        return QStringLiteral("the settings may hold at most %1 KiB").arg(maxStoredBytes / 1024);
    const QJsonObject checks = document.value(QStringLiteral("checks")).toObject();
    for (const char *name : kCheckNames) {
        if (QString error = need(checks, QStringLiteral("checks."), name, QJsonValue::Bool); !error.isEmpty())
            return error;
    }
    const QJsonObject external = document.value(QStringLiteral("external_ai")).toObject();
    for (const auto &field : {std::pair{"enabled", QJsonValue::Bool}, std::pair{"provider", QJsonValue::String},
                              std::pair{"model", QJsonValue::String}}) {
        if (QString error = need(external, QStringLiteral("external_ai."), field.first, field.second); !error.isEmpty())
            return error;
    }
    if (document.value(QStringLiteral("backup_interval_minutes")).toInteger() < 1)
        return QStringLiteral("\"backup_interval_minutes\" must be at least 1");
    if (document.value(QStringLiteral("backup_keep")).toInteger() < 1)
        return QStringLiteral("\"backup_keep\" must be at least 1");
    return {};
}

bool SettingsDocument::save(Catalog &catalog, const QJsonObject &current, const QJsonObject &incoming, QJsonObject *stored)
{
    const QJsonObject document = merged(current, incoming);
    const bool ok = catalog.write([&] {
        catalog.run(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('document', ?)"),
                    {QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact))});
        return catalog.ok();
    });
    // On failure the caller's document is left untouched.
    if (ok)
        *stored = document;
    return ok;
}

// A check that is missing or not a boolean counts as on.
QualityScores::Checks SettingsDocument::checks(const QJsonObject &document)
{
    const QJsonObject checks = document.value(QStringLiteral("checks")).toObject();
    QualityScores::Checks result;
    result.sharpness = checks.value(QStringLiteral("sharpness")).toBool(true);
    result.exposure = checks.value(QStringLiteral("exposure")).toBool(true);
    result.noise = checks.value(QStringLiteral("noise")).toBool(true);
    result.motionBlur = checks.value(QStringLiteral("motion_blur")).toBool(true);
    return result;
}
