// While a protected collection is closed, no file of the library's catalog holds anything of its
// photos: not the database, its log or its shared memory, and not a save-as copy or a database
// backup, also one made while the collection was open. The test reads the files' bytes for the
// photos' names, paths and captions and the name of a person only they show, as UTF-8 and UTF-16.
// Opened again, the collection and a copy of the library made while it was open give it all back.
// A copy that cannot be sealed is not made at all.

#include "CatalogRows.h"
#include "EngineHolds.h"
#include "SlowJobs.h"

#include "support/FakeOllama.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QDirIterator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using standin::HttpResult;
using standin::StandinProcess;

namespace sealedbytes {

const QString password = QStringLiteral("tide chart");
const QString caption = QStringLiteral("Periwinkle zeppelin drifting over Quillsby");
const QString personName = QStringLiteral("Ottoline Brackwater");

QJsonObject faceOn(qint64 file)
{
    QByteArray print(8 * 4, '\0');
    qToLittleEndian(1.0f, print.data());
    return {{"file_id", file}, {"kind", "human"}, {"bbox", QJsonArray{0.1, 0.1, 0.3, 0.3}}, {"quality", 0.9},
            {"embedding", QString::fromLatin1(print.toBase64())}};
}

QJsonObject withBackups(QJsonObject document, const QString &folder, bool enabled)
{
    document.insert("backup_enabled", enabled);
    document.insert("backup_dir", folder);
    document.insert("backup_interval_minutes", 1440);
    document.insert("backup_keep", 10);
    return document;
}

QStringList backupsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.korimbel-backup")}, QDir::Files);
}

// Every file below the folders, the catalog's log and shared memory among them while they exist.
QStringList filesBelow(const QStringList &folders)
{
    QStringList files;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    return files;
}

// "<file>: <texts>" for each file that holds some of the texts, a text found only as UTF-16LE
// marked so; the files are named below `base`.
QStringList holding(const QStringList &files, const QStringList &texts, const QString &base)
{
    QStringList found;
    for (const QString &file : files) {
        QFile in(file);
        const QString name = QDir(base).relativeFilePath(file);
        if (!in.open(QIODevice::ReadOnly)) {
            found << name + QStringLiteral(": could not be read");
            continue;
        }
        const QByteArray bytes = in.readAll();
        QStringList held;
        for (const QString &text : texts) {
            QStringEncoder utf16(QStringConverter::Utf16LE);
            const QByteArray wide = utf16(text);
            if (bytes.contains(text.toUtf8()))
                held << u'"' + text + u'"';
            else if (bytes.contains(wide))
                held << u'"' + text + QStringLiteral("\" (UTF-16LE)");
        }
        if (!held.isEmpty())
            found << name + QStringLiteral(": ") + held.join(QStringLiteral(", "));
    }
    return found;
}

QStringList imagePaths(const StandinProcess &engine)
{
    QStringList paths;
    for (const QJsonValue &image : engine.get("api/images", standin::query({{"order", "name"}})).object().value("images").toArray())
        paths << image["path"].toString();
    return paths;
}

QStringList personNames(const StandinProcess &engine)
{
    QStringList names;
    for (const QJsonValue &person : engine.get("api/persons").object().value("persons").toArray())
        names << person["name"].toString();
    return names;
}

} // namespace sealedbytes

class StandinSealedBytesTest : public QObject {
    Q_OBJECT

private slots:
    void noCatalogFileHoldsAClosedCollection()
    {
        using namespace sealedbytes;
        QTemporaryDir work;
        const QString vault = work.filePath("Vault");
        const QString cove = vault + "/Marigold Cove";
        const QStringList secretPhotos{vault + "/quokka-lantern-01.jpg", vault + "/quokka-lantern-02.jpg", cove + "/zephyr-teacup-03.jpg"};
        for (int i = 0; i < secretPhotos.size(); ++i)
            QVERIFY(fixtures::writePhoto(secretPhotos.at(i), quint32(500 + i)));
        const QString harbour = work.filePath("Harbour");
        QVERIFY(fixtures::writePhoto(harbour + "/plain-harbour-01.jpg", 600));
        QVERIFY(fixtures::writePhoto(harbour + "/plain-harbour-02.jpg", 601));
        const QString library = work.filePath("Sealed.korimbel");
        const QString backups = work.filePath("Backups");
        const QString copies = work.filePath("Copies");
        QVERIFY(QDir().mkpath(backups) && QDir().mkpath(copies));

        FakeOllama ollama;
        ollama.models << QStringLiteral("m:7b");
        ollama.caption = caption;
        StandinProcess engine(library, standin::slowJobs(0, ollama.host()));
        QVERIFY(engine.start());
        for (const QString &folder : {vault, harbour})
            QCOMPARE(standin::importFolder(engine, folder).value("state").toString(), u"done"_qs);
        const qint64 vaultId = standin::collectionIdNamed(engine, "Vault");
        QJsonArray secretIds;
        for (const QString &path : secretPhotos)
            secretIds << standin::catalogRows(library, QStringLiteral("SELECT id FROM files WHERE path = '%1'").arg(path)).value(0).value(0).toLongLong();
        QVERIFY(vaultId > 0 && secretIds.at(0).toInteger() > 0 && secretIds.at(2).toInteger() > 0);

        // Captions, and a named person, only on the protected photos.
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", "api/describe",
                                                     {{"model", "m:7b"}, {"theme", ""}, {"all", true}, {"redo", true}, {"file_ids", secretIds}})),
                 u"done"_qs);
        QCOMPARE(ollama.captionsWritten(), 3);
        const QJsonArray people{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{faceOn(secretIds.at(2).toInteger())}}}};
        QCOMPARE(engine.send("POST", "api/faces/import", {{"people", people}}).status, 200);
        const qint64 person = standin::catalogRows(library, "SELECT person_id FROM faces").value(0).value(0).toLongLong();
        QCOMPARE(engine.send("PUT", QStringLiteral("api/persons/%1").arg(person), {{"name", personName}}).status, 200);
        QVERIFY(personNames(engine).contains(personName));

        const QString lockPath = QStringLiteral("api/collections/%1/").arg(vaultId);
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", lockPath + "lock", {{"password", password}})), u"done"_qs);

        // Copies made while it is open...
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), backups, true)).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(backupsIn(backups).size(), 1, testing::hangGuardMs);
        const QString openCopy = copies + "/Open.korimbel";
        const HttpResult savedOpen = engine.send("POST", "api/library/save-as", {{"dest", openCopy}});
        QVERIFY2(savedOpen.status == 200, savedOpen.body.constData());

        // ... and while it is closed.
        QCOMPARE(engine.request("POST", lockPath + "relock").status, 200);
        const auto backUpAgain = [&] {
            // Switching backups on makes one at once, unless the last one is still being made.
            const QJsonObject document = engine.get("api/settings").object();
            engine.send("PUT", "api/settings", withBackups(document, backups, false));
            engine.send("PUT", "api/settings", withBackups(document, backups, true));
            return backupsIn(backups).size() >= 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(backUpAgain(), testing::hangGuardMs);
        const HttpResult savedClosed = engine.send("POST", "api/library/save-as", {{"dest", copies + "/Closed.korimbel"}});
        QVERIFY2(savedClosed.status == 200, savedClosed.body.constData());
        // No backup is under way while the files are read: one the toggling started may still be
        // writing its scratch copy beside the catalog, gone by the time it would be read.
        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), backups, false)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(library).entryList({QStringLiteral(".catalog.sqlite.copy-*")}, QDir::Files | QDir::Hidden).isEmpty(),
                                 testing::hangGuardMs);

        QStringList secrets{caption, personName, vault, cove, QStringLiteral("Marigold Cove")};
        for (const QString &path : secretPhotos)
            secrets << path << QFileInfo(path).fileName();
        const QStringList files = filesBelow({library, backups, copies});
        for (const QString &file : {library + "/catalog.sqlite", copies + "/Open.korimbel/catalog.sqlite", copies + "/Closed.korimbel/catalog.sqlite"})
            QVERIFY2(files.contains(file), qPrintable(file));
        const QStringList found = holding(files, secrets, work.path());
        for (const QString &line : found) // QtTest cuts a long message short
            qWarning("%s", qPrintable(line));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        // The copies are read for what they hold: the public photos are there.
        QStringList catalogs;
        for (const QString &backup : backupsIn(backups))
            catalogs << backups + u'/' + backup;
        catalogs << copies + "/Open.korimbel/catalog.sqlite" << copies + "/Closed.korimbel/catalog.sqlite";
        QCOMPARE(holding(catalogs, {QStringLiteral("plain-harbour-01.jpg")}, work.path()).size(), catalogs.size());

        // Opened, everything is back.
        QCOMPARE(engine.send("POST", lockPath + "unlock", {{"password", password}}).status, 200);
        const QStringList shown = imagePaths(engine);
        for (const QString &path : secretPhotos)
            QVERIFY2(shown.contains(path), qPrintable(shown.join(u", ")));
        QVERIFY(personNames(engine).contains(personName));
        QVERIFY(engine.shutdown());

        // So does the copy saved while it was open, with the same password.
        StandinProcess copy(openCopy, standin::slowJobs(0));
        QVERIFY(copy.start());
        QVERIFY(!imagePaths(copy).contains(secretPhotos.first()));
        QCOMPARE(copy.send("POST", lockPath + "unlock", {{"password", password}}).status, 200);
        for (const QString &path : secretPhotos)
            QVERIFY(imagePaths(copy).contains(path));
        QVERIFY(personNames(copy).contains(personName));
        QVERIFY(copy.shutdown());
    }

    // A close leaves no copy of what it took in the unused space of the pages it rebalanced, and an
    // opening that fails on a full disk leaves none of the tree in the log: the library's files are
    // read after each close and each failed opening, on catalogs whose pages split differently (few
    // or many photos, short or long names, a public folder before or after).
    void noPageKeepsAClosedCollection_data()
    {
        QTest::addColumn<int>("photos");
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<int>("publicPhotos"); // in each of 6 public folders, whose paths sort around the vault's
        QTest::addColumn<bool>("vaultFirst");  // imported before the public folders
        QTest::newRow("3 short") << 3 << 12 << 2 << true;
        QTest::newRow("42 middling, public first") << 42 << 30 << 8 << false;
        QTest::newRow("40 long") << 40 << 90 << 3 << true;
        QTest::newRow("120 middling, public first") << 120 << 40 << 10 << false;
        QTest::newRow("25 long, many public") << 25 << 150 << 30 << false;
    }
    void noPageKeepsAClosedCollection()
    {
        using namespace sealedbytes;
        QFETCH(int, photos);
        QFETCH(int, nameLength);
        QFETCH(int, publicPhotos);
        QFETCH(bool, vaultFirst);
        QTemporaryDir work;
        const QString vault = work.filePath("Harbour 3 Larkspur Hollow");
        QStringList secrets{vault};
        for (int i = 0; i < photos; ++i) {
            QString name = QStringLiteral("wicket%1-").arg(i, 3, 10, QLatin1Char('0'));
            while (name.size() < nameLength)
                name += QStringLiteral("bramble");
            name = name.left(nameLength) + QStringLiteral(".jpg");
            QVERIFY(fixtures::writePhoto(vault + u'/' + name, quint32(1000 + i), 64, 48));
            secrets << name;
        }
        QStringList folders;
        for (int f = 0; f < 6; ++f) {
            folders << work.filePath(QStringLiteral("Harbour %1").arg(f));
            standin::writePhotos(folders.last(), publicPhotos, 3000 + 100 * f);
        }
        if (vaultFirst)
            folders.prepend(vault);
        else
            folders.insert(3, vault);
        const QString library = work.filePath("Pages.korimbel");
        const standin::EngineHolds holds({});
        StandinProcess engine(library, holds.environment());
        QVERIFY(engine.start());
        for (const QString &folder : std::as_const(folders))
            QCOMPARE(standin::importFolder(engine, folder).value("state").toString(), u"done"_qs);
        const qint64 vaultId = standin::collectionIdNamed(engine, "Harbour 3 Larkspur Hollow");
        const QString lockPath = QStringLiteral("api/collections/%1/").arg(vaultId);
        // Marks on every photo, so that the close rewrites many rows and their indexes.
        for (const QVariantList &row : standin::catalogRows(library, "SELECT id FROM files"))
            QCOMPARE(engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(row.value(0).toLongLong()), {{"decision", "keep"}, {"stars", 4}})
                         .status,
                     200);
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", lockPath + "lock", {{"password", password}})), u"done"_qs);
        const auto leftBehind = [&](const char *when) {
            const QStringList found = holding(filesBelow({library}), secrets, work.path());
            for (const QString &line : found)
                qWarning("%s: %s", when, qPrintable(line));
            return found.isEmpty();
        };
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(engine.request("POST", lockPath + "relock").status, 200);
            QVERIFY(leftBehind("after a close"));
            QVERIFY(holds.failStep(QStringLiteral("open"), true));
            QCOMPARE(engine.send("POST", lockPath + "unlock", {{"password", password}}).status, 500);
            QVERIFY(leftBehind("after a failed opening"));
            QVERIFY(holds.failStep(QStringLiteral("open"), false));
            QCOMPARE(engine.send("POST", lockPath + "unlock", {{"password", password}}).status, 200);
            QCOMPARE(engine.get("api/images", standin::query({{"collection", QString::number(vaultId)}})).object().value("images").toArray().size(),
                     photos);
            // A public change between the rounds moves the pages again.
            for (const QVariantList &row : standin::catalogRows(library, "SELECT id FROM files WHERE id % 3 = 0"))
                QCOMPARE(engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(row.value(0).toLongLong()), {{"decision", "keep"}, {"stars", 2}})
                             .status,
                         200);
        }
        QVERIFY(engine.shutdown());
        QVERIFY(leftBehind("after a stop"));
    }

    // A protected collection still open when the engine stops cleanly (asked to, or terminated) is
    // closed by the stop: the catalog left on disk holds none of it, also when its lock job was
    // still waiting behind another job, whose previews then rest sealed. The next start opens it
    // whole.
    void aStopClosesWhatIsOpen_data()
    {
        QTest::addColumn<bool>("terminated"); // by SIGTERM, else by the shutdown request
        QTest::addColumn<bool>("lockQueued"); // its lock job still waits for its turn
        QTest::newRow("asked to stop") << false << false;
        QTest::newRow("terminated") << true << false;
        QTest::newRow("its lock job still queued") << false << true;
    }
    void aStopClosesWhatIsOpen()
    {
        using namespace sealedbytes;
        QFETCH(bool, terminated);
        QFETCH(bool, lockQueued);
        QTemporaryDir work;
        const QString vault = work.filePath("Vault");
        const QStringList secretPhotos{vault + "/quokka-lantern-01.jpg", vault + "/quokka-lantern-02.jpg"};
        for (int i = 0; i < secretPhotos.size(); ++i)
            QVERIFY(fixtures::writePhoto(secretPhotos.at(i), quint32(800 + i)));
        const QString other = work.filePath("Other");
        standin::writePhotos(other, 20, 900);
        const QString library = work.filePath("Stopped.korimbel");

        StandinProcess engine(library, standin::slowJobs(lockQueued ? 300 : 0));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, vault).value("state").toString(), u"done"_qs);
        const qint64 vaultId = standin::collectionIdNamed(engine, "Vault");
        const qint64 photo = standin::catalogRows(library, QStringLiteral("SELECT id FROM files WHERE path = '%1'").arg(secretPhotos.first()))
                                 .value(0)
                                 .value(0)
                                 .toLongLong();
        QVERIFY(vaultId > 0 && photo > 0);
        const QJsonArray people{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{faceOn(photo)}}}};
        QCOMPARE(engine.send("POST", "api/faces/import", {{"people", people}}).status, 200);
        const qint64 person = standin::catalogRows(library, "SELECT person_id FROM faces").value(0).value(0).toLongLong();
        QCOMPARE(engine.send("PUT", QStringLiteral("api/persons/%1").arg(person), {{"name", personName}}).status, 200);
        QStringList previews;
        for (const QVariantList &row : standin::catalogRows(library, "SELECT cache_path FROM files"))
            previews << library + "/cache/previews/" + row.value(0).toString();

        const QString lockPath = QStringLiteral("api/collections/%1/").arg(vaultId);
        if (lockQueued) {
            const qint64 import = standin::startImport(engine, other);
            QTRY_COMPARE_WITH_TIMEOUT(standin::jobState(engine, import), u"running"_qs, testing::hangGuardMs);
            const HttpResult locking = engine.send("POST", lockPath + "lock", {{"password", password}});
            QCOMPARE(locking.status, 200);
            QCOMPARE(locking.object().value("state").toString(), u"queued"_qs);
        } else {
            QCOMPARE(standin::jobEnd(engine, engine.send("POST", lockPath + "lock", {{"password", password}})), u"done"_qs);
        }
        if (terminated) {
            engine.process().terminate();
            QVERIFY(engine.waitForExit());
        } else {
            QVERIFY(engine.shutdown());
        }

        QStringList secrets{personName, vault};
        for (const QString &path : secretPhotos)
            secrets << path << QFileInfo(path).fileName();
        const QStringList found = holding(filesBelow({library}), secrets, work.path());
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        for (const QString &preview : std::as_const(previews))
            QVERIFY2(standin::restsSealed(preview), qPrintable(preview));

        StandinProcess again(library, standin::slowJobs(0));
        QVERIFY(again.start());
        QVERIFY(!imagePaths(again).contains(secretPhotos.first()));
        QCOMPARE(again.send("POST", lockPath + "unlock", {{"password", password}}).status, 200);
        for (const QString &path : secretPhotos)
            QVERIFY(imagePaths(again).contains(path));
        QVERIFY(personNames(again).contains(personName));
        QCOMPARE(again.get(QStringLiteral("api/images/%1/cache").arg(photo)).status, 200);
        QVERIFY(again.shutdown());
    }

    // A copy whose protected collection cannot be sealed is never put in place: the save-as
    // answers an error and leaves nothing, the backup is logged as failed and leaves nothing. The
    // engine serves the rest of the library all the same, and its stop says what it could not close.
    void aCopyThatCannotBeSealedIsNotPutInPlace()
    {
        using namespace sealedbytes;
        QTemporaryDir work;
        QVERIFY(fixtures::writePhoto(work.filePath("Vault/quokka-lantern-01.jpg"), 700));
        const QString library = work.filePath("Damaged.korimbel");
        const QString backups = work.filePath("Backups");
        QVERIFY(QDir().mkpath(backups));
        {
            StandinProcess engine(library, standin::slowJobs(0));
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, work.filePath("Vault")).value("state").toString(), u"done"_qs);
            const qint64 vault = standin::collectionIdNamed(engine, "Vault");
            QCOMPARE(standin::jobEnd(engine, engine.send("POST", QStringLiteral("api/collections/%1/lock").arg(vault), {{"password", password}})),
                     u"done"_qs);
            // Killed while it is open: a stop would have closed it.
            engine.kill();
        }
        // Its lock's public key is damaged: its tree can be sealed nowhere. And a scratch copy an
        // engine stopped in the middle of rests beside the catalog.
        QVERIFY(standin::changeCatalog(library, {QStringLiteral("UPDATE collection_locks SET seal_key = x'00'")}));
        const QString cutShort = library + "/.catalog.sqlite.copy-cut-short";
        QFile scratch(cutShort);
        QVERIFY(scratch.open(QIODevice::WriteOnly) && scratch.write("half a catalog") > 0);
        scratch.close();

        StandinProcess engine(library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QVERIFY(!QFileInfo::exists(cutShort));
        const QString dest = work.filePath("Copy.korimbel");
        const HttpResult saved = engine.send("POST", "api/library/save-as", {{"dest", dest}});
        QCOMPARE(saved.status, 500);
        QVERIFY2(saved.object().value("error").toString().contains(u"could not be sealed"), saved.body.constData());
        QVERIFY(!QFileInfo::exists(dest));

        QCOMPARE(engine.send("PUT", "api/settings", withBackups(engine.get("api/settings").object(), backups, true)).status, 200);
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += engine.process().readAllStandardError()).contains("database backup into"), testing::hangGuardMs);
        QVERIFY2(log.contains("could not be sealed"), log.constData());
        // Nor can the stop close it: it says so.
        engine.request("POST", "api/shutdown");
        QVERIFY(engine.waitForExit());
        QCOMPARE(engine.process().exitCode(), 4);
        log += engine.process().readAllStandardError();
        QVERIFY2(log.contains("at stop, the protected collection \xe2\x80\x9cVault\xe2\x80\x9d"), log.constData());
        QCOMPARE(QDir(backups).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(library).entryList({QStringLiteral(".catalog.sqlite.copy-*")}, QDir::Files | QDir::Hidden), QStringList());
    }
};

KORIMBEL_TEST_MAIN(StandinSealedBytesTest)
#include "tst_standinsealedbytes.moc"
