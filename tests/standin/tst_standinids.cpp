// The stand-in engine never gives a photo id twice: not after the newest photos left the catalog,
// not across a restart, not in a catalog written before it kept its mark. A frame that leaves its
// cluster leaves the other frames' cluster fields true.

#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "support/TestMain.h"

#include "Catalog.h"

#include "engine/WireCoding.h"
#include "engine/models/ImagesResponse.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using standin::StandinProcess;

namespace {

QList<ImageItem> allCatalogPhotos(const StandinProcess &engine)
{
    const standin::HttpResult reply =
        engine.get(QStringLiteral("api/images"), standin::query({{"order", "name"}, {"limit", "1000"}}));
    return reply.status == 200 ? wire::decode<ImagesResponse>(reply.body).images : QList<ImageItem>();
}

QSet<qint64> photoIDSet(const QList<ImageItem> &photos)
{
    QSet<qint64> ids;
    for (const ImageItem &photo : photos)
        ids.insert(photo.id);
    return ids;
}

qint64 highestID(const QSet<qint64> &ids)
{
    return ids.isEmpty() ? 0 : *std::max_element(ids.cbegin(), ids.cend());
}

// A catalog of the current schema in a file of its own.
struct ScratchCatalog {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("catalog.sqlite"));
};

bool runStatements(Catalog &catalog, const QStringList &statements)
{
    for (const QString &statement : statements) {
        catalog.run(statement);
        if (!catalog.ok()) {
            qWarning() << statement << catalog.lastError();
            return false;
        }
    }
    return true;
}

struct ClusterFrame {
    qint64 id;
    QString cluster;
    qint64 rank;
    qint64 size;
    bool representative;
    friend bool operator==(const ClusterFrame &, const ClusterFrame &) = default;
};

QList<ClusterFrame> clusterFrames(Catalog &catalog)
{
    QList<ClusterFrame> frames;
    QSqlQuery rows = catalog.run(
        QStringLiteral("SELECT id, cluster_id, rank_in_cluster, cluster_size, representative FROM files ORDER BY id"));
    while (rows.next())
        frames.append({rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toLongLong(),
                       rows.value(3).toLongLong(), rows.value(4).toBool()});
    return frames;
}

} // namespace

QT_BEGIN_NAMESPACE
namespace QTest {
template <>
inline char *toString(const ClusterFrame &frame)
{
    return qstrdup(QStringLiteral("%1 %2 %3/%4%5")
                       .arg(frame.id)
                       .arg(frame.cluster)
                       .arg(frame.rank)
                       .arg(frame.size)
                       .arg(frame.representative ? QStringLiteral(" keeper") : QString())
                       .toUtf8()
                       .constData());
}
} // namespace QTest
QT_END_NAMESPACE

class StandinIdsTest : public QObject {
    Q_OBJECT
private slots:
    // Trash and forget the newest photos, import new ones: none of the forgotten ids comes back,
    // before or after a restart.
    void forgottenIdsNeverComeBack()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        for (int i = 0; i < 4; ++i)
            QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("first_%1.jpg").arg(i)), 10 + i));
        StandinProcess engine(library.filePath(QStringLiteral("L.korimbel")));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QSet<qint64> first = photoIDSet(allCatalogPhotos(engine));
        QCOMPARE(first.size(), 4);

        // The two newest leave the folder and the catalog.
        QList<qint64> sorted(first.cbegin(), first.cend());
        std::sort(sorted.begin(), sorted.end());
        const QList<qint64> forgotten = sorted.mid(2);
        for (const ImageItem &photo : allCatalogPhotos(engine)) {
            if (forgotten.contains(photo.id))
                QVERIFY(QFile::remove(photo.path));
        }
        QJsonArray ids;
        for (const qint64 id : forgotten)
            ids.append(id);
        QCOMPARE(engine.send("POST", QStringLiteral("api/images/delete"), {{"ids", ids}}).status, 200);
        QCOMPARE(allCatalogPhotos(engine).size(), 2);

        QSet<qint64> given = first;
        const auto importNew = [&](const QString &name, quint32 seed) {
            QVERIFY(fixtures::writePhoto(photos.filePath(name), seed));
            QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
            const QSet<qint64> now = photoIDSet(allCatalogPhotos(engine));
            const QSet<qint64> added = now - given;
            QCOMPARE(added.size(), 1);
            QVERIFY2(*added.cbegin() > highestID(given), qPrintable(QString::number(*added.cbegin())));
            given += added;
        };
        importNew(QStringLiteral("second_0.jpg"), 40);
        importNew(QStringLiteral("second_1.jpg"), 41);

        // The newest of these leaves too; a restart keeps the mark.
        const qint64 newest = highestID(given);
        for (const ImageItem &photo : allCatalogPhotos(engine)) {
            if (photo.id == newest)
                QVERIFY(QFile::remove(photo.path));
        }
        QCOMPARE(engine.send("POST", QStringLiteral("api/images/delete"), {{"ids", QJsonArray{newest}}}).status, 200);
        QVERIFY(engine.shutdown());
        QVERIFY(engine.start());
        importNew(QStringLiteral("third_0.jpg"), 50);
    }

    // A catalog written before the mark was kept goes on from the highestID photo id it still knows of,
    // in its photos or in what refers to photos gone.
    void anOlderCatalogGoesOnFromItsHighestId()
    {
        ScratchCatalog file;
        {
            Catalog catalog(file.path);
            QVERIFY(catalog.migrate());
            QVERIFY(runStatements(catalog, {QStringLiteral("DROP TRIGGER files_id_marked"), QStringLiteral("DROP TRIGGER files_cluster_left"),
                                     QStringLiteral("DROP INDEX files_cluster"), QStringLiteral("DROP TABLE id_marks"),
                                     QStringLiteral("INSERT INTO collections (id, name) VALUES (1, 'c')"),
                                     QStringLiteral("INSERT INTO files (id, path, name, collection_id) VALUES (3, '/a', 'a', 1)"),
                                     QStringLiteral("INSERT INTO files (id, path, name, collection_id) VALUES (5, '/b', 'b', 1)"),
                                     QStringLiteral("INSERT INTO albums (id, name) VALUES (1, 'x')"),
                                     QStringLiteral("INSERT INTO album_files (album_id, file_id, added_seq) VALUES (1, 9, 1)"),
                                     QStringLiteral("PRAGMA user_version = 10")}));
        }
        Catalog catalog(file.path);
        QVERIFY(catalog.migrate());
        QCOMPARE(catalog.scalar(QStringLiteral("SELECT last FROM id_marks WHERE name = 'files'")).toLongLong(), 9);
        // Any insert moves the mark on, whatever id it took.
        QVERIFY(runStatements(catalog, {QStringLiteral("INSERT INTO files (id, path, name, collection_id) VALUES (12, '/c', 'c', 1)")}));
        QCOMPARE(catalog.scalar(QStringLiteral("SELECT last FROM id_marks WHERE name = 'files'")).toLongLong(), 12);
    }

    // The frames left in a cluster keep a true size, ranks without a gap and a keeper; one frame
    // alone is in no cluster.
    void framesLeftInAClusterStayTrue()
    {
        ScratchCatalog file;
        Catalog catalog(file.path);
        QVERIFY(catalog.migrate());
        QVERIFY(runStatements(catalog, {QStringLiteral("INSERT INTO collections (id, name) VALUES (1, 'c')")}));
        const auto add = [&](qint64 id, const QString &cluster, qint64 rank, qint64 size) {
            QVERIFY(runStatements(catalog, {QStringLiteral("INSERT INTO files (id, path, name, collection_id, cluster_id, rank_in_cluster,"
                                                    " cluster_size, representative) VALUES (%1, '/%1', '%1', 1, '%2', %3, %4, %5)")
                                         .arg(id)
                                         .arg(cluster)
                                         .arg(rank)
                                         .arg(size)
                                         .arg(rank == 1 ? 1 : 0)}));
        };
        add(1, QStringLiteral("c1"), 1, 3);
        add(2, QStringLiteral("c1"), 2, 3);
        add(3, QStringLiteral("c1"), 3, 3);
        add(4, QStringLiteral("c4"), 1, 2);
        add(5, QStringLiteral("c4"), 2, 2);
        add(6, QString(), 0, 1);

        QVERIFY(runStatements(catalog, {QStringLiteral("DELETE FROM files WHERE id IN (1, 5)")}));
        QCOMPARE(clusterFrames(catalog), (QList<ClusterFrame>{{2, QStringLiteral("c1"), 1, 2, true},
                                                  {3, QStringLiteral("c1"), 2, 2, false},
                                                  {4, QString(), 0, 1, false},
                                                  {6, QString(), 0, 1, false}}));
        QVERIFY(runStatements(catalog, {QStringLiteral("DELETE FROM files WHERE id = 3")}));
        QCOMPARE(clusterFrames(catalog).first(), (ClusterFrame{2, QString(), 0, 1, false}));
    }
};

KORIMBEL_TEST_MAIN(StandinIdsTest)
#include "tst_standinids.moc"
