// The one description of what the user made of a photo (PhotoMarks), against the catalog's schema:
// every table that names a photo is in it, so that the seal of a protected tree, its opening, the
// fold of a newcomer and a photo's removal (all made from it) forget none; forgetting a photo
// leaves no row naming it; a removed photo's kept data gives every mark back; and a protected
// collection's close takes every described row on its photos out, and its opening brings each back.

#include "SealingFixture.h"

#include "support/TestMain.h"

#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "catalog/IdMarks.h"
#include "catalog/PhotoMarks.h"
#include "catalog/RemovedPhotos.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct SchemaColumn
{
    QString name;
    QString type;
    bool notNull = false;
};

QList<SchemaColumn> schemaColumnsOf(Catalog &catalog, const QString &table)
{
    QList<SchemaColumn> columns;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT name, type, \"notnull\" FROM pragma_table_info(?)"), {table});
    while (rows.next())
        columns.append({rows.value(0).toString(), rows.value(1).toString().toUpper(), rows.value(2).toBool()});
    return columns;
}

QStringList schemaTables(Catalog &catalog)
{
    QStringList tables;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    while (rows.next())
        tables << rows.value(0).toString();
    return tables;
}

// The columns of a table that hold a photo's id: by reference to the photos' table, or by name.
QStringList photoColumnsOf(Catalog &catalog, const QString &table)
{
    QSet<QString> found;
    QSqlQuery references = catalog.run(QStringLiteral("SELECT \"from\" FROM pragma_foreign_key_list(?) WHERE \"table\" = 'files'"), {table});
    while (references.next())
        found.insert(references.value(0).toString());
    for (const SchemaColumn &column : schemaColumnsOf(catalog, table)) {
        if (column.name == u"file_id" || column.name.startsWith(QStringLiteral("file_")))
            found.insert(column.name);
    }
    QStringList columns(found.cbegin(), found.cend());
    columns.sort();
    return columns;
}

// A catalog of its own with one collection, one album, one person and one duplicate group.
class MarkedLibrary
{
public:
    MarkedLibrary()
    {
        m_ok = m_catalog.migrate() && m_catalog.write([&] {
            m_catalog.run(QStringLiteral("INSERT INTO collections (id, name) VALUES (") + IdMarks::next(QStringLiteral("collections"))
                          + QStringLiteral(", 'c')"));
            m_catalog.run(QStringLiteral("INSERT INTO albums (id, name) VALUES (") + IdMarks::next(QStringLiteral("albums"))
                          + QStringLiteral(", 'a')"));
            m_catalog.run(QStringLiteral("INSERT INTO persons (id, name, kind) VALUES (") + IdMarks::next(QStringLiteral("persons"))
                          + QStringLiteral(", 'p', 'human')"));
            m_catalog.run(QStringLiteral("INSERT INTO dup_groups (id, kind) VALUES (") + IdMarks::next(QStringLiteral("dup_groups"))
                          + QStringLiteral(", 'similar')"));
            return m_catalog.ok();
        });
    }
    bool ok() const { return m_ok; }
    Catalog &catalog() { return m_catalog; }
    QString lastError() const { return m_catalog.lastError(); }

    qint64 addPhoto(const QString &path)
    {
        qint64 id = 0;
        m_catalog.write([&] {
            QSqlQuery insert = m_catalog.run(QStringLiteral("INSERT INTO files (id, path, name, collection_id, content_hash) VALUES (")
                                                 + IdMarks::next(QStringLiteral("files")) + QStringLiteral(", ?, ?, 1, ?)"),
                                             {path, path, QStringLiteral("h") + path});
            id = insert.lastInsertId().toLongLong();
            return m_catalog.ok();
        });
        return id;
    }

    // A row of each table that hangs on photos, on `photo` (and `other`, for a pair).
    static QHash<QString, QString> rowOnPhoto()
    {
        return {
            {QStringLiteral("album_files"), QStringLiteral("INSERT INTO album_files (album_id, file_id, added_seq) VALUES (1, %1, 1)")},
            {QStringLiteral("dup_members"), QStringLiteral("INSERT INTO dup_members (group_id, file_id, suggested) VALUES (1, %1, 'keep')")},
            {QStringLiteral("dup_dismissed"), QStringLiteral("INSERT INTO dup_dismissed (content_hash, file_id) VALUES ('x', %1)")},
            {QStringLiteral("dup_dismissed_pairs"), QStringLiteral("INSERT INTO dup_dismissed_pairs (file_a, file_b) VALUES (%1, %2)")},
            // In a scope of its own: a scope holds one bookmark of a kind.
            {QStringLiteral("bookmarks"), QStringLiteral("INSERT INTO bookmarks (collection_id, kind, ref) VALUES (%1, 'photo', '%1')")},
            {QStringLiteral("faces"), QStringLiteral("INSERT INTO faces (person_id, file_id, kind, x, y, w, h, quality, embedding)"
                                                     " VALUES (1, %1, 'human', 0, 0, 1, 1, 1, x'00')")},
            {QStringLiteral("face_scanned"), QStringLiteral("INSERT INTO face_scanned (file_id) VALUES (%1)")},
            // In an export of its own: a place in one export's list holds one photo.
            {QStringLiteral("export_items"), QStringLiteral("INSERT INTO export_items (run, item, file_id, folder, made_from, state)"
                                                            " VALUES ('run %1', 0, %1, '/out', 'original', 'written')")},
        };
    }

    bool markEverywhere(qint64 photo, qint64 other)
    {
        return m_catalog.write([&] {
            const QHash<QString, QString> rows = rowOnPhoto();
            for (auto it = rows.cbegin(); it != rows.cend(); ++it)
                m_catalog.run(QString(it.value()).replace(QStringLiteral("%1"), QString::number(photo)).replace(QStringLiteral("%2"), QString::number(other)));
            return m_catalog.ok();
        });
    }

    // The rows of the table that name the photo, by the description.
    qint64 rowsOn(const PhotoMarks::Table &table, qint64 photo)
    {
        const PhotoMarks::Statement on = table.rowsOn(PhotoMarks::listed(IdList::json({photo})));
        QSqlQuery count = m_catalog.run(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table.name, on.sql), on.values);
        return count.next() ? count.value(0).toLongLong() : -1;
    }

    // The rows of the whole catalog whose photo columns name the photo, by the schema.
    qint64 rowsNaming(qint64 photo)
    {
        qint64 found = 0;
        for (const QString &table : schemaTables(m_catalog)) {
            if (table == u"files")
                continue;
            for (const QString &column : photoColumnsOf(m_catalog, table))
                found += m_catalog.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, column), {photo}).toLongLong();
        }
        return found;
    }

private:
    QTemporaryDir m_dir;
    Catalog m_catalog{m_dir.filePath(QStringLiteral("catalog.db"))};
    bool m_ok = false;
};

} // namespace

class StandinPhotoMarksTest : public QObject
{
    Q_OBJECT

private slots:
    // A table added to the catalog that names a photo, and left out of the description, would stay
    // in the clear when its photo's tree is sealed, and name a photo that left the catalog.
    void everyTableNamingAPhotoIsDescribed()
    {
        MarkedLibrary library;
        QVERIFY2(library.ok(), qPrintable(library.lastError()));
        QStringList undescribed;
        for (const QString &table : schemaTables(library.catalog())) {
            if (table != u"files" && !photoColumnsOf(library.catalog(), table).isEmpty() && !PhotoMarks::table(table))
                undescribed << table;
        }
        QVERIFY2(undescribed.isEmpty(), qPrintable(undescribed.join(u", ")));
        for (const PhotoMarks::Table &table : PhotoMarks::tables()) {
            QVERIFY2(!schemaColumnsOf(library.catalog(), table.name).isEmpty(), qPrintable(table.name));
            // Rows said to go with their photo are taken by the catalog's reference.
            const bool cascades = library.catalog()
                                      .scalar(QStringLiteral("SELECT 1 FROM pragma_foreign_key_list(?) WHERE \"table\" = 'files'"
                                                             " AND on_delete = 'CASCADE'"),
                                              {table.name})
                                      .isValid();
            QVERIFY2(cascades == table.goesWithPhoto, qPrintable(table.name));
        }
    }

    // Each mark's columns are the photo's, of the kind they are bound as when given back.
    void everyMarkIsColumnsOfThePhoto()
    {
        MarkedLibrary library;
        QVERIFY2(library.ok(), qPrintable(library.lastError()));
        QHash<QString, SchemaColumn> columns;
        for (const SchemaColumn &column : schemaColumnsOf(library.catalog(), QStringLiteral("files")))
            columns.insert(column.name, column);
        using Kind = PhotoMarks::Mark::Column::Kind;
        for (const PhotoMarks::Mark &mark : PhotoMarks::marks()) {
            QVERIFY2(columns.contains(mark.flag), qPrintable(mark.flag));
            for (const PhotoMarks::Mark::Column &column : mark.columns) {
                QVERIFY2(columns.contains(column.name), qPrintable(column.name));
                const SchemaColumn &schema = columns.value(column.name);
                QCOMPARE(schema.notNull, column.kind != Kind::nullable);
                if (column.kind == Kind::text)
                    QCOMPARE(schema.type, QStringLiteral("TEXT"));
                if (column.kind == Kind::integer)
                    QCOMPARE(schema.type, QStringLiteral("INTEGER"));
                if (column.kind == Kind::real)
                    QCOMPARE(schema.type, QStringLiteral("REAL"));
            }
        }
    }

    // Forgetting a photo leaves no row of the catalog naming it, and those of another photo stay.
    void forgettingAPhotoLeavesNoRowNamingIt()
    {
        MarkedLibrary library;
        QVERIFY2(library.ok(), qPrintable(library.lastError()));
        QSet<QString> described;
        for (const PhotoMarks::Table &table : PhotoMarks::tables())
            described.insert(table.name);
        const QList<QString> fixtureTables = MarkedLibrary::rowOnPhoto().keys();
        QCOMPARE(QSet<QString>(fixtureTables.cbegin(), fixtureTables.cend()), described);

        const qint64 gone = library.addPhoto(QStringLiteral("/gone.jpg"));
        const qint64 stays = library.addPhoto(QStringLiteral("/stays.jpg"));
        const qint64 third = library.addPhoto(QStringLiteral("/third.jpg"));
        QVERIFY(gone > 0 && stays > 0 && third > 0);
        QVERIFY2(library.markEverywhere(gone, third), qPrintable(library.lastError()));
        QVERIFY2(library.markEverywhere(stays, third), qPrintable(library.lastError()));
        for (const PhotoMarks::Table &table : PhotoMarks::tables())
            QVERIFY2(library.rowsOn(table, gone) == 1, qPrintable(table.name));
        const qint64 ofStays = library.rowsNaming(stays);

        // As a photo leaves the catalog: what hangs on it, then its own row.
        Catalog &catalog = library.catalog();
        const QString listed = IdList::json({gone});
        QVERIFY(catalog.write([&] {
            PhotoMarks::forget(catalog, PhotoMarks::listed(listed));
            catalog.run(QStringLiteral("DELETE FROM files WHERE id IN ") + IdList::sql(), {listed});
            return catalog.ok();
        }));
        for (const PhotoMarks::Table &table : PhotoMarks::tables()) {
            QVERIFY2(library.rowsOn(table, gone) == 0, qPrintable(table.name));
            QVERIFY2(library.rowsOn(table, stays) == 1, qPrintable(table.name));
        }
        QCOMPARE(library.rowsNaming(gone), 0);
        QCOMPARE(library.rowsNaming(stays), ofStays);
    }

    // The data kept of a removed photo gives every mark back to the photo of its file.
    void aRemovedPhotoGetsEveryMarkBack()
    {
        MarkedLibrary library;
        QVERIFY2(library.ok(), qPrintable(library.lastError()));
        const QString path = QStringLiteral("/marked.jpg");
        const qint64 photo = library.addPhoto(path);
        QVERIFY(photo > 0);
        Catalog &catalog = library.catalog();
        QVERIFY(catalog.write([&] {
            catalog.run(QStringLiteral("UPDATE files SET user_decision = 'keep', user_stars = 4, user_rotation = 90, edits_applied = 1,"
                                       " source_ref = 'lib:7', description = 'a garden', vlm_rating = 3.5, vlm_reason = 'light',"
                                       " vlm_flags = 'blur', make = 'Brightfield', model = 'Pocket 7', iso = 200, fnumber = 2.8,"
                                       " exposure_time = 0.01, focal_length = 35, datetime_original = '2021-06-01T10:20:30',"
                                       " taken_at = 1622535630, latitude = 46.5, longitude = 7.25, exif_edited = 1 WHERE id = ?"),
                        {photo});
            return catalog.ok();
        }));
        QStringList columns;
        for (const PhotoMarks::Mark &mark : PhotoMarks::marks())
            columns << mark.columnNames() << mark.flag;
        columns.removeDuplicates();
        const auto marksOf = [&](qint64 id) {
            QVariantList values;
            QSqlQuery row = catalog.run(QStringLiteral("SELECT %1 FROM files WHERE id = ?").arg(columns.join(u", ")), {id});
            if (row.next()) {
                for (int i = 0; i < columns.size(); ++i)
                    values << row.value(i);
            }
            return values;
        };
        const QVariantList marked = marksOf(photo);
        QCOMPARE(marked.size(), columns.size());

        const QString listed = IdList::json({photo});
        QVERIFY2(catalog.write([&] {
            if (!RemovedPhotos::keep(catalog, listed))
                return false;
            catalog.run(QStringLiteral("DELETE FROM files WHERE id IN ") + IdList::sql(), {listed});
            return catalog.ok();
        }), qPrintable(catalog.lastError()));
        const qint64 back = library.addPhoto(path);
        QVERIFY(back > 0);
        QVERIFY(marksOf(back) != marked);
        QVERIFY2(catalog.write([&] { return RemovedPhotos::giveBack(catalog, back, QStringLiteral("h") + path, path); }),
                 qPrintable(catalog.lastError()));
        const QVariantList given = marksOf(back);
        for (qsizetype i = 0; i < columns.size(); ++i)
            QVERIFY2(given.at(i) == marked.at(i), qPrintable(columns.at(i)));
    }
    // A table of the description that the seal took out but the opening did not put back would
    // lose the user's marks at the first close.
    void aCloseAndAnOpeningKeepEveryMarkOnItsPhotos()
    {
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1));
        const qint64 a = lib.photoAt(QStringLiteral("Secret/p000.jpg"));
        const qint64 b = lib.photoAt(QStringLiteral("Secret/p001.jpg"));
        QVERIFY(a > 0 && b > 0);
        const auto nextId = [](const char *table) { return QStringLiteral("(SELECT last FROM id_marks WHERE name = '%1') + 1").arg(QLatin1String(table)); };
        for (const QString &sql : {QStringLiteral("INSERT INTO albums (id, name) VALUES (%1, 'Marks')").arg(nextId("albums")),
                                   QStringLiteral("INSERT INTO persons (id, name, kind) VALUES (%1, 'Marked', 'human')").arg(nextId("persons")),
                                   QStringLiteral("INSERT INTO dup_groups (id, kind) VALUES (%1, 'similar')").arg(nextId("dup_groups"))})
            QVERIFY2(standin::catalogStatement(lib.library, sql), qPrintable(sql));
        const qint64 album = lib.count(QStringLiteral("SELECT MAX(id) FROM albums"));
        const qint64 person = lib.count(QStringLiteral("SELECT MAX(id) FROM persons"));
        const qint64 group = lib.count(QStringLiteral("SELECT MAX(id) FROM dup_groups"));
        // A row of each described table on the collection's photos.
        const QHash<QString, QStringList> marks{
            {QStringLiteral("album_files"), {QStringLiteral("INSERT INTO album_files (album_id, file_id, added_seq) VALUES (%1, %2, 1)").arg(album).arg(a)}},
            {QStringLiteral("dup_members"),
             {QStringLiteral("INSERT INTO dup_members (group_id, file_id, suggested) VALUES (%1, %2, 'keep')").arg(group).arg(a),
              QStringLiteral("INSERT INTO dup_members (group_id, file_id, suggested) VALUES (%1, %2, 'delete')").arg(group).arg(b)}},
            {QStringLiteral("dup_dismissed"), {QStringLiteral("INSERT INTO dup_dismissed (content_hash, file_id) VALUES ('x', %1)").arg(a)}},
            {QStringLiteral("dup_dismissed_pairs"), {QStringLiteral("INSERT INTO dup_dismissed_pairs (file_a, file_b) VALUES (%1, %2)").arg(a).arg(b)}},
            {QStringLiteral("bookmarks"), {QStringLiteral("INSERT INTO bookmarks (collection_id, kind, ref) VALUES (0, 'photo', '%1')").arg(a)}},
            {QStringLiteral("faces"), {QStringLiteral("INSERT INTO faces (person_id, file_id, kind, x, y, w, h, quality, embedding)"
                                                      " VALUES (%1, %2, 'human', 0, 0, 1, 1, 1, x'00')")
                                           .arg(person)
                                           .arg(a)}},
            {QStringLiteral("face_scanned"), {QStringLiteral("INSERT INTO face_scanned (file_id) VALUES (%1)").arg(a)}},
            {QStringLiteral("export_items"), {QStringLiteral("INSERT INTO export_items (run, item, file_id, folder, made_from, state, name)"
                                                             " VALUES ('r', 0, %1, '/out', 'original', 'written', 'p000.jpg')")
                                                  .arg(a)}},
        };
        QSet<QString> described;
        for (const PhotoMarks::Table &table : PhotoMarks::tables())
            described.insert(table.name);
        const QList<QString> marked = marks.keys();
        QCOMPARE(QSet<QString>(marked.cbegin(), marked.cend()), described);
        for (const QStringList &statements : marks) {
            for (const QString &sql : statements)
                QVERIFY2(standin::catalogStatement(lib.library, sql), qPrintable(sql));
        }

        const PhotoMarks::Photos photos{QStringLiteral("json_each('[%1,%2]')").arg(a).arg(b), QStringLiteral("value"), {}};
        const auto rowsOnPhotos = [&] {
            QHash<QString, QStringList> found;
            for (const PhotoMarks::Table &table : PhotoMarks::tables()) {
                QStringList rows;
                for (const QVariantList &row : lib.rows(QStringLiteral("SELECT * FROM %1 WHERE %2").arg(table.name, table.rowsOn(photos).sql))) {
                    QStringList values;
                    for (const QVariant &value : row)
                        values << value.toString();
                    rows << values.join(u'|');
                }
                rows.sort();
                found.insert(table.name, rows);
            }
            return found;
        };
        QVERIFY(sealing::lock(*lib.engine, lib.secret));
        QVERIFY(standin::waitUntilIdle(*lib.engine));
        // Once closed and opened, the marks are as the engine keeps them (its proposals for the group).
        QCOMPARE(sealing::relock(*lib.engine, lib.secret), 200);
        QCOMPARE(sealing::unlock(*lib.engine, lib.secret), 200);
        const QHash<QString, QStringList> open = rowsOnPhotos();
        for (const PhotoMarks::Table &table : PhotoMarks::tables())
            QVERIFY2(!open.value(table.name).isEmpty(), qPrintable(table.name));

        QCOMPARE(sealing::relock(*lib.engine, lib.secret), 200);
        const QHash<QString, QStringList> closed = rowsOnPhotos();
        for (const PhotoMarks::Table &table : PhotoMarks::tables())
            QVERIFY2(closed.value(table.name).isEmpty(), qPrintable(table.name));
        QCOMPARE(sealing::unlock(*lib.engine, lib.secret), 200);
        const QHash<QString, QStringList> back = rowsOnPhotos();
        for (const PhotoMarks::Table &table : PhotoMarks::tables())
            QCOMPARE(back.value(table.name), open.value(table.name));
    }
};

KORIMBEL_TEST_MAIN(StandinPhotoMarksTest)
#include "tst_standinphotomarks.moc"
