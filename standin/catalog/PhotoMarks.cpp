/*
 * Turns two fixed descriptions, of tables and of marks, into SQL text with the values to bind. A
 * Photos set goes into Table::rowsOn(), whose condition deleting() wraps in a DELETE; forgetting()
 * hands these statements out, while forget() runs them itself. The marks are only described here:
 * callers build their own statements from the column names, the flag and its empty value.
 */
#include "catalog/PhotoMarks.h"

#include "catalog/Catalog.h"

namespace PhotoMarks {

QString Photos::sql() const
{
    return QStringLiteral("(SELECT %1 FROM %2)").arg(column, from);
}

Photos listed(const QString &idList)
{
    // The whole list is one bound JSON text, which json_each() spreads into rows with the ids in
    // its "value" column.
    return {QStringLiteral("json_each(?)"), QStringLiteral("value"), {idList}};
}

Photos inTemp(const QString &table, const QString &column)
{
    return {QStringLiteral("temp.") + table, column, {}};
}

Statement Table::rowsOn(const Photos &photos) const
{
    switch (naming) {
    case Naming::fileId: return {QStringLiteral("file_id IN ") + photos.sql(), photos.values};
    // The set's query stands in the text twice, so its values are bound twice: a list "[4,9]" is
    // passed as two equal values. The OR has no brackets, so the condition must stand alone after
    // WHERE, as deleting() puts it.
    case Naming::pair: return {QStringLiteral("file_a IN %1 OR file_b IN %1").arg(photos.sql()), photos.values + photos.values};
    // Ids are cast to text because ref holds them as text.
    case Naming::bookmark:
        return {QStringLiteral("kind = 'photo' AND ref IN (SELECT CAST(%1 AS TEXT) FROM %2)").arg(photos.column, photos.from), photos.values};
    }
    return {};
}

const QList<Table> &tables()
{
    using Naming = Table::Naming;
    // The third field marks the tables that forget() leaves to the cascade. The list is static, so
    // the pointers table() returns stay valid.
    static const QList<Table> all{
        {QStringLiteral("album_files"), Naming::fileId},   {QStringLiteral("dup_members"), Naming::fileId},
        {QStringLiteral("dup_dismissed"), Naming::fileId}, {QStringLiteral("dup_dismissed_pairs"), Naming::pair},
        {QStringLiteral("bookmarks"), Naming::bookmark},   {QStringLiteral("faces"), Naming::fileId, true},
        {QStringLiteral("face_scanned"), Naming::fileId, true},     {QStringLiteral("export_items"), Naming::fileId},
    };
    return all;
}

const Table *table(const QString &name)
{
    for (const Table &table : tables()) {
        if (table.name == name)
            return &table;
    }
    return nullptr;
}

namespace {

Statement deleting(const Table &table, const Photos &photos)
{
    const Statement rows = table.rowsOn(photos);
    return {QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.name, rows.sql), rows.values};
}

} // namespace

// Only builds the statements; the caller runs them in this order. The cascading tables are
// included, because with the photos' own rows staying no cascade would empty them.
QList<Statement> forgetting(const Photos &photos)
{
    QList<Statement> statements;
    for (const Table &table : tables())
        statements.append(deleting(table, photos));
    return statements;
}

bool forget(Catalog &catalog, const Photos &photos)
{
    for (const Table &table : tables()) {
        if (table.goesWithPhoto)
            continue;
        const Statement statement = deleting(table, photos);
        catalog.run(statement.sql, statement.values);
    }
    return catalog.ok();
}

// NULL needs IS, since "= NULL" never holds in SQL. For alias f, stars give "f.user_stars = 0" and
// source_ref gives "f.source_ref IS NULL".
QString Mark::noneSql(const QString &alias) const
{
    return none == u"NULL" ? QStringLiteral("%1.%2 IS NULL").arg(alias, flag) : QStringLiteral("%1.%2 = %3").arg(alias, flag, none);
}

// Not a full opposite of noneSql(): were a flag compared with '' or 0 to hold NULL, neither
// condition would hold.
QString Mark::someSql(const QString &alias) const
{
    return none == u"NULL" ? QStringLiteral("%1.%2 IS NOT NULL").arg(alias, flag) : QStringLiteral("%1.%2 <> %3").arg(alias, flag, none);
}

QStringList Mark::columnNames() const
{
    QStringList names;
    for (const Column &column : columns)
        names << column.name;
    return names;
}

const QList<Mark> &marks()
{
    using Kind = Mark::Column::Kind;
    // The key names the mark in the JSON kept of removed photos, so changing one would stop
    // entries already stored from being read back. The flag is one of the mark's own columns
    // except for exif, whose exif_edited stands apart; code that copies columns has to handle that
    // flag separately.
    static const QList<Mark> all{
        {QStringLiteral("decision"), {{QStringLiteral("user_decision"), Kind::text}}, QStringLiteral("user_decision"), QStringLiteral("''")},
        {QStringLiteral("stars"), {{QStringLiteral("user_stars"), Kind::integer}}, QStringLiteral("user_stars"), QStringLiteral("0")},
        {QStringLiteral("rotation"), {{QStringLiteral("user_rotation"), Kind::integer}}, QStringLiteral("user_rotation"), QStringLiteral("0")},
        {QStringLiteral("edits_applied"), {{QStringLiteral("edits_applied"), Kind::integer}}, QStringLiteral("edits_applied"),
         QStringLiteral("0")},
        {QStringLiteral("source_ref"), {{QStringLiteral("source_ref"), Kind::nullable}}, QStringLiteral("source_ref"), QStringLiteral("NULL")},
        {QStringLiteral("caption"),
         {{QStringLiteral("description"), Kind::text},
          {QStringLiteral("vlm_rating"), Kind::real},
          {QStringLiteral("vlm_reason"), Kind::nullable},
          {QStringLiteral("vlm_flags"), Kind::nullable}},
         QStringLiteral("description"),
         QStringLiteral("''")},
        {QStringLiteral("exif"),
         {{QStringLiteral("make"), Kind::text},
          {QStringLiteral("model"), Kind::text},
          {QStringLiteral("iso"), Kind::integer},
          {QStringLiteral("fnumber"), Kind::real},
          {QStringLiteral("exposure_time"), Kind::real},
          {QStringLiteral("focal_length"), Kind::real},
          {QStringLiteral("datetime_original"), Kind::text},
          {QStringLiteral("taken_at"), Kind::integer},
          {QStringLiteral("latitude"), Kind::nullable},
          {QStringLiteral("longitude"), Kind::nullable}},
         QStringLiteral("exif_edited"),
         QStringLiteral("0")},
    };
    return all;
}

} // namespace PhotoMarks
