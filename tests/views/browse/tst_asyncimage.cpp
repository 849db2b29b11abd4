// The small previews of the group cards, the group strip and the inspector's siblings, fetched
// from the engine and decoded off the UI thread: what arrives, what a failure leaves, and that a
// preview given up, or a loader gone, hears nothing of its download.

#include "views/browse/AsyncImage.h"
#include "support/FakeEngine.h"
#include "support/TestMain.h"
#include "store/StoreFixture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QByteArray jpeg(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

QUrl previewURL(const FakeEngine &engine, int id)
{
    return engine.baseURL().resolved(QUrl(QStringLiteral("api/images/%1/preview").arg(id)));
}

} // namespace

class AsyncImageTest : public QObject {
    Q_OBJECT
private slots:
    void previewArrivesScaledToFillItsCell()
    {
        FakeEngine engine;
        engine.on("GET", QStringLiteral("api/images/1/preview"), FakeResponse::raw(jpeg(QSize(400, 200)), 200, "image/jpeg"));
        AsyncImage previews;
        QSignalSpy loaded(&previews, &AsyncImage::loaded);
        const QUrl url = previewURL(engine, 1);
        previews.request(url, QSize(50, 50));
        QVERIFY(previews.isLoading(url));
        QVERIFY(testing::eventually([&] { return loaded.count() == 1; }));
        QCOMPARE(loaded.first().first().toUrl(), url);
        QVERIFY(!previews.isLoading(url));
        // Covers the square: the short side fills it, the long one overhangs.
        QCOMPARE(previews.image(url).size(), QSize(100, 50));
        // Held at that size: asked again for the same cell, it is not fetched again.
        previews.request(url, QSize(50, 50));
        QVERIFY(!previews.isLoading(url));
        QCOMPARE(engine.count("GET", QStringLiteral("api/images/1/preview")), 1);
    }

    void failedPreviewIsNotAskedAgain_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::newRow("not found") << FakeResponse::error(QStringLiteral("no such photo"), 404);
        QTest::newRow("not a picture") << FakeResponse::raw("plain words", 200, "image/jpeg");
        QTest::newRow("no answer") << FakeResponse::dropped();
    }

    void failedPreviewIsNotAskedAgain()
    {
        QFETCH(FakeResponse, answer);
        FakeEngine engine;
        engine.on("GET", QStringLiteral("api/images/2/preview"), answer);
        AsyncImage previews;
        QSignalSpy loaded(&previews, &AsyncImage::loaded);
        const QUrl url = previewURL(engine, 2);
        previews.request(url, QSize(40, 40));
        QVERIFY(testing::eventually([&] { return loaded.count() == 1; }));
        QVERIFY(previews.image(url).isNull());
        // (A connection closed unanswered may be tried once more by the network layer itself.)
        const int asked = engine.count("GET", QStringLiteral("api/images/2/preview"));
        previews.request(url, QSize(40, 40));
        QVERIFY(!previews.isLoading(url));
        engine.waitForQuiet();
        QCOMPARE(engine.count("GET", QStringLiteral("api/images/2/preview")), asked);
    }

    void previewGivenUpHearsNothing_data()
    {
        QTest::addColumn<bool>("loaderGone");
        QTest::newRow("dropped by the view") << false;
        QTest::newRow("loader gone") << true;
    }

    void previewGivenUpHearsNothing()
    {
        QFETCH(bool, loaderGone);
        FakeEngine engine;
        AnswerGate gate;
        engine.on("GET", QStringLiteral("api/images/3/preview"),
                  FakeResponse::raw(jpeg(QSize(80, 80)), 200, "image/jpeg").heldBy(gate));
        auto previews = std::make_unique<AsyncImage>();
        int heard = 0;
        connect(previews.get(), &AsyncImage::loaded, this, [&heard] { ++heard; });
        const QUrl url = previewURL(engine, 3);
        previews->request(url, QSize(40, 40));
        QVERIFY(engine.waitForRequests(1));
        if (loaderGone)
            previews.reset();
        else
            previews->keepOnly({});
        gate.open();
        engine.waitForQuiet();
        QCOMPARE(heard, 0);
        if (loaderGone)
            return;
        QVERIFY(!previews->isLoading(url));
        QVERIFY(previews->image(url).isNull());
        // Asked for again, it is fetched anew and arrives.
        previews->request(url, QSize(40, 40));
        QVERIFY(testing::eventually([&] { return heard == 1; }));
        QCOMPARE(previews->image(url).size(), QSize(40, 40));
    }
};

KORIMBEL_TEST_MAIN(AsyncImageTest)
#include "tst_asyncimage.moc"
