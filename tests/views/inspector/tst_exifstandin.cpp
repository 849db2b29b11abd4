// The EXIF editor end to end against the stand-in engine: a photo whose file carries a position,
// a 0.7 s exposure and a capture time at +02:00 gets only its make edited; the other eight values
// stay exactly, across a restart and a re-read of the file, while the file itself is untouched.

#include "standin/PhotoFixtures.h"
#include "standin/StandinProcess.h"
#include "store/StoreFixture.h"
#include "support/TestMain.h"
#include "views/inspector/EXIFEditor.h"

#include "engine/models/ImagesResponse.h"
#include "engine/models/Job.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using standin::StandinProcess;
using namespace testing;

namespace {

// The values in the shape the photo file stores them, with tenths and fractions as whole numbers:
// 28 is an aperture of 2.8, 350 a focal length of 35 mm, and 7 over 10 an exposure of 0.7 s. The
// capture time and its offset are separate here, and the engine joins them into
// 2024-05-17T14:30:05+02:00.
fixtures::Exif eiffelExif()
{
    fixtures::Exif exif;
    exif.make = QStringLiteral("Canon");
    exif.model = QStringLiteral("EOS R5");
    exif.dateTimeOriginal = QStringLiteral("2024:05:17 14:30:05");
    exif.offsetTimeOriginal = QStringLiteral("+02:00");
    exif.iso = 400;
    exif.fnumberTimes10 = 28;
    exif.exposureNumerator = 7;
    exif.exposureDenominator = 10;
    exif.focalLengthTimes10 = 350;
    exif.latitude = 48.8583701;
    exif.longitude = 2.2944813;
    return exif;
}

// A hash over the whole file, so a changed byte anywhere in it shows, be it in the picture or in
// its EXIF.
QByteArray checksum(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The first photo by name. With nothing in the library, value(0) returns a default ImageItem
// instead of failing, so the comparisons that follow are what notice it.
ImageItem onlyPhoto(const StandinProcess &engine)
{
    const ImagesResponse all = wire::decode<ImagesResponse>(engine.get(QStringLiteral("api/images"), standin::query({{"order", "name"}})).body);
    return all.images.value(0);
}

// The nine values the editor saves.
void compareExif(const ImageItem &a, const ImageItem &b)
{
    // The make is left out because the callers edit it and check it themselves. A failing QCOMPARE
    // returns from this helper only: the test is marked as failed, but the caller carries on with
    // its next line.
    QCOMPARE(a.model, b.model);
    QCOMPARE(a.iso, b.iso);
    QCOMPARE(a.fnumber, b.fnumber);
    QCOMPARE(a.exposureTime, b.exposureTime);
    QCOMPARE(a.focalLength, b.focalLength);
    QCOMPARE(a.datetimeOriginal, b.datetimeOriginal);
    QCOMPARE(a.latitude, b.latitude);
    QCOMPARE(a.longitude, b.longitude);
}

} // namespace

// These tests run the engine as a separate process on a library in a temporary folder. The folders
// are declared before the process, so they are destroyed after it and stay in place as long as it
// may use them.
class EXIFStandinTest : public QObject {
    Q_OBJECT
private slots:
    void editingTheMakeKeepsEverythingElse()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString path = photos.filePath(QStringLiteral("eiffel.jpg"));
        const fixtures::Exif exif = eiffelExif();
        QVERIFY(fixtures::writePhoto(path, 7, 320, 240, &exif));
        // Taken before the engine has seen the file, to be compared at the very end after the
        // import, the save, the re-read and the second import.
        const QByteArray original = checksum(path);

        StandinProcess engine(library.filePath(QStringLiteral("L.korimbel")));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const ImageItem before = onlyPhoto(engine);
        // EXIF keeps a position as fractions of degrees, minutes and seconds, so it can come back
        // with a tiny difference. A photo without a latitude counts as 0 here and fails.
        QVERIFY(qAbs(before.latitude.value_or(0) - 48.8583701) < 1e-9);
        QCOMPARE(before.exposureTime, 0.7);
        QCOMPARE(before.datetimeOriginal, QStringLiteral("2024-05-17T14:30:05+02:00"));

        // The editor, on a store that talks to the stand-in.
        StoreFixture fixture;
        // The port goes into the settings before the store is made, so that the store talks to
        // this process.
        fixture.defaults->setValue(QStringLiteral("enginePort"), engine.port);
        std::unique_ptr<LibraryStore> store = fixture.makeStore();
        // The store is handed the photo directly instead of loading it, which gives the save an
        // entry to replace.
        store->setImages({before});
        {
            EXIFEditor editor(before, store.get());
            QSignalSpy done(&editor, &EXIFEditor::done);
            editor.makeField()->setText(QStringLiteral("Sony"));
            editor.saveButton()->click();
            QVERIFY(eventually([&] { return done.size() == 1; }));
        }
        QVERIFY(!store->lastMessage());
        QCOMPARE(store->images().first().make, QStringLiteral("Sony"));

        // Asked of the engine itself, since the store's copy would not prove that the edit was
        // stored.
        ImageItem after = wire::decode<ImageItem>(engine.get(QStringLiteral("api/images/%1").arg(before.id)).body);
        QCOMPARE(after.make, QStringLiteral("Sony"));
        compareExif(after, before);

        // A restart, then a re-read of the file, keep the edit.
        QVERIFY(engine.shutdown());
        // The same library file is opened by a new process once the first has shut down, so the
        // edit has to come from disk and not from memory.
        StandinProcess again(library.filePath(QStringLiteral("L.korimbel")));
        QVERIFY(again.start());
        after = wire::decode<ImageItem>(again.get(QStringLiteral("api/images/%1").arg(before.id)).body);
        QCOMPARE(after.make, QStringLiteral("Sony"));
        compareExif(after, before);
        // The file still says "Canon". Reading it again must not put that value over the stored
        // "Sony", and the job has to be finished before the photo is looked at.
        const standin::HttpResult reindex = again.send("POST", QStringLiteral("api/reindex"),
                                                       QJsonObject{{QStringLiteral("paths"), QJsonArray{path}}});
        QCOMPARE(reindex.status, 200);
        QCOMPARE(standin::waitForJob(again, reindex.object().value("id").toInteger()).value("state").toString(),
                 QStringLiteral("done"));
        after = wire::decode<ImageItem>(again.get(QStringLiteral("api/images/%1").arg(before.id)).body);
        QCOMPARE(after.make, QStringLiteral("Sony"));
        compareExif(after, before);
        // Importing the folder again changes nothing either.
        QCOMPARE(standin::importFolder(again, photos.path()).value("state").toString(), QStringLiteral("done"));
        QCOMPARE(wire::decode<ImageItem>(again.get(QStringLiteral("api/images/%1").arg(before.id)).body).make,
                 QStringLiteral("Sony"));

        // The file is as it was, and a fresh library still reads its own EXIF from it.
        QCOMPARE(checksum(path), original);
        // The same folder imported into an empty library, where no edit is known: the make is
        // "Canon" again. The other eight values match the first import because both were read from
        // the same file.
        QTemporaryDir other;
        StandinProcess fresh(other.filePath(QStringLiteral("M.korimbel")));
        QVERIFY(fresh.start());
        QCOMPARE(standin::importFolder(fresh, photos.path()).value("state").toString(), QStringLiteral("done"));
        const ImageItem reread = onlyPhoto(fresh);
        QCOMPARE(reread.make, QStringLiteral("Canon"));
        compareExif(reread, before);
    }

    void datesNeedSecondsAndAZone_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("status");
        // A time without a zone, or without seconds, is refused with 400. Both forms of a zone are
        // accepted, a numeric offset and Z, and so is the empty text, which clears the date.
        QTest::newRow("zone-less") << QStringLiteral("2024-05-17T14:30:05") << 400;
        QTest::newRow("no seconds") << QStringLiteral("2024-05-17T14:30+02:00") << 400;
        QTest::newRow("not a date") << QStringLiteral("yesterday") << 400;
        QTest::newRow("offset") << QStringLiteral("2024-05-17T14:30:05-04:00") << 200;
        QTest::newRow("utc") << QStringLiteral("2024-05-17T14:30:05Z") << 200;
        QTest::newRow("cleared") << QString() << 200;
    }
    void datesNeedSecondsAndAZone()
    {
        QFETCH(QString, date);
        QFETCH(int, status);
        QTemporaryDir library;
        QTemporaryDir photos;
        const fixtures::Exif exif = eiffelExif();
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("a.jpg")), 3, 200, 150, &exif));
        StandinProcess engine(library.filePath(QStringLiteral("L.korimbel")));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const ImageItem photo = onlyPhoto(engine);
        // The body goes straight to the engine, without the editor in between, so texts the form
        // would not produce can be tried. The other eight values are the photo's own, which leaves
        // the date as the one thing that differs between the rows.
        const QJsonObject body{{"make", photo.make},        {"model", photo.model},   {"iso", photo.iso},
                               {"fnumber", photo.fnumber},  {"exposure_time", 0.7},   {"focal_length", 35},
                               {"datetime_original", date}, {"latitude", 48.8583701}, {"longitude", 2.2944813}};
        QCOMPARE(engine.send("PUT", QStringLiteral("api/images/%1/exif").arg(photo.id), body).status, status);
        const ImageItem stored = wire::decode<ImageItem>(engine.get(QStringLiteral("api/images/%1").arg(photo.id)).body);
        // An accepted date is kept exactly as sent: 14:30:05-04:00 is not turned into UTC. A
        // refused one leaves the imported date in place.
        QCOMPARE(stored.datetimeOriginal, status == 200 ? date : photo.datetimeOriginal);
    }

    void aClearedDateSortsByTheFileTime()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        fixtures::Exif exif = eiffelExif();
        exif.dateTimeOriginal = QStringLiteral("2020:01:01 10:00:00");
        const QString dated = photos.filePath(QStringLiteral("dated.jpg"));
        const QString plain = photos.filePath(QStringLiteral("plain.jpg"));
        QVERIFY(fixtures::writePhoto(dated, 4, 200, 150, &exif));
        QVERIFY(fixtures::writePhoto(plain, 5, 200, 150));
        // The file times are chosen to turn the order round. While the capture time counts,
        // dated.jpg (2020) comes before plain.jpg, which has only its file time (2022). Once the
        // date is cleared, dated.jpg falls back to its file time (2023) and comes last.
        for (const auto &[path, year] : {std::pair{dated, 2023}, std::pair{plain, 2022}}) {
            QFile file(path);
            // setFileTime() works only on an open file. The times are set before the import so
            // that the engine finds them there.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime(QDate(year, 6, 1), QTime(12, 0), Qt::UTC), QFileDevice::FileModificationTime));
        }
        StandinProcess engine(library.filePath(QStringLiteral("L.korimbel")));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        // Each call asks the engine anew, so the same helper shows the order before and after the
        // edit.
        auto oldestFirst = [&] {
            const ImagesResponse page =
                wire::decode<ImagesResponse>(engine.get(QStringLiteral("api/images"), standin::query({{"order", "date_asc"}})).body);
            QStringList names;
            for (const ImageItem &item : page.images)
                names << QFileInfo(item.path).fileName();
            return names;
        };
        QCOMPARE(oldestFirst(), (QStringList{QStringLiteral("dated.jpg"), QStringLiteral("plain.jpg")}));
        ImageItem photo = onlyPhoto(engine); // "dated.jpg" comes first by name too
        QCOMPARE(QFileInfo(photo.path).fileName(), QStringLiteral("dated.jpg"));
        // All nine values are sent, and only the date differs from the stored photo: an empty text
        // clears it.
        const QJsonObject body{{"make", photo.make},          {"model", photo.model},
                               {"iso", photo.iso},            {"fnumber", photo.fnumber},
                               {"exposure_time", photo.exposureTime}, {"focal_length", photo.focalLength},
                               {"datetime_original", QString()}, {"latitude", photo.latitude.value_or(0)},
                               {"longitude", photo.longitude.value_or(0)}};
        QCOMPARE(engine.send("PUT", QStringLiteral("api/images/%1/exif").arg(photo.id), body).status, 200);
        QCOMPARE(oldestFirst(), (QStringList{QStringLiteral("plain.jpg"), QStringLiteral("dated.jpg")}));
    }
};

KORIMBEL_TEST_MAIN(EXIFStandinTest)
#include "tst_exifstandin.moc"
