// Files moved, renamed or whose folder was renamed on disk, then imported again: each takes over
// its photo (same id, decision, stars, album place), the photo's path and collection follow the
// file, and the old collection no longer counts it. A photo whose file is gone and not found again
// stays with its marks, answered missing and counted apart; a reindex of its path says it is gone.
// Nothing is taken over across a lock's bounds.

#include "support/TestMain.h"

#include "PhotoFixtures.h"
#include "SealingFixture.h"
#include "StandinProcess.h"

#include "engine/WireCoding.h"
#include "engine/models/CollectionsResponse.h"
#include "engine/models/ImagesResponse.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using standin::StandinProcess;

// A library of "Photos" with the folders Trip (a, b) and Home (c, d), imported; photo a is kept
// with four stars and placed in an album.
class MovesLibrary
{
public:
    MovesLibrary()
    {
        m_ok = m_dir.isValid() && writePhotos({{"Trip/a.jpg", 1}, {"Trip/b.jpg", 2}, {"Home/c.jpg", 3}, {"Home/d.jpg", 4}});
        m_engine = std::make_unique<StandinProcess>(m_dir.filePath(QStringLiteral("Lib.korimbel")));
        m_ok = m_ok && m_engine->start() && importAgain();
        album = m_engine->send("POST", QStringLiteral("api/albums"), {{"name", "Best"}, {"parent_id", 0}}).object().value("id").toInteger();
        m_ok = m_ok && album > 0 && decide(path("Trip/a.jpg"), QStringLiteral("keep"), 4)
               && m_engine
                          ->send("POST", QStringLiteral("api/albums/%1/files").arg(album),
                                 {{"file_ids", QJsonArray{photo(path("Trip/a.jpg")).value("id")}}})
                          .status
                      == 200;
    }
    bool ok() const { return m_ok; }
    StandinProcess &engine() { return *m_engine; }

    QString path(const QString &relative) const { return m_dir.filePath(QStringLiteral("Photos/") + relative); }
    bool writePhotos(std::initializer_list<std::pair<const char *, quint32>> photos)
    {
        for (const auto &[relative, seed] : photos) {
            if (!fixtures::writePhoto(path(QLatin1String(relative)), seed))
                return false;
        }
        return true;
    }
    bool importAgain()
    {
        m_lastImport = standin::importFolder(*m_engine, m_dir.filePath(QStringLiteral("Photos")));
        return m_lastImport.value("state").toString() == u"done";
    }
    QString lastResult() const { return m_lastImport.value("result").toString(); }
    bool decide(const QString &file, const QString &decision, int stars)
    {
        const QString id = QString::number(photo(file).value("id").toInteger());
        return m_engine->send("PUT", QStringLiteral("api/images/%1/decision").arg(id), {{"decision", decision}, {"stars", stars}}).status
               == 200;
    }

    QJsonArray photos() const
    {
        return m_engine->get(QStringLiteral("api/images"), standin::query({{"order", "name"}})).object().value("images").toArray();
    }
    // The photo listed with this path; empty when none is.
    QJsonObject photo(const QString &file) const
    {
        for (const QJsonValue &p : photos()) {
            if (p.toObject().value("path").toString() == file)
                return p.toObject();
        }
        return {};
    }
    QJsonObject photoWithId(qint64 id) const { return m_engine->get(QStringLiteral("api/images/%1").arg(id)).object(); }
    QList<qint64> albumPhotos() const
    {
        QList<qint64> ids;
        for (const QJsonValue &id : m_engine->get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray())
            ids.append(id.toInteger());
        return ids;
    }
    // The collection made of the folder, as listed.
    QJsonObject collectionOf(const QString &folder) const
    {
        for (const QJsonValue &c : m_engine->get(QStringLiteral("api/collections")).object().value("collections").toArray()) {
            if (c.toObject().value("dir_path").toString() == folder)
                return c.toObject();
        }
        return {};
    }

    qint64 album = 0;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<StandinProcess> m_engine;
    QJsonObject m_lastImport;
    bool m_ok = false;
};

bool moveOnDisk(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::rename(from, to);
}

} // namespace

class StandinMovesTest : public QObject
{
    Q_OBJECT

private slots:
    void aMovedFileKeepsItsPhoto_data()
    {
        QTest::addColumn<QString>("from"); // a folder, or a file, below Photos
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("fileAfter"); // where a.jpg is then
        QTest::addColumn<int>("moves");         // photos that follow their files
        QTest::newRow("moved to another folder") << "Trip/a.jpg" << "Home/a.jpg" << "Home/a.jpg" << 1;
        QTest::newRow("renamed") << "Trip/a.jpg" << "Trip/sunset.jpg" << "Trip/sunset.jpg" << 1;
        QTest::newRow("folder renamed") << "Trip" << "Journey" << "Journey/a.jpg" << 2;
        QTest::newRow("moved into a new folder") << "Trip/a.jpg" << "Home/Best/a.jpg" << "Home/Best/a.jpg" << 1;
    }
    void aMovedFileKeepsItsPhoto()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, fileAfter);
        QFETCH(int, moves);
        MovesLibrary library;
        QVERIFY(library.ok());
        const QJsonObject before = library.photo(library.path("Trip/a.jpg"));
        const qint64 id = before.value("id").toInteger();
        const qint64 trip = library.collectionOf(library.path("Trip")).value("id").toInteger();
        QCOMPARE(library.collectionOf(library.path("Trip")).value("file_count").toInt(), 2);

        // Beside it, a copy of a photo whose own file is still there: a photo of its own.
        const qint64 home = library.photo(library.path("Home/c.jpg")).value("id").toInteger();
        QVERIFY(QFile::copy(library.path("Home/c.jpg"), library.path("Trip/c-copy.jpg")));
        QVERIFY(moveOnDisk(library.path(from), library.path(to)));
        QVERIFY(library.importAgain());
        QCOMPARE(library.photoWithId(home).value("path").toString(), library.path("Home/c.jpg"));
        const QString copyPath = library.path(from == u"Trip" ? QStringLiteral("Journey/c-copy.jpg") : QStringLiteral("Trip/c-copy.jpg"));
        QVERIFY(library.photo(copyPath).value("id").toInteger() > home);
        QCOMPARE(library.photo(copyPath).value("user_decision").toString(), QString());

        // The same photo, where its file is now, with everything the user gave it.
        const QJsonObject after = library.photoWithId(id);
        QCOMPARE(after.value("path").toString(), library.path(fileAfter));
        QCOMPARE(after.value("user_decision").toString(), QStringLiteral("keep"));
        QCOMPARE(after.value("user_stars").toInt(), 4);
        QVERIFY(!after.contains("missing"));
        QCOMPARE(library.albumPhotos(), QList<qint64>{id});
        QCOMPARE(library.photos().size(), 5);
        QVERIFY2(library.lastResult().startsWith(QStringLiteral("1 added, %1 moved or renamed,").arg(moves)), qPrintable(library.lastResult()));

        // Its collection is the one of its folder now; the old one no longer counts it.
        const QJsonObject now = library.collectionOf(QFileInfo(library.path(fileAfter)).path());
        QVERIFY(!now.isEmpty());
        QCOMPARE(after.value("collection_id").toInteger(), now.value("id").toInteger());
        // b and the copy stay in Trip unless the whole folder went.
        const int tripCount = from == u"Trip" ? 0 : (fileAfter.startsWith(u"Trip/") ? 3 : 2);
        const QJsonArray collections = library.engine().get(QStringLiteral("api/collections")).object().value("collections").toArray();
        for (const QJsonValue &c : collections) {
            if (c.toObject().value("id").toInteger() == trip)
                QCOMPARE(c.toObject().value("file_count").toInt(), tripCount);
        }
        QCOMPARE(library.engine().get(QStringLiteral("api/images"), standin::query({{"collection", QString::number(trip)}}))
                     .object()
                     .value("count")
                     .toInt(),
                 tripCount);
        // The renamed folder's photos all went with it.
        if (from == u"Trip")
            QCOMPARE(now.value("file_count").toInt(), 3);
    }

    void copiesPairInOrderOfPath()
    {
        // Two copies of one picture, each with its own decision, moved with a third copy beside them:
        // the first gone path goes to the first new one, the second to the second, the third is new.
        MovesLibrary library;
        QVERIFY(library.ok());
        QVERIFY(QFile::copy(library.path("Trip/b.jpg"), library.path("Trip/b2.jpg")));
        QVERIFY(library.importAgain());
        QVERIFY(library.decide(library.path("Trip/b.jpg"), QStringLiteral("keep"), 1));
        QVERIFY(library.decide(library.path("Trip/b2.jpg"), QStringLiteral("delete"), 2));
        const qint64 first = library.photo(library.path("Trip/b.jpg")).value("id").toInteger();
        const qint64 second = library.photo(library.path("Trip/b2.jpg")).value("id").toInteger();

        QVERIFY(moveOnDisk(library.path("Trip/b.jpg"), library.path("Home/x1.jpg")));
        QVERIFY(moveOnDisk(library.path("Trip/b2.jpg"), library.path("Home/x2.jpg")));
        QVERIFY(QFile::copy(library.path("Home/x1.jpg"), library.path("Home/x3.jpg")));
        QVERIFY(library.importAgain());

        QCOMPARE(library.photo(library.path("Home/x1.jpg")).value("id").toInteger(), first);
        QCOMPARE(library.photo(library.path("Home/x1.jpg")).value("user_decision").toString(), QStringLiteral("keep"));
        QCOMPARE(library.photo(library.path("Home/x2.jpg")).value("id").toInteger(), second);
        QCOMPARE(library.photo(library.path("Home/x2.jpg")).value("user_decision").toString(), QStringLiteral("delete"));
        const QJsonObject third = library.photo(library.path("Home/x3.jpg"));
        QVERIFY(third.value("id").toInteger() > second);
        QCOMPARE(third.value("user_decision").toString(), QString());
        QCOMPARE(library.photos().size(), 6);
    }

    void aGoneFileIsMissingAndCountedApart()
    {
        MovesLibrary library;
        QVERIFY(library.ok());
        const qint64 id = library.photo(library.path("Trip/a.jpg")).value("id").toInteger();
        const qint64 trip = library.collectionOf(library.path("Trip")).value("id").toInteger();
        QVERIFY(QFile::remove(library.path("Trip/a.jpg")));
        QVERIFY(library.importAgain());
        QVERIFY2(library.lastResult().contains(QStringLiteral("1 missing from disk")), qPrintable(library.lastResult()));

        // Still there with its marks, answered missing; the others are not.
        const QJsonObject gone = library.photoWithId(id);
        QCOMPARE(gone.value("missing").toBool(), true);
        QCOMPARE(gone.value("user_decision").toString(), QStringLiteral("keep"));
        QCOMPARE(library.albumPhotos(), QList<qint64>{id});
        for (const QJsonValue &p : library.photos()) {
            if (p.toObject().value("id").toInteger() != id)
                QVERIFY(!p.toObject().contains("missing"));
        }
        // The application reads the list and the collections as before.
        const QByteArray list = library.engine().get(QStringLiteral("api/images")).body;
        QCOMPARE(wire::decode<ImagesResponse>(list).images.size(), 4);
        QVERIFY(!wire::decode<CollectionsResponse>(library.engine().get(QStringLiteral("api/collections")).body).collections.isEmpty());

        // Counted apart: the collection's files, its missing photos; the scope's missing ones.
        const QJsonObject collection = library.collectionOf(library.path("Trip"));
        QCOMPARE(collection.value("file_count").toInt(), 1);
        QCOMPARE(collection.value("missing_count").toInt(), 1);
        QCOMPARE(library.collectionOf(library.path("Home")).value("missing_count").toInt(), 0);
        const QJsonObject stats =
            library.engine().get(QStringLiteral("api/stats"), standin::query({{"collection", QString::number(trip)}})).object();
        QCOMPARE(stats.value("total").toInt(), 2);
        QCOMPARE(stats.value("missing").toInt(), 1);
        QCOMPARE(library.engine().get(QStringLiteral("api/stats")).object().value("missing").toInt(), 1);

        // Its file put back: no longer missing.
        QVERIFY(fixtures::writePhoto(library.path("Trip/a.jpg"), 1));
        QVERIFY(library.importAgain());
        QVERIFY(!library.photoWithId(id).contains("missing"));
        QCOMPARE(library.collectionOf(library.path("Trip")).value("file_count").toInt(), 2);
        QCOMPARE(library.collectionOf(library.path("Trip")).value("missing_count").toInt(), 0);
        QCOMPARE(library.photos().size(), 4);
    }

    void aReindexOfAGonePathSaysItIsGone()
    {
        MovesLibrary library;
        QVERIFY(library.ok());
        const QString file = library.path("Trip/a.jpg");
        const qint64 id = library.photo(file).value("id").toInteger();
        QVERIFY(QFile::remove(file));

        const standin::HttpResult answer = library.engine().send("POST", QStringLiteral("api/reindex"), {{"paths", QJsonArray{file}}});
        QCOMPARE(answer.status, 410);
        const QString error = answer.object().value("error").toString();
        QVERIFY2(error.contains(QStringLiteral("gone from disk")) && error.contains(file), qPrintable(error));
        // Learned there and then.
        QCOMPARE(library.photoWithId(id).value("missing").toBool(), true);
        QCOMPARE(library.photoWithId(id).value("user_stars").toInt(), 4);

        // A path the library never knew is still refused as before.
        QCOMPARE(library.engine().send("POST", QStringLiteral("api/reindex"), {{"paths", QJsonArray{library.path("Trip/none.jpg")}}}).status,
                 400);
    }

    void aReindexOfTheNewPathTakesThePhotoOver()
    {
        MovesLibrary library;
        QVERIFY(library.ok());
        const qint64 id = library.photo(library.path("Trip/a.jpg")).value("id").toInteger();
        QVERIFY(moveOnDisk(library.path("Trip/a.jpg"), library.path("Home/a.jpg")));
        const standin::HttpResult started =
            library.engine().send("POST", QStringLiteral("api/reindex"), {{"paths", QJsonArray{library.path("Home/a.jpg")}}});
        QCOMPARE(started.status, 200);
        QCOMPARE(standin::waitForJob(library.engine(), started.object().value("id").toInteger()).value("state").toString(),
                 QStringLiteral("done"));
        const QJsonObject after = library.photoWithId(id);
        QCOMPARE(after.value("path").toString(), library.path("Home/a.jpg"));
        QCOMPARE(after.value("user_stars").toInt(), 4);
        QCOMPARE(after.value("collection_id").toInteger(), library.collectionOf(library.path("Home")).value("id").toInteger());
        QCOMPARE(library.photos().size(), 4);
    }

    void nothingIsTakenOverAcrossALock_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("into an open protected folder") << false;
        QTest::newRow("into a closed protected folder") << true;
    }
    void nothingIsTakenOverAcrossALock()
    {
        // A public photo's file moved into a protected collection's folder: the public photo stays
        // where it was, missing; the file is no move of it.
        QFETCH(bool, closed);
        sealing::SecretLibrary library;
        QVERIFY(library.start(2));
        StandinProcess &engine = *library.engine;
        const qint64 id = library.photoAt(QStringLiteral("Public/p000.jpg"));
        QVERIFY(id > 0);
        QVERIFY(sealing::lock(engine, library.secret));
        if (closed)
            QCOMPARE(sealing::relock(engine, library.secret), 200);
        QVERIFY(QFile::rename(library.at(QStringLiteral("Public/p000.jpg")), library.at(QStringLiteral("Secret/in.jpg"))));
        QVERIFY(sealing::imported(engine, library.root));

        const QJsonObject photo = sealing::image(engine, id);
        QCOMPARE(photo.value("path").toString(), library.at(QStringLiteral("Public/p000.jpg")));
        QCOMPARE(photo.value("missing").toBool(), true);
        QVERIFY(library.photoAt(QStringLiteral("Secret/in.jpg")) != id);
    }
};

KORIMBEL_TEST_MAIN(StandinMovesTest)
#include "tst_standinmoves.moc"
