#pragma once

// Reads (or changes) a library's catalog from outside the engine, the way a curious user with
// sqlite3 would.

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <utility>

namespace standin {

// Runs one statement on the catalog of the library package; false when it fails. `rows` gets the
// rows it gives, when asked.
inline bool catalogStatement(const QString &library, const QString &sql, QList<QVariantList> *rows = nullptr)
{
    const QString name = QStringLiteral("catalog-rows-%1").arg(QRandomGenerator::global()->generate());
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(library + QStringLiteral("/catalog.sqlite"));
        if (db.open()) {
            QSqlQuery query(db);
            done = query.exec(sql);
            while (rows && query.next()) {
                QVariantList row;
                for (int i = 0; i < query.record().count(); ++i)
                    row.append(query.value(i));
                rows->append(row);
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

// The rows of one query on the catalog of the library package.
inline QList<QVariantList> catalogRows(const QString &library, const QString &sql)
{
    QList<QVariantList> result;
    catalogStatement(library, sql, &result);
    return result;
}

// The columns of the table but the ones left out, for a SELECT ("id, path, ..."): a photo brought
// back into the catalog is marked changed (changed_seq), as every photo that comes back is.
inline QString columnsBut(const QString &library, const QString &table, const QStringList &leftOut)
{
    QStringList columns;
    for (const QVariantList &row : catalogRows(library, QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table))) {
        if (!leftOut.contains(row.value(0).toString()))
            columns << row.value(0).toString();
    }
    return columns.join(QStringLiteral(", "));
}

// What the catalog holds of some collections and their photos, one query a table, each with its
// table's name (their locks are left to the caller). `collections`, `files` and `persons` name ids:
// "(1, 2)", "(SELECT id ...)" or a WITH table; `persons` those whom the collections hold.
inline QList<std::pair<QString, QString>> heldBySql(const QString &collections, const QString &files, const QString &persons)
{
    return {
        {QStringLiteral("files"), QStringLiteral("SELECT * FROM files WHERE id IN %1 ORDER BY id").arg(files)},
        {QStringLiteral("collections"), QStringLiteral("SELECT * FROM collections WHERE id IN %1 ORDER BY id").arg(collections)},
        {QStringLiteral("faces"), QStringLiteral("SELECT * FROM faces WHERE file_id IN %1 ORDER BY id").arg(files)},
        {QStringLiteral("face_scanned"), QStringLiteral("SELECT * FROM face_scanned WHERE file_id IN %1 ORDER BY file_id").arg(files)},
        {QStringLiteral("persons"), QStringLiteral("SELECT * FROM persons WHERE id IN %1 ORDER BY id").arg(persons)},
        {QStringLiteral("dismissed_persons"),
         QStringLiteral("SELECT * FROM dismissed_persons WHERE person_id IN %1 OR other_id IN %1 ORDER BY 1, 2").arg(persons)},
        {QStringLiteral("album_files"), QStringLiteral("SELECT * FROM album_files WHERE file_id IN %1 ORDER BY 1, 2").arg(files)},
        {QStringLiteral("bookmarks"), QStringLiteral("SELECT * FROM bookmarks WHERE collection_id IN %1 ORDER BY 1, 2").arg(collections)},
        {QStringLiteral("dup_members"), QStringLiteral("SELECT * FROM dup_members WHERE file_id IN %1 ORDER BY 1, 2").arg(files)},
        {QStringLiteral("dup_groups"),
         QStringLiteral("SELECT * FROM dup_groups WHERE id IN (SELECT group_id FROM dup_members WHERE file_id IN %1) ORDER BY id").arg(files)},
        {QStringLiteral("dup_dismissed"), QStringLiteral("SELECT * FROM dup_dismissed WHERE file_id IN %1 ORDER BY 1, 2").arg(files)},
        {QStringLiteral("dup_dismissed_pairs"),
         QStringLiteral("SELECT * FROM dup_dismissed_pairs WHERE file_a IN %1 OR file_b IN %1 ORDER BY 1, 2").arg(files)},
    };
}

// The previews of the listed photos (a set of file ids, "(SELECT id ...)"), by name with the
// SHA-256 of what rests on disk (empty when there is none).
inline QList<QVariantList> previewDigests(const QString &library, const QString &files)
{
    QList<QVariantList> previews;
    for (const QVariantList &row : catalogRows(library, QStringLiteral("SELECT cache_path FROM files WHERE id IN %1 ORDER BY id").arg(files))) {
        QFile preview(library + QStringLiteral("/cache/previews/") + row.value(0).toString());
        previews << QVariantList{row.value(0), preview.open(QIODevice::ReadOnly)
                                                   ? QCryptographicHash::hash(preview.readAll(), QCryptographicHash::Sha256)
                                                   : QByteArray()};
    }
    return previews;
}

// Whether the file rests sealed with a lock's key (a protected collection's preview or gallery copy).
inline bool restsSealed(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) && in.read(16) == "KORIMBEL-SEALED1";
}

// What a catalog holds since rows record what they touch and photos keep a digest of their decoded
// picture: dropped first to make a catalog of an older engine.
inline QStringList touchesSchema()
{
    return {QStringLiteral("ALTER TABLE files DROP COLUMN pixel_hash"), QStringLiteral("ALTER TABLE removed_photos DROP COLUMN touches"),
            QStringLiteral("ALTER TABLE sources DROP COLUMN touches"), QStringLiteral("ALTER TABLE kept_answers DROP COLUMN touches"),
            QStringLiteral("ALTER TABLE jobs DROP COLUMN touches")};
}

// Undoes the steps since exports kept what they did with each photo: those records, the photos jobs
// did not write and the JPEGs imports found unfinished, and what came after them.
inline QStringList beforeExportRecords()
{
    return touchesSchema() + QStringList{QStringLiteral("DROP TABLE unfinished_jpegs"), QStringLiteral("ALTER TABLE jobs DROP COLUMN not_written"),
                                         QStringLiteral("DROP TABLE export_items")};
}

// What a catalog holds since closed collections were sealed out of it (and since answers of repeated
// writes are kept, photos whose files are gone are told missing, jobs name what they could not read
// and the groups are marked to be made again): dropped first to make a catalog of an older engine.

// Undoes the newest step: the looks of the photos' pictures (its triggers name groups_stale, which
// older catalogs lack).
inline QStringList beforePictureLooks()
{
    return {QStringLiteral("DROP TABLE picture_looks")};
}

inline QStringList sealedCollectionsSchema()
{
    return beforePictureLooks() + beforeExportRecords() + QStringList{QStringLiteral("DROP TRIGGER groups_stale_changed"), QStringLiteral("DROP TRIGGER groups_stale_added"),
            QStringLiteral("DROP TABLE groups_stale"), QStringLiteral("ALTER TABLE jobs DROP COLUMN unreadable"),
            QStringLiteral("DROP TRIGGER files_missing_changed"), QStringLiteral("DROP INDEX files_collection_missing"),
            QStringLiteral("ALTER TABLE files DROP COLUMN missing"), QStringLiteral("DROP TRIGGER IF EXISTS kept_answers_closed"),
            QStringLiteral("DROP TABLE kept_answers"),
            QStringLiteral("DROP TABLE sealed_paths"), QStringLiteral("DROP TABLE sealed_passed_on"),
            QStringLiteral("ALTER TABLE collection_locks DROP COLUMN seal_key"),
            QStringLiteral("DROP TABLE sealed_identities"),
            QStringLiteral("DROP TABLE sealed_collections"), QStringLiteral("DROP TABLE ids_given_back")};
}

// Runs statements on the catalog of a stopped engine's library; false when one fails.
inline bool changeCatalog(const QString &library, const QStringList &statements)
{
    const QString name = QStringLiteral("catalog-change-%1").arg(QRandomGenerator::global()->generate());
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(library + QStringLiteral("/catalog.sqlite"));
        ok = db.open();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            ok = ok && query.exec(statement);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace standin
