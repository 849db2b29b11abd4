#include "ImageJson.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

enum Kind { Int, Real, Text, Bool, OptReal, OptText, PreviewName };

struct Column
{
    const char *name;
    Kind kind;
};

constexpr Column kColumns[] = {
    {"id", Int},
    {"path", Text},
    {"collection_id", Int},
    {"cache_path", PreviewName},
    {"width", Int},
    {"height", Int},
    {"user_rotation", Int},
    {"edits_applied", Bool},
    {"cache_version", Int},
    {"phash", Text},
    {"vlm_rating", Real},
    {"vlm_flags", OptText},
    {"sharpness", Real},
    {"exposure", Real},
    {"noise", Real},
    {"motion_blur", Real},
    {"aesthetic", Real},
    {"cluster_id", Text},
    {"rank_in_cluster", Int},
    {"cluster_size", Int},
    {"representative", Bool},
    {"stars", Int},
    {"soft_score", Real},
    {"hard_reject", Bool},
    {"reasons", Text},
    {"user_decision", Text},
    {"user_stars", Int},
    {"make", Text},
    {"model", Text},
    {"datetime_original", Text},
    {"iso", Int},
    {"fnumber", Real},
    {"exposure_time", Real},
    {"focal_length", Real},
    {"latitude", OptReal},
    {"longitude", OptReal},
    {"source_ref", OptText},
};

} // namespace

QString ImageJson::columns()
{
    QStringList names;
    for (const Column &column : kColumns)
        names.append(QStringLiteral("f.") + QLatin1String(column.name));
    return names.join(QStringLiteral(", "));
}

QJsonObject ImageJson::fromRow(const QSqlQuery &query, const QString &previewDir)
{
    QJsonObject object;
    int index = 0;
    for (const Column &column : kColumns) {
        const QVariant value = query.value(index++);
        const QString key = QLatin1String(column.name);
        switch (column.kind) {
        case Int: object.insert(key, value.toLongLong()); break;
        case Real: object.insert(key, value.toDouble()); break;
        case Text: object.insert(key, value.toString()); break;
        case PreviewName: object.insert(key, value.toString().isEmpty() ? QString() : previewDir + u'/' + value.toString()); break;
        case Bool: object.insert(key, value.toLongLong() != 0); break;
        case OptReal:
            if (!value.isNull())
                object.insert(key, value.toDouble());
            break;
        case OptText:
            if (!value.isNull() && !value.toString().isEmpty())
                object.insert(key, value.toString());
            break;
        }
    }
    return object;
}

#include "Catalog.h"

QJsonObject ImageJson::fetch(Catalog &catalog, qint64 id, const QString &previewDir)
{
    QSqlQuery query = catalog.run(QStringLiteral("SELECT ") + columns() + QStringLiteral(" FROM files f WHERE f.id = ?"), {id});
    if (!query.next())
        return {};
    return fromRow(query, previewDir);
}
