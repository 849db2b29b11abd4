// What the window shows follows every change of what the engine covers, against the real stand-in:
// the running search when a protected collection opens or closes and when photos go to the Trash,
// the duplicate count when photos go to the Trash, and a backup's job named as a backup.

#include "ShellFixture.h"
#include "standin/PhotoFixtures.h"
#include "standin/StandinProcess.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "store/LibraryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testing;

namespace {

const QString lockPassword = QStringLiteral("kiwi-42");

QStringList namesOf(const PhotoList &photos)
{
    QStringList names;
    for (const ImageItem &photo : photos)
        names.append(QFileInfo(photo.path).completeBaseName());
    names.sort();
    return names;
}

} // namespace

class FollowsChangesTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QTemporaryDir m_library;
    QTemporaryDir m_photos;
    std::unique_ptr<standin::StandinProcess> m_engine;
    qint64 m_closed = 0;

    QString folder(const QString &name) const { return m_photos.filePath(name); }

    qint64 engineDuplicateFiles() const
    {
        return m_engine->get(QStringLiteral("api/dedup/report")).object().value("duplicate_files").toInteger();
    }

private slots:
    void initTestCase()
    {
        // The desktop Trash of this run lives in a home of its own.
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        QVERIFY(fixtures::writePhoto(folder(QStringLiteral("Open/canon 1.jpg")), 1));
        QVERIFY(fixtures::writePhoto(folder(QStringLiteral("Open/canon 2.jpg")), 2));
        QVERIFY(fixtures::writePhoto(folder(QStringLiteral("Closed/canon 3.jpg")), 3));
        QVERIFY(fixtures::writePhoto(folder(QStringLiteral("Closed/canon 4.jpg")), 4));
        // Three copies of one picture and one other, all found by "beach".
        const QString first = folder(QStringLiteral("Dupes/beach 1.jpg"));
        QVERIFY(fixtures::writePhoto(first, 5));
        QVERIFY(QFile::copy(first, folder(QStringLiteral("Dupes/beach 1 copy.jpg"))));
        QVERIFY(QFile::copy(first, folder(QStringLiteral("Dupes/beach 1 copy 2.jpg"))));
        QVERIFY(fixtures::writePhoto(folder(QStringLiteral("Dupes/beach 2.jpg")), 6));

        m_engine = std::make_unique<standin::StandinProcess>(m_library.filePath(QStringLiteral("Follows.korimbel")));
        QVERIFY(m_engine->start());
        for (const QString &name : {QStringLiteral("Open"), QStringLiteral("Closed"), QStringLiteral("Dupes")})
            QCOMPARE(standin::importFolder(*m_engine, folder(name)).value("state").toString(), QStringLiteral("done"));

        // "Closed" protected, and closed again: its photos are hidden from every read.
        m_closed = standin::collectionIdNamed(*m_engine, QStringLiteral("Closed"));
        QVERIFY(m_closed > 0);
        const standin::HttpResult locking = m_engine->send(
            "POST", QStringLiteral("api/collections/%1/lock").arg(m_closed), {{"password", lockPassword}});
        QCOMPARE(locking.status, 200);
        QCOMPARE(standin::waitForJob(*m_engine, locking.object().value("id").toInteger()).value("state").toString(),
                 QStringLiteral("done"));
        QCOMPARE(m_engine->request("POST", QStringLiteral("api/collections/%1/relock").arg(m_closed)).status, 200);
    }

    void init()
    {
        openShell();
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), m_engine->port);
    }
    void cleanup() { closeShell(); }

    // The walk: "canon" searched with the collection closed, then opened: the results the
    // window shows are the engine's, with no second search and no other scope chosen; closing it
    // again takes its photos out.
    void theRunningSearchFollowsACollectionOpeningAndClosing()
    {
        await(m_store->connect());
        await(m_store->search(QStringLiteral("canon")));
        QCOMPARE(namesOf(m_store->searchResults()), (QStringList{QStringLiteral("canon 1"), QStringLiteral("canon 2")}));

        QVERIFY(await(m_store->unlockCollection(m_closed, lockPassword)));
        QCOMPARE(namesOf(m_store->searchResults()), (QStringList{QStringLiteral("canon 1"), QStringLiteral("canon 2"),
                                                                 QStringLiteral("canon 3"), QStringLiteral("canon 4")}));
        QCOMPARE(m_store->searchResults().size(),
                 m_engine->get(QStringLiteral("api/search"), standin::query({{"q", "canon"}})).object().value("count").toInteger());

        await(m_store->relockCollection(m_closed));
        QCOMPARE(namesOf(m_store->searchResults()), (QStringList{QStringLiteral("canon 1"), QStringLiteral("canon 2")}));

        // A search ended stays ended: the next refresh asks nothing and shows nothing.
        await(m_store->search(QStringLiteral("  ")));
        await(m_store->connect());
        QVERIFY(m_store->searchResults().isEmpty());
    }

    // Photos moved to the Trash leave the duplicate count the sidebar shows and the running search,
    // without the duplicates being opened.
    void trashedPhotosLeaveTheDuplicateCountAndTheSearch()
    {
        const standin::HttpResult scan = m_engine->send("POST", QStringLiteral("api/dedup/scan"), {{"collection", 0}});
        QCOMPARE(scan.status, 200);
        QCOMPARE(standin::waitForJob(*m_engine, scan.object().value("id").toInteger()).value("state").toString(),
                 QStringLiteral("done"));
        await(m_store->connect());
        QVERIFY(eventually([&] { return m_store->dupReport() && m_store->dupReport()->duplicateFiles == engineDuplicateFiles(); }));
        const qint64 before = m_store->dupReport()->duplicateFiles;
        QVERIFY2(before >= 2, qPrintable(QString::number(before)));
        await(m_store->search(QStringLiteral("beach")));
        QCOMPARE(m_store->searchResults().size(), 4);

        await(m_store->loadAllImages());
        QList<qint64> copies;
        for (const ImageItem &photo : m_store->images()) {
            if (QFileInfo(photo.path).completeBaseName().startsWith(QStringLiteral("beach 1 copy")))
                copies.append(photo.id);
        }
        QCOMPARE(copies.size(), 2);
        await(m_store->setDecision(copies, QStringLiteral("delete"), 0));
        const TrashOutcome outcome = await(m_store->trashPhotos(m_store->photosMarkedDelete()));
        QCOMPARE(outcome.trashed.size(), 2);

        QVERIFY(m_store->dupReport().has_value());
        QCOMPARE(m_store->dupReport()->duplicateFiles, engineDuplicateFiles());
        QVERIFY(m_store->dupReport()->duplicateFiles < before);
        QCOMPARE(namesOf(m_store->searchResults()), (QStringList{QStringLiteral("beach 1"), QStringLiteral("beach 2")}));
    }

    // A backup is named as one in the jobs the window lists, not as the export the engine runs.
    void aBackupIsListedAsABackup()
    {
        await(m_store->connect());
        const qint64 open = standin::collectionIdNamed(*m_engine, QStringLiteral("Open"));
        QTemporaryDir destination;
        std::optional<qint64> started;
        await(m_store->backup(LibraryStore::BackupScope::collection(open), QStringLiteral("Open"),
                              LibraryStore::BackupMode::originals, destination.path(),
                              [&](qint64 id) { started = id; }));
        QVERIFY(started);
        QCOMPARE(m_store->lastMessage(), std::optional<QString>(QStringLiteral("Backed up originals of \u201COpen\u201D.")));
        const auto listed = std::find_if(m_store->jobs().cbegin(), m_store->jobs().cend(),
                                         [&](const Job &job) { return job.id == *started; });
        QVERIFY(listed != m_store->jobs().cend());
        QCOMPARE(listed->label, QStringLiteral("Back up originals of \u201COpen\u201D"));
        // A later read of the queue keeps the name.
        await(m_store->refreshJobs());
        const auto again = std::find_if(m_store->jobs().cbegin(), m_store->jobs().cend(),
                                        [&](const Job &job) { return job.id == *started; });
        QVERIFY(again != m_store->jobs().cend());
        QCOMPARE(again->label, QStringLiteral("Back up originals of \u201COpen\u201D"));
    }
};

KORIMBEL_TEST_MAIN(FollowsChangesTest)
#include "tst_followschanges.moc"
