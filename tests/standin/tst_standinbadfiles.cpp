// Bad files in a folder the stand-in engine imports: a picture whose decode alone would take more
// than the whole decode budget (a few kilobytes asking for gigabytes) is refused from its header,
// counted and named; one whose decoder cannot read it (a file of gigabytes that is no picture, a PNG
// whose data ends long before its rows) is damaged, named and never read whole; and the good photos
// beside them come in. A damaged JPEG that looks the same at the next import is named as damaged
// instead of being left as "still being written" for ever.

#include "BadPictures.h"
#include "PhotoFixtures.h"
#include "SlowJobs.h"
#include "StandinProcess.h"

#include "support/TestMain.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using standin::StandinProcess;

namespace {

QByteArray wholeJpeg()
{
    return badpictures::jpegOf(fixtures::pattern(320, 240, 21), false);
}

} // namespace

class StandinBadFilesTest : public QObject {
    Q_OBJECT
private slots:
    void aPictureTooLargeToDecodeIsRefusedAndNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("sparseSize");
        QTest::addColumn<int>("budgetMegabytes"); // 0: the engine's own
        QTest::addColumn<QString>("counted");
        // Its coefficients alone would take about 2.6 GB, whatever size the preview asks for.
        QTest::newRow("progressive JPEG") << "bomb.jpg" << badpictures::jpegDeclaring(30000, 30000, true) << qint64(0) << 0
                                          << "too large to read";
        // Its preview is made row by row: even so it needs more than a budget of 8 MB.
        QTest::newRow("baseline JPEG over a small budget") << "wide.jpg" << badpictures::jpegDeclaring(65000, 65000, false) << qint64(0)
                                                           << 8 << "too large to read";
        // Within the budget, it is far too short for the picture it declares.
        QTest::newRow("baseline JPEG bomb") << "bomb.jpg" << badpictures::jpegDeclaring(65000, 65000, false) << qint64(0) << 0 << "damaged";
        QTest::newRow("PNG whose rows are not there") << "bomb.png" << badpictures::pngDeclaring(30000, 30000) << qint64(0) << 0
                                                      << "damaged";
        // Never read whole: the import once read every file whole, and one this size failed it.
        QTest::newRow("a file of 300 MB") << "huge.tif" << QByteArray() << qint64(300) * 1024 * 1024 << 0 << "damaged";
    }
    void aPictureTooLargeToDecodeIsRefusedAndNamed()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, sparseSize);
        QFETCH(int, budgetMegabytes);
        QFETCH(QString, counted);
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("good1.jpg")), 1));
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("good2.png")), 2));
        const QString bad = photos.filePath(name);
        QVERIFY(sparseSize > 0 ? badpictures::writeSparse(bad, sparseSize) : badpictures::write(bad, bytes));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (budgetMegabytes > 0)
            environment.insert(QStringLiteral("KORIMBEL_DECODE_BUDGET_MB"), QString::number(budgetMegabytes));
        StandinProcess engine(library.filePath(QStringLiteral("B.korimbel")), environment);
        QVERIFY(engine.start());

        const QJsonObject ended = standin::importFolder(engine, photos.path());
        QCOMPARE(ended.value("state").toString(), QStringLiteral("done"));
        QCOMPARE(ended.value("result").toString(), QStringLiteral("2 added, 1 ") + counted);
        QCOMPARE(standin::namedUnreadable(ended), QStringList{bad});
        QCOMPARE(engine.get(QStringLiteral("api/images")).object().value("images").toArray().size(), 2);
    }

    void aDamagedJpegIsNamedAsDamagedOnceItLooksTheSameAgain_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = wholeJpeg();
        QTest::newRow("cut in half") << whole.left(whole.size() / 2);
        QTest::newRow("without its end marker") << whole.chopped(2);
        // An APP1 segment whose length runs past the end of the file.
        QTest::newRow("APP1 past its end") << whole.left(2) + QByteArray("\xFF\xE1\xFF\xF0" "Exif\0\0", 10) + whole.mid(2);
    }
    void aDamagedJpegIsNamedAsDamagedOnceItLooksTheSameAgain()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("good.jpg")), 3));
        const QString damaged = photos.filePath(QStringLiteral("damaged.jpg"));
        QVERIFY(badpictures::write(damaged, bytes));
        StandinProcess engine(library.filePath(QStringLiteral("D.korimbel")));
        QVERIFY(engine.start());

        // Seen once, it may be a copy under way.
        const QJsonObject first = standin::importFolder(engine, photos.path());
        QCOMPARE(first.value("result").toString(), QStringLiteral("1 added, 1 still being written (left for the next import)"));
        // The same size and time at the next import and the one after: damaged, and named. The import
        // met a known photo too, so it is done, not failed.
        for (int round = 0; round < 2; ++round) {
            const QJsonObject next = standin::importFolder(engine, photos.path());
            QCOMPARE(next.value("state").toString(), QStringLiteral("done"));
            QCOMPARE(next.value("result").toString(), QStringLiteral("0 added, 1 damaged, 1 already in the library"));
            QCOMPARE(standin::namedUnreadable(next), QStringList{damaged});
        }
        // Beside a new photo, and by a reindex, it is counted as damaged.
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("new.jpg")), 4));
        const QJsonObject beside = standin::importFolder(engine, photos.path());
        QCOMPARE(beside.value("result").toString(), QStringLiteral("1 added, 1 damaged, 1 already in the library"));
        QCOMPARE(standin::namedUnreadable(beside), QStringList{damaged});
        const QJsonObject reindexed = standin::waitForJob(
            engine, engine.send("POST", QStringLiteral("api/reindex"), {{"paths", QJsonArray{damaged, photos.filePath("good.jpg")}}})
                        .object().value("id").toInteger());
        QCOMPARE(reindexed.value("result").toString(), QStringLiteral("0 added, 1 updated, 1 damaged"));
        QCOMPARE(standin::namedUnreadable(reindexed), QStringList{damaged});

        // Mended (written whole at last), it comes in.
        QVERIFY(badpictures::write(damaged, wholeJpeg()));
        QCOMPARE(standin::importFolder(engine, photos.path()).value("result").toString(),
                 QStringLiteral("1 added, 2 already in the library"));
    }

    // What the first import learned of the file is kept with the library: after a restart of the
    // engine, and another library served meanwhile, the file looking the same is named damaged.
    void aDamagedJpegIsNamedAsDamagedAfterARestart()
    {
        QTemporaryDir library;
        QTemporaryDir other;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("good.jpg")), 5));
        const QString damaged = photos.filePath(QStringLiteral("damaged.jpg"));
        const QByteArray whole = wholeJpeg();
        QVERIFY(badpictures::write(damaged, whole.left(whole.size() / 2)));
        const QString package = library.filePath(QStringLiteral("R.korimbel"));
        {
            StandinProcess engine(package);
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, photos.path()).value("result").toString(),
                     QStringLiteral("1 added, 1 still being written (left for the next import)"));
            QVERIFY(engine.shutdown());
        }
        {
            StandinProcess elsewhere(other.filePath(QStringLiteral("O.korimbel")));
            QVERIFY(elsewhere.start());
            QCOMPARE(standin::importFolder(elsewhere, photos.path()).value("result").toString(),
                     QStringLiteral("1 added, 1 still being written (left for the next import)"));
            elsewhere.kill();
        }
        StandinProcess again(package);
        QVERIFY(again.start());
        const QJsonObject next = standin::importFolder(again, photos.path());
        QCOMPARE(next.value("result").toString(), QStringLiteral("0 added, 1 damaged, 1 already in the library"));
        QCOMPARE(standin::namedUnreadable(next), QStringList{damaged});
    }
};

KORIMBEL_TEST_MAIN(StandinBadFilesTest)
#include "tst_standinbadfiles.moc"
