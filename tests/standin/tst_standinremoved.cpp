// The data the stand-in keeps of photos removed from its catalog: the newest entries are kept, as
// many as the cap, however the entries before them came and went (replaced by a newer removal of
// the same file, given back when it was indexed again); an entry's albums and faces go with it.
//
// The model run replays one seed with KORIMBEL_REMOVED_SEED and runs longer with
// KORIMBEL_REMOVED_STEPS (scripts/stress-removed-photos).

#include "support/TestMain.h"

#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "catalog/IdMarks.h"
#include "catalog/RemovedPhotos.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A catalog of its own, with one collection and one album, whose photos are named by their path:
// a photo's content hash is "h" and its path.
class Library
{
public:
    explicit Library(int cap) : m_cap(cap)
    {
        m_ok = m_catalog.migrate() && write([&] {
            m_catalog.run(QStringLiteral("INSERT INTO collections (id, name) VALUES (") + IdMarks::next(QStringLiteral("collections"))
                          + QStringLiteral(", 'c')"));
            m_catalog.run(QStringLiteral("INSERT INTO albums (id, name) VALUES (") + IdMarks::next(QStringLiteral("albums"))
                          + QStringLiteral(", 'a')"));
            return m_catalog.ok();
        });
    }
    bool ok() const { return m_ok; }

    // A photo of the file at `path` joins the catalog, and the album; with the file's kept data
    // given back when asked.
    bool add(const QString &path, bool giveBack)
    {
        return write([&] {
            QSqlQuery insert = m_catalog.run(QStringLiteral("INSERT INTO files (id, path, name, collection_id, content_hash) VALUES (")
                                                 + IdMarks::next(QStringLiteral("files")) + QStringLiteral(", ?, ?, 1, ?)"),
                                             {path, path, QStringLiteral("h") + path});
            const qint64 id = insert.lastInsertId().toLongLong();
            m_catalog.run(QStringLiteral("INSERT OR IGNORE INTO album_files (album_id, file_id, added_seq) VALUES (1, ?, ?)"), {id, id});
            return m_catalog.ok() && (!giveBack || RemovedPhotos::giveBack(m_catalog, id, QStringLiteral("h") + path, path));
        });
    }
    // The photos of these files leave the catalog, their data kept.
    bool remove(const QStringList &paths)
    {
        return write([&] {
            QList<qint64> ids;
            for (const QString &path : paths)
                ids.append(m_catalog.scalar(QStringLiteral("SELECT id FROM files WHERE path = ?"), {path}).toLongLong());
            const QString listed = IdList::json(ids);
            if (!RemovedPhotos::keep(m_catalog, listed, m_cap))
                return false;
            m_catalog.run(QStringLiteral("DELETE FROM album_files WHERE file_id IN ") + IdList::sql(), {listed});
            m_catalog.run(QStringLiteral("DELETE FROM files WHERE id IN ") + IdList::sql(), {listed});
            return m_catalog.ok();
        });
    }
    // The paths of the kept entries, oldest first.
    QStringList kept() { return column(QStringLiteral("SELECT path FROM removed_photos ORDER BY rowid")); }
    // The paths of the kept album memberships, in order of path.
    QStringList keptAlbums() { return column(QStringLiteral("SELECT path FROM removed_photo_albums ORDER BY path")); }
    QString lastError() const { return m_catalog.lastError(); }

private:
    bool write(const std::function<bool()> &fn) { return m_catalog.write(fn); }
    QStringList column(const QString &sql)
    {
        QStringList values;
        QSqlQuery rows = m_catalog.run(sql);
        while (rows.next())
            values.append(rows.value(0).toString());
        return values;
    }

    int m_cap;
    QTemporaryDir m_dir;
    Catalog m_catalog{m_dir.filePath(QStringLiteral("catalog.sqlite"))};
    bool m_ok = false;
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

class StandinRemovedTest : public QObject
{
    Q_OBJECT
private slots:
    // Three kept, the middle one given back, a fourth removed: three are kept, not two.
    void theCapCountsEntriesNotTheirNumbers()
    {
        Library library(3);
        QVERIFY(library.ok());
        for (const char *path : {"/a", "/b", "/c", "/d"})
            QVERIFY(library.add(QString::fromLatin1(path), true));
        QVERIFY(library.remove({"/a"}));
        QVERIFY(library.remove({"/b"}));
        QVERIFY(library.remove({"/c"}));
        QVERIFY(library.add(QStringLiteral("/b"), true));
        QCOMPARE(library.kept(), (QStringList{"/a", "/c"}));
        QVERIFY(library.remove({"/d"}));
        QCOMPARE(library.kept(), (QStringList{"/a", "/c", "/d"}));
        // A file removed again is the newest removal; the oldest goes once a fourth is kept.
        QVERIFY(library.add(QStringLiteral("/a"), false));
        QVERIFY(library.remove({"/a"}));
        QCOMPARE(library.kept(), (QStringList{"/c", "/d", "/a"}));
        QVERIFY(library.remove({"/b"}));
        QCOMPARE(library.kept(), (QStringList{"/d", "/a", "/b"}));
        QCOMPARE(library.keptAlbums(), (QStringList{"/a", "/b", "/d"}));
    }

    // Random removals (one file or several at once), give-backs and removals of files indexed again
    // without a give-back, against a list of the removals, newest last: the catalog keeps the newest
    // `cap` of them, in that order, and the album memberships of exactly those.
    void theNewestRemovalsAreKept_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("cap");
        const quint32 replay = quint32(environmentNumber("KORIMBEL_REMOVED_SEED", 0));
        for (const quint32 seed : replay > 0 ? QList<quint32>{replay} : QList<quint32>{1, 2, 3})
            for (const int cap : {1, 4, 9})
                QTest::addRow("seed %u, cap %d", seed, cap) << seed << cap;
    }
    void theNewestRemovalsAreKept()
    {
        QFETCH(quint32, seed);
        QFETCH(int, cap);
        const int steps = environmentNumber("KORIMBEL_REMOVED_STEPS", 150);
        QRandomGenerator random(seed);
        Library library(cap);
        QVERIFY(library.ok());
        QStringList present;  // in the catalog
        QStringList removals; // kept, newest last
        int made = 0;
        const auto trim = [&] {
            while (removals.size() > cap)
                removals.removeFirst();
        };
        for (int step = 0; step < steps; ++step) {
            const QString where = QStringLiteral("seed %1, cap %2, step %3").arg(seed).arg(cap).arg(step);
            const int choice = int(random.bounded(5));
            if (choice == 0 || present.isEmpty()) {
                const QString path = QStringLiteral("/p%1").arg(made++);
                QVERIFY2(library.add(path, true), qPrintable(where + u' ' + library.lastError()));
                present.append(path);
            } else if (choice <= 2) {
                QStringList gone;
                const int count = choice == 1 ? 1 : int(random.bounded(1, int(present.size()) + 1));
                for (int i = 0; i < count; ++i)
                    gone.append(present.takeAt(random.bounded(int(present.size()))));
                QVERIFY2(library.remove(gone), qPrintable(where + u' ' + library.lastError()));
                for (const QString &path : std::as_const(gone)) {
                    removals.removeAll(path);
                    removals.append(path);
                }
                trim();
            } else {
                // A file removed earlier is indexed again: from its kept data, or (its entry too old,
                // or the file came back some other way) without.
                QStringList back;
                for (int i = 0; i < made; ++i) {
                    if (!present.contains(QStringLiteral("/p%1").arg(i)))
                        back.append(QStringLiteral("/p%1").arg(i));
                }
                if (back.isEmpty())
                    continue;
                const QString path = back.at(random.bounded(int(back.size())));
                const bool giveBack = choice == 3;
                QVERIFY2(library.add(path, giveBack), qPrintable(where + u' ' + library.lastError()));
                present.append(path);
                if (giveBack)
                    removals.removeAll(path);
            }
            QVERIFY2(library.kept() == removals,
                     qPrintable(where + QStringLiteral(": kept %1, expected %2").arg(library.kept().join(u','), removals.join(u','))));
            QVERIFY2(library.keptAlbums() == sorted(removals), qPrintable(where + QStringLiteral(": album memberships")));
        }
    }
};

KORIMBEL_TEST_MAIN(StandinRemovedTest)
#include "tst_standinremoved.moc"
