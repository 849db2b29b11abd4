// The cover face: where it is cut, what is asked of the engine, and what shows when it can't be had.

#include "PeopleRig.h"

#include "support/HangGuard.h"
#include "support/TestMain.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/FaceThumbnail.h"

using namespace std::chrono_literals;

class FaceThumbnailTest : public QObject {
    Q_OBJECT
private slots:
    void cropRect_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QList<double>>("box");
        QTest::addColumn<QRect>("expected"); // each edge within a pixel; empty: nothing to cut
        QTest::newRow("widened by 35 % per side") << QSize(1000, 1000) << QList<double>{0.4, 0.3, 0.2, 0.2}
                                                  << QRect(330, 230, 340, 340);
        QTest::newRow("at the left edge") << QSize(1000, 1000) << QList<double>{0.0, 0.3, 0.2, 0.2}
                                          << QRect(0, 230, 270, 340);
        QTest::newRow("at the top edge") << QSize(1000, 1000) << QList<double>{0.4, 0.0, 0.2, 0.2}
                                         << QRect(330, 0, 340, 270);
        QTest::newRow("no numbers: the whole picture") << QSize(200, 100) << QList<double>{} << QRect(0, 0, 200, 100);
        QTest::newRow("3 numbers: the whole picture") << QSize(200, 100) << QList<double>{0.1, 0.1, 0.1}
                                                      << QRect(0, 0, 200, 100);
        QTest::newRow("5 numbers: the whole picture") << QSize(200, 100) << QList<double>{0.1, 0.1, 0.1, 0.1, 0.1}
                                                      << QRect(0, 0, 200, 100);
        QTest::newRow("outside the photo") << QSize(200, 100) << QList<double>{1.5, 0.3, 0.2, 0.2} << QRect();
        QTest::newRow("a pixel wide") << QSize(10, 10) << QList<double>{0.99, 0.2, 0.001, 0.5} << QRect();
        QTest::newRow("not a number") << QSize(10, 10) << QList<double>{qQNaN(), 0.2, 0.1, 0.5} << QRect();
        QTest::newRow("huge numbers stay in range") << QSize(10, 10) << QList<double>{-1e300, 0.2, 1e300, 0.5}
                                                   << QRect(0, 0, 10, 9);
    }
    void cropRect()
    {
        QFETCH(QSize, image);
        QFETCH(QList<double>, box);
        QFETCH(QRect, expected);
        const QRect cut = FaceThumbnail::cropRect(image, box);
        if (expected.isEmpty()) {
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(cut.x()).arg(cut.y()).arg(cut.width()).arg(cut.height())));
            return;
        }
        QVERIFY(std::abs(cut.left() - expected.left()) <= 1);
        QVERIFY(std::abs(cut.top() - expected.top()) <= 1);
        QVERIFY(std::abs(cut.right() - expected.right()) <= 1);
        QVERIFY(std::abs(cut.bottom() - expected.bottom()) <= 1);
        QVERIFY(QRect(QPoint(0, 0), image).contains(cut));
    }

    void loadsTheCutFromThePlainPreview()
    {
        people::Rig rig;
        FaceThumbnail thumbnail(rig.store.get(), people::person(5), 72);
        QTRY_VERIFY_WITH_TIMEOUT(!thumbnail.image().isNull(), testing::hangGuardMs);
        const RecordedRequest request = rig.fake.requestsTo("GET", QStringLiteral("api/images/5/cache")).value(0);
        QCOMPARE(request.hasQuery, false); // neither a width nor a version
        // (0.4, 0.3, 0.2, 0.2) of 200 × 100, widened: about 68 × 34 pixels.
        QVERIFY(std::abs(thumbnail.image().width() - 68) <= 2);
        QVERIFY(std::abs(thumbnail.image().height() - 34) <= 2);
        QCOMPARE(thumbnail.size(), QSize(72, 72));
    }

    void noCoverPhotoAsksNothing_data()
    {
        QTest::addColumn<qint64>("fileID");
        QTest::newRow("0") << qint64(0);
        QTest::newRow("negative") << qint64(-3);
    }
    void noCoverPhotoAsksNothing()
    {
        QFETCH(qint64, fileID);
        people::Rig rig;
        Person p = people::person(5);
        p.coverFileId = fileID;
        FaceThumbnail thumbnail(rig.store.get(), p, 72);
        rig.fake.waitForQuiet(150);
        QCOMPARE(rig.fake.requests().size(), 0);
        QVERIFY(thumbnail.image().isNull());
        QVERIFY(!thumbnail.isLoading());
    }

    void anErrorPageShowsThePlaceholder()
    {
        people::Rig rig;
        rig.fake.on("GET", QStringLiteral("api/images/5/cache"), FakeResponse::error(QStringLiteral("no preview"), 404));
        FaceThumbnail thumbnail(rig.store.get(), people::person(5), 72);
        QTRY_VERIFY_WITH_TIMEOUT(!thumbnail.isLoading(), testing::hangGuardMs);
        QVERIFY(thumbnail.image().isNull());
    }

    void theOldFaceStaysUntilTheNewLoadEnds()
    {
        people::Rig rig;
        FaceThumbnail thumbnail(rig.store.get(), people::person(5), 72);
        QTRY_VERIFY_WITH_TIMEOUT(!thumbnail.image().isNull(), testing::hangGuardMs);
        rig.fake.on("GET", QStringLiteral("api/images/6/cache"),
                    FakeResponse::error(QStringLiteral("gone"), 500).after(300ms));
        Person moved = people::person(5);
        moved.coverFaceId = 77;
        moved.coverFileId = 6;
        thumbnail.setPerson(moved);
        QVERIFY(thumbnail.isLoading());
        QVERIFY(!thumbnail.image().isNull()); // still the old face
        QTRY_VERIFY_WITH_TIMEOUT(!thumbnail.isLoading(), testing::hangGuardMs);
        QVERIFY(thumbnail.image().isNull()); // a failed reload brings the placeholder back
    }

    // A person told again with the same cover keeps its face; another cover loads again, also
    // under a face id the engine gives again for a face on another photo.
    void onlyANewCoverLoadsAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("requests");
        QTest::newRow("renamed") << QStringLiteral("name") << 1;
        QTest::newRow("another face") << QStringLiteral("face") << 2;
        QTest::newRow("its id on another photo") << QStringLiteral("photo") << 2;
        QTest::newRow("its id at another place") << QStringLiteral("box") << 2;
    }
    void onlyANewCoverLoadsAgain()
    {
        QFETCH(QString, change);
        QFETCH(int, requests);
        people::Rig rig;
        FaceThumbnail thumbnail(rig.store.get(), people::person(5), 72);
        QTRY_VERIFY_WITH_TIMEOUT(!thumbnail.image().isNull(), testing::hangGuardMs);
        Person told = people::person(5);
        if (change == u"name")
            told.name = QStringLiteral("Ada");
        else if (change == u"face")
            told.coverFaceId = 77;
        else if (change == u"photo")
            told.coverFileId = 9;
        else
            told.coverBbox = {0.1, 0.1, 0.1, 0.1};
        thumbnail.setPerson(told);
        QTRY_VERIFY_WITH_TIMEOUT(!thumbnail.isLoading(), testing::hangGuardMs);
        QCOMPARE(rig.previewRequests(), requests);
    }

    void placeholderSymbol_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("pet") << QStringLiteral("pet") << QStringLiteral("pawprint");
        QTest::newRow("human") << QStringLiteral("human") << QStringLiteral("person.fill");
        QTest::newRow("other") << QStringLiteral("robot") << QStringLiteral("person.fill");
    }
    void placeholderSymbol()
    {
        QFETCH(QString, kind);
        QFETCH(QString, symbol);
        QCOMPARE(FaceThumbnail::placeholderSymbol(people::person(1, {}, 1, kind)), symbol);
    }

    void aLoaderKeepsOnlyWhatItIsTold()
    {
        people::Rig rig;
        FaceImageLoader loader(rig.store.get(), 100);
        loader.request(1, people::person(1));
        loader.request(2, people::person(2));
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isLoading(1) && !loader.isLoading(2), testing::hangGuardMs);
        loader.keepOnly({2});
        QVERIFY(!loader.holds(1));
        QVERIFY(!loader.image(2).isNull());
        QCOMPARE(loader.requestCount(), 2);
    }
};

KORIMBEL_TEST_MAIN(FaceThumbnailTest)
#include "tst_facethumbnail.moc"
