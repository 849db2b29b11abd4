// Export and its estimate against the real stand-in engine: files created new only, the cached
// previews, destinations that cannot be written (a read-only mount, a full one), a destination whose
// drive is not the one chosen or goes away mid-way.

#include "EngineHolds.h"
#include "PhotoFixtures.h"
#include "SlowJobs.h"
#include "StandinProcess.h"
#include "TestMount.h"

#include "engine/WireCoding.h"
#include "engine/models/BackupEstimate.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/Job.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QColorSpace>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using standin::StandinProcess;
using standin::TestMount;

namespace {

QByteArray exportedBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One JPEG header segment: marker, length, payload.
QByteArray jpegSegment(char marker, const QByteArray &payload)
{
    QByteArray bytes("\xFF", 1);
    bytes.append(marker);
    const int length = int(payload.size()) + 2;
    bytes.append(char(length >> 8)).append(char(length & 0xFF));
    return bytes + payload;
}

// Puts segments into a JPEG file right after its first segment.
bool insertSegments(const QString &path, const QByteArray &segments)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype afterFirst = 4 + ((qsizetype(uchar(bytes.at(4))) << 8) | uchar(bytes.at(5)));
    bytes.insert(afterFirst, segments);
    file.resize(0);
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

// What exiftool -validate finds to warn about, and the ICC profile it reads.
QString validationWarnings(const QString &path)
{
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"), {"-args", "-a", "-validate", "-warning", "-error", path});
    exiftool.waitForFinished(testing::hangGuardMs);
    QStringList warnings;
    for (const QString &line : QString::fromUtf8(exiftool.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(u"-Warning=") || line.startsWith(u"-Error="))
            warnings << line;
    }
    return warnings.join(u'\n');
}

QByteArray embeddedProfile(const QString &path)
{
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"), {"-b", "-ICC_Profile", path});
    exiftool.waitForFinished(testing::hangGuardMs);
    return exiftool.readAllStandardOutput();
}

} // namespace

class StandinExportTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_library;
    QTemporaryDir m_photos;
    std::unique_ptr<StandinProcess> m_engine;
    QList<qint64> m_ids; // by name: photo_0 … photo_3
    QStringList m_names;

    const StandinProcess &engine() const { return *m_engine; }

    // Imports the folder and answers the id of the photo at the path; 0 when it is not there.
    qint64 importedId(const QString &folder, const QString &path) const
    {
        if (standin::importFolder(engine(), folder).value("state").toString() != u"done")
            return 0;
        for (const ImageItem &item : wire::decode<ImagesResponse>(engine().get("api/images", standin::query({{"order", "name"}})).body).images) {
            if (item.path == path)
                return item.id;
        }
        return 0;
    }

    QJsonObject exportBody(const QString &dest, const QString &format, const QList<qint64> &ids) const
    {
        QJsonArray list;
        for (qint64 id : ids)
            list.append(id);
        return {{"dest", dest}, {"format", format}, {"quality", 90}, {"file_ids", list}};
    }

    // A second engine of its own library with the photos, whose exports wait at each file they write
    // ("export-write") until the test lets them go on; the ids of photo_0 … photo_3.
    struct HeldEngine
    {
        standin::EngineHolds holds{{QStringLiteral("export-write")}};
        QTemporaryDir library;
        std::unique_ptr<StandinProcess> engine;
        QList<qint64> ids;
    };
    bool startHeld(HeldEngine &held) const
    {
        held.engine = std::make_unique<StandinProcess>(held.library.filePath("Held.korimbel"), held.holds.environment());
        if (!held.engine->start() || standin::importFolder(*held.engine, m_photos.path()).value("state").toString() != u"done")
            return false;
        for (const ImageItem &item : wire::decode<ImagesResponse>(held.engine->get("api/images", standin::query({{"order", "name"}})).body).images)
            held.ids << item.id;
        return held.ids.size() == 4;
    }

    // The photos a finished job did not write, as "name: reason".
    static QStringList notWritten(const QJsonObject &job)
    {
        QStringList named;
        for (const QJsonValue &photo : job.value("not_written").toArray())
            named << photo["name"].toString() + QStringLiteral(": ") + photo["reason"].toString();
        return named;
    }

    // The newest job of the kind.
    static QJsonObject lastJob(const StandinProcess &engine, const QString &kind)
    {
        QJsonObject last;
        for (const QJsonValue &job : engine.get("api/jobs").object().value("jobs").toArray()) {
            if (job["kind"].toString() == kind)
                last = job.toObject();
        }
        return last;
    }

    // Starts an export and waits for its end; the finished job's JSON.
    QJsonObject runExport(const QJsonObject &body) const { return runExportOn(engine(), body); }
    static QJsonObject runExportOn(const StandinProcess &engine, const QJsonObject &body)
    {
        const standin::HttpResult started = engine.send("POST", "api/export", body);
        if (started.status != 200)
            return {{"start_status", started.status}, {"error", started.object().value("error")}};
        return standin::waitForJob(engine, wire::decode<Job>(started.body).id);
    }

private slots:
    void initTestCase()
    {
        for (int i = 0; i < 4; ++i)
            QVERIFY(fixtures::writePhoto(m_photos.filePath(QStringLiteral("photo_%1.jpg").arg(i)), 40 + i, 640, 480));
        m_engine = std::make_unique<StandinProcess>(m_library.filePath("Export.korimbel"));
        QVERIFY(m_engine->start());
        QCOMPARE(standin::importFolder(engine(), m_photos.path()).value("state").toString(), QStringLiteral("done"));
        for (const ImageItem &item : wire::decode<ImagesResponse>(engine().get("api/images", standin::query({{"order", "name"}})).body).images) {
            m_ids << item.id;
            m_names << QFileInfo(item.path).fileName();
        }
        QCOMPARE(m_names, (QStringList{"photo_0.jpg", "photo_1.jpg", "photo_2.jpg", "photo_3.jpg"}));
    }

    // A file of the user's under the photo's name stays, and the photo takes the next name; exported
    // again into the folder, the photo is there already and nothing more is written.
    void existingFileIsKeptAndTheNextNameTaken()
    {
        QTemporaryDir out;
        QFile mine(out.filePath("photo_1.jpg"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();
        const QJsonObject job = runExport(exportBody(out.path(), "original", {m_ids.at(1)}));
        QCOMPARE(job.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(exportedBytes(out.filePath("photo_1.jpg")), QByteArray("mine"));
        QCOMPARE(exportedBytes(out.filePath("photo_1 (2).jpg")), exportedBytes(m_photos.filePath("photo_1.jpg")));
        const QJsonObject again = runExport(exportBody(out.path(), "original", {m_ids.at(1)}));
        QCOMPARE(again.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(again.value("result").toString(), QStringLiteral("1 photos exported to %1 (1 already there)").arg(out.path()));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"photo_1 (2).jpg", "photo_1.jpg"}));
    }

    void cacheFormatWritesThePreviews()
    {
        QTemporaryDir out;
        const QJsonObject job = runExport(exportBody(out.path(), "cache", {m_ids.at(0), m_ids.at(2)}));
        QCOMPARE(job.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), (QStringList{"photo_0.jpg", "photo_2.jpg"}));
        QImageReader preview(out.filePath("photo_2.jpg"));
        QCOMPARE(preview.format(), QByteArray("jpeg"));
        const BackupEstimate estimate = wire::decode<BackupEstimate>(
            engine().send("POST", "api/export/estimate", {{"file_ids", QJsonArray{m_ids.at(0), m_ids.at(2)}}}).body);
        QCOMPARE(estimate.count, 2);
        QCOMPARE(estimate.cacheBytes, QFileInfo(out.filePath("photo_0.jpg")).size() + QFileInfo(out.filePath("photo_2.jpg")).size());
        QCOMPARE(estimate.originalBytes,
                 QFileInfo(m_photos.filePath("photo_0.jpg")).size() + QFileInfo(m_photos.filePath("photo_2.jpg")).size());
    }

    // A JPEG export keeps the original's metadata: camera, capture time and position (EXIF), its
    // XMP and its ICC profile, with the orientation upright, as its pixels were turned.
    void jpegExportKeepsTheMetadata()
    {
        QTemporaryDir folder;
        fixtures::Exif exif;
        exif.make = QStringLiteral("Korimbel Optics");
        exif.model = QStringLiteral("K-1");
        exif.dateTimeOriginal = QStringLiteral("2023:06:01 10:20:30");
        exif.latitude = 48.8584;
        exif.longitude = -2.2945;
        exif.orientation = 6;
        const QString original = folder.filePath(QStringLiteral("turned.jpg"));
        QVERIFY(fixtures::writePhoto(original, 7, 640, 480, &exif));
        // An XMP packet and an sRGB profile beside the EXIF.
        const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
                               + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                 "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                                 " tiff:Orientation=\"6\" xmp:Rating=\"4\"/></rdf:RDF></x:xmpmeta>";
        const QByteArray icc = QByteArray("ICC_PROFILE\0\x01\x01", 14) + QColorSpace(QColorSpace::SRgb).iccProfile();
        QVERIFY(insertSegments(original, jpegSegment(char(0xE1), xmp) + jpegSegment(char(0xE2), icc)));
        QCOMPARE(standin::importFolder(engine(), folder.path()).value("state").toString(), QStringLiteral("done"));
        std::optional<qint64> id;
        for (const ImageItem &item : wire::decode<ImagesResponse>(engine().get("api/images", standin::query({{"order", "name"}})).body).images) {
            if (item.path == original)
                id = item.id;
        }
        QVERIFY(id);

        const QByteArray originalBytes = exportedBytes(original);
        QTemporaryDir out;
        QCOMPARE(runExport(exportBody(out.path(), "jpeg", {*id})).value("state").toString(), QStringLiteral("done"));
        const QString exported = out.filePath(QStringLiteral("turned.jpg"));
        QImageReader pixels(exported);
        pixels.setAutoTransform(true);
        QCOMPARE(pixels.read().size(), QSize(480, 640)); // turned once, and only once

        // Read by a reader of its own, group by group: EXIF, XMP and the ICC profile.
        const auto tags = [](const QString &file) {
            QProcess exiftool;
            exiftool.start(QStringLiteral("exiftool"), {"-j", "-n", "-G", "-EXIF:Make", "-EXIF:Model", "-EXIF:DateTimeOriginal",
                                                        "-EXIF:GPSLatitude", "-EXIF:GPSLongitude", "-EXIF:Orientation",
                                                        "-XMP:Orientation", "-XMP:Rating", "-ICC_Profile:ProfileDescription", file});
            exiftool.waitForFinished(testing::hangGuardMs);
            return QJsonDocument::fromJson(exiftool.readAllStandardOutput()).array().at(0).toObject();
        };
        const QJsonObject before = tags(original);
        const QJsonObject after = tags(exported);
        QCOMPARE(before.value("EXIF:Orientation").toInt(), 6);
        QCOMPARE(before.value("XMP:Orientation").toInt(), 6);
        QVERIFY(!before.value("ICC_Profile:ProfileDescription").toString().isEmpty());
        for (const char *key : {"EXIF:Make", "EXIF:Model", "EXIF:DateTimeOriginal", "EXIF:GPSLatitude", "EXIF:GPSLongitude",
                                "XMP:Rating", "ICC_Profile:ProfileDescription"})
            QCOMPARE(after.value(QLatin1String(key)), before.value(QLatin1String(key)));
        QCOMPARE(after.value("EXIF:Make").toString(), QStringLiteral("Korimbel Optics"));
        QCOMPARE(after.value("EXIF:DateTimeOriginal").toString(), QStringLiteral("2023:06:01 10:20:30"));
        QVERIFY(std::abs(after.value("EXIF:GPSLatitude").toDouble() - 48.8584) < 1e-4);
        QCOMPARE(after.value("EXIF:Orientation").toInt(), 1);
        QCOMPARE(after.value("XMP:Orientation").toInt(), 1);
        QCOMPARE(exportedBytes(original), originalBytes); // the original is never written
    }

    // An unturned photo whose profile Qt reads, and so embeds in what it writes: the export holds
    // that profile once, and exiftool finds nothing to warn about in it.
    void unturnedJpegExportHoldsOneProfile()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
            QSKIP("exiftool (libimage-exiftool-perl, installed by scripts/setup) is not installed");
        QTemporaryDir folder;
        const QString original = folder.filePath(QStringLiteral("profiled.jpg"));
        QVERIFY(fixtures::writePhoto(original, 11, 640, 480));
        const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        QVERIFY(insertSegments(original, jpegSegment(char(0xE2), QByteArray("ICC_PROFILE\0\x01\x01", 14) + profile)));
        QCOMPARE(validationWarnings(original), QString());
        const qint64 id = importedId(folder.path(), original);
        QVERIFY(id > 0);
        QTemporaryDir out;
        QCOMPARE(runExport(exportBody(out.path(), "jpeg", {id})).value("state").toString(), QStringLiteral("done"));
        const QString exported = out.filePath(QStringLiteral("profiled.jpg"));
        QCOMPARE(validationWarnings(exported), QString());
        QCOMPARE(embeddedProfile(exported), profile);
    }

    // A photo damaged since it was imported is left out with the reason, and nothing is written for it.
    void damagedPhotoIsNotExported()
    {
        QTemporaryDir folder;
        const QString original = folder.filePath(QStringLiteral("cut.jpg"));
        QVERIFY(fixtures::writePhoto(original, 12, 640, 480));
        const qint64 id = importedId(folder.path(), original);
        QVERIFY(id > 0);
        QFile file(original);
        QVERIFY(file.resize(file.size() * 2 / 3));
        QTemporaryDir out;
        const QJsonObject job = runExport(exportBody(out.path(), "jpeg", {id, m_ids.at(0)}));
        QCOMPARE(job.value("state").toString(), QStringLiteral("failed"));
        QVERIFY2(job.value("error").toString().contains(QStringLiteral("cut.jpg (the file is cut short)")),
                 qPrintable(job.value("error").toString()));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"photo_0.jpg"});
    }

    void destinationThatIsNoWritableFolder_data()
    {
        QTest::addColumn<QString>("dest");
        QTest::addColumn<QString>("error");
        QTest::newRow("relative") << "out" << "must be an absolute path";
        QTest::newRow("missing") << "/nonexistent/korimbel-export" << "is not a folder";
        QTest::newRow("a file") << QStringLiteral("FILE") << "is not a folder";
    }
    void destinationThatIsNoWritableFolder()
    {
        QFETCH(QString, dest);
        QFETCH(QString, error);
        if (dest == u"FILE")
            dest = m_photos.filePath("photo_0.jpg");
        const standin::HttpResult reply = engine().send("POST", "api/export", exportBody(dest, "original", {m_ids.at(0)}));
        QCOMPARE(reply.status, 400);
        QVERIFY2(reply.object().value("error").toString().contains(error), reply.body.constData());
    }

    void readOnlyMountIsRefused()
    {
        TestMount readOnly(QStringLiteral("ro,size=1m"));
        if (!readOnly.mounted())
            QSKIP("mounting needs root");
        const standin::HttpResult reply = engine().send("POST", "api/export", exportBody(readOnly.path(), "original", {m_ids.at(0)}));
        QCOMPARE(reply.status, 400);
        QVERIFY2(reply.object().value("error").toString().contains("is not writable"), reply.body.constData());
    }

    void fullDiskStopsTheJobAndLeavesNoPartialFile()
    {
        const qint64 first = QFileInfo(m_photos.filePath("photo_0.jpg")).size();
        const qint64 second = QFileInfo(m_photos.filePath("photo_1.jpg")).size();
        QVERIFY2(second > 16384, "the second photo must not fit in the space left");
        // Room for the first photo and a few pages more.
        const qint64 size = (first / 4096 + 3) * 4096;
        TestMount tiny(QStringLiteral("size=%1").arg(size));
        if (!tiny.mounted())
            QSKIP("mounting needs root");
        const QJsonObject job = runExport(exportBody(tiny.path(), "original", {m_ids.at(0), m_ids.at(1), m_ids.at(2)}));
        QCOMPARE(job.value("state").toString(), QStringLiteral("failed"));
        const QString error = job.value("error").toString();
        QVERIFY2(error.contains("No space left on device") && error.contains("1 of 3 photos written"), qPrintable(error));
        QCOMPARE(QDir(tiny.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"photo_0.jpg"});
        QCOMPARE(exportedBytes(QDir(tiny.path()).filePath("photo_0.jpg")), exportedBytes(m_photos.filePath("photo_0.jpg")));
    }

    // The destination is held for the whole job: once its path names another folder (the folder
    // replaced, its drive unmounted as the test switch shows it), the job fails and nothing more is
    // written, neither there nor anywhere else.
    void destinationGoneMidwayFailsTheJob_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("atThePath");
        QTest::newRow("folder replaced") << "replace" << "was replaced while it was being written" << QStringList{};
        QTest::newRow("drive unmounted") << "drive" << "was unmounted while it was being written" << QStringList{"photo_0.jpg"};
    }
    void destinationGoneMidwayFailsTheJob()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        QFETCH(QStringList, atThePath);
        HeldEngine held;
        QVERIFY(startHeld(held));
        QTemporaryDir work;
        const QString dest = work.filePath("card");
        QVERIFY(QDir().mkpath(dest));
        const standin::HttpResult started = held.engine->send("POST", "api/export", exportBody(dest, "original", held.ids.mid(0, 3)));
        QCOMPARE(started.status, 200);
        QVERIFY(held.holds.waitFor("export-write", 1));
        QVERIFY(held.holds.release("export-write", 1));
        QVERIFY(held.holds.waitFor("export-write", 2)); // the first photo is written
        if (change == u"replace") {
            QVERIFY(QDir().rename(dest, work.filePath("away")));
            QVERIFY(QDir().mkpath(dest));
        } else {
            QVERIFY(held.holds.shiftDevices(1));
        }
        QVERIFY(held.holds.release("export-write", 2));
        QVERIFY(held.holds.release("export-write", 3));
        const QJsonObject job = standin::waitForJob(*held.engine, wire::decode<Job>(started.body).id);
        QCOMPARE(job.value("state").toString(), QStringLiteral("failed"));
        const QString text = job.value("error").toString();
        QVERIFY2(text.contains(dest) && text.contains(error) && text.contains("1 of 3 photos written"), qPrintable(text));
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), atThePath);
        if (change == u"replace")
            QCOMPARE(QDir(work.filePath("away")).entryList(QDir::Files | QDir::Hidden), QStringList{"photo_0.jpg"});
    }

    // A drive pulled out mid-way: its folder, the empty mount point again or another drive mounted
    // there, gets nothing.
    void unmountedDriveMidwayGetsNothingMore_data()
    {
        QTest::addColumn<bool>("anotherDrive");
        QTest::addColumn<QString>("error");
        QTest::newRow("drive unmounted") << false << "was unmounted while it was being written";
        QTest::newRow("another drive mounted there") << true << "was replaced while it was being written";
    }
    void unmountedDriveMidwayGetsNothingMore()
    {
        QFETCH(bool, anotherDrive);
        QFETCH(QString, error);
        TestMount drive(QStringLiteral("size=8m"));
        if (!drive.mounted())
            QSKIP("mounting needs root");
        HeldEngine held;
        QVERIFY(startHeld(held));
        const standin::HttpResult started = held.engine->send("POST", "api/export", exportBody(drive.path(), "original", held.ids.mid(0, 3)));
        QCOMPARE(started.status, 200);
        QVERIFY(held.holds.waitFor("export-write", 1));
        QVERIFY(held.holds.release("export-write", 1));
        QVERIFY(held.holds.waitFor("export-write", 2));
        QVERIFY(drive.detach());
        std::optional<TestMount> other;
        if (anotherDrive) {
            other.emplace(QStringLiteral("size=8m"), drive.path());
            QVERIFY(other->mounted());
        }
        QVERIFY(held.holds.release("export-write", 2));
        QVERIFY(held.holds.release("export-write", 3));
        const QJsonObject job = standin::waitForJob(*held.engine, wire::decode<Job>(started.body).id);
        QCOMPARE(job.value("state").toString(), QStringLiteral("failed"));
        QVERIFY2(job.value("error").toString().contains(error), qPrintable(job.value("error").toString()));
        QCOMPARE(QDir(drive.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    // The drive is noted as the folder is chosen: an export that starts once the folder is on
    // another drive (its own unmounted, as the test switch shows it) writes nothing.
    void destinationOffItsDriveWhenTheJobStartsGetsNothing()
    {
        HeldEngine held;
        QVERIFY(startHeld(held));
        // Nothing should come to these.
        QVERIFY(held.holds.release("export-write", 1));
        QVERIFY(held.holds.release("export-write", 2));
        QTemporaryDir dest;
        QCOMPARE(held.engine->send("POST", "api/jobs/pause", {{"paused", true}}).status, 200);
        const standin::HttpResult started = held.engine->send("POST", "api/export", exportBody(dest.path(), "original", held.ids.mid(0, 2)));
        QCOMPARE(started.status, 200);
        QVERIFY(held.holds.shiftDevices(1));
        QCOMPARE(held.engine->send("POST", "api/jobs/pause", {{"paused", false}}).status, 200);
        const QJsonObject job = standin::waitForJob(*held.engine, wire::decode<Job>(started.body).id);
        QCOMPARE(job.value("state").toString(), QStringLiteral("failed"));
        const QString text = job.value("error").toString();
        QVERIFY2(text.contains(dest.path()) && text.contains("is not mounted") && text.contains("0 of 2 photos written"), qPrintable(text));
        QCOMPARE(QDir(dest.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    // The engine killed during an export: before a file is named (whole, under its temporary name)
    // or once it is. Resumed, the export leaves no file cut short and writes none twice: the
    // destination holds each photo once, as it is.
    void aResumedExportLeavesNoCutFileAndWritesNothingTwice_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<QStringList>("atTheKill");
        QTest::newRow("killed before the name") << "export-named" << QStringList{"photo_0.jpg"};
        QTest::newRow("killed once named") << "export-written" << QStringList{"photo_0.jpg", "photo_1.jpg"};
    }
    void aResumedExportLeavesNoCutFileAndWritesNothingTwice()
    {
        QFETCH(QString, point);
        QFETCH(QStringList, atTheKill);
        QTemporaryDir library;
        QTemporaryDir dest;
        const QString package = library.filePath("Resume.korimbel");
        qint64 exportId = 0;
        {
            const standin::EngineHolds holds({point});
            StandinProcess engine(package, holds.environment());
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, m_photos.path()).value("state").toString(), QStringLiteral("done"));
            QList<qint64> ids;
            for (const ImageItem &item : wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).images)
                ids << item.id;
            const standin::HttpResult started = engine.send("POST", "api/export", exportBody(dest.path(), "original", ids));
            QCOMPARE(started.status, 200);
            exportId = wire::decode<Job>(started.body).id;
            QVERIFY(holds.waitFor(point, 1));
            QVERIFY(holds.release(point, 1));
            QVERIFY(holds.waitFor(point, 2));
            engine.kill();
        }
        QCOMPARE(QDir(dest.path()).entryList(QDir::Files), atTheKill);

        StandinProcess again(package);
        QVERIFY(again.start());
        QCOMPARE(again.send("POST", "api/pending-passes/resume", {{"ids", QJsonArray{exportId}}}).status, 200);
        QVERIFY(standin::waitUntilIdle(again));
        const QStringList all{"photo_0.jpg", "photo_1.jpg", "photo_2.jpg", "photo_3.jpg"};
        QCOMPARE(QDir(dest.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), all);
        for (const QString &name : all)
            QCOMPARE(exportedBytes(QDir(dest.path()).filePath(name)), exportedBytes(m_photos.filePath(name)));
    }

    // A name the destination cannot hold is made to fit it: shortened (keeping its extension) when its
    // number would take it over 255 bytes, the characters an exFAT drive refuses replaced (on such a
    // drive through FUSE, or the test switch that makes a folder refuse them); the photos after it
    // are written too.
    void aNameIsMadeToFitTheDestination_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("drive"); // "", "exfat", "switch" or "eperm"
        QTest::addColumn<QString>("written");
        // 253 bytes: with its number, 257.
        QTest::newRow("a long name numbered") << QString(249, u'a') + ".jpg" << "" << QString(247, u'a') + " (2).jpg";
        QTest::newRow("':' and '?' on an exFAT drive") << "a:b?c.jpg" << "exfat" << "a_b_c.jpg";
        QTest::newRow("':' and '?' by the test switch") << "a:b?c.jpg" << "switch" << "a_b_c.jpg";
        QTest::newRow("'\\' on an exFAT drive") << "back\\slash.jpg" << "exfat" << "back_slash.jpg";
        QTest::newRow("'\\' by the test switch") << "back\\slash.jpg" << "switch" << "back_slash.jpg";
        // A FAT drive through FUSE answers EPERM for a name it refuses.
        QTest::newRow("refused with EPERM") << "a:b?c.jpg" << "eperm" << "a_b_c.jpg";
    }
    void aNameIsMadeToFitTheDestination()
    {
        QFETCH(QString, name);
        QFETCH(QString, drive);
        QFETCH(QString, written);
        std::optional<standin::ExfatMount> exfat;
        QTemporaryDir out;
        QString dest = out.path();
        if (drive == u"exfat") {
            exfat.emplace();
            if (!exfat->mounted())
                QSKIP(qPrintable(exfat->why()));
            dest = exfat->path();
        }
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath(name), 61));
        QVERIFY(fixtures::writePhoto(photos.filePath("zz.jpg"), 62));
        // The long name is taken already: its number must fit too.
        const bool numbered = written.contains(" (2)");
        if (numbered)
            QVERIFY(QFile::copy(photos.filePath("zz.jpg"), QDir(dest).filePath(name)));
        const standin::EngineHolds holds({});
        if (drive == u"switch" || drive == u"eperm")
            QVERIFY(holds.failStep("destination-fat-names", true));
        if (drive == u"eperm")
            QVERIFY(holds.failStep("destination-names-eperm", true));
        QTemporaryDir library;
        StandinProcess engine(library.filePath("Names.korimbel"), holds.environment());
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        QList<qint64> ids;
        for (const ImageItem &item : wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).images)
            ids << item.id;
        QCOMPARE(ids.size(), 2);
        const standin::HttpResult started = engine.send("POST", "api/export", exportBody(dest, "original", ids));
        QCOMPARE(started.status, 200);
        const QJsonObject job = standin::waitForJob(engine, wire::decode<Job>(started.body).id);
        QVERIFY2(job.value("state").toString() == u"done", qPrintable(job.value("error").toString()));
        QCOMPARE(job.value("result").toString(), QStringLiteral("2 photos exported to %1").arg(dest));
        QVERIFY(written.toUtf8().size() <= 255);
        QCOMPARE(exportedBytes(QDir(dest).filePath(written)), exportedBytes(photos.filePath(name)));
        QCOMPARE(exportedBytes(QDir(dest).filePath("zz.jpg")), exportedBytes(photos.filePath("zz.jpg")));
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden).size(), numbered ? 3 : 2);
    }

    // An export asked for while its drive is away (unmounted since the last export there, as a real
    // unmount or the test switch shows it) is refused as it is asked, and nothing is written.
    void anExportAskedWhileItsDriveIsAwayIsRefused_data()
    {
        QTest::addColumn<bool>("realDrive");
        QTest::newRow("drive unmounted") << true;
        QTest::newRow("test switch") << false;
    }
    void anExportAskedWhileItsDriveIsAwayIsRefused()
    {
        QFETCH(bool, realDrive);
        std::optional<TestMount> drive;
        QTemporaryDir out;
        QString dest = out.path();
        if (realDrive) {
            drive.emplace(QStringLiteral("size=8m"));
            if (!drive->mounted())
                QSKIP("mounting needs root");
            dest = drive->path();
        }
        HeldEngine held;
        QVERIFY(startHeld(held));
        for (int n = 1; n <= 4; ++n)
            QVERIFY(held.holds.release("export-write", n));
        QCOMPARE(runExportOn(*held.engine, exportBody(dest, "original", {held.ids.at(0)})).value("state").toString(), QStringLiteral("done"));
        if (realDrive)
            QVERIFY(drive->unmount());
        else
            QVERIFY(held.holds.shiftDevices(1));
        const QStringList before = QDir(dest).entryList(QDir::Files | QDir::Hidden);

        const standin::HttpResult refused = held.engine->send("POST", "api/export", exportBody(dest, "original", {held.ids.at(1)}));
        QCOMPARE(refused.status, 400);
        const QString error = refused.object().value("error").toString();
        QVERIFY2(error.contains(dest) && error.contains("is not mounted"), qPrintable(error));
        QVERIFY(standin::waitUntilIdle(*held.engine));
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), before);
    }

    // A photo whose file is gone (shown as missing, or not noticed yet) is counted apart and named:
    // the export that wrote every other photo is done, and its label counts the photos on disk.
    void aMissingPhotoIsCountedApart_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("shown as missing") << true;
        QTest::newRow("not noticed yet") << false;
    }
    void aMissingPhotoIsCountedApart()
    {
        QFETCH(bool, marked);
        QTemporaryDir more;
        QVERIFY(fixtures::writePhoto(more.filePath("gone.jpg"), 77));
        QVERIFY(fixtures::writePhoto(more.filePath("here.jpg"), 78));
        const qint64 gone = importedId(more.path(), more.filePath("gone.jpg"));
        QVERIFY(gone > 0);
        QVERIFY(QFile::remove(more.filePath("gone.jpg")));
        // An import of its folder marks it missing.
        if (marked)
            QCOMPARE(standin::importFolder(engine(), more.path()).value("state").toString(), QStringLiteral("done"));
        QTemporaryDir out;
        const standin::HttpResult started = engine().send("POST", "api/export", exportBody(out.path(), "original", {gone, m_ids.at(3)}));
        QCOMPARE(started.status, 200);
        QCOMPARE(wire::decode<Job>(started.body).label, marked ? QStringLiteral("Export 1 photos") : QStringLiteral("Export 2 photos"));
        const QJsonObject job = standin::waitForJob(engine(), wire::decode<Job>(started.body).id);
        QCOMPARE(job.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(job.value("result").toString(), QStringLiteral("1 photos exported to %1, 1 missing from disk, not exported").arg(out.path()));
        QCOMPARE(notWritten(job), QStringList{"gone.jpg: missing from disk"});
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"photo_3.jpg"});
    }

    // However many photos could not be written, the job names each one with its reason; the error
    // names the first few.
    void everyPhotoNotWrittenIsNamed()
    {
        QTemporaryDir folder;
        QStringList cut;
        for (int i = 0; i < 5; ++i) {
            cut << QStringLiteral("cut_%1.jpg").arg(i);
            QVERIFY(fixtures::writePhoto(folder.filePath(cut.last()), 90 + i, 320, 240));
        }
        QVERIFY(fixtures::writePhoto(folder.filePath("whole.jpg"), 96, 320, 240));
        QCOMPARE(standin::importFolder(engine(), folder.path()).value("state").toString(), QStringLiteral("done"));
        QList<qint64> ids;
        for (const ImageItem &item : wire::decode<ImagesResponse>(engine().get("api/images", standin::query({{"order", "name"}})).body).images) {
            if (item.path.startsWith(folder.path()))
                ids << item.id;
        }
        QCOMPARE(ids.size(), 6);
        for (const QString &name : std::as_const(cut)) {
            QFile file(folder.filePath(name));
            QVERIFY(file.resize(file.size() / 2));
        }
        QTemporaryDir out;
        const QJsonObject job = runExport(exportBody(out.path(), "jpeg", ids));
        QCOMPARE(job.value("state").toString(), QStringLiteral("failed"));
        QCOMPARE(job.value("error").toString(),
                 QStringLiteral("5 of 6 photos could not be exported: cut_0.jpg (the file is cut short), cut_1.jpg (the file is cut short),"
                                " cut_2.jpg (the file is cut short), …"));
        QStringList named;
        for (const QString &name : std::as_const(cut))
            named << name + QStringLiteral(": the file is cut short");
        QCOMPARE(notWritten(job), named);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"whole.jpg"});
    }

    // A second export of the same photos into the same folder (after one cut short, or a smaller
    // one) writes only what the folder does not hold whole: a file changed or taken away there is
    // written again, never over what is there.
    void aSecondExportWritesOnlyWhatIsNotThereWhole()
    {
        QTemporaryDir out;
        QCOMPARE(runExport(exportBody(out.path(), "original", m_ids.mid(0, 2))).value("state").toString(), QStringLiteral("done"));
        const QJsonObject all = runExport(exportBody(out.path(), "original", m_ids));
        QCOMPARE(all.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(all.value("result").toString(), QStringLiteral("4 photos exported to %1 (2 already there)").arg(out.path()));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), m_names);

        // One changed in the folder, one taken away: both written again, the changed one kept.
        QFile changed(out.filePath("photo_1.jpg"));
        QVERIFY(changed.open(QIODevice::ReadWrite));
        QVERIFY(changed.seek(100));
        QVERIFY(changed.write("edited") == 6);
        changed.close();
        const QByteArray edited = exportedBytes(out.filePath("photo_1.jpg"));
        QVERIFY(QFile::remove(out.filePath("photo_2.jpg")));
        const QJsonObject again = runExport(exportBody(out.path(), "original", m_ids));
        QCOMPARE(again.value("result").toString(), QStringLiteral("4 photos exported to %1 (2 already there)").arg(out.path()));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"photo_0.jpg", "photo_1 (2).jpg", "photo_1.jpg", "photo_2.jpg", "photo_3.jpg"}));
        QCOMPARE(exportedBytes(out.filePath("photo_1.jpg")), edited);
        QCOMPARE(exportedBytes(out.filePath("photo_1 (2).jpg")), exportedBytes(m_photos.filePath("photo_1.jpg")));
        QCOMPARE(exportedBytes(out.filePath("photo_2.jpg")), exportedBytes(m_photos.filePath("photo_2.jpg")));

        // In another form it is another file.
        const QJsonObject rendered = runExport(exportBody(out.path(), "cache", {m_ids.at(0)}));
        QCOMPARE(rendered.value("result").toString(), QStringLiteral("1 photos exported to %1").arg(out.path()));
        QVERIFY(QFileInfo::exists(out.filePath("photo_0 (2).jpg")));
    }

    // An export cut short by a drive pulled out, asked again once the drive is back, writes only the
    // photos the first did not.
    void anExportCutShortByAPulledDriveIsFinishedByTheNext()
    {
        HeldEngine held;
        QVERIFY(startHeld(held));
        QTemporaryDir dest;
        const standin::HttpResult started = held.engine->send("POST", "api/export", exportBody(dest.path(), "original", held.ids));
        QCOMPARE(started.status, 200);
        QVERIFY(held.holds.waitFor("export-write", 1));
        QVERIFY(held.holds.release("export-write", 1));
        QVERIFY(held.holds.waitFor("export-write", 2)); // the first photo is written
        QVERIFY(held.holds.shiftDevices(1));
        QVERIFY(held.holds.release("export-write", 2));
        const QJsonObject cut = standin::waitForJob(*held.engine, wire::decode<Job>(started.body).id);
        QCOMPARE(cut.value("state").toString(), QStringLiteral("failed"));
        QVERIFY2(cut.value("error").toString().contains("1 of 4 photos written"), qPrintable(cut.value("error").toString()));
        // The three not written are named, with why.
        QCOMPARE(notWritten(cut).size(), 3);
        QVERIFY2(notWritten(cut).first().startsWith("photo_1.jpg: the drive of the folder"), qPrintable(notWritten(cut).first()));

        QVERIFY(held.holds.shiftDevices(0));
        for (int n = 3; n <= 6; ++n)
            QVERIFY(held.holds.release("export-write", n));
        const QJsonObject again = runExportOn(*held.engine, exportBody(dest.path(), "original", held.ids));
        QCOMPARE(again.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(again.value("result").toString(), QStringLiteral("4 photos exported to %1 (1 already there)").arg(dest.path()));
        QCOMPARE(QDir(dest.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), m_names);
        for (const QString &name : std::as_const(m_names))
            QCOMPARE(exportedBytes(QDir(dest.path()).filePath(name)), exportedBytes(m_photos.filePath(name)));
    }

    // A photo that failed before the engine was killed is still named by the resumed export, which
    // fails for it; a twin of a written photo (the same bytes, the same name) is written as one of its
    // own, not taken for the one there.
    void aResumedExportKeepsWhatItDidBeforeTheKill_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("a failure before the kill") << "jpeg" << "failed" << QStringList{"p1.jpg", "p2.jpg", "twin (2).jpg", "twin.jpg"};
        QTest::newRow("a twin after the kill") << "original" << "done" << QStringList{"p1.jpg", "p2.jpg", "twin (2).jpg", "twin.jpg"};
    }
    void aResumedExportKeepsWhatItDidBeforeTheKill()
    {
        QFETCH(QString, format);
        QFETCH(QString, state);
        QFETCH(QStringList, written);
        QTemporaryDir photos;
        QVERIFY(QDir().mkpath(photos.filePath("a")) && QDir().mkpath(photos.filePath("b")));
        QVERIFY(fixtures::writePhoto(photos.filePath("a/cut.jpg"), 31, 320, 240));
        QVERIFY(fixtures::writePhoto(photos.filePath("a/twin.jpg"), 32, 320, 240));
        QVERIFY(QFile::copy(photos.filePath("a/twin.jpg"), photos.filePath("b/twin.jpg")));
        QVERIFY(fixtures::writePhoto(photos.filePath("b/p1.jpg"), 33, 320, 240));
        QVERIFY(fixtures::writePhoto(photos.filePath("b/p2.jpg"), 34, 320, 240));
        QTemporaryDir library;
        QTemporaryDir dest;
        const QString package = library.filePath("Resume.korimbel");
        {
            const standin::EngineHolds holds({"export-written"});
            StandinProcess engine(package, holds.environment());
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
            QHash<QString, qint64> ids;
            for (const ImageItem &item : wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).images)
                ids.insert(item.path.mid(photos.path().size() + 1), item.id);
            QCOMPARE(ids.size(), 5);
            QFile cut(photos.filePath("a/cut.jpg"));
            QVERIFY(cut.resize(cut.size() / 2));
            // The cut photo fails (rendered) or is written as it is now (copied); the kill comes once
            // the first twin is written.
            const QList<qint64> list{ids.value("a/cut.jpg"), ids.value("a/twin.jpg"), ids.value("b/twin.jpg"), ids.value("b/p1.jpg"),
                                     ids.value("b/p2.jpg")};
            const standin::HttpResult started = engine.send("POST", "api/export", exportBody(dest.path(), format, list));
            QCOMPARE(started.status, 200);
            const int arrival = format == u"jpeg" ? 1 : 2;
            for (int n = 1; n < arrival; ++n)
                QVERIFY(holds.waitFor("export-written", n) && holds.release("export-written", n));
            QVERIFY(holds.waitFor("export-written", arrival));
            engine.kill();
        }

        StandinProcess again(package);
        QVERIFY(again.start());
        const QJsonArray passes = again.get("api/pending-passes").object().value("passes").toArray();
        QCOMPARE(passes.size(), 1);
        QCOMPARE(again.send("POST", "api/pending-passes/resume", {{"ids", QJsonArray{passes.at(0)["id"]}}}).status, 200);
        QVERIFY(standin::waitUntilIdle(again));
        const QJsonObject job = lastJob(again, "export");
        QCOMPARE(job.value("state").toString(), state);
        QStringList files = QDir(dest.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        files.removeAll(QStringLiteral("cut.jpg"));
        QCOMPARE(files, written);
        if (format == u"original")
            QCOMPARE(exportedBytes(dest.filePath("twin (2).jpg")), exportedBytes(photos.filePath("b/twin.jpg")));
        if (state == u"failed") {
            QVERIFY2(job.value("error").toString().startsWith("1 of 5 photos could not be exported: cut.jpg (the file is cut short)"),
                     qPrintable(job.value("error").toString()));
            QCOMPARE(notWritten(job), QStringList{"cut.jpg: the file is cut short"});
        } else {
            QCOMPARE(job.value("result").toString(), QStringLiteral("5 photos exported to %1").arg(dest.path()));
        }
    }

    // The engine killed in the rename window of a drive that knows neither RENAME_NOREPLACE nor hard
    // links (an exFAT drive through FUSE, or the test switch), where an empty placeholder holds the
    // photo's name: the export resumed, or asked again, finishes the photo under that name and leaves
    // nothing else.
    void aKillInTheRenameWindowIsFinishedByTheNextRun_data()
    {
        QTest::addColumn<bool>("exfat");
        QTest::addColumn<bool>("resume");
        QTest::newRow("test switch, resumed") << false << true;
        QTest::newRow("test switch, exported again") << false << false;
        QTest::newRow("exFAT drive, resumed") << true << true;
    }
    void aKillInTheRenameWindowIsFinishedByTheNextRun()
    {
        QFETCH(bool, exfat);
        QFETCH(bool, resume);
        std::optional<standin::ExfatMount> drive;
        QTemporaryDir out;
        QString dest = out.path();
        if (exfat) {
            drive.emplace();
            if (!drive->mounted())
                QSKIP(qPrintable(drive->why()));
            dest = drive->path();
        }
        QTemporaryDir library;
        const QString package = library.filePath("Window.korimbel");
        const standin::EngineHolds holds({"rename-window"});
        if (!exfat)
            QVERIFY(holds.failStep("destination-no-links", true));
        QList<qint64> ids;
        {
            StandinProcess engine(package, holds.environment());
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, m_photos.path()).value("state").toString(), QStringLiteral("done"));
            for (const ImageItem &item : wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).images)
                ids << item.id;
            QCOMPARE(engine.send("POST", "api/export", exportBody(dest, "original", ids)).status, 200);
            QVERIFY(holds.waitFor("rename-window", 1));
            QVERIFY(holds.release("rename-window", 1));
            QVERIFY(holds.waitFor("rename-window", 2));
            engine.kill();
        }
        // The window: an empty file under the second photo's name, its whole copy hidden beside it.
        QCOMPARE(QDir(dest).entryList(QDir::Files, QDir::Name), (QStringList{"photo_0.jpg", "photo_1.jpg"}));
        QCOMPARE(QFileInfo(QDir(dest).filePath("photo_1.jpg")).size(), 0);

        const standin::EngineHolds free({});
        if (!exfat)
            QVERIFY(free.failStep("destination-no-links", true));
        StandinProcess again(package, free.environment());
        QVERIFY(again.start());
        if (resume) {
            const QJsonArray passes = again.get("api/pending-passes").object().value("passes").toArray();
            QCOMPARE(passes.size(), 1);
            QCOMPARE(again.send("POST", "api/pending-passes/resume", {{"ids", QJsonArray{passes.at(0)["id"]}}}).status, 200);
            QVERIFY(standin::waitUntilIdle(again));
        } else {
            QCOMPARE(runExportOn(again, exportBody(dest, "original", ids)).value("state").toString(), QStringLiteral("done"));
        }
        const QJsonObject job = lastJob(again, "export");
        QCOMPARE(job.value("result").toString(),
                 QStringLiteral("4 photos exported to %1").arg(dest) + (resume ? QString() : QStringLiteral(" (2 already there)")));
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden, QDir::Name), m_names);
        for (const QString &name : std::as_const(m_names))
            QCOMPARE(exportedBytes(QDir(dest).filePath(name)), exportedBytes(m_photos.filePath(name)));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(StandinExportTest)
#include "tst_standinexport.moc"
