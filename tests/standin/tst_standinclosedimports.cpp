// Imports around a closed protected collection, on the real stand-in engine: a folder of nothing but
// copies of its photos is imported without a row naming it ever being written (not even in the
// catalog's log for a moment); a copy with other metadata but the same pixels is a copy; and its
// folder moved to another drive while it was closed is followed after the opening, its photos
// keeping their ids and marks.

#include "SealingFixture.h"
#include "TestMount.h"

#include "support/TestMain.h"

#include <QProcess>
#include <QtTest>

using standin::HttpResult;

namespace closedimports {

// The catalog's own files (the database, its log and its shared memory) hold the text in any form.
inline QStringList catalogHolding(const QString &library, const QStringList &texts)
{
    QStringList found;
    for (const QString &name : QDir(library).entryList({QStringLiteral("catalog.sqlite*")}, QDir::Files | QDir::Hidden)) {
        QFile file(library + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        for (const QString &text : texts) {
            for (const auto &[spelled, what] : leakscan::formsOf(text)) {
                if (bytes.contains(spelled))
                    found << QStringLiteral("%1: %2 (%3)").arg(name, text, QLatin1String(what));
            }
        }
    }
    return found;
}

// The JPEG with a comment segment after its start: other bytes, the same picture.
inline bool copyWithComment(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    const QByteArray comment("a note added by an editor");
    QByteArray segment("\xFF\xFE", 2);
    const quint16 length = quint16(comment.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(comment);
    bytes.insert(2, segment);
    QFile out(to);
    return QDir().mkpath(QFileInfo(to).path()) && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// SecretLibrary's Secret protected and closed; false when that failed.
inline bool closedSecret(sealing::SecretLibrary &lib)
{
    return lib.start(1) && sealing::lock(*lib.engine, lib.secret) && sealing::relock(*lib.engine, lib.secret) == 200;
}

} // namespace closedimports

using namespace closedimports;

class StandinClosedImportsTest : public QObject
{
    Q_OBJECT
private slots:
    void aFolderOfCopiesLeavesNoRowNamingIt_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("asked once") << QByteArray();
        // The kept answer of a keyed request names the import's job, and so the folder.
        QTest::newRow("asked with a request key") << QByteArrayLiteral("import-of-copies-1");
    }
    // Copies of its photos in a folder of their own, imported while it is closed: left out, and no
    // collection, source, job, kept answer or anything else naming the folder is written to the
    // catalog, whose log is read at once, before anything could empty it.
    void aFolderOfCopiesLeavesNoRowNamingIt()
    {
        QFETCH(QByteArray, key);
        sealing::SecretLibrary lib;
        QVERIFY(closedSecret(lib));
        const StandinProcess &engine = *lib.engine;
        const QString copies = lib.dir.filePath("Gannet Copies");
        QVERIFY(QDir().mkpath(copies + "/Inner Gannets"));
        for (const char *name : {"p000.jpg", "p001.jpg"})
            QVERIFY(QFile::copy(lib.at("Secret/") + QLatin1String(name), copies + "/Inner Gannets/" + QLatin1String(name)));
        const qint64 collections = lib.count("SELECT COUNT(*) FROM collections");
        const QJsonObject body{{"path", copies}, {"purpose", "analyze"}};
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!key.isEmpty())
            headers = {{"Idempotency-Key", key}};
        const HttpResult started = engine.request("POST", u"api/sources"_qs, {}, QJsonDocument(body).toJson(QJsonDocument::Compact), 30000, headers);
        QCOMPARE(started.status, 200);
        const QJsonObject job = standin::waitForJob(engine, started.object().value("id").toInteger());
        QCOMPARE(job.value("state").toString(), u"done"_qs);
        QVERIFY2(job.value("result").toString().contains(u"2 in a locked collection left out"_qs), qPrintable(job.value("result").toString()));
        const QStringList held = catalogHolding(lib.library, {copies, u"Gannet Copies"_qs, u"Inner Gannets"_qs});
        for (const QString &line : held)
            qWarning("%s", qPrintable(line));
        QCOMPARE(held, QStringList());
        QCOMPARE(lib.count("SELECT COUNT(*) FROM collections"), collections);
        if (key.isEmpty())
            return;
        // Its repeat names nothing while the collection is closed, and gets the first answer after.
        const auto repeat = [&] {
            return engine.request("POST", u"api/sources"_qs, {}, QJsonDocument(body).toJson(QJsonDocument::Compact), 30000, headers);
        };
        const HttpResult closed = repeat();
        QCOMPARE(closed.status, 404);
        QVERIFY2(!closed.body.contains("Gannet"), closed.body.constData());
        QCOMPARE(sealing::unlock(engine, lib.secret), 200);
        const HttpResult opened = repeat();
        QCOMPARE(opened.status, 200);
        QCOMPARE(opened.body, started.body);
    }

    // A closed photo's copy with a comment added (the same pixels, other bytes) is its copy: left
    // out, and not shown, beside a public photo of the same folder that comes in.
    void aCopyWithTheSamePixelsIsACopy()
    {
        sealing::SecretLibrary lib;
        QVERIFY(closedSecret(lib));
        const StandinProcess &engine = *lib.engine;
        const QString folder = lib.dir.filePath("Edited");
        QVERIFY(copyWithComment(lib.at("Secret/p000.jpg"), folder + "/edited.jpg"));
        standin::writePhotos(folder + "/Own", 1, 70);
        const QJsonObject job = standin::importFolder(engine, folder);
        QCOMPARE(job.value("state").toString(), u"done"_qs);
        QVERIFY2(job.value("result").toString().contains(u"1 in a locked collection left out"_qs), qPrintable(job.value("result").toString()));
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE path = '%1'").arg(folder + "/edited.jpg")), 0);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE path = '%1'").arg(folder + "/Own/p000.jpg")), 1);
    }

    // Its folder moved to another drive while it was closed: opened, an import of the folder at its
    // new place follows it as a renamed one, each photo keeping its id and marks, no photo left at
    // the old paths and none added.
    void aFolderMovedToAnotherDriveIsFollowed()
    {
        standin::TestMount drive(QStringLiteral("size=16m"));
        if (!drive.mounted())
            QSKIP("no tmpfs can be mounted here");
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1));
        const StandinProcess &engine = *lib.engine;
        const qint64 photo = lib.photoAt("Secret/p000.jpg");
        QCOMPARE(engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(photo), {{"decision", "keep"}, {"stars", 4}}).status, 200);
        const QList<QVariantList> ids = lib.rows("SELECT id, name FROM files WHERE path LIKE '%/Secret/%' ORDER BY id");
        QCOMPARE(ids.size(), 2);
        QVERIFY(sealing::lock(engine, lib.secret));
        QCOMPARE(sealing::relock(engine, lib.secret), 200);
        // Another drive: copied there, and gone from the first.
        const QString moved = drive.path() + "/Secret";
        QVERIFY(standin::TestMount::run({"-a", lib.at("Secret"), moved}, "cp"));
        QVERIFY(QDir(lib.at("Secret")).removeRecursively());
        QCOMPARE(sealing::unlock(engine, lib.secret), 200);
        const QJsonObject job = standin::importFolder(engine, moved);
        QCOMPARE(job.value("state").toString(), u"done"_qs);
        QCOMPARE(lib.rows(QStringLiteral("SELECT id, name FROM files WHERE path LIKE '%1/%' ORDER BY id").arg(moved)), ids);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE path LIKE '%1/%'").arg(lib.at("Secret"))), 0);
        QCOMPARE(lib.count(QStringLiteral("SELECT user_stars FROM files WHERE id = %1").arg(photo)), 4);
        QCOMPARE(lib.rows(QStringLiteral("SELECT dir_path FROM collections WHERE id = %1").arg(lib.secret)).value(0).value(0).toString(), moved);
    }
};

KORIMBEL_TEST_MAIN(StandinClosedImportsTest)
#include "tst_standinclosedimports.moc"
