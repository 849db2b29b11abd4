#pragma once

// The model a check of the lock rule keeps: which protections are open or closed, what each closed
// collection held when it closed (read from the catalog just before, with the identities of its
// files and folders on disk), what must not show of it while it is closed, and what its opening
// must give back.

#include "CatalogRows.h"
#include "LockRuleWorld.h"
#include "catalog/PictureMarks.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace lockmodel {

enum class Lock { none, open, closed };

struct Gallery
{
    QString subdomain;
    bool password = false;
    QList<qint64> photos;
};

// One table as read from the catalog.
struct Table
{
    QString name;
    QStringList columns;
    QList<QVariantList> rows;

    qsizetype column(const char *name) const { return columns.indexOf(QLatin1String(name)); }
    QVariant value(const QVariantList &row, const char *name) const { return row.value(column(name)); }
    QSet<qint64> ids(const char *name = "id") const
    {
        QSet<qint64> found;
        for (const QVariantList &row : rows)
            found.insert(value(row, name).toLongLong());
        return found;
    }
    // The rows by the value of one column.
    QHash<qint64, QVariantList> byId(const char *name = "id") const
    {
        QHash<qint64, QVariantList> found;
        for (const QVariantList &row : rows)
            found.insert(value(row, name).toLongLong(), row);
        return found;
    }
};

// A cell as a report shows it.
inline QString cellText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toHex().left(16));
    return value.isNull() ? QStringLiteral("NULL") : value.toString().left(120);
}

inline QString rowText(const QStringList &columns, const QVariantList &row)
{
    QStringList cells;
    for (qsizetype c = 0; c < row.size(); ++c)
        cells << columns.value(c) + u'=' + cellText(row.at(c));
    return cells.join(u' ');
}

// One read-only connection to the catalog of a running engine, for a whole sequence.
class CatalogReader
{
public:
    // Read-only, but for a library no engine has open (whose log a reader may have to make).
    enum class Access { read, write };
    explicit CatalogReader(const QString &library, Access access = Access::read)
        : m_name(QStringLiteral("lock-model-%1").arg(QRandomGenerator::global()->generate()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(library + QStringLiteral("/catalog.sqlite"));
        db.setConnectOptions(access == Access::read ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000")
                                                    : QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            m_error = db.lastError().text();
    }
    ~CatalogReader() { QSqlDatabase::removeDatabase(m_name); }
    CatalogReader(const CatalogReader &) = delete;
    CatalogReader &operator=(const CatalogReader &) = delete;

    // The first query that failed, and why: a check that read nothing has checked nothing.
    QString error() const { return m_error; }

    Table table(const QString &name, const QString &sql) const
    {
        Table result{name, {}, {}};
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(sql) && m_error.isEmpty())
            m_error = QStringLiteral("%1: %2").arg(query.lastError().text(), sql);
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            result.columns << record.fieldName(i);
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < record.count(); ++i)
                row.append(query.value(i));
            result.rows.append(row);
        }
        return result;
    }
    QList<QVariantList> rows(const QString &sql) const { return table({}, sql).rows; }
    QList<qint64> ids(const QString &sql) const
    {
        QList<qint64> found;
        for (const QVariantList &row : rows(sql))
            found << row.value(0).toLongLong();
        return found;
    }
    qint64 count(const QString &sql) const { return rows(sql).value(0).value(0).toLongLong(); }
    QVariant value(const QString &sql) const { return rows(sql).value(0).value(0); }
    // Every table of the catalog, whole.
    QList<Table> everything() const
    {
        QList<Table> all;
        for (const QVariantList &row : rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                                                           " ORDER BY name")))
            all << table(row.value(0).toString(), QStringLiteral("SELECT * FROM \"%1\"").arg(row.value(0).toString()));
        return all;
    }

private:
    QString m_name;
    mutable QString m_error;
};

inline QString quoted(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// A file's or folder's identity on disk (device, inode), links followed.
using Identity = std::pair<quint64, quint64>;
inline std::optional<Identity> identityOf(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return Identity{quint64(status.st_dev), quint64(status.st_ino)};
}

// A path with its links resolved, as far as it exists; the rest as it is spelled.
inline QString realOf(const QString &path)
{
    const QFileInfo info(path);
    if (const QString real = info.canonicalFilePath(); !real.isEmpty())
        return real;
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    const QString parent = QFileInfo(absolute).path();
    return parent == absolute ? absolute : QDir::cleanPath(realOf(parent) + u'/' + QFileInfo(absolute).fileName());
}

// The picture content a photo row holds, by its content hash; empty when the world has none such.
inline QString contentOfHash(const World &world, const QString &hash)
{
    return world.contentOf(QByteArray::fromHex(hash.toLatin1()));
}

// What a closed collection held when it closed, as the catalog had it just before, and the
// identities of its files and folders on disk then.
struct Snapshot
{
    QString root;
    qint64 rootId = 0;
    QString rootDir;
    QHash<QString, Table> tables;
    QSet<Identity> files;
    QSet<Identity> folders;
    // Identities of its files deleted from disk while it is closed: the engine still knows them
    // and refuses a new file that is given one of them again.
    QSet<Identity> gone;
    // Identities of its folders deleted while it is closed (put back from a copy): the engine still
    // refuses what is given one of them, though it is no folder of this collection.
    QSet<Identity> goneFolders;
    // Its collections' folders and its photos' files by path, as spelled and as real paths when it
    // closed: a file met there is its own, whatever its identity.
    QSet<QString> paths;
    QSet<QString> contents;   // of its photos and of every file below its folders
    QSet<qint64> groupsGone;  // duplicate groups the close took away
    QByteArray sealedDigest;  // of its sealed record, once closed
    QList<QVariantList> lock; // its lock row, once closed

    Table table(const QString &name) const { return tables.value(name, Table{name, {}, {}}); }
    QSet<qint64> photos() const { return table(QStringLiteral("files")).ids(); }
    QSet<qint64> collections() const { return table(QStringLiteral("collections")).ids(); }
    QSet<qint64> persons() const { return table(QStringLiteral("persons")).ids(); }
};

// The tree of a collection, for the queries below ("tree"), with its photos ("treeFiles").
inline QString treeSql(qint64 root)
{
    return QStringLiteral("WITH RECURSIVE tree(id) AS (SELECT %1 UNION SELECT c.id FROM collections c JOIN tree ON c.parent_id = tree.id),"
                          " treeFiles(id) AS (SELECT id FROM files WHERE collection_id IN tree) ")
        .arg(root);
}

// Reads what the tree of `root` holds now, as the engine seals it when it closes.
inline Snapshot capture(const CatalogReader &catalog, const World &world, const QString &root, qint64 rootId)
{
    Snapshot s;
    s.root = root;
    s.rootId = rootId;
    const QString tree = treeSql(rootId);
    const QString only = QStringLiteral("(SELECT DISTINCT person_id FROM faces f WHERE file_id IN treeFiles AND NOT EXISTS"
                                        " (SELECT 1 FROM faces o WHERE o.person_id = f.person_id AND o.file_id NOT IN treeFiles))");
    const QString groups = QStringLiteral("(SELECT DISTINCT group_id FROM dup_members WHERE file_id IN treeFiles)");
    const QString sources = QStringLiteral("(SELECT source_id FROM collections WHERE id IN tree EXCEPT SELECT source_id FROM collections"
                                           " WHERE id NOT IN tree)");
    const QList<std::pair<QString, QString>> reads{
        {QStringLiteral("collections"), QStringLiteral("SELECT * FROM collections WHERE id IN tree AND id <> %1 ORDER BY id").arg(rootId)},
        {QStringLiteral("sources"), QStringLiteral("SELECT * FROM sources WHERE id IN %1 ORDER BY id").arg(sources)},
        {QStringLiteral("files"), QStringLiteral("SELECT * FROM files WHERE id IN treeFiles ORDER BY id")},
        {QStringLiteral("album_files"), QStringLiteral("SELECT * FROM album_files WHERE file_id IN treeFiles ORDER BY 1, 2")},
        // An album of its photos alone goes with it.
        {QStringLiteral("albums"), QStringLiteral("SELECT * FROM albums WHERE id IN (SELECT album_id FROM album_files WHERE file_id IN treeFiles)"
                                                  " AND id NOT IN (SELECT album_id FROM album_files WHERE file_id NOT IN treeFiles)"
                                                  " AND id NOT IN (SELECT parent_id FROM albums) ORDER BY id")},
        {QStringLiteral("faces"), QStringLiteral("SELECT * FROM faces WHERE file_id IN treeFiles ORDER BY id")},
        {QStringLiteral("face_scanned"), QStringLiteral("SELECT * FROM face_scanned WHERE file_id IN treeFiles ORDER BY 1")},
        {QStringLiteral("persons"), QStringLiteral("SELECT * FROM persons WHERE id IN %1 ORDER BY id").arg(only)},
        {QStringLiteral("shared_persons"),
         QStringLiteral("SELECT * FROM persons WHERE id IN (SELECT person_id FROM faces WHERE file_id IN treeFiles) AND id NOT IN %1 ORDER BY id")
             .arg(only)},
        {QStringLiteral("dismissed_persons"),
         QStringLiteral("SELECT * FROM dismissed_persons WHERE person_id IN %1 OR other_id IN %1 ORDER BY 1, 2").arg(only)},
        {QStringLiteral("dup_dismissed"), QStringLiteral("SELECT * FROM dup_dismissed WHERE file_id IN treeFiles ORDER BY 1, 2")},
        {QStringLiteral("dup_dismissed_pairs"),
         QStringLiteral("SELECT * FROM dup_dismissed_pairs WHERE file_a IN treeFiles OR file_b IN treeFiles ORDER BY 1, 2")},
        {QStringLiteral("bookmarks"), QStringLiteral("SELECT * FROM bookmarks WHERE collection_id IN tree OR (kind = 'photo' AND ref IN"
                                                     " (SELECT CAST(id AS TEXT) FROM treeFiles)) ORDER BY 1, 2")},
        {QStringLiteral("dup_groups"), QStringLiteral("SELECT * FROM dup_groups WHERE id IN %1 ORDER BY id").arg(groups)},
        {QStringLiteral("dup_members"), QStringLiteral("SELECT * FROM dup_members WHERE group_id IN %1 ORDER BY 1, 2").arg(groups)},
        {QStringLiteral("removed_photos"), QStringLiteral("SELECT * FROM removed_photos ORDER BY 1, 2")},
        {QStringLiteral("removed_photo_albums"), QStringLiteral("SELECT * FROM removed_photo_albums ORDER BY 1, 2, 3")},
        {QStringLiteral("removed_photo_faces"), QStringLiteral("SELECT * FROM removed_photo_faces ORDER BY rowid")},
    };
    for (const auto &[name, sql] : reads)
        s.tables.insert(name, catalog.table(name, tree + sql));
    s.rootDir = catalog.value(QStringLiteral("SELECT dir_path FROM collections WHERE id = %1").arg(rootId)).toString();

    // Its folders: those its collections were made from, and those its photos lie in.
    const Table files = s.table(QStringLiteral("files"));
    QStringList made{s.rootDir};
    for (const QVariantList &row : s.table(QStringLiteral("collections")).rows)
        made << s.table(QStringLiteral("collections")).value(row, "dir_path").toString();
    made.removeAll(QString());
    QSet<QString> folders(made.cbegin(), made.cend());
    for (const QVariantList &row : files.rows)
        folders.insert(QFileInfo(files.value(row, "path").toString()).path());
    folders.remove(QStringLiteral("/"));
    folders.remove(QString());
    // What waits for removed photos lying in them goes with the tree.
    const auto lies = [&folders](const QString &path) {
        return std::any_of(folders.cbegin(), folders.cend(), [&path](const QString &folder) { return path.startsWith(folder + u'/'); });
    };
    for (const char *name : {"removed_photos", "removed_photo_albums", "removed_photo_faces"}) {
        Table &kept = s.tables[QLatin1String(name)];
        kept.rows.removeIf([&](const QVariantList &row) { return !lies(kept.value(row, "path").toString()); });
    }

    for (const QString &folder : std::as_const(made))
        s.paths << QDir::cleanPath(folder) << realOf(folder);
    for (const QVariantList &row : files.rows)
        s.paths << files.value(row, "path").toString() << realOf(files.value(row, "path").toString());

    // Identities, as the close records them: its photos' files, and its collections' folders with
    // every file and folder below them.
    for (const QVariantList &row : files.rows) {
        if (const auto identity = identityOf(files.value(row, "path").toString()))
            s.files.insert(*identity);
        const QString content = contentOfHash(world, files.value(row, "content_hash").toString());
        if (!content.isEmpty())
            s.contents.insert(content);
    }
    for (const QString &folder : std::as_const(made)) {
        if (const auto identity = identityOf(folder))
            s.folders.insert(*identity);
        QDirIterator below(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (below.hasNext()) {
            const QString file = below.next();
            if (const auto identity = identityOf(file))
                s.files.insert(*identity);
            const QString content = world.contentOf(fileDigest(file));
            if (!content.isEmpty())
                s.contents.insert(content);
        }
        QDirIterator folderBelow(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                                 QDirIterator::Subdirectories);
        while (folderBelow.hasNext()) {
            if (const auto identity = identityOf(folderBelow.next()))
                s.folders.insert(*identity);
        }
    }
    return s;
}

// The trees the engine closes as it starts, in its order, each read as the catalog is once those
// before it have gone: `library` is a copy of the library's catalog that this changes.
inline QHash<QString, Snapshot> captureInOrder(const QString &library, const World &world, QList<std::pair<QString, qint64>> roots)
{
    std::sort(roots.begin(), roots.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    const CatalogReader catalog(library, CatalogReader::Access::write);
    QHash<QString, Snapshot> captured;
    for (const auto &[root, id] : roots) {
        captured.insert(root, capture(catalog, world, root, id));
        const QString tree = treeSql(id);
        const QString only = QStringLiteral("(SELECT DISTINCT person_id FROM faces f WHERE file_id IN treeFiles AND NOT EXISTS"
                                            " (SELECT 1 FROM faces o WHERE o.person_id = f.person_id AND o.file_id NOT IN treeFiles))");
        for (const QString &statement :
             {QStringLiteral("DELETE FROM dismissed_persons WHERE person_id IN %1 OR other_id IN %1").arg(only),
              QStringLiteral("DELETE FROM persons WHERE id IN %1").arg(only), QStringLiteral("DELETE FROM faces WHERE file_id IN treeFiles"),
              QStringLiteral("DELETE FROM face_scanned WHERE file_id IN treeFiles"), QStringLiteral("DELETE FROM album_files WHERE file_id IN treeFiles"),
              QStringLiteral("DELETE FROM dup_members WHERE file_id IN treeFiles"), QStringLiteral("DELETE FROM dup_dismissed WHERE file_id IN treeFiles"),
              QStringLiteral("DELETE FROM dup_dismissed_pairs WHERE file_a IN treeFiles OR file_b IN treeFiles"),
              QStringLiteral("DELETE FROM bookmarks WHERE collection_id IN tree OR (kind = 'photo' AND ref IN (SELECT CAST(id AS TEXT) FROM treeFiles))"),
              QStringLiteral("DELETE FROM files WHERE id IN treeFiles"), QStringLiteral("DELETE FROM collections WHERE id IN tree AND id <> %1").arg(id)})
            catalog.table({}, tree + statement);
        for (const qint64 album : captured.value(root).table(QStringLiteral("albums")).ids())
            catalog.table({}, QStringLiteral("DELETE FROM albums WHERE id = %1").arg(album));
        catalog.table({}, QStringLiteral("DELETE FROM dup_groups WHERE id NOT IN (SELECT group_id FROM dup_members GROUP BY group_id HAVING COUNT(*) > 1)"));
        catalog.table({}, QStringLiteral("DELETE FROM dup_members WHERE group_id NOT IN (SELECT id FROM dup_groups)"));
    }
    return captured;
}

// What shows in the catalog now, against which a closed collection's things are told apart from
// things anyone may see that happen to be alike.
struct Shown
{
    QSet<QString> names;       // of photos, without their suffix
    QSet<QString> texts;       // captions, makes and models of photos, names of collections and persons shown
    QSet<QString> contents;    // picture contents of photos
    QSet<qint64> persons;      // persons with a face on a photo
    QSet<qint64> photos;
    QSet<qint64> collections;
    QSet<qint64> groups;

    static Shown read(const CatalogReader &catalog, const World &world)
    {
        Shown shown;
        for (const QVariantList &row : catalog.rows(QStringLiteral("SELECT id, name, description, make, model, content_hash FROM files"))) {
            shown.photos.insert(row.value(0).toLongLong());
            shown.names.insert(QFileInfo(row.value(1).toString()).completeBaseName());
            for (int i = 2; i <= 4; ++i)
                shown.texts.insert(row.value(i).toString());
            shown.contents.insert(contentOfHash(world, row.value(5).toString()));
        }
        // A person's name shows whether or not the person has faces (it is no secret while its row is
        // in the catalog: that row, when it should not be, is told by its id).
        for (const QVariantList &row : catalog.rows(QStringLiteral("SELECT p.id, p.name, EXISTS (SELECT 1 FROM faces fa JOIN files f ON"
                                                                   " f.id = fa.file_id WHERE fa.person_id = p.id) FROM persons p"))) {
            if (row.value(2).toBool())
                shown.persons.insert(row.value(0).toLongLong());
            shown.texts.insert(row.value(1).toString());
        }
        for (const QVariantList &row : catalog.rows(QStringLiteral("SELECT id, name, dir_path FROM collections"))) {
            shown.collections.insert(row.value(0).toLongLong());
            shown.texts.insert(row.value(1).toString());
            shown.texts.insert(row.value(2).toString());
        }
        for (const qint64 id : catalog.ids(QStringLiteral("SELECT id FROM dup_groups")))
            shown.groups.insert(id);
        for (const QVariantList &row : catalog.rows(QStringLiteral("SELECT name FROM albums")))
            shown.texts.insert(row.value(0).toString());
        shown.texts.remove(QString());
        shown.contents.remove(QString());
        return shown;
    }
};

// What must not show, each thing with the closed collection it belongs to.
struct Secrets
{
    QHash<QString, QString> texts;
    // Names of its collections: a short word another text may hold, so matched whole (a JSON
    // string, a cell).
    QHash<QString, QString> names;
    QHash<qint64, QString> photos;
    QHash<qint64, QString> persons;
    QHash<qint64, QString> collections;
    QHash<qint64, QString> groups;
    QHash<QByteArray, QString> digests; // renderings and originals of its photos

    Secrets restrictedTo(const QStringList &roots) const
    {
        Secrets kept;
        const auto keep = [&roots](const auto &from, auto &to) {
            for (auto it = from.cbegin(); it != from.cend(); ++it) {
                if (roots.contains(it.value()))
                    to.insert(it.key(), it.value());
            }
        };
        keep(texts, kept.texts);
        keep(names, kept.names);
        keep(photos, kept.photos);
        keep(persons, kept.persons);
        keep(collections, kept.collections);
        keep(groups, kept.groups);
        keep(digests, kept.digests);
        return kept;
    }
    Secrets &unite(const Secrets &other)
    {
        texts.insert(other.texts);
        names.insert(other.names);
        photos.insert(other.photos);
        persons.insert(other.persons);
        collections.insert(other.collections);
        groups.insert(other.groups);
        digests.insert(other.digests);
        return *this;
    }
    bool isEmpty() const { return photos.isEmpty() && texts.isEmpty() && collections.isEmpty(); }
};

// The secrets of one closed collection: everything it held, less what shows anyway (a caption a
// shown photo has too, a person whose faces another photo shows, a picture a public copy has).
inline Secrets secretsOf(const Snapshot &s, const Shown &shown, const World &world)
{
    Secrets secrets;
    const QString &root = s.root;
    const auto text = [&](const QString &value) {
        if (!value.isEmpty() && !shown.texts.contains(value))
            secrets.texts.insert(value, root);
    };
    if (!s.rootDir.isEmpty())
        secrets.texts.insert(s.rootDir + u'/', root);
    const Table collections = s.table(QStringLiteral("collections"));
    for (const QVariantList &row : collections.rows) {
        secrets.collections.insert(collections.value(row, "id").toLongLong(), root);
        if (const QString name = collections.value(row, "name").toString(); !name.isEmpty() && !shown.texts.contains(name))
            secrets.names.insert(name, root);
        text(collections.value(row, "dir_path").toString());
    }
    const Table files = s.table(QStringLiteral("files"));
    for (const QVariantList &row : files.rows) {
        secrets.photos.insert(files.value(row, "id").toLongLong(), root);
        secrets.texts.insert(files.value(row, "path").toString(), root);
        const QString name = QFileInfo(files.value(row, "name").toString()).completeBaseName();
        if (!shown.names.contains(name))
            secrets.texts.insert(name, root);
        text(files.value(row, "description").toString());
        if (files.value(row, "exif_edited").toInt() != 0) {
            text(files.value(row, "make").toString());
            text(files.value(row, "model").toString());
        }
    }
    const Table persons = s.table(QStringLiteral("persons"));
    for (const QVariantList &row : persons.rows) {
        const qint64 id = persons.value(row, "id").toLongLong();
        if (!shown.persons.contains(id))
            secrets.persons.insert(id, root);
        text(persons.value(row, "name").toString());
    }
    for (const qint64 group : s.groupsGone) {
        if (!shown.groups.contains(group))
            secrets.groups.insert(group, root);
    }
    const Table removed = s.table(QStringLiteral("removed_photos"));
    for (const QVariantList &row : removed.rows)
        secrets.texts.insert(removed.value(row, "path").toString(), root);
    const Table albums = s.table(QStringLiteral("albums"));
    for (const QVariantList &row : albums.rows) {
        if (const QString name = albums.value(row, "name").toString(); !name.isEmpty() && !shown.texts.contains(name))
            secrets.names.insert(name, root);
    }
    for (const QString &content : s.contents) {
        if (shown.contents.contains(content))
            continue;
        for (const QByteArray &d : world.contents().value(content).digests)
            secrets.digests.insert(d, root);
    }
    secrets.texts.remove(QString());
    return secrets;
}

// The catalog's tables that a close takes from and an opening gives back to, whole.
struct CatalogState
{
    QHash<QString, Table> tables;

    static QStringList names()
    {
        return {QStringLiteral("files"),         QStringLiteral("collections"),         QStringLiteral("persons"),
                QStringLiteral("faces"),         QStringLiteral("face_scanned"),        QStringLiteral("albums"),
                QStringLiteral("album_files"),   QStringLiteral("dismissed_persons"),   QStringLiteral("dup_groups"),
                QStringLiteral("dup_members"),   QStringLiteral("dup_dismissed"),       QStringLiteral("dup_dismissed_pairs"),
                QStringLiteral("bookmarks"),     QStringLiteral("removed_photos"),      QStringLiteral("removed_photo_albums"),
                QStringLiteral("removed_photo_faces")};
    }
    static CatalogState read(const CatalogReader &catalog)
    {
        CatalogState state;
        for (const QString &name : names())
            state.tables.insert(name, catalog.table(name, QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(name, name == u"face_scanned" ? QStringLiteral("1") : QStringLiteral("1, 2"))));
        return state;
    }
    Table table(const QString &name) const { return tables.value(name, Table{name, {}, {}}); }
};

// A row without the columns named, for comparing.
inline QVariantList without(const Table &table, const QVariantList &row, const QStringList &skipped)
{
    QVariantList kept;
    for (qsizetype c = 0; c < table.columns.size(); ++c) {
        if (!skipped.contains(table.columns.at(c)))
            kept << row.value(c);
    }
    return kept;
}

// Columns of a photo that the engine derives again whenever photos come and go.
inline QStringList derivedPhotoColumns()
{
    return {QStringLiteral("cluster_id"), QStringLiteral("rank_in_cluster"), QStringLiteral("cluster_size"),
            QStringLiteral("representative"), QStringLiteral("changed_seq")};
}

// The rows of a table as a set of texts (some columns left out), for comparing sets of rows.
inline QSet<QString> rowSet(const Table &table, const QStringList &skipped = {},
                            const std::function<bool(const QVariantList &)> &keep = {})
{
    QSet<QString> set;
    QStringList columns;
    for (const QString &column : table.columns) {
        if (!skipped.contains(column))
            columns << column;
    }
    for (const QVariantList &row : table.rows) {
        if (!keep || keep(row))
            set.insert(rowText(columns, without(table, row, skipped)));
    }
    return set;
}

inline QString setDifference(const QString &what, const QSet<QString> &expected, const QSet<QString> &found)
{
    QStringList missing = QSet<QString>(expected).subtract(found).values();
    QStringList extra = QSet<QString>(found).subtract(expected).values();
    missing.sort();
    extra.sort();
    QStringList parts;
    if (!missing.isEmpty())
        parts << QStringLiteral("%1 missing [%2]").arg(what, missing.join(QStringLiteral("; ")));
    if (!extra.isEmpty())
        parts << QStringLiteral("%1 unexpected [%2]").arg(what, extra.join(QStringLiteral("; ")));
    return parts.join(QStringLiteral(", "));
}

// Rows known by their id, expected against found: ids missing or unexpected, and the columns that
// differ (those skipped left out).
inline QString keyedDifference(const QString &what, const QStringList &columns, const QHash<qint64, QVariantList> &expected,
                               const Table &found, const QStringList &skipped = {})
{
    QStringList parts;
    const QHash<qint64, QVariantList> rows = found.byId();
    QList<qint64> ids = expected.keys();
    for (const qint64 id : rows.keys()) {
        if (!expected.contains(id))
            ids << id;
    }
    std::sort(ids.begin(), ids.end());
    for (const qint64 id : std::as_const(ids)) {
        if (!rows.contains(id)) {
            parts << QStringLiteral("%1 %2 missing").arg(what).arg(id);
            continue;
        }
        if (!expected.contains(id)) {
            parts << QStringLiteral("%1 %2 unexpected").arg(what).arg(id);
            continue;
        }
        const QVariantList want = expected.value(id);
        const QVariantList have = rows.value(id);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const qsizetype at = found.columns.indexOf(columns.at(c));
            if (skipped.contains(columns.at(c)) || at < 0)
                continue;
            if (want.value(c) != have.value(at) && !(want.value(c).isNull() && have.value(at).isNull()))
                parts << QStringLiteral("%1 %2: %3 should be \"%4\", is \"%5\"")
                             .arg(what)
                             .arg(id)
                             .arg(columns.at(c), cellText(want.value(c)), cellText(have.value(at)));
        }
    }
    return parts.join(QStringLiteral(", "));
}

// What a re-proposal of duplicate groups weighs, as the opening must leave it: the copies' own marks
// in their groups, the photos' rows and their album places.
struct MarkedCopies
{
    QList<QVariantList> &members;
    const QStringList &memberColumns;
    QHash<qint64, QVariantList> &photos;
    const QStringList &photoColumns;
    Table &places;

    QVariant photoValue(qint64 photo, const QString &column) const { return photos.value(photo).value(photoColumns.indexOf(column)); }
    bool goneFromDisk(qint64 photo) const { return !QFileInfo::exists(photoValue(photo, QStringLiteral("path")).toString()); }
    bool readable(qint64 photo) const { return QFileInfo(photoValue(photo, QStringLiteral("path")).toString()).isReadable(); }
    static bool holds(const PhotoMarks::Mark &mark, const QVariant &flag)
    {
        if (mark.none == u"NULL")
            return !flag.isNull();
        return mark.none == u"''" ? !flag.toString().isEmpty() : flag.toDouble() != 0;
    }
    // Any mark of its own that follows the picture, or a place in an album.
    bool marked(qint64 photo) const
    {
        for (const PhotoMarks::Mark &mark : PictureMarks::following()) {
            if (holds(mark, photoValue(photo, mark.flag)))
                return true;
        }
        return std::any_of(places.rows.cbegin(), places.rows.cend(),
                           [&](const QVariantList &row) { return places.value(row, "file_id").toLongLong() == photo; });
    }
    void handOverPhotoMarks(qint64 from, qint64 to)
    {
        QVariantList &source = photos[from];
        QVariantList &target = photos[to];
        for (const PhotoMarks::Mark &mark : PictureMarks::following()) {
            const qsizetype flag = photoColumns.indexOf(mark.flag);
            if (holds(mark, source.value(flag))) {
                for (const QString &column : mark.columnNames() << mark.flag)
                    target[photoColumns.indexOf(column)] = source.value(photoColumns.indexOf(column));
            }
            source[flag] = mark.none == u"NULL" ? QVariant() : mark.none == u"''" ? QVariant(QString()) : QVariant(qlonglong(0));
        }
        QList<QVariantList> moved;
        for (QVariantList row : std::as_const(places.rows)) {
            if (places.value(row, "file_id").toLongLong() != from) {
                moved << row;
                continue;
            }
            const bool there = std::any_of(places.rows.cbegin(), places.rows.cend(), [&](const QVariantList &other) {
                return places.value(other, "file_id").toLongLong() == to && places.value(other, "album_id") == places.value(row, "album_id");
            });
            row[places.column("file_id")] = to;
            if (!there)
                moved << row;
        }
        places.rows = moved;
    }
};

// A group holding a copy whose file is gone, proposed again: a delete mark on the copy now proposed
// for keeping (`proposedNow` says which) goes when that copy is on disk; then, when the kept copy
// holds no mark, the marks of a gone copy go to it. The engine takes the first such copy in its
// order; where several could go, the one whose mark went is taken to be it.
inline void settleMarksOfGoneCopies(MarkedCopies copies, const Table &proposedNow)
{
    const qsizetype groupAt = copies.memberColumns.indexOf(QStringLiteral("group_id"));
    const qsizetype fileAt = copies.memberColumns.indexOf(QStringLiteral("file_id"));
    const qsizetype actionAt = copies.memberColumns.indexOf(QStringLiteral("action"));
    QHash<qint64, qint64> keeperOf;
    QHash<std::pair<qint64, qint64>, QString> actionNow;
    for (const QVariantList &row : proposedNow.rows) {
        const std::pair<qint64, qint64> member{proposedNow.value(row, "group_id").toLongLong(), proposedNow.value(row, "file_id").toLongLong()};
        actionNow.insert(member, proposedNow.value(row, "action").toString());
        if (proposedNow.value(row, "reason").toString().startsWith(u"best copy:"))
            keeperOf.insert(member.first, member.second);
    }
    QMap<qint64, QList<qsizetype>> rowsOf;
    for (qsizetype i = 0; i < copies.members.size(); ++i)
        rowsOf[copies.members.at(i).value(groupAt).toLongLong()] << i;
    for (auto it = rowsOf.cbegin(); it != rowsOf.cend(); ++it) {
        const auto file = [&](qsizetype i) { return copies.members.at(i).value(fileAt).toLongLong(); };
        const auto action = [&](qsizetype i) { return copies.members.at(i).value(actionAt).toString(); };
        if (std::none_of(it->cbegin(), it->cend(), [&](qsizetype i) { return copies.goneFromDisk(file(i)); }))
            continue;
        const auto keeper = std::find_if(it->cbegin(), it->cend(), [&](qsizetype i) { return file(i) == keeperOf.value(it.key()); });
        if (keeper == it->cend() || copies.goneFromDisk(file(*keeper)))
            continue;
        QVariantList &kept = copies.members[*keeper];
        if (action(*keeper) == u"delete")
            kept[actionAt] = QString();
        if (!action(*keeper).isEmpty() || copies.marked(file(*keeper)) || !copies.readable(file(*keeper)))
            continue;
        QList<qsizetype> gone;
        for (const qsizetype i : *it) {
            if (i != *keeper && copies.goneFromDisk(file(i)) && (!action(i).isEmpty() || copies.marked(file(i))))
                gone << i;
        }
        if (gone.isEmpty())
            continue;
        qsizetype from = gone.first();
        for (const qsizetype i : std::as_const(gone)) {
            if (!action(i).isEmpty() && actionNow.value({it.key(), file(i)}).isEmpty())
                from = i;
        }
        if (copies.marked(file(from)))
            copies.handOverPhotoMarks(file(from), file(*keeper));
        kept[actionAt] = action(from);
        copies.members[from][actionAt] = QString();
    }
}

// Decisions taken in `snapshot` (its files' rows already changed) weigh in their duplicate groups as
// the engine's write does: each group is proposed again, and where a copy's file is gone its marks
// settle (settleMarksOfGoneCopies). The copy proposed for keeping is the engine's: on disk before
// gone, readable before not, then the user's own word; a tie goes to the copy proposed before, else
// the group is left as it was. A copy outside the snapshot's tree is read from `catalogFiles` (the
// whole files table, as the snapshot's columns).
inline void settleGroupsOfDecisions(Snapshot &snapshot, const QSet<qint64> &decided, const Table &catalogFiles)
{
    Table &members = snapshot.tables[QStringLiteral("dup_members")];
    Table &files = snapshot.tables[QStringLiteral("files")];
    Table &places = snapshot.tables[QStringLiteral("album_files")];
    if (members.rows.isEmpty() || decided.isEmpty())
        return;
    QHash<qint64, QVariantList> photos = catalogFiles.byId();
    photos.insert(files.byId());
    MarkedCopies copies{members.rows, members.columns, photos, files.columns, places};
    const auto rank = [](const QString &word) { return word == u"keep" ? 2 : word == u"delete" ? 0 : 1; };
    const auto standing = [&](const QVariantList &member) {
        const qint64 file = members.value(member, "file_id").toLongLong();
        const int disk = copies.goneFromDisk(file) ? 0 : !copies.readable(file) ? 1 : 2;
        const int preference = ((rank(members.value(member, "action").toString()) * 2 + (copies.marked(file) ? 1 : 0)) * 3
                                + rank(copies.photoValue(file, QStringLiteral("user_decision")).toString()))
                                   * 8
                               + int(copies.photoValue(file, QStringLiteral("user_stars")).toLongLong());
        return std::pair{disk, preference};
    };
    QMap<qint64, QList<QVariantList>> groups;
    for (const QVariantList &member : std::as_const(members.rows))
        groups[members.value(member, "group_id").toLongLong()] << member;
    Table proposed{QStringLiteral("dup_members"), {QStringLiteral("group_id"), QStringLiteral("file_id"), QStringLiteral("action"), QStringLiteral("reason")}, {}};
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (std::none_of(it->cbegin(), it->cend(), [&](const QVariantList &m) { return decided.contains(members.value(m, "file_id").toLongLong()); }))
            continue;
        std::pair<int, int> best{-1, -1};
        QList<QVariantList> tied;
        for (const QVariantList &member : *it) {
            const std::pair<int, int> own = standing(member);
            if (own > best) {
                best = own;
                tied = {member};
            } else if (own == best) {
                tied << member;
            }
        }
        const auto before = std::find_if(tied.cbegin(), tied.cend(), [&](const QVariantList &m) {
            return members.value(m, "reason").toString().startsWith(u"best copy:");
        });
        if (tied.size() > 1 && before == tied.cend())
            continue;
        const qint64 keeper = members.value(tied.size() == 1 ? tied.first() : *before, "file_id").toLongLong();
        for (const QVariantList &member : *it) {
            const qint64 file = members.value(member, "file_id").toLongLong();
            proposed.rows << QVariantList{it.key(), file, members.value(member, "action"), file == keeper ? QStringLiteral("best copy:") : QString()};
        }
    }
    settleMarksOfGoneCopies(copies, proposed);
    for (QVariantList &row : files.rows)
        row = photos.value(files.value(row, "id").toLongLong(), row);
}

// What the opening of a closed collection must have made of the catalog, from what it held when
// it closed (`s`) and the catalog just before the opening (`pre`): every photo back with its id
// and every mark, but for what the user changed meanwhile that the rule allows (an album deleted
// meanwhile is no place to come back to; a person deleted or merged meanwhile comes back for the
// faces the collection held; a photo whose path another photo took meanwhile stays out; marks
// written meanwhile win over its own). Empty when `post` is so; else what differs.
// Rows that name two protected collections and could not come back with an opening, because
// what they name is not in the catalog after it (or their scope is another closed collection):
// they wait for the next opening while a collection is closed.
inline QList<Table> stillWaiting(const Snapshot &s, const CatalogState &post, const QSet<qint64> &closedScopes)
{
    QList<Table> waiting;
    if (closedScopes.isEmpty())
        return waiting;
    const QSet<qint64> files = post.table(QStringLiteral("files")).ids();
    const QSet<qint64> persons = post.table(QStringLiteral("persons")).ids();
    const QSet<qint64> collections = post.table(QStringLiteral("collections")).ids();
    const auto keep = [&](const QString &name, const std::function<bool(const Table &, const QVariantList &)> &named) {
        const Table table = s.table(name);
        Table left{name, table.columns, {}};
        for (const QVariantList &row : table.rows) {
            if (!named(table, row))
                left.rows << row;
        }
        if (!left.rows.isEmpty())
            waiting << left;
    };
    keep(QStringLiteral("dismissed_persons"), [&](const Table &t, const QVariantList &row) {
        return persons.contains(t.value(row, "person_id").toLongLong()) && persons.contains(t.value(row, "other_id").toLongLong());
    });
    keep(QStringLiteral("dup_dismissed_pairs"), [&](const Table &t, const QVariantList &row) {
        return files.contains(t.value(row, "file_a").toLongLong()) && files.contains(t.value(row, "file_b").toLongLong());
    });
    keep(QStringLiteral("bookmarks"), [&](const Table &t, const QVariantList &row) {
        const qint64 scope = t.value(row, "collection_id").toLongLong();
        if (scope > 0 && (!collections.contains(scope) || closedScopes.contains(scope)))
            return false;
        return t.value(row, "kind").toString() != u"photo" || files.contains(t.value(row, "ref").toLongLong());
    });
    // What two closed trees share: an album or a person not in the catalog now may rest in the other
    // one's seal, and what it held of this one waits for it.
    const QSet<qint64> albums = post.table(QStringLiteral("albums")).ids();
    keep(QStringLiteral("album_files"), [&](const Table &t, const QVariantList &row) {
        return files.contains(t.value(row, "file_id").toLongLong()) && albums.contains(t.value(row, "album_id").toLongLong());
    });
    keep(QStringLiteral("shared_persons"), [&](const Table &t, const QVariantList &row) { return persons.contains(t.value(row, "id").toLongLong()); });
    keep(QStringLiteral("faces"), [&](const Table &t, const QVariantList &row) {
        return files.contains(t.value(row, "file_id").toLongLong()) && persons.contains(t.value(row, "person_id").toLongLong());
    });
    return waiting;
}

inline QStringList openDifferences(const Snapshot &s, const CatalogState &pre, const CatalogState &post, const QSet<qint64> &closedScopes = {})
{
    QStringList differences;
    const auto note = [&differences](const QString &difference) {
        if (!difference.isEmpty())
            differences << difference;
    };
    const QStringList derived = derivedPhotoColumns();

    // Photos: each back with its id and every column but those derived. None may stay out: a photo
    // that took its path while it was closed would be folded into it, and none may (the inspector
    // checks that no photo lies at a closed collection's paths).
    const Table sealedFiles = s.table(QStringLiteral("files"));
    const QSet<qint64> restored = sealedFiles.ids();
    const Table filesNow = post.table(QStringLiteral("files"));
    const QSet<qint64> sealedIds = sealedFiles.ids();
    const QSet<qint64> publicBefore = pre.table(QStringLiteral("files")).ids();
    QHash<qint64, QVariantList> photos = pre.table(QStringLiteral("files")).byId();
    for (const QVariantList &row : sealedFiles.rows) {
        if (restored.contains(sealedFiles.value(row, "id").toLongLong()))
            photos.insert(sealedFiles.value(row, "id").toLongLong(), row);
    }
    QSet<qint64> filesAfter = restored + publicBefore;

    // Duplicate groups: each still there takes its copies back; one that went comes back when two
    // of its copies are in no other group now. Proposals are made again.
    const Table groupsBefore = pre.table(QStringLiteral("dup_groups"));
    const Table membersBefore = pre.table(QStringLiteral("dup_members"));
    QHash<qint64, QVariantList> groups = groupsBefore.byId();
    QList<std::pair<qint64, QVariantList>> members; // group → row
    QSet<qint64> grouped;
    for (const QVariantList &row : membersBefore.rows) {
        if (sealedIds.contains(membersBefore.value(row, "file_id").toLongLong()))
            continue;
        members.append({membersBefore.value(row, "group_id").toLongLong(), row});
        grouped.insert(membersBefore.value(row, "file_id").toLongLong());
    }
    const Table sealedGroups = s.table(QStringLiteral("dup_groups"));
    const Table sealedMembers = s.table(QStringLiteral("dup_members"));
    for (const QVariantList &group : sealedGroups.rows) {
        const qint64 id = sealedGroups.value(group, "id").toLongLong();
        QList<QVariantList> own;
        for (const QVariantList &member : sealedMembers.rows) {
            const qint64 file = sealedMembers.value(member, "file_id").toLongLong();
            if (sealedMembers.value(member, "group_id").toLongLong() == id && filesAfter.contains(file) && !grouped.contains(file))
                own << member;
        }
        if (!groups.contains(id)) {
            if (own.size() < 2)
                continue;
            groups.insert(id, group);
        }
        for (const QVariantList &member : std::as_const(own)) {
            const bool there = std::any_of(members.cbegin(), members.cend(), [&](const auto &kept) {
                return kept.first == id && membersBefore.value(kept.second, "file_id") == sealedMembers.value(member, "file_id");
            });
            if (!there)
                members.append({id, member});
        }
        for (const QVariantList &member : std::as_const(own))
            grouped.insert(sealedMembers.value(member, "file_id").toLongLong());
    }
    const QStringList memberColumns = membersBefore.columns.isEmpty() ? sealedMembers.columns : membersBefore.columns;
    QHash<qint64, int> sizes;
    for (const auto &member : std::as_const(members))
        ++sizes[member.first];
    const QStringList proposed{QStringLiteral("suggested"), QStringLiteral("reason")};
    QList<QVariantList> keptMembers;
    for (const auto &member : std::as_const(members)) {
        if (sizes.value(member.first) >= 2)
            keptMembers << member.second;
    }
    QList<QVariantList> keptGroups;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (sizes.value(it.key()) >= 2)
            keptGroups << it.value();
    }
    const QStringList groupColumns = groupsBefore.columns.isEmpty() ? sealedGroups.columns : groupsBefore.columns;

    // Its collections below it, with their folders; its own folder.
    const Table collectionsBefore = pre.table(QStringLiteral("collections"));
    QHash<qint64, QVariantList> collections = collectionsBefore.byId();
    if (collections.contains(s.rootId))
        collections[s.rootId][collectionsBefore.column("dir_path")] = s.rootDir;
    const Table sealedCollections = s.table(QStringLiteral("collections"));
    for (const QVariantList &row : sealedCollections.rows)
        collections.insert(sealedCollections.value(row, "id").toLongLong(), row);
    note(keyedDifference(QStringLiteral("collection"), collectionsBefore.columns, collections, post.table(QStringLiteral("collections")),
                         {QStringLiteral("source_id")}));

    // Persons: those it alone held and those it shared come back if they went; a person kept
    // meanwhile keeps its name.
    const Table personsBefore = pre.table(QStringLiteral("persons"));
    QHash<qint64, QVariantList> persons = personsBefore.byId();
    for (const QString &name : {QStringLiteral("persons"), QStringLiteral("shared_persons")}) {
        // A person it shares with others, gone meanwhile, may rest in another closed collection's
        // seal: it waits for that one while one is closed.
        if (name == u"shared_persons" && !closedScopes.isEmpty())
            continue;
        const Table sealed = s.table(name);
        for (const QVariantList &row : sealed.rows) {
            if (!persons.contains(sealed.value(row, "id").toLongLong()))
                persons.insert(sealed.value(row, "id").toLongLong(), row);
        }
    }
    note(keyedDifference(QStringLiteral("person"), personsBefore.columns, persons, post.table(QStringLiteral("persons"))));
    const QSet<qint64> personsAfter = QSet<qint64>(persons.keyBegin(), persons.keyEnd());

    // Faces: on its photos back, each with its person (a face's own id may change).
    const Table sealedFaces = s.table(QStringLiteral("faces"));
    const auto onRestored = [&](const Table &table, const char *column) {
        return [&table, &restored, column](const QVariantList &row) { return restored.contains(table.value(row, column).toLongLong()); };
    };
    // Rows written meanwhile that hang on its photos' ids go as it opens.
    const auto notOnSealed = [&](const Table &table, const char *column) {
        return [&table, &sealedIds, column](const QVariantList &row) { return !sealedIds.contains(table.value(row, column).toLongLong()); };
    };
    note(setDifference(QStringLiteral("faces"),
                       rowSet(sealedFaces, {QStringLiteral("id")},
                              [&](const QVariantList &row) {
                                  return filesAfter.contains(sealedFaces.value(row, "file_id").toLongLong())
                                         && personsAfter.contains(sealedFaces.value(row, "person_id").toLongLong());
                              })
                           + rowSet(pre.table(QStringLiteral("faces")), {QStringLiteral("id")}),
                       rowSet(post.table(QStringLiteral("faces")), {QStringLiteral("id")})));
    const Table sealedScanned = s.table(QStringLiteral("face_scanned"));
    note(setDifference(QStringLiteral("photos scanned for faces"),
                       rowSet(sealedScanned, {}, onRestored(sealedScanned, "file_id")) + rowSet(pre.table(QStringLiteral("face_scanned"))),
                       rowSet(post.table(QStringLiteral("face_scanned")))));
    const Table sealedDismissed = s.table(QStringLiteral("dismissed_persons"));
    note(setDifference(QStringLiteral("persons told apart"),
                       rowSet(sealedDismissed, {},
                              [&](const QVariantList &row) {
                                  return personsAfter.contains(sealedDismissed.value(row, "person_id").toLongLong())
                                         && personsAfter.contains(sealedDismissed.value(row, "other_id").toLongLong());
                              })
                           + rowSet(pre.table(QStringLiteral("dismissed_persons"))),
                       rowSet(post.table(QStringLiteral("dismissed_persons")))));

    // Album places: back into the albums that are still there; what was written meanwhile on its
    // photos' ids is dropped.
    const QSet<qint64> albums = pre.table(QStringLiteral("albums")).ids();
    const Table sealedPlaces = s.table(QStringLiteral("album_files"));
    const Table placesBefore = pre.table(QStringLiteral("album_files"));
    const QSet<qint64> albumsAfter = albums + s.table(QStringLiteral("albums")).ids();
    Table places{QStringLiteral("album_files"), placesBefore.columns.isEmpty() ? sealedPlaces.columns : placesBefore.columns, {}};
    for (const QVariantList &row : sealedPlaces.rows) {
        if (filesAfter.contains(sealedPlaces.value(row, "file_id").toLongLong())
            && albumsAfter.contains(sealedPlaces.value(row, "album_id").toLongLong()))
            places.rows << row;
    }
    for (const QVariantList &row : placesBefore.rows) {
        if (notOnSealed(placesBefore, "file_id")(row))
            places.rows << row;
    }

    // Where a copy's file is gone, the opening weighs the user's marks again as any re-proposal
    // does: a delete mark on the copy kept (on disk) goes, and the marks of a gone copy pass to the
    // kept copy when that holds none.
    const QStringList photoColumns = sealedFiles.columns.isEmpty() ? filesNow.columns : sealedFiles.columns;
    settleMarksOfGoneCopies(MarkedCopies{keptMembers, memberColumns, photos, photoColumns, places}, post.table(QStringLiteral("dup_members")));
    note(keyedDifference(QStringLiteral("photo"), photoColumns, photos, filesNow, derived));
    note(setDifference(QStringLiteral("album places"), rowSet(places), rowSet(post.table(QStringLiteral("album_files")))));

    // Duplicate dismissals.
    const Table sealedDismissals = s.table(QStringLiteral("dup_dismissed"));
    const Table dismissalsBefore = pre.table(QStringLiteral("dup_dismissed"));
    note(setDifference(QStringLiteral("duplicate dismissals"),
                       rowSet(sealedDismissals, {}, onRestored(sealedDismissals, "file_id"))
                           + rowSet(dismissalsBefore, {}, notOnSealed(dismissalsBefore, "file_id")),
                       rowSet(post.table(QStringLiteral("dup_dismissed")))));
    const Table sealedPairs = s.table(QStringLiteral("dup_dismissed_pairs"));
    const Table pairsBefore = pre.table(QStringLiteral("dup_dismissed_pairs"));
    note(setDifference(QStringLiteral("pairs told apart"),
                       rowSet(sealedPairs, {},
                              [&](const QVariantList &row) {
                                  return filesAfter.contains(sealedPairs.value(row, "file_a").toLongLong())
                                         && filesAfter.contains(sealedPairs.value(row, "file_b").toLongLong());
                              })
                           + rowSet(pairsBefore, {},
                                    [&](const QVariantList &row) {
                                        return notOnSealed(pairsBefore, "file_a")(row) && notOnSealed(pairsBefore, "file_b")(row);
                                    }),
                       rowSet(post.table(QStringLiteral("dup_dismissed_pairs")))));

    // Bookmarks: one set meanwhile wins; one of a collection or photo gone stays out.
    const Table bookmarksBefore = pre.table(QStringLiteral("bookmarks"));
    const Table sealedBookmarks = s.table(QStringLiteral("bookmarks"));
    QHash<QString, QVariantList> bookmarks;
    const auto key = [](const Table &table, const QVariantList &row) {
        return table.value(row, "collection_id").toString() + u'/' + table.value(row, "kind").toString();
    };
    for (const QVariantList &row : bookmarksBefore.rows) {
        if (bookmarksBefore.value(row, "kind").toString() == u"photo" && sealedIds.contains(bookmarksBefore.value(row, "ref").toLongLong()))
            continue;
        bookmarks.insert(key(bookmarksBefore, row), row);
    }
    const QSet<qint64> collectionsAfter = post.table(QStringLiteral("collections")).ids();
    for (const QVariantList &row : sealedBookmarks.rows) {
        const qint64 scope = sealedBookmarks.value(row, "collection_id").toLongLong();
        if (scope > 0 && (!collectionsAfter.contains(scope) || closedScopes.contains(scope)))
            continue;
        if (sealedBookmarks.value(row, "kind").toString() == u"photo" && !filesAfter.contains(sealedBookmarks.value(row, "ref").toLongLong()))
            continue;
        if (!bookmarks.contains(key(sealedBookmarks, row)))
            bookmarks.insert(key(sealedBookmarks, row), row);
    }
    const QStringList bookmarkColumns = sealedBookmarks.columns.isEmpty() ? bookmarksBefore.columns : sealedBookmarks.columns;
    note(setDifference(QStringLiteral("bookmarks"), rowSet(Table{{}, bookmarkColumns, bookmarks.values()}),
                       rowSet(post.table(QStringLiteral("bookmarks")))));

    // What waits for removed photos under its folders, unless the same photo was removed again.
    const Table removedBefore = pre.table(QStringLiteral("removed_photos"));
    QSet<QString> waitingBefore;
    for (const QVariantList &row : removedBefore.rows)
        waitingBefore.insert(removedBefore.value(row, "content_hash").toString() + u'|' + removedBefore.value(row, "path").toString());
    QSet<QString> waits;
    const Table sealedRemoved = s.table(QStringLiteral("removed_photos"));
    for (const QVariantList &row : sealedRemoved.rows) {
        const QString entry = sealedRemoved.value(row, "content_hash").toString() + u'|' + sealedRemoved.value(row, "path").toString();
        if (!waitingBefore.contains(entry))
            waits.insert(entry);
    }
    const auto waiting = [&waits](const Table &table) {
        return [&table, &waits](const QVariantList &row) {
            return waits.contains(table.value(row, "content_hash").toString() + u'|' + table.value(row, "path").toString());
        };
    };
    note(setDifference(QStringLiteral("removed photos"), rowSet(sealedRemoved, {}, waiting(sealedRemoved)) + rowSet(removedBefore),
                       rowSet(post.table(QStringLiteral("removed_photos")))));
    const Table sealedRemovedAlbums = s.table(QStringLiteral("removed_photo_albums"));
    note(setDifference(QStringLiteral("album places of removed photos"),
                       rowSet(sealedRemovedAlbums, {},
                              [&](const QVariantList &row) {
                                  return waiting(sealedRemovedAlbums)(row)
                                         && albums.contains(sealedRemovedAlbums.value(row, "album_id").toLongLong());
                              })
                           + rowSet(pre.table(QStringLiteral("removed_photo_albums"))),
                       rowSet(post.table(QStringLiteral("removed_photo_albums")))));
    const Table sealedRemovedFaces = s.table(QStringLiteral("removed_photo_faces"));
    note(setDifference(QStringLiteral("faces of removed photos"),
                       rowSet(sealedRemovedFaces, {}, waiting(sealedRemovedFaces)) + rowSet(pre.table(QStringLiteral("removed_photo_faces"))),
                       rowSet(post.table(QStringLiteral("removed_photo_faces")))));

    note(setDifference(QStringLiteral("duplicate groups"), rowSet(Table{{}, groupColumns, keptGroups}),
                       rowSet(post.table(QStringLiteral("dup_groups")))));
    note(setDifference(QStringLiteral("copies in duplicate groups"), rowSet(Table{{}, memberColumns, keptMembers}, proposed),
                       rowSet(post.table(QStringLiteral("dup_members")), proposed)));

    // Albums stay, and those of its photos alone come back.
    note(setDifference(QStringLiteral("albums"), rowSet(pre.table(QStringLiteral("albums"))) + rowSet(s.table(QStringLiteral("albums"))),
                       rowSet(post.table(QStringLiteral("albums")))));
    return differences;
}

// The closed photos, persons, collections and groups an answer names by id.
struct Named
{
    QSet<qint64> photos;
    QSet<qint64> persons;
    QSet<qint64> collections;
    QSet<qint64> groups;
};

inline void namedIds(const QJsonValue &value, const QString &key, Named *named)
{
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            if ((key == u"file_ids" || key == u"removed" || key == u"ids") && item.isDouble())
                named->photos.insert(item.toInteger());
            else if ((key == u"images" || key == u"photos") && item.isObject())
                named->photos.insert(item.toObject().value("id").toInteger());
            else if ((key == u"persons" || key == u"suggestions") && item.isObject())
                named->persons.insert(item.toObject().value("id").toInteger());
            else if (key == u"collections" && item.isObject()) {
                named->collections.insert(item.toObject().value("id").toInteger());
                named->collections.insert(item.toObject().value("parent_id").toInteger());
            } else if (key == u"groups" && item.isObject())
                named->groups.insert(item.toObject().value("id").toInteger());
            namedIds(item, key, named);
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString &name = it.key();
            if ((name == u"file_id" || name == u"cover_file_id") && it.value().isDouble())
                named->photos.insert(it.value().toInteger());
            if ((name == u"person_id" || name == u"named_id" || name == u"other_id") && it.value().isDouble())
                named->persons.insert(it.value().toInteger());
            if (name == u"collection_id" && it.value().isDouble())
                named->collections.insert(it.value().toInteger());
            if (name == u"group_id" && it.value().isDouble())
                named->groups.insert(it.value().toInteger());
            if (name == u"person" && it.value().isObject())
                named->persons.insert(it.value().toObject().value("id").toInteger());
            namedIds(it.value(), name, named);
        }
    }
}

} // namespace lockmodel
