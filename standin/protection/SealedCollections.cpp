#include "protection/SealedCollections.h"

#include "base/TestHolds.h"
#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/PhotoMarks.h"
#include "catalog/TouchedRows.h"
#include "crypto/LockCrypto.h"
#include "disk/FileIdentity.h"
#include "disk/RealPath.h"
#include "pictures/Clusters.h"
#include "protection/SealedPaths.h"
#include "protection/TreeNewcomers.h"

#include <QDataStream>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>

namespace SealedCollections {
namespace {

constexpr quint32 snapshotMark = 0x4b534331; // "KSC1"
constexpr quint32 snapshotVersion = 1;
// A tree kept aside by a lock made before locks had a public key: out of the tables, not sealed.
const QByteArray asideMark = QByteArrayLiteral("KORIMBEL-ASIDE1");

struct Table
{
    QString name;
    QStringList columns;
    QList<QVariantList> rows;
};

// Everything a closed tree took out of the catalog.
struct Snapshot
{
    QString dirPath;   // the protected collection's own folder and source
    qint64 sourceId = 0;
    QList<Table> tables;

    Table table(const QString &name) const
    {
        for (const Table &table : tables) {
            if (table.name == name)
                return table;
        }
        return {name, {}, {}};
    }
};

QByteArray encode(const Snapshot &snapshot)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << snapshotMark << snapshotVersion << snapshot.dirPath << snapshot.sourceId << quint32(snapshot.tables.size());
    for (const Table &table : snapshot.tables)
        out << table.name << table.columns << table.rows;
    return qCompress(bytes, 1);
}

std::optional<Snapshot> decode(const QByteArray &compressed)
{
    const QByteArray bytes = qUncompress(compressed);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 mark = 0;
    quint32 version = 0;
    quint32 count = 0;
    Snapshot snapshot;
    in >> mark >> version;
    if (mark != snapshotMark || version != snapshotVersion)
        return std::nullopt;
    in >> snapshot.dirPath >> snapshot.sourceId >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Table table;
        in >> table.name >> table.columns >> table.rows;
        snapshot.tables.append(table);
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return snapshot;
}

// The rows of a query as a table; SQL NULL read as an invalid value, so that it is bound as NULL.
Table read(Catalog &catalog, const QString &name, const QString &sql, const QVariantList &values = {})
{
    Table table{name, {}, {}};
    QSqlQuery rows = catalog.run(sql, values);
    const QSqlRecord record = rows.record();
    for (int i = 0; i < record.count(); ++i)
        table.columns << record.fieldName(i);
    while (rows.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i) {
            const QVariant value = rows.value(i);
            row << (value.isNull() ? QVariant() : value);
        }
        table.rows << row;
    }
    return table;
}

QSet<QString> columnsOf(Catalog &catalog, const QString &table)
{
    QSet<QString> columns;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    while (rows.next())
        columns.insert(rows.value(0).toString());
    return columns;
}

// Puts the rows of a kept table back, with the columns the table still has; `keep` chooses the
// rows and may change them. `verb` is "INSERT" or "INSERT OR IGNORE". The number of rows written.
int putBack(Catalog &catalog, const Table &table, const QString &verb,
            const std::function<bool(QVariantList &row, const QStringList &columns)> &keep = {})
{
    if (table.rows.isEmpty())
        return 0;
    const QSet<QString> now = columnsOf(catalog, table.name);
    QList<qsizetype> used;
    QStringList names;
    for (qsizetype c = 0; c < table.columns.size(); ++c) {
        if (now.contains(table.columns.at(c))) {
            used << c;
            names << table.columns.at(c);
        }
    }
    // Staged aside, then put back by one statement: a statement per row would have SQLite keep a
    // journal of the pages each row touches (its indexes, the triggers' rows), rows times over.
    QStringList staged;
    for (qsizetype c = 0; c < names.size(); ++c)
        staged << QStringLiteral("c%1").arg(c);
    catalog.run(QStringLiteral("DROP TABLE IF EXISTS temp.seal_stage"));
    catalog.run(QStringLiteral("CREATE TEMP TABLE seal_stage (") + staged.join(QStringLiteral(", ")) + u')');
    const QString stage = QStringLiteral("INSERT INTO temp.seal_stage VALUES (") + QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))
                          + u')';
    // Staged in the order they go in, which the put back reads as it is, unsorted. A row that asks
    // a new id gets it after every row that keeps its own: given first, it could take the id of a
    // row still to come.
    const qsizetype idColumn = names.indexOf(QStringLiteral("id"));
    QList<QVariantList> askingIds;
    const bool everyColumn = used.size() == table.columns.size();
    for (QVariantList row : table.rows) {
        if (keep && !keep(row, table.columns))
            continue;
        QVariantList values;
        if (everyColumn) {
            values = row;
        } else {
            values.reserve(used.size());
            for (const qsizetype c : std::as_const(used))
                values << row.value(c);
        }
        if (idColumn >= 0 && values.at(idColumn).isNull())
            askingIds << values;
        else
            catalog.runPrepared(stage, values).finish();
    }
    for (const QVariantList &values : std::as_const(askingIds))
        catalog.runPrepared(stage, values).finish();
    QSqlQuery insert = catalog.run(verb + QStringLiteral(" INTO ") + table.name + QStringLiteral(" (") + names.join(QStringLiteral(", "))
                                   + QStringLiteral(") SELECT ") + staged.join(QStringLiteral(", "))
                                   + QStringLiteral(" FROM temp.seal_stage ORDER BY rowid"));
    const int written = std::max(0, insert.numRowsAffected());
    insert.finish();
    catalog.run(QStringLiteral("DROP TABLE temp.seal_stage"));
    return written;
}

qsizetype column(const QStringList &columns, const char *name)
{
    return columns.indexOf(QLatin1String(name));
}

// Whether the statement, asked again and again with other values, finds a row.
bool finds(Catalog &catalog, const QString &sql, const QVariantList &values)
{
    QSqlQuery &rows = catalog.runPrepared(sql, values);
    const bool found = rows.next();
    rows.finish();
    return found;
}

bool hasRow(Catalog &catalog, const char *table, const QVariant &id)
{
    return finds(catalog, QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(QLatin1String(table)), {id});
}

// Whether the collection is a protected collection closed now, other than the one opening.
bool isAnotherClosedCollection(Catalog &catalog, qint64 id, qint64 opening)
{
    return id != opening && finds(catalog, QStringLiteral("SELECT 1 FROM collection_locks WHERE collection_id = ? AND open = 0"), {id});
}

// A close or an open writes every page its photos touch in one transaction: with room for them in
// the connection's cache they reach the log once, at the commit, instead of being spilled to it
// again and again as the cache fills. The connection gets its own size back afterwards.
class CacheRoom
{
public:
    explicit CacheRoom(Catalog &catalog)
        : m_catalog(catalog), m_before(catalog.scalar(QStringLiteral("PRAGMA cache_size")).toLongLong()),
          m_tempBefore(catalog.scalar(QStringLiteral("PRAGMA temp.cache_size")).toLongLong())
    {
        m_catalog.run(QStringLiteral("PRAGMA cache_size = -131072")); // KiB
        m_catalog.run(QStringLiteral("PRAGMA temp.cache_size = -131072"));
    }
    ~CacheRoom()
    {
        m_catalog.run(QStringLiteral("PRAGMA cache_size = %1").arg(m_before));
        m_catalog.run(QStringLiteral("PRAGMA temp.cache_size = %1").arg(m_tempBefore));
    }
    CacheRoom(const CacheRoom &) = delete;
    CacheRoom &operator=(const CacheRoom &) = delete;

private:
    Catalog &m_catalog;
    qint64 m_before;
    qint64 m_tempBefore;
};

// The scratch tables of one close or open, on this connection only.
void prepareScratch(Catalog &catalog)
{
    for (const char *table : {"seal_tree", "seal_files", "seal_persons", "seal_groups", "seal_sources", "seal_albums", "seal_jobs",
                              "seal_kept_answers"}) {
        catalog.run(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY)").arg(QLatin1String(table)));
        catalog.run(QStringLiteral("DELETE FROM temp.%1").arg(QLatin1String(table)));
    }
    catalog.run(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS seal_removed (content_hash TEXT NOT NULL, path TEXT NOT NULL,"
                               " PRIMARY KEY (content_hash, path))"));
    catalog.run(QStringLiteral("DELETE FROM temp.seal_removed"));
}

void clearScratch(Catalog &catalog)
{
    for (const char *table : {"seal_tree", "seal_files", "seal_persons", "seal_groups", "seal_sources", "seal_albums", "seal_jobs",
                              "seal_kept_answers", "seal_removed"})
        catalog.run(QStringLiteral("DELETE FROM temp.%1").arg(QLatin1String(table)));
}

const QString sealTree = QStringLiteral("(SELECT id FROM temp.seal_tree)");
const QString sealFiles = QStringLiteral("(SELECT id FROM temp.seal_files)");
const QString sealPersons = QStringLiteral("(SELECT id FROM temp.seal_persons)");
const QString sealGroups = QStringLiteral("(SELECT id FROM temp.seal_groups)");
const QString sealRemoved = QStringLiteral("(SELECT content_hash, path FROM temp.seal_removed)");
const QString sealSources = QStringLiteral("(SELECT id FROM temp.seal_sources)");
const QString sealAlbums = QStringLiteral("(SELECT id FROM temp.seal_albums)");

// The tree's photos, as the scratch table holds them.
const PhotoMarks::Photos sealedPhotos = PhotoMarks::inTemp(QStringLiteral("seal_files"), QStringLiteral("id"));

// The rows of a table that hangs on photos which go with the tree: those on its photos; a bookmark
// in the scope of one of its collections too.
QString heldOnPhotos(const PhotoMarks::Table &table)
{
    const QString onPhotos = table.rowsOn(sealedPhotos).sql;
    if (table.naming == PhotoMarks::Table::Naming::bookmark)
        return QStringLiteral("collection_id IN %1 OR (%2)").arg(sealTree, onPhotos);
    return onPhotos;
}

// What each table holds of the tree, with the rows it takes out of the catalog (the first), and
// what is kept only to bring back (the rest).
QList<std::pair<QString, QString>> treeRows(qint64 lockId)
{
    const QString lock = QString::number(lockId);
    QList<std::pair<QString, QString>> rows{
        {QStringLiteral("collections"), QStringLiteral("SELECT * FROM collections WHERE id IN %1 AND id <> %2").arg(sealTree, lock)},
        {QStringLiteral("sources"), QStringLiteral("SELECT * FROM sources WHERE id IN %1").arg(sealSources)},
        {QStringLiteral("files"), QStringLiteral("SELECT * FROM files WHERE id IN %1 ORDER BY id").arg(sealFiles)},
        {QStringLiteral("albums"), QStringLiteral("SELECT * FROM albums WHERE id IN %1").arg(sealAlbums)},
        {QStringLiteral("persons"), QStringLiteral("SELECT * FROM persons WHERE id IN %1").arg(sealPersons)},
        {QStringLiteral("dismissed_persons"),
         QStringLiteral("SELECT * FROM dismissed_persons WHERE person_id IN %1 OR other_id IN %1").arg(sealPersons)},
        {QStringLiteral("removed_photos"), QStringLiteral("SELECT * FROM removed_photos WHERE (content_hash, path) IN %1").arg(sealRemoved)},
        {QStringLiteral("removed_photo_albums"),
         QStringLiteral("SELECT * FROM removed_photo_albums WHERE (content_hash, path) IN %1").arg(sealRemoved)},
        {QStringLiteral("removed_photo_faces"),
         QStringLiteral("SELECT * FROM removed_photo_faces WHERE (content_hash, path) IN %1 ORDER BY rowid").arg(sealRemoved)},
    };
    // Every mark on its photos. The duplicate groups its photos were in are kept whole, to be
    // brought back only.
    for (const PhotoMarks::Table &table : PhotoMarks::tables()) {
        if (table.name == u"dup_members")
            continue;
        const QString order = table.name == u"faces" ? QStringLiteral(" ORDER BY id") : QString();
        rows.append({table.name, QStringLiteral("SELECT * FROM %1 WHERE %2").arg(table.name, heldOnPhotos(table)) + order});
    }
    // Kept to be brought back only: the groups the tree's photos were in, whole, and the persons
    // the tree shares with the rest of the library.
    rows.append({QStringLiteral("dup_groups"), QStringLiteral("SELECT * FROM dup_groups WHERE id IN %1").arg(sealGroups)});
    rows.append({QStringLiteral("dup_members"), QStringLiteral("SELECT * FROM dup_members WHERE group_id IN %1").arg(sealGroups)});
    rows.append({QStringLiteral("shared_persons"), QStringLiteral("SELECT * FROM persons WHERE id IN (SELECT person_id FROM faces WHERE"
                                                                  " file_id IN %1) AND id NOT IN %2")
                                                       .arg(sealFiles, sealPersons)});
    return rows;
}

// The statements that take the tree's rows out, in an order the catalog's triggers and references
// allow; the last ones tidy what was derived from them.
QStringList removals(qint64 lockId)
{
    const QString lock = QString::number(lockId);
    // Out of their groups of similar photos at once: the groups are made again without them
    // afterwards, and the trigger that mends a group as each photo leaves it would rewrite the
    // group once per photo.
    QStringList statements{QStringLiteral("UPDATE files SET cluster_id = '' WHERE id IN %1 AND cluster_id <> ''").arg(sealFiles)};
    for (const PhotoMarks::Table &table : PhotoMarks::tables())
        statements << QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.name, heldOnPhotos(table));
    return statements + QStringList{
        QStringLiteral("DELETE FROM albums WHERE id IN %1").arg(sealAlbums),
        QStringLiteral("DELETE FROM dismissed_persons WHERE person_id IN %1 OR other_id IN %1").arg(sealPersons),
        QStringLiteral("DELETE FROM persons WHERE id IN %1").arg(sealPersons),
        QStringLiteral("DELETE FROM removed_photos WHERE (content_hash, path) IN %1").arg(sealRemoved),
        QStringLiteral("DELETE FROM files WHERE id IN %1").arg(sealFiles),
        // As if they had never been there: no change list tells of them.
        QStringLiteral("DELETE FROM files_gone WHERE id IN %1").arg(sealFiles),
        QStringLiteral("DELETE FROM sources WHERE id IN %1").arg(sealSources),
        QStringLiteral("DELETE FROM collections WHERE id IN %1 AND id <> %2").arg(sealTree, lock),
        QStringLiteral("DELETE FROM collection_counts WHERE collection_id IN %1 AND collection_id <> %2").arg(sealTree, lock),
        QStringLiteral("UPDATE collections SET dir_path = '', source_id = 0 WHERE id = %1").arg(lock),
    };
}

// Rows of a record that name what another closed collection took with it (a bookmark of its
// photo, a pair of copies or of persons told apart across the two): they wait, sealed to every
// collection closed now, and come back with the first opening that finds all they name.
struct Waiting
{
    QList<Table> tables;

    void add(const Table &from, const QVariantList &row)
    {
        for (Table &table : tables) {
            if (table.name == from.name) {
                table.rows << row;
                return;
            }
        }
        tables << Table{from.name, from.columns, {row}};
    }
    bool isEmpty() const
    {
        return std::all_of(tables.cbegin(), tables.cend(), [](const Table &table) { return table.rows.isEmpty(); });
    }
};

// Seals what waits to each collection named, as one pending entry: the first of them to open
// takes it, and every copy goes.
void sealWaiting(Catalog &catalog, const Waiting &waiting, const QList<qint64> &to)
{
    if (waiting.isEmpty() || to.isEmpty())
        return;
    Snapshot record;
    record.tables = waiting.tables;
    QByteArray plain = encode(record);
    const qint64 pending = catalog.scalar(QStringLiteral("SELECT COALESCE(MAX(pending), 0) + 1 FROM sealed_passed_on")).toLongLong();
    for (const qint64 lock : to) {
        const QByteArray publicKey =
            catalog.scalar(QStringLiteral("SELECT seal_key FROM collection_locks WHERE collection_id = ?"), {lock}).toByteArray();
        const QByteArray sealed = publicKey.isEmpty() ? asideMark + plain : LockCrypto::sealTo(plain, publicKey);
        if (!sealed.isEmpty())
            catalog.run(QStringLiteral("INSERT INTO sealed_passed_on (pending, collection_id, data) VALUES (?, ?, ?)"), {pending, lock, sealed});
    }
    LockCrypto::wipe(plain);
}

// What still waits after an opening goes on to every other collection closed now; with none
// left, what it named is gone for good and so is it.
void passOn(Catalog &catalog, const Waiting &waiting, qint64 opening)
{
    if (waiting.isEmpty())
        return;
    QList<qint64> closed;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT collection_id FROM collection_locks WHERE open = 0 AND collection_id <> ?"), {opening});
    while (rows.next())
        closed << rows.value(0).toLongLong();
    rows.finish();
    sealWaiting(catalog, waiting, closed);
}

// Whether a protected collection other than the one opening is closed now: what is not in the
// catalog may rest in its seal.
bool anotherClosed(Catalog &catalog, qint64 opening)
{
    return finds(catalog, QStringLiteral("SELECT 1 FROM collection_locks WHERE open = 0 AND collection_id <> ?"), {opening});
}

// Puts back the rows that may name what another collection holds: persons shared with others,
// faces, album places, pairs told apart, bookmarks; from another collection's record also the album
// places of its removed photos (`passedOn`). Those whose photo, person, album or scope is not in
// the catalog now go to `waiting`: another closed collection may hold it, and its opening gives them
// back (an opening never takes a thing two closed trees share for deleted).
void giveCrossingRowsBack(Catalog &catalog, const Snapshot &snapshot, Waiting &waiting, qint64 opening, bool passedOn = false)
{
    const auto existing = [&catalog](const char *table, const QVariant &id) { return hasRow(catalog, table, id); };
    const auto back = [&](const QString &name, const QString &verb, const std::function<bool(QVariantList &, const QStringList &)> &named) {
        const Table table = snapshot.table(name);
        Table into = table;
        into.name = name == u"shared_persons" ? QStringLiteral("persons") : name;
        putBack(catalog, into, verb, [&](QVariantList &row, const QStringList &columns) {
            if (named(row, columns))
                return true;
            waiting.add(table, row);
            return false;
        });
    };
    // A person the tree shares with others comes back if it went meanwhile (deleted or merged: its
    // faces here were kept), unless a collection closed now may hold it.
    const bool othersClosed = anotherClosed(catalog, opening);
    const Table shared = snapshot.table(QStringLiteral("shared_persons"));
    Table sharedRows{QStringLiteral("persons"), shared.columns, {}};
    for (const QVariantList &row : shared.rows) {
        if (existing("persons", row.value(column(shared.columns, "id"))))
            continue;
        if (othersClosed)
            waiting.add(shared, row);
        else
            sharedRows.rows << row;
    }
    putBack(catalog, sharedRows, QStringLiteral("INSERT OR IGNORE"));
    // A face keeps its id unless a face found meanwhile took it.
    back(QStringLiteral("faces"), QStringLiteral("INSERT"), [&](QVariantList &row, const QStringList &columns) {
        if (!existing("files", row.value(column(columns, "file_id"))) || !existing("persons", row.value(column(columns, "person_id"))))
            return false;
        const qsizetype id = column(columns, "id");
        if (existing("faces", row.value(id)))
            row[id] = QVariant();
        return true;
    });
    back(QStringLiteral("album_files"), QStringLiteral("INSERT OR IGNORE"), [&](const QVariantList &row, const QStringList &columns) {
        return existing("files", row.value(column(columns, "file_id"))) && existing("albums", row.value(column(columns, "album_id")));
    });
    if (passedOn) {
        back(QStringLiteral("removed_photo_albums"), QStringLiteral("INSERT OR IGNORE"), [&](const QVariantList &row, const QStringList &columns) {
            return existing("albums", row.value(column(columns, "album_id")))
                   && finds(catalog, QStringLiteral("SELECT 1 FROM removed_photos WHERE content_hash = ? AND path = ?"),
                            {row.value(column(columns, "content_hash")), row.value(column(columns, "path"))});
        });
    }
    back(QStringLiteral("dismissed_persons"), QStringLiteral("INSERT OR IGNORE"), [&](const QVariantList &row, const QStringList &columns) {
        return existing("persons", row.value(column(columns, "person_id"))) && existing("persons", row.value(column(columns, "other_id")));
    });
    back(QStringLiteral("dup_dismissed_pairs"), QStringLiteral("INSERT OR IGNORE"), [&](const QVariantList &row, const QStringList &columns) {
        return existing("files", row.value(column(columns, "file_a"))) && existing("files", row.value(column(columns, "file_b")));
    });
    back(QStringLiteral("bookmarks"), QStringLiteral("INSERT OR IGNORE"), [&](const QVariantList &row, const QStringList &columns) {
        const qint64 scope = row.value(column(columns, "collection_id")).toLongLong();
        // The row of a closed collection stays in the catalog: what is in its scope waits all the same.
        if (scope > 0 && (!existing("collections", scope) || isAnotherClosedCollection(catalog, scope, opening)))
            return false;
        return row.value(column(columns, "kind")).toString() != u"photo" || existing("files", row.value(column(columns, "ref")).toLongLong());
    });
}

// What a row touches as the close judges it: the tree's collections and photos, and the albums,
// persons and jobs that go with it (each set once it is known).
QHash<Touches::Kind, QString> touchingTree()
{
    return {{Touches::Kind::collection, sealTree},
            {Touches::Kind::photo, sealFiles},
            {Touches::Kind::album, sealAlbums},
            {Touches::Kind::person, sealPersons},
            {Touches::Kind::job, QStringLiteral("(SELECT id FROM temp.seal_jobs)")}};
}

// The scratch table of the rows of a table the close seals.
QString sealedRows(const TouchedRows::Table &table)
{
    return QStringLiteral("(SELECT id FROM temp.seal_%1)").arg(table.name);
}

// The rows of the tables that stay with their texts scrubbed (jobs, then kept answers, which may
// touch a job) that touch the marked tree.
void markScrubbed(Catalog &catalog)
{
    for (const TouchedRows::Table &table : TouchedRows::tables()) {
        if (table.takenOut())
            continue;
        catalog.run(QStringLiteral("INSERT INTO temp.seal_%1 (id) SELECT %2 FROM %1 WHERE ").arg(table.name, table.key.constFirst())
                    + TouchedRows::touching(touchingTree()));
    }
}

// The rows of a scrubbed table the close seals, as they are, and each scrubbed column again as it
// will read while the tree is closed ("<column>_now").
Table readScrubbed(Catalog &catalog, const TouchedRows::Table &table)
{
    QStringList now;
    QVariantList values;
    for (const TouchedRows::Scrub &scrub : table.scrub) {
        now << scrub.sql + QStringLiteral(" AS ") + scrub.column + QStringLiteral("_now");
        if (scrub.sql == u"?")
            values << scrub.value;
    }
    return read(catalog, table.name,
                QStringLiteral("SELECT *, %1 FROM %2 WHERE %3 IN %4 ORDER BY %3")
                    .arg(now.join(QStringLiteral(", ")), table.name, table.key.constFirst(), sealedRows(table)),
                values);
}

// Scrubs the texts of the rows read above.
void scrub(Catalog &catalog, const TouchedRows::Table &table)
{
    QStringList set;
    QVariantList values;
    for (const TouchedRows::Scrub &scrub : table.scrub) {
        set << scrub.column + QStringLiteral(" = ") + scrub.sql;
        if (scrub.sql == u"?")
            values << scrub.value;
    }
    catalog.run(QStringLiteral("UPDATE %1 SET %2 WHERE %3 IN %4")
                    .arg(table.name, set.join(QStringLiteral(", ")), table.key.constFirst(), sealedRows(table)),
                values);
}

// Whether what a row touches is all in the catalog now, and in no other closed collection's scope:
// else it may rest in a closed collection's seal.
bool allThere(Catalog &catalog, const QVariant &touches, qint64 opening)
{
    if (!touches.isValid() || touches.toString().isEmpty())
        return true; // written before rows recorded what they touch
    const Touches touched = Touches::fromJson(touches.toString());
    for (const qint64 id : touched.ids(Touches::Kind::collection)) {
        if (!hasRow(catalog, "collections", id) || isAnotherClosedCollection(catalog, id, opening))
            return false;
    }
    const std::pair<Touches::Kind, const char *> others[]{
        {Touches::Kind::photo, "files"}, {Touches::Kind::album, "albums"}, {Touches::Kind::person, "persons"}};
    for (const auto &[kind, name] : others) {
        for (const qint64 id : touched.ids(kind)) {
            if (!hasRow(catalog, name, id))
                return false;
        }
    }
    // A row that touches a job (the kept answer of the request that started it) names what the job
    // names: it waits as long as the job does. (A job touches no job.)
    for (const qint64 id : touched.ids(Touches::Kind::job)) {
        const QVariant job = catalog.scalar(QStringLiteral("SELECT touches FROM jobs WHERE id = ?"), {id});
        if (job.isValid() && Touches::fromJson(job.toString()).ids(Touches::Kind::job).isEmpty() && !allThere(catalog, job, opening))
            return false;
    }
    return true;
}

// Gives back the scrubbed texts of a record's rows, each unless its row changed since the close (a
// job that ended, a kept answer whose place a newer one took). A row that touches what is not in the
// catalog now waits for the collection that may hold it (`waiting`).
void giveScrubbedBack(Catalog &catalog, const Snapshot &snapshot, const TouchedRows::Table &table, Waiting &waiting, qint64 opening)
{
    const Table rows = snapshot.table(table.name);
    QStringList given;
    for (const TouchedRows::Scrub &scrub : table.scrub) {
        // A record of an older engine lacks the columns it did not scrub.
        if (rows.columns.contains(scrub.column) && rows.columns.contains(scrub.column + QStringLiteral("_now")))
            given << scrub.column;
    }
    if (rows.rows.isEmpty() || given.isEmpty())
        return;
    QStringList set;
    QStringList unchanged{table.key.constFirst() + QStringLiteral(" = ?")};
    for (const QString &name : std::as_const(given)) {
        set << name + QStringLiteral(" = ?");
        unchanged << name + QStringLiteral(" = ?");
    }
    for (const QString &name : table.same)
        unchanged << name + QStringLiteral(" = ?");
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table.name, set.join(QStringLiteral(", ")), unchanged.join(QStringLiteral(" AND ")));
    const qsizetype touchesColumn = column(rows.columns, "touches");
    for (const QVariantList &row : rows.rows) {
        if (touchesColumn >= 0 && !allThere(catalog, row.value(touchesColumn), opening) && anotherClosed(catalog, opening)) {
            waiting.add(rows, row);
            continue;
        }
        QVariantList values;
        for (const QString &name : std::as_const(given))
            values << row.value(rows.columns.indexOf(name));
        values << row.value(rows.columns.indexOf(table.key.constFirst()));
        for (const QString &name : std::as_const(given))
            values << row.value(rows.columns.indexOf(name + QStringLiteral("_now")));
        for (const QString &name : table.same)
            values << row.value(rows.columns.indexOf(name));
        catalog.runPrepared(sql, values).finish();
    }
}

// Gives back the scrubbed rows of every table of a record.
void giveAllScrubbedBack(Catalog &catalog, const Snapshot &snapshot, Waiting &waiting, qint64 opening)
{
    for (const TouchedRows::Table &table : TouchedRows::tables()) {
        if (!table.takenOut())
            giveScrubbedBack(catalog, snapshot, table, waiting, opening);
    }
}

// The identities of the tree's files and folders, and of every file and folder below its folders
// (one may be linked to before any import met it).
void recordIdentities(Catalog &catalog, qint64 lockId, const QStringList &files, const QStringList &folders)
{
    QSet<FileIdentity> fileIdentities;
    QSet<FileIdentity> folderIdentities;
    for (const QString &file : files) {
        if (const std::optional<FileIdentity> identity = FileIdentity::of(file))
            fileIdentities.insert(*identity);
    }
    for (const QString &folder : folders) {
        if (const std::optional<FileIdentity> identity = FileIdentity::of(folder))
            folderIdentities.insert(*identity);
        for (const FileIdentity &below : FileIdentity::ofFilesBelow(folder, FileIdentity::Files::all))
            fileIdentities.insert(below);
        for (const FileIdentity &below : FileIdentity::ofFoldersBelow(folder))
            folderIdentities.insert(below);
    }
    const QString insert = QStringLiteral("INSERT OR IGNORE INTO sealed_identities (collection_id, device, inode, folder) VALUES (?, ?, ?, ?)");
    for (const FileIdentity &identity : std::as_const(fileIdentities))
        catalog.runPrepared(insert, {lockId, qint64(identity.device), qint64(identity.inode), 0}).finish();
    for (const FileIdentity &identity : std::as_const(folderIdentities))
        catalog.runPrepared(insert, {lockId, qint64(identity.device), qint64(identity.inode), 1}).finish();
}

QStringList texts(Catalog &catalog, const QString &sql, const QVariantList &values = {})
{
    QStringList found;
    QSqlQuery rows = catalog.run(sql, values);
    while (rows.next())
        found << rows.value(0).toString();
    return found;
}

// The sealed record of a lock, opened with its key (or kept aside unsealed by an older lock).
std::optional<Snapshot> openRecord(const QByteArray &record, const SecretKey &key)
{
    if (record.startsWith(asideMark))
        return decode(record.mid(asideMark.size()));
    std::optional<QByteArray> plain = LockCrypto::openSealedTo(record, key);
    if (!plain)
        return std::nullopt;
    std::optional<Snapshot> snapshot = decode(*plain);
    LockCrypto::wipe(*plain);
    return snapshot;
}

void giveIdsBack(Catalog &catalog, const QString &name, const Table &table)
{
    const qsizetype id = column(table.columns, "id");
    for (const QVariantList &row : table.rows)
        catalog.runPrepared(QStringLiteral("INSERT OR IGNORE INTO ids_given_back (name, id) VALUES (?, ?)"), {name, row.value(id)}).finish();
}

// The ids of the record's rows may be taken again, inside this write only (forgetIdsGivenBack ends it).
void allowIdsBack(Catalog &catalog, const Snapshot &snapshot)
{
    giveIdsBack(catalog, QStringLiteral("collections"), snapshot.table(QStringLiteral("collections")));
    giveIdsBack(catalog, QStringLiteral("persons"), snapshot.table(QStringLiteral("persons")));
    giveIdsBack(catalog, QStringLiteral("persons"), snapshot.table(QStringLiteral("shared_persons")));
    giveIdsBack(catalog, QStringLiteral("dup_groups"), snapshot.table(QStringLiteral("dup_groups")));
    giveIdsBack(catalog, QStringLiteral("albums"), snapshot.table(QStringLiteral("albums")));
}

void forgetIdsGivenBack(Catalog &catalog)
{
    catalog.run(QStringLiteral("DELETE FROM ids_given_back"));
}

// What other collections' openings left sealed to this one (job texts, rows that named it),
// given back now; what still names a collection closed goes on waiting (see passOn).
void givePassedOnBack(Catalog &catalog, qint64 lockId, const SecretKey &key, Waiting &waiting)
{
    QList<QByteArray> records;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT pending, data FROM sealed_passed_on WHERE collection_id = ? ORDER BY pending"), {lockId});
    QVariantList pending;
    while (rows.next()) {
        pending << rows.value(0);
        records << rows.value(1).toByteArray();
    }
    rows.finish();
    for (const QVariant &entry : std::as_const(pending))
        catalog.run(QStringLiteral("DELETE FROM sealed_passed_on WHERE pending = ?"), {entry});
    for (const QByteArray &record : std::as_const(records)) {
        const std::optional<Snapshot> back = openRecord(record, key);
        if (!back)
            continue;
        allowIdsBack(catalog, *back);
        giveCrossingRowsBack(catalog, *back, waiting, lockId, true);
        giveAllScrubbedBack(catalog, *back, waiting, lockId);
    }
}

// The duplicate groups the tree's photos were in: each one still there takes its copies back; one
// that went for lack of copies comes back when two of its copies are in no other group now.
void giveGroupsBack(Catalog &catalog, const Snapshot &snapshot)
{
    const Table groups = snapshot.table(QStringLiteral("dup_groups"));
    const Table members = snapshot.table(QStringLiteral("dup_members"));
    const qsizetype groupColumn = column(members.columns, "group_id");
    const qsizetype fileColumn = column(members.columns, "file_id");
    const qsizetype idColumn = column(groups.columns, "id");
    QHash<qint64, QList<QVariantList>> membersOf;
    for (const QVariantList &member : members.rows)
        membersOf[member.value(groupColumn).toLongLong()] << member;
    // Put back together once every group is judged; a copy goes to the first group that takes it.
    Table groupsBack{groups.name, groups.columns, {}};
    Table membersBack{members.name, members.columns, {}};
    QSet<qint64> taken;
    QList<qint64> touched;
    for (const QVariantList &group : groups.rows) {
        const qint64 id = group.value(idColumn).toLongLong();
        touched << id;
        const bool there = finds(catalog, QStringLiteral("SELECT 1 FROM dup_groups WHERE id = ?"), {id});
        const auto free = [&](const QVariantList &member) {
            const qint64 file = member.value(fileColumn).toLongLong();
            return !taken.contains(file) && finds(catalog, QStringLiteral("SELECT 1 FROM files WHERE id = ?"), {file})
                   && !finds(catalog, QStringLiteral("SELECT 1 FROM dup_members WHERE file_id = ?"), {file});
        };
        QList<QVariantList> own;
        for (const QVariantList &member : membersOf.value(id)) {
            if (free(member))
                own << member;
        }
        if (!there) {
            if (own.size() < 2)
                continue;
            groupsBack.rows << group;
        }
        for (const QVariantList &member : std::as_const(own))
            taken.insert(member.value(fileColumn).toLongLong());
        membersBack.rows << own;
    }
    putBack(catalog, groupsBack, QStringLiteral("INSERT"));
    putBack(catalog, membersBack, QStringLiteral("INSERT OR IGNORE"));
    QStringList ids;
    for (const qint64 id : std::as_const(touched))
        ids << QString::number(id);
    if (!ids.isEmpty()) {
        const QString groupSet = u'(' + ids.join(u',') + u')';
        DuplicateGroups::dropGroupsOfOne(catalog);
        DuplicateGroups::proposeAgain(catalog, groupSet, {});
    }
}

QList<Photo> photosOf(const Table &files)
{
    QList<Photo> found;
    for (const QVariantList &row : files.rows)
        found.append({row.value(column(files.columns, "id")).toLongLong(), row.value(column(files.columns, "cache_path")).toString()});
    return found;
}

// The folders of a closing tree: those its collections were made from, and those its photos lie
// in, as `all`; the first ones as `own`.
struct TreeFolders
{
    QStringList own;
    QStringList all;
};

// Fills the scratch tables with what goes with the tree: its collections, photos, the persons and
// albums only it holds, its duplicate groups, folders, removed photos waiting and sources. The
// paths of its photos.
QStringList markTree(Catalog &catalog, qint64 lockId, TreeFolders &folders)
{
    prepareScratch(catalog);
    catalog.run(QStringLiteral("INSERT INTO temp.seal_tree (id) WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT c.id FROM collections c"
                               " JOIN sub ON c.parent_id = sub.id) SELECT id FROM sub"),
                {lockId});
    catalog.run(QStringLiteral("INSERT INTO temp.seal_files (id) SELECT id FROM files WHERE collection_id IN ") + sealTree);
    catalog.run(QStringLiteral("INSERT INTO temp.seal_persons (id) SELECT DISTINCT person_id FROM faces f WHERE file_id IN ") + sealFiles
                + QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM faces o WHERE o.person_id = f.person_id AND o.file_id NOT IN ") + sealFiles
                + u')');
    catalog.run(QStringLiteral("INSERT INTO temp.seal_groups (id) SELECT DISTINCT group_id FROM dup_members WHERE file_id IN ") + sealFiles);

    const QStringList filePaths = texts(catalog, QStringLiteral("SELECT path FROM files WHERE id IN ") + sealFiles);
    folders.own = texts(catalog, QStringLiteral("SELECT dir_path FROM collections WHERE dir_path <> '' AND id IN ") + sealTree);
    QSet<QString> all(folders.own.cbegin(), folders.own.cend());
    for (const QString &path : filePaths)
        all.insert(QFileInfo(path).path());
    folders.all = QStringList(all.cbegin(), all.cend());
    folders.all.removeAll(QStringLiteral("/"));
    folders.all.removeAll(QString());
    // What waits for its removed photos: by the collection and photo each was.
    const QHash<Touches::Kind, QString> treeOnly{{Touches::Kind::collection, sealTree}, {Touches::Kind::photo, sealFiles}};
    catalog.run(QStringLiteral("INSERT INTO temp.seal_removed (content_hash, path) SELECT content_hash, path FROM removed_photos WHERE ")
                + TouchedRows::touching(treeOnly));
    // A person left without faces whose faces wait only for the tree's removed photos goes with it.
    catalog.run(QStringLiteral("INSERT OR IGNORE INTO temp.seal_persons (id) SELECT DISTINCT r.person_id FROM removed_photo_faces r"
                               " WHERE (r.content_hash, r.path) IN %1 AND r.person_id IN (SELECT id FROM persons)"
                               " AND NOT EXISTS (SELECT 1 FROM faces f WHERE f.person_id = r.person_id)"
                               " AND NOT EXISTS (SELECT 1 FROM removed_photo_faces o WHERE o.person_id = r.person_id AND (o.content_hash, o.path)"
                               " NOT IN %1)")
                    .arg(sealRemoved));
    // An album that holds only photos of the tree (none outside it, no album below it, no removed
    // photo waiting for it but the tree's) is absent while the tree is closed, as its photos are.
    catalog.run(QStringLiteral("INSERT INTO temp.seal_albums (id) SELECT album_id FROM (SELECT album_id FROM album_files WHERE file_id IN ")
                + sealFiles + QStringLiteral(" UNION SELECT album_id FROM removed_photo_albums WHERE (content_hash, path) IN ") + sealRemoved
                + QStringLiteral(") a WHERE NOT EXISTS (SELECT 1 FROM album_files o WHERE o.album_id = a.album_id AND o.file_id NOT IN ")
                + sealFiles
                + QStringLiteral(") AND NOT EXISTS (SELECT 1 FROM albums c WHERE c.parent_id = a.album_id)"
                                 " AND NOT EXISTS (SELECT 1 FROM removed_photo_albums r WHERE r.album_id = a.album_id AND (r.content_hash, r.path)"
                                 " NOT IN ")
                + sealRemoved + u')');
    // The sources that go with it: those only its collections came from, and those imported into it.
    catalog.run(QStringLiteral("INSERT OR IGNORE INTO temp.seal_sources (id) SELECT source_id FROM collections WHERE id IN ") + sealTree
                + QStringLiteral(" EXCEPT SELECT source_id FROM collections WHERE id NOT IN ") + sealTree);
    catalog.run(QStringLiteral("INSERT OR IGNORE INTO temp.seal_sources (id) SELECT id FROM sources WHERE ")
                + TouchedRows::touching({{Touches::Kind::collection, sealTree}}));
    markScrubbed(catalog);
    return filePaths;
}

// What the record of the marked tree holds: its rows, and the texts of the rows that touch it as
// they were before they were scrubbed.
Snapshot readTree(Catalog &catalog, qint64 lockId)
{
    Snapshot snapshot;
    {
        QSqlQuery own = catalog.run(QStringLiteral("SELECT dir_path, source_id FROM collections WHERE id = ?"), {lockId});
        if (own.next()) {
            snapshot.dirPath = own.value(0).toString();
            snapshot.sourceId = own.value(1).toLongLong();
        }
    }
    for (const auto &[table, sql] : treeRows(lockId))
        snapshot.tables << read(catalog, table, sql);
    for (const TouchedRows::Table &table : TouchedRows::tables()) {
        if (!table.takenOut())
            snapshot.tables << readScrubbed(catalog, table);
    }
    return snapshot;
}

// Takes the marked tree out of the catalog, with what was derived from it.
bool takeOut(Catalog &catalog, qint64 lockId)
{
    const bool clustered = catalog
                               .scalar(QStringLiteral("SELECT 1 FROM files WHERE id IN ") + sealFiles
                                       + QStringLiteral(" AND cluster_id <> '' LIMIT 1"))
                               .isValid();
    for (const TouchedRows::Table &table : TouchedRows::tables()) {
        if (!table.takenOut())
            scrub(catalog, table);
    }
    // A kept answer's place sealed is no change of what the catalog's readers read.
    catalog.addBookkeepingChanges(catalog.scalar(QStringLiteral("SELECT COUNT(*) FROM temp.seal_kept_answers")).toLongLong());
    for (const QString &statement : removals(lockId))
        catalog.run(statement);
    DuplicateGroups::dropGroupsOfOne(catalog);
    DuplicateGroups::proposeAgain(catalog, sealGroups, {});
    if (clustered)
        Clusters::recompute(catalog);
    return true;
}

// Seals the record to the lock's public key (or keeps it aside, for a lock that has none), and the
// lock is closed.
bool sealRecord(Catalog &catalog, qint64 lockId, const Snapshot &snapshot, const QByteArray &publicKey)
{
    QByteArray plain = encode(snapshot);
    const QByteArray record = publicKey.isEmpty() ? asideMark + plain : LockCrypto::sealTo(plain, publicKey);
    LockCrypto::wipe(plain);
    if (record.isEmpty()) {
        catalog.refuse(QStringLiteral("its records could not be sealed to its lock's key"));
        return false;
    }
    catalog.run(QStringLiteral("INSERT INTO sealed_collections (collection_id, data) VALUES (?, ?)"), {lockId, record});
    catalog.run(QStringLiteral("UPDATE collection_locks SET open = 0 WHERE collection_id = ?"), {lockId});
    return true;
}

// An opening of a lock whose tree is in the catalog (open already, or never closed since it was
// protected): what others passed on to it comes back, and it is open.
bool openInCatalog(Catalog &catalog, qint64 lockId, const SecretKey &key, const QByteArray &publicKey)
{
    Waiting waiting;
    forgetIdsGivenBack(catalog);
    givePassedOnBack(catalog, lockId, key, waiting);
    forgetIdsGivenBack(catalog);
    passOn(catalog, waiting, lockId);
    catalog.run(QStringLiteral("UPDATE collection_locks SET open = 1, seal_key = CASE WHEN seal_key = x'' THEN ? ELSE seal_key END"
                               " WHERE collection_id = ?"),
                {publicKey, lockId});
    return catalog.ok();
}

// Its sources and sub-collections come back, and its own folder and source.
void giveCollectionsBack(Catalog &catalog, const Snapshot &snapshot, qint64 lockId)
{
    // A source whose folder came into the catalog again meanwhile is that one.
    QHash<qint64, qint64> sourceNow;
    const Table sources = snapshot.table(QStringLiteral("sources"));
    for (const QVariantList &row : sources.rows) {
        const qint64 id = row.value(column(sources.columns, "id")).toLongLong();
        const QString path = row.value(column(sources.columns, "path")).toString();
        catalog.run(QStringLiteral("INSERT OR IGNORE INTO sources (id, path, touches) VALUES (?, ?, ?)"),
                    {id, path, row.value(column(sources.columns, "touches"))});
        sourceNow.insert(id, catalog.scalar(QStringLiteral("SELECT id FROM sources WHERE path = ?"), {path}).toLongLong());
    }
    const auto source = [&sourceNow](qint64 id) { return sourceNow.value(id, id); };
    putBack(catalog, snapshot.table(QStringLiteral("collections")), QStringLiteral("INSERT"),
            [&](QVariantList &row, const QStringList &columns) {
                const qsizetype at = column(columns, "source_id");
                row[at] = source(row.value(at).toLongLong());
                return true;
            });
    catalog.run(QStringLiteral("UPDATE collections SET dir_path = ?, source_id = ? WHERE id = ?"),
                {snapshot.dirPath, source(snapshot.sourceId), lockId});
}

// The record's photos, by id, with their paths.
QList<std::pair<qint64, QString>> recordPhotos(const Table &files)
{
    QList<std::pair<qint64, QString>> photos;
    for (const QVariantList &row : files.rows)
        photos.append({row.value(column(files.columns, "id")).toLongLong(), row.value(column(files.columns, "path")).toString()});
    return photos;
}

// The record's photos come back with their ids, and the scratch table holds those that did. The
// newcomers that gave a path back for them (TreeNewcomers::makeRoom), by the id of the photo;
// none when a photo could not come back.
std::optional<QHash<qint64, qint64>> givePhotosBack(Catalog &catalog, const Table &files)
{
    const QList<std::pair<qint64, QString>> photos = recordPhotos(files);
    QStringList fileIds;
    for (const auto &[id, path] : photos)
        fileIds << QString::number(id);
    const QString fileIdList = u'[' + fileIds.join(u',') + u']';
    // Nothing written meanwhile hangs on its photos: their ids named no photo while it was closed.
    PhotoMarks::forget(catalog, PhotoMarks::listed(fileIdList));
    // A photo catalogued meanwhile at the path of one of its photos is that photo: it gives the path
    // back now, and is folded into it once the record is all back.
    const QHash<qint64, qint64> newcomers = TreeNewcomers::makeRoom(catalog, photos);
    prepareScratch(catalog);
    const int placed = putBack(catalog, files, QStringLiteral("INSERT OR IGNORE"));
    if (catalog.ok() && placed != files.rows.size()) {
        catalog.refuse(QStringLiteral("%1 of its %2 photos could not be put back: another protected collection holds their files")
                           .arg(files.rows.size() - placed)
                           .arg(files.rows.size()));
        return std::nullopt;
    }
    catalog.run(QStringLiteral("INSERT INTO temp.seal_files (id) SELECT value FROM json_each(?) WHERE value IN (SELECT id FROM files)"),
                {fileIdList});
    return newcomers;
}

// The photos that came back with the record (see givePhotosBack).
QSet<qint64> photosBack(Catalog &catalog)
{
    QSet<qint64> back;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT id FROM temp.seal_files"));
    while (rows.next())
        back.insert(rows.value(0).toLongLong());
    return back;
}

// The marks on its photos that name nothing outside the tree: its persons and albums, the photos
// scanned for faces, and copies told apart.
void giveOwnMarksBack(Catalog &catalog, const Snapshot &snapshot)
{
    const auto existing = [&catalog](const char *table, const QVariant &id) { return hasRow(catalog, table, id); };
    // Read once: the marks of every photo are judged by it.
    const QSet<qint64> back = photosBack(catalog);
    const auto ofPhotoBack = [&](const char *name) {
        return [&, name](QVariantList &row, const QStringList &columns) { return back.contains(row.value(column(columns, name)).toLongLong()); };
    };
    putBack(catalog, snapshot.table(QStringLiteral("persons")), QStringLiteral("INSERT OR IGNORE"));
    putBack(catalog, snapshot.table(QStringLiteral("face_scanned")), QStringLiteral("INSERT OR IGNORE"), ofPhotoBack("file_id"));
    putBack(catalog, snapshot.table(QStringLiteral("picture_looks")), QStringLiteral("INSERT OR IGNORE"), ofPhotoBack("file_id"));
    // An album that was absent with the tree comes back, under the album it was in if that is still
    // there.
    putBack(catalog, snapshot.table(QStringLiteral("albums")), QStringLiteral("INSERT OR IGNORE"),
            [&](QVariantList &row, const QStringList &columns) {
                const qsizetype parent = column(columns, "parent_id");
                if (row.value(parent).toLongLong() != 0 && !existing("albums", row.value(parent)))
                    row[parent] = 0;
                return true;
            });
    putBack(catalog, snapshot.table(QStringLiteral("dup_dismissed")), QStringLiteral("INSERT OR IGNORE"), ofPhotoBack("file_id"));
    // What exports wrote of its photos: another export into the folder meanwhile keeps its own.
    putBack(catalog, snapshot.table(QStringLiteral("export_items")), QStringLiteral("INSERT OR IGNORE"), ofPhotoBack("file_id"));
}

// What waits for removed photos comes back unless the same file was removed again meanwhile.
void giveRemovedBack(Catalog &catalog, const Snapshot &snapshot, Waiting &waiting)
{
    const auto existing = [&catalog](const char *table, const QVariant &id) { return hasRow(catalog, table, id); };
    QSet<QPair<QString, QString>> removedWaiting;
    putBack(catalog, snapshot.table(QStringLiteral("removed_photos")), QStringLiteral("INSERT OR IGNORE"),
            [&](QVariantList &row, const QStringList &columns) {
                const QString hash = row.value(column(columns, "content_hash")).toString();
                const QString path = row.value(column(columns, "path")).toString();
                if (finds(catalog, QStringLiteral("SELECT 1 FROM removed_photos WHERE content_hash = ? AND path = ?"), {hash, path}))
                    return false;
                removedWaiting.insert({hash, path});
                return true;
            });
    const auto waits = [&removedWaiting](const QVariantList &row, const QStringList &columns) {
        return removedWaiting.contains({row.value(column(columns, "content_hash")).toString(), row.value(column(columns, "path")).toString()});
    };
    // An album not in the catalog now may rest in another closed collection's seal: its place waits.
    const Table albumPlaces = snapshot.table(QStringLiteral("removed_photo_albums"));
    putBack(catalog, albumPlaces, QStringLiteral("INSERT OR IGNORE"), [&](QVariantList &row, const QStringList &columns) {
        if (!waits(row, columns))
            return false;
        if (existing("albums", row.value(column(columns, "album_id"))))
            return true;
        waiting.add(albumPlaces, row);
        return false;
    });
    putBack(catalog, snapshot.table(QStringLiteral("removed_photo_faces")), QStringLiteral("INSERT"),
            [&](QVariantList &row, const QStringList &columns) { return waits(row, columns); });
}

// The newcomers fold into the photos they are, and photos outside at the tree's paths join it;
// what became of them goes to `opening`.
bool foldNewcomers(Catalog &catalog, qint64 lockId, const Table &files, const QHash<qint64, qint64> &newcomers, Opening *opening)
{
    QHash<qint64, QString> newcomerPreviews;
    if (!TreeNewcomers::fold(catalog, newcomers, &newcomerPreviews))
        return false;
    const QList<Photo> adopted = TreeNewcomers::adopt(catalog, lockId);
    if (!opening)
        return true;
    opening->folded = int(newcomers.size() + adopted.size());
    opening->joined = adopted;
    QHash<qint64, QString> previewOf;
    for (const QVariantList &row : files.rows)
        previewOf.insert(row.value(column(files.columns, "id")).toLongLong(), row.value(column(files.columns, "cache_path")).toString());
    for (auto it = newcomers.cbegin(); it != newcomers.cend(); ++it) {
        // A preview is named after the file's path: the newcomer's is the photo's own, made anew.
        const QString preview = previewOf.value(it.key());
        opening->joined.append({it.key(), preview});
        const QString gonePreview = newcomerPreviews.value(it.value());
        opening->gone.append({it.value(), gonePreview == preview ? QString() : gonePreview});
    }
    return true;
}

// As a full disk fails an opening: the cache ran out of room and some of the tree's pages reached
// the log before the write failed.
bool failAsAFullDisk(Catalog &catalog)
{
    catalog.run(QStringLiteral("PRAGMA cache_spill = 1"));
    catalog.run(QStringLiteral("PRAGMA cache_size = 4"));
    for (const char *table : {"jobs", "kept_answers", "settings", "collections", "sources", "files", "album_files", "faces", "persons"})
        catalog.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT * FROM %1)").arg(QLatin1String(table)));
    catalog.refuse(QStringLiteral("database or disk is full"));
    return false;
}

// The tree is all back: its seal and what knew it while closed go, and the lock is open.
void forgetSeal(Catalog &catalog, qint64 lockId, const QByteArray &publicKey)
{
    forgetIdsGivenBack(catalog);
    catalog.run(QStringLiteral("DELETE FROM sealed_collections WHERE collection_id = ?"), {lockId});
    catalog.run(QStringLiteral("DELETE FROM sealed_identities WHERE collection_id = ?"), {lockId});
    SealedPaths::forget(catalog, lockId);
    catalog.run(QStringLiteral("UPDATE collection_locks SET open = 1, seal_key = ? WHERE collection_id = ?"), {publicKey, lockId});
}

} // namespace

bool isSealed(Catalog &catalog, qint64 lockId)
{
    return catalog.scalar(QStringLiteral("SELECT 1 FROM sealed_collections WHERE collection_id = ?"), {lockId}).isValid();
}

bool canSeal(Catalog &catalog, qint64 lockId)
{
    const QByteArray publicKey =
        catalog.scalar(QStringLiteral("SELECT seal_key FROM collection_locks WHERE collection_id = ?"), {lockId}).toByteArray();
    return publicKey.isEmpty() || !LockCrypto::sealTo(QByteArrayLiteral("probe"), publicKey).isEmpty();
}

bool close(Catalog &catalog, qint64 lockId, QList<Photo> *taken, QList<Photo> *joined)
{
    if (isSealed(catalog, lockId)) {
        catalog.run(QStringLiteral("UPDATE collection_locks SET open = 0 WHERE collection_id = ? AND open <> 0"), {lockId});
        return catalog.ok();
    }
    const QVariant sealKey = catalog.scalar(QStringLiteral("SELECT seal_key FROM collection_locks WHERE collection_id = ?"), {lockId});
    if (!sealKey.isValid())
        return catalog.ok(); // not protected: nothing to close
    // Inside the close's write: where a test lets a write arrive meanwhile.
    TestHolds::reach("close-sealing");
    if (TestHolds::fails("close")) {
        catalog.refuse(QStringLiteral("database or disk is full"));
        return false;
    }
    const CacheRoom room(catalog);
    // Its own files catalogued outside it go with it, never left in the clear or forgotten as links.
    const QList<Photo> adopted = TreeNewcomers::adopt(catalog, lockId);
    if (joined)
        *joined = adopted;
    TreeFolders folders;
    const QStringList filePaths = markTree(catalog, lockId, folders);
    const Snapshot snapshot = readTree(catalog, lockId);
    if (taken)
        *taken = photosOf(snapshot.table(QStringLiteral("files")));
    if (!catalog.ok())
        return false;

    recordIdentities(catalog, lockId, filePaths, folders.own);
    SealedPaths::record(catalog, lockId, folders.own, filePaths, texts(catalog, QStringLiteral("SELECT content_hash FROM files WHERE id IN ") + sealFiles),
                        texts(catalog, QStringLiteral("SELECT pixel_hash FROM files WHERE id IN ") + sealFiles));
    if (!takeOut(catalog, lockId) || !sealRecord(catalog, lockId, snapshot, sealKey.toByteArray()))
        return false;
    clearScratch(catalog);
    return catalog.ok();
}

bool open(Catalog &catalog, qint64 lockId, const SecretKey &key, Opening *opening)
{
    const QByteArray publicKey = LockCrypto::publicSealKey(key);
    const QVariant record = catalog.scalar(QStringLiteral("SELECT data FROM sealed_collections WHERE collection_id = ?"), {lockId});
    if (!record.isValid())
        return openInCatalog(catalog, lockId, key, publicKey);
    const std::optional<Snapshot> snapshot = openRecord(record.toByteArray(), key);
    if (!snapshot || publicKey.isEmpty()) {
        catalog.refuse(QStringLiteral("its sealed record does not open with this key"));
        return false;
    }
    const CacheRoom room(catalog);
    forgetIdsGivenBack(catalog);
    allowIdsBack(catalog, *snapshot);
    giveCollectionsBack(catalog, *snapshot, lockId);
    const Table files = snapshot->table(QStringLiteral("files"));
    const std::optional<QHash<qint64, qint64>> newcomers = givePhotosBack(catalog, files);
    if (!newcomers)
        return false;
    giveOwnMarksBack(catalog, *snapshot);
    Waiting waiting;
    giveCrossingRowsBack(catalog, *snapshot, waiting, lockId);
    giveRemovedBack(catalog, *snapshot, waiting);
    giveGroupsBack(catalog, *snapshot);
    // What was passed on to it is newer than its own record: a job that ended while it was closed.
    givePassedOnBack(catalog, lockId, key, waiting);
    giveAllScrubbedBack(catalog, *snapshot, waiting, lockId);
    passOn(catalog, waiting, lockId);
    if (!foldNewcomers(catalog, lockId, files, *newcomers, opening))
        return false;
    if (TestHolds::fails("open"))
        return failAsAFullDisk(catalog);
    forgetSeal(catalog, lockId, publicKey);
    Clusters::recompute(catalog);
    clearScratch(catalog);
    return catalog.ok();
}

bool sealIfClosed(Catalog &catalog, const QString &name, qint64 key, bool *sealed)
{
    const TouchedRows::Table &table = TouchedRows::table(name);
    if (table.takenOut() || !anotherClosed(catalog, 0))
        return catalog.ok();
    const QVariant touches =
        catalog.scalar(QStringLiteral("SELECT touches FROM %1 WHERE %2 = ?").arg(table.name, table.key.constFirst()), {key});
    if (touches.isNull() || allThere(catalog, touches, 0))
        return catalog.ok();
    prepareScratch(catalog);
    catalog.run(QStringLiteral("INSERT INTO temp.seal_%1 (id) VALUES (?)").arg(table.name), {key});
    // A sealed job takes with it what touches it: the kept answer of the request that started it
    // names it as the job does.
    QList<const TouchedRows::Table *> sealing{&table};
    if (table.name == u"jobs") {
        for (const TouchedRows::Table &other : TouchedRows::tables()) {
            if (other.takenOut() || other.name == table.name)
                continue;
            catalog.run(QStringLiteral("INSERT INTO temp.seal_%1 (id) SELECT %2 FROM %1 WHERE ").arg(other.name, other.key.constFirst())
                        + TouchedRows::touching({{Touches::Kind::job, sealedRows(table)}}, false));
            sealing << &other;
        }
    }
    Waiting waiting;
    for (const TouchedRows::Table *sealed : std::as_const(sealing)) {
        waiting.tables << readScrubbed(catalog, *sealed);
        scrub(catalog, *sealed);
    }
    passOn(catalog, waiting, 0);
    clearScratch(catalog);
    if (sealed)
        *sealed = true;
    return catalog.ok();
}

std::optional<QList<Photo>> photos(Catalog &catalog, qint64 lockId, const SecretKey &key)
{
    const QVariant record = catalog.scalar(QStringLiteral("SELECT data FROM sealed_collections WHERE collection_id = ?"), {lockId});
    if (!record.isValid())
        return QList<Photo>{};
    const std::optional<Snapshot> snapshot = openRecord(record.toByteArray(), key);
    if (!snapshot)
        return std::nullopt;
    return photosOf(snapshot->table(QStringLiteral("files")));
}

} // namespace SealedCollections
