// Moving rejected photos to the Trash against the real stand-in engine and the freedesktop Trash
// of a temporary home.

#include "ShellFixture.h"
#include "standin/PhotoFixtures.h"
#include "standin/StandinProcess.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/RejectsTrash.h"
#include "store/LibraryStore.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>

using namespace testing;

namespace {

// Moves rejected photos to the Trash and compares the view, the store, the engine and the disk
// afterwards. Five photos are written and imported once for the whole run; the test rejects three
// of them and lets RejectsTrash move them. Checksums connect the two ends: the photo folder is
// hashed before the move, then that folder and the Trash together after it. A file that can't be
// opened gets an empty checksum.
QByteArray fileChecksum(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Every file under the folder, by checksum.
QMultiHash<QByteArray, QString> filesByChecksum(const QString &folder)
{
    // A multi-hash keeps files with equal bytes as separate entries, so its size is the number of
    // files and not of distinct contents.
    QMultiHash<QByteArray, QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(fileChecksum(path), path);
    }
    return files;
}

} // namespace

// One engine serves the whole run. Members are destroyed in reverse order, so the engine goes
// before the temporary folders it works in.
class TrashStandinTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QTemporaryDir m_library;
    QTemporaryDir m_photos;
    std::unique_ptr<standin::StandinProcess> m_engine;

    // The freedesktop Trash is the "Trash" folder inside XDG_DATA_HOME, which initTestCase()
    // points at "data" in the temporary home.
    QString trashFolder() const { return m_home.filePath(QStringLiteral("data/Trash")); }

private slots:
    // The environment is changed before the engine starts, since a process takes its variables
    // over from its parent at launch.
    void initTestCase()
    {
        // The desktop Trash of this run lives in a home of its own.
        qputenv("HOME", m_home.path().toLocal8Bit());
        // The data folder does not exist yet: the Trash is still made in it.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        for (int i = 1; i <= 5; ++i)
            QVERIFY(fixtures::writePhoto(m_photos.filePath(QStringLiteral("IMG_%1.jpg").arg(i)), i));
        m_engine = std::make_unique<standin::StandinProcess>(m_library.filePath(QStringLiteral("Trash.korimbel")));
        QVERIFY(m_engine->start());
        QCOMPARE(standin::importFolder(*m_engine, m_photos.path()).value("state").toString(), QStringLiteral("done"));
    }

    void init()
    {
        openShell();
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), m_engine->port);
    }
    void cleanup() { closeShell(); }

    void rejectedPhotosReachTheTrashAndLeaveTheCatalog()
    {
        const QMultiHash<QByteArray, QString> before = filesByChecksum(m_photos.path());
        QCOMPARE(before.size(), 5);
        await(m_store->reloadImages());
        QCOMPARE(m_store->images().size(), 5);
        QList<qint64> ids;
        QStringList paths;
        // The first three are taken in the store's own order. Their paths are copied now because
        // the store's list no longer holds these photos after the move.
        for (const ImageItem &item : m_store->images())
            if (ids.size() < 3) {
                ids.append(item.id);
                paths.append(item.path);
            }
        await(m_store->setDecision(ids, QStringLiteral("delete"), 0));
        await(m_store->reloadCollections());
        QCOMPARE(m_store->collections().size(), 1);
        // Rejecting alone leaves the collection's count at 5; it drops to 2 only after the move.
        QCOMPARE(m_store->collections().first().fileCount, 5);
        QVERIFY(!m_store->lastMessage());
        QCOMPARE(m_store->stats().rejects, 3);

        ContentView view(m_store.get(), m_connection.make());
        // Index 4 is the last of five photos and would lie past the end once two are left, so the
        // cursor is expected back at 0.
        view.setCursor(4);
        RejectsTrash trash(m_store.get(), &view);
        await(trash.run());

        QVERIFY2(!m_store->lastMessage(), qPrintable(m_store->lastMessage().value_or(QString())));
        QCOMPARE(view.banner(), std::optional<QString>(QStringLiteral("Moved 3 to Trash.")));
        QCOMPARE(view.cursor(), 0);
        QCOMPARE(m_store->stats().rejects, 0);
        QCOMPARE(m_store->stats().total, 2);
        QCOMPARE(m_store->images().size(), 2);
        // The sidebar's count follows.
        QCOMPARE(m_store->collections().value(0).fileCount, 2);

        // Each moved file lies in the Trash with the record of where it came from.
        for (const QString &path : std::as_const(paths)) {
            QVERIFY2(!QFile::exists(path), qPrintable(path));
            const QString name = QFileInfo(path).fileName();
            // The Trash starts out empty, so no name clashes and each file keeps its own name
            // there.
            QVERIFY(QFile::exists(trashFolder() + QStringLiteral("/files/") + name));
            QFile info(trashFolder() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
            QVERIFY(info.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(info.readAll()).contains(QStringLiteral("Path=")));
        }
        // The engine forgot exactly those photos.
        QList<qint64> left;
        // The engine is asked directly, because the store's list is only the app's copy of the
        // catalog.
        for (const QJsonValue &image : m_engine->get(QStringLiteral("api/images")).object().value("images").toArray())
            left.append(image.toObject().value("id").toInteger());
        // Two left, and none of them among the three moved ids, means that exactly the other two
        // remain.
        QCOMPARE(left.size(), 2);
        for (qint64 id : std::as_const(ids))
            QVERIFY(!left.contains(id));

        // No photo's bytes vanished: each is where it was or in the Trash.
        QMultiHash<QByteArray, QString> after = filesByChecksum(m_photos.path());
        // Only "files" is added: the records in "info" are not photos.
        after.unite(filesByChecksum(trashFolder() + QStringLiteral("/files")));
        // The lookup is by checksum because a moved photo has a new path; the old path serves as
        // the failure message.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.contains(it.key()), qPrintable(it.value()));
    }
};

KORIMBEL_TEST_MAIN(TrashStandinTest)
#include "tst_trashstandin.moc"
