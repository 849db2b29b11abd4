#pragma once

// The model a check of the lock rule keeps of what the user did (which protections are open or
// closed, which files and links it made), what must not show while a collection is closed, and the
// catalog read from outside against it.

#include "CatalogRows.h"
#include "LockRuleWorld.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace lockmodel {

enum class Lock { none, open, closed };

struct Gallery
{
    QString subdomain;
    bool password = false;
    QList<qint64> photos;
};

// What the user has done, as the driver knows it: the state of each protection, the files it put
// in the folders (path relative to the work tree → content key), the galleries it published and
// the describe pass it holds.
struct Model
{
    QHash<QString, Lock> locks;
    QHash<QString, QString> files;
    QHash<QString, QString> aliases; // a link or hard link in the public folder → the root of its photo
    QHash<QString, int> poolUsed;
    QList<Gallery> galleries;
    qint64 describeJob = 0;
    int links = 0;

    QStringList rootsIn(Lock state) const
    {
        QStringList names;
        for (const Root &root : World::roots()) {
            if (locks.value(root.name) == state)
                names << root.name;
        }
        return names;
    }
    QStringList closedRoots() const { return rootsIn(Lock::closed); }
    QStringList protectedRoots() const { return rootsIn(Lock::open) + rootsIn(Lock::closed); }
};

// What must not show, each thing with the closed root it belongs to.
struct Secrets
{
    QHash<QString, QString> texts;
    QHash<qint64, QString> photos;
    QHash<qint64, QString> persons;
    QHash<QByteArray, QString> digests; // renderings and originals of closed photos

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
        keep(photos, kept.photos);
        keep(persons, kept.persons);
        keep(digests, kept.digests);
        return kept;
    }
    Secrets &unite(const Secrets &other)
    {
        texts.insert(other.texts);
        photos.insert(other.photos);
        persons.insert(other.persons);
        digests.insert(other.digests);
        return *this;
    }
};

using Rows = QList<QList<QVariantList>>;

// One read-only connection to the catalog of a running engine, for a whole sequence.
class CatalogReader
{
public:
    explicit CatalogReader(const QString &library) : m_name(QStringLiteral("lock-model-%1").arg(QRandomGenerator::global()->generate()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(library + QStringLiteral("/catalog.sqlite"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            m_error = db.lastError().text();
    }
    ~CatalogReader() { QSqlDatabase::removeDatabase(m_name); }
    CatalogReader(const CatalogReader &) = delete;
    CatalogReader &operator=(const CatalogReader &) = delete;

    // The first query that failed, and why: a check that read nothing has checked nothing.
    QString error() const { return m_error; }
    // The rows of a query; its column names first when `withNames`.
    QList<QVariantList> rows(const QString &sql, bool withNames = false) const
    {
        QList<QVariantList> result;
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(sql) && m_error.isEmpty())
            m_error = QStringLiteral("%1: %2").arg(query.lastError().text(), sql);
        if (withNames) {
            QVariantList names;
            for (int i = 0; i < query.record().count(); ++i)
                names.append(query.record().fieldName(i));
            result.append(names);
        }
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i));
            result.append(row);
        }
        return result;
    }

private:
    QString m_name;
    mutable QString m_error;
};

// The catalog read from outside between steps, against the model's closed roots.
class CatalogView
{
public:
    CatalogView(const CatalogReader &catalog, const World &world, const Model &model) : m_catalog(catalog), m_world(world), m_model(model) {}

    QList<QVariantList> rows(const QString &sql) const { return m_catalog.rows(sql); }
    QList<qint64> ids(const QString &sql) const
    {
        QList<qint64> found;
        for (const QVariantList &row : rows(sql))
            found << row.value(0).toLongLong();
        return found;
    }
    qint64 count(const QString &sql) const { return rows(sql).value(0).value(0).toLongLong(); }

    static QString tree(qint64 root)
    {
        return QStringLiteral("WITH RECURSIVE tree(id) AS (SELECT %1 UNION SELECT c.id FROM collections c JOIN tree ON c.parent_id = tree.id) ")
            .arg(root);
    }
    // The collections of every closed tree.
    QList<qint64> closedCollectionIds() const
    {
        QList<qint64> all;
        for (const QString &root : m_model.closedRoots())
            all += ids(tree(m_world.collectionId(root)) + QStringLiteral("SELECT id FROM tree"));
        return all;
    }
    QString closedCollections() const
    {
        QStringList all{QStringLiteral("-1")};
        for (const qint64 id : closedCollectionIds())
            all << QString::number(id);
        return u'(' + all.join(u',') + u')';
    }
    QString closedFiles() const { return QStringLiteral("(SELECT id FROM files WHERE collection_id IN %1)").arg(closedCollections()); }
    QString visibleFiles() const { return QStringLiteral("(SELECT id FROM files WHERE collection_id NOT IN %1)").arg(closedCollections()); }

    QList<qint64> closedPhotos() const { return ids(QStringLiteral("SELECT id FROM files WHERE id IN %1 ORDER BY id").arg(closedFiles())); }
    QList<qint64> visiblePhotos() const { return ids(QStringLiteral("SELECT id FROM files WHERE id IN %1 ORDER BY id").arg(visibleFiles())); }
    // Persons with a face on a photo that shows, and persons every face of whom a closed
    // collection holds.
    QList<qint64> visiblePersons() const
    {
        return ids(QStringLiteral("SELECT DISTINCT person_id FROM faces WHERE file_id IN %1 ORDER BY 1").arg(visibleFiles()));
    }
    QList<qint64> hiddenPersons() const
    {
        return ids(QStringLiteral("SELECT DISTINCT person_id FROM faces WHERE file_id IN %1 AND person_id NOT IN"
                                  " (SELECT person_id FROM faces WHERE file_id IN %2) ORDER BY 1")
                       .arg(closedFiles(), visibleFiles()));
    }
    QString rootOfPhoto(qint64 id) const
    {
        for (const QString &root : m_model.closedRoots()) {
            if (count(tree(m_world.collectionId(root))
                      + QStringLiteral("SELECT COUNT(*) FROM files WHERE id = %1 AND collection_id IN tree").arg(id)) > 0)
                return root;
        }
        return {};
    }

    // The photos a root's collections hold, as files of the work tree (relative, spelled as the
    // folders are), in order.
    QStringList photoFilesOf(const QString &root) const
    {
        QStringList files;
        for (const QVariantList &row :
             rows(tree(m_world.collectionId(root)) + QStringLiteral("SELECT path FROM files WHERE collection_id IN tree ORDER BY id"))) {
            QString path = row.value(0).toString();
            path.remove(QRegularExpression(QStringLiteral("^/proc/self/root")));
            path = path.mid(m_world.work().size() + 1);
            if (path.startsWith(World::familyLink() + u'/'))
                path = QStringLiteral("Family") + path.mid(World::familyLink().size());
            files << path;
        }
        return files;
    }

    Secrets secrets() const
    {
        Secrets s;
        for (const QString &root : m_model.closedRoots()) {
            const QString t = tree(m_world.collectionId(root));
            const QString dir = rows(QStringLiteral("SELECT dir_path FROM collections WHERE id = %1").arg(m_world.collectionId(root)))
                                    .value(0)
                                    .value(0)
                                    .toString();
            s.texts.insert(dir + u'/', root);
            for (const QVariantList &row : rows(t + QStringLiteral("SELECT name, dir_path FROM collections WHERE id IN tree AND id != %1")
                                                        .arg(m_world.collectionId(root)))) {
                s.texts.insert(row.value(0).toString(), root);
                s.texts.insert(row.value(1).toString(), root);
            }
            for (const QVariantList &row :
                 rows(t + QStringLiteral("SELECT id, name, path, description FROM files WHERE collection_id IN tree"))) {
                s.photos.insert(row.value(0).toLongLong(), root);
                s.texts.insert(QFileInfo(row.value(1).toString()).completeBaseName(), root);
                s.texts.insert(row.value(2).toString(), root);
                const QString caption = row.value(3).toString();
                if (!caption.isEmpty()
                    && count(QStringLiteral("SELECT COUNT(*) FROM files WHERE id IN %1 AND description = '%2'")
                                 .arg(visibleFiles(), QString(caption).replace(u'\'', QStringLiteral("''"))))
                           == 0)
                    s.texts.insert(caption, root);
            }
            for (const Content &content : m_world.contents()) {
                if (content.root == root) {
                    for (const QByteArray &d : content.digests)
                        s.digests.insert(d, root);
                }
            }
        }
        for (const qint64 person : hiddenPersons()) {
            const QString root = rootOfPhoto(
                rows(QStringLiteral("SELECT file_id FROM faces WHERE person_id = %1 LIMIT 1").arg(person)).value(0).value(0).toLongLong());
            s.persons.insert(person, root);
            // A name a person that shows holds too (one merged into it, say) is no secret.
            const QString name = rows(QStringLiteral("SELECT name FROM persons WHERE id = %1").arg(person)).value(0).value(0).toString();
            if (!name.isEmpty()
                && count(QStringLiteral("SELECT COUNT(*) FROM persons WHERE name = '%1' AND id IN (SELECT person_id FROM faces WHERE file_id IN %2)")
                             .arg(QString(name).replace(u'\'', QStringLiteral("''")), visibleFiles()))
                       == 0)
                s.texts.insert(name, root);
        }
        s.texts.remove(QString());
        return s;
    }

    // What the catalog and the cache hold of one closed root: its collections and lock, its
    // photos and their faces, albums, bookmarks and duplicate groups, the persons only it holds
    // (as given), and the digests of its previews as they rest.
    Rows state(const QString &root, const QList<qint64> &persons) const
    {
        const qint64 id = m_world.collectionId(root);
        const QString t = tree(id);
        const QString files = QStringLiteral("(SELECT id FROM files WHERE collection_id IN tree)");
        QStringList personList{QStringLiteral("-1")};
        for (const qint64 p : persons)
            personList << QString::number(p);
        const QString people = u'(' + personList.join(u',') + u')';
        Rows state;
        for (const auto &[table, sql] : standin::heldBySql(QStringLiteral("tree"), files, people))
            state << m_catalog.rows(t + sql, true);
        state << m_catalog.rows(t + QStringLiteral("SELECT * FROM collection_locks WHERE collection_id IN tree ORDER BY collection_id"), true);
        QList<QVariantList> previews{{QStringLiteral("cache_path"), QStringLiteral("digest")}};
        for (const QVariantList &row : rows(t + QStringLiteral("SELECT cache_path FROM files WHERE collection_id IN tree ORDER BY id")))
            previews << QVariantList{row.value(0), fileDigest(m_world.library() + QStringLiteral("/cache/previews/") + row.value(0).toString())};
        state << previews;
        return state;
    }

    // Where two states differ, for the report: rows gone, rows come, and the cells that changed
    // in rows kept (a row is known by its first cell).
    static QString difference(const Rows &before, const Rows &after)
    {
        static const QStringList tables = [] {
            QStringList names;
            for (const auto &[table, sql] : standin::heldBySql({}, {}, {}))
                names << table;
            return names << QStringLiteral("collection_locks") << QStringLiteral("previews");
        }();
        const auto cell = [](const QVariant &value) {
            return value.typeId() == QMetaType::QByteArray ? QString::fromLatin1(value.toByteArray().toHex().left(16)) : value.toString().left(120);
        };
        const auto show = [&cell](const QVariantList &row) {
            QStringList cells;
            for (const QVariant &value : row)
                cells << cell(value);
            return cells.join(u'|');
        };
        QStringList changes;
        for (qsizetype t = 0; t < std::min(before.size(), after.size()); ++t) {
            if (before.at(t) == after.at(t))
                continue;
            const qsizetype start = changes.size();
            const QVariantList names = before.at(t).value(0);
            QHash<QString, QVariantList> was;
            for (const QVariantList &row : before.at(t).mid(1))
                was.insert(row.value(0).toString(), row);
            QSet<QString> seen;
            for (const QVariantList &row : after.at(t).mid(1)) {
                const QString key = row.value(0).toString();
                seen.insert(key);
                if (!was.contains(key)) {
                    changes << QStringLiteral("%1 row %2 came: %3").arg(tables.value(t), key, show(row));
                    continue;
                }
                const QVariantList old = was.value(key);
                for (qsizetype c = 0; c < row.size(); ++c) {
                    if (old.value(c) != row.at(c))
                        changes << QStringLiteral("%1 row %2: %3 was \"%4\", is \"%5\"")
                                       .arg(tables.value(t), key, names.value(c).toString(), cell(old.value(c)), cell(row.at(c)));
                }
            }
            for (auto it = was.cbegin(); it != was.cend(); ++it) {
                if (!seen.contains(it.key()))
                    changes << QStringLiteral("%1 row %2 went: %3").arg(tables.value(t), it.key(), show(it.value()));
            }
            // Rows that share their first cell: all of them, as they were and are.
            if (changes.size() == start) {
                QStringList old;
                QStringList now;
                for (const QVariantList &row : before.at(t).mid(1))
                    old << show(row);
                for (const QVariantList &row : after.at(t).mid(1))
                    now << show(row);
                changes << QStringLiteral("%1 was [%2], is [%3]").arg(tables.value(t), old.join(u"; "), now.join(u"; "));
            }
        }
        return changes.join(QStringLiteral("; "));
    }

private:
    const CatalogReader &m_catalog;
    const World &m_world;
    const Model &m_model;
};

// The closed photos and persons an answer names by id.
inline void namedIds(const QJsonValue &value, const QString &key, QSet<qint64> *photos, QSet<qint64> *persons)
{
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            if (key == u"file_ids" && item.isDouble())
                photos->insert(item.toInteger());
            else if ((key == u"images" || key == u"photos") && item.isObject())
                photos->insert(item.toObject().value("id").toInteger());
            else if ((key == u"persons" || key == u"suggestions") && item.isObject())
                persons->insert(item.toObject().value("id").toInteger());
            namedIds(item, key, photos, persons);
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString &name = it.key();
            if ((name == u"file_id" || name == u"cover_file_id") && it.value().isDouble())
                photos->insert(it.value().toInteger());
            if ((name == u"person_id" || name == u"named_id" || name == u"other_id") && it.value().isDouble())
                persons->insert(it.value().toInteger());
            if (name == u"person" && it.value().isObject())
                persons->insert(it.value().toObject().value("id").toInteger());
            namedIds(it.value(), name, photos, persons);
        }
    }
}

} // namespace lockmodel
