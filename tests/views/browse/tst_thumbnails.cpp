// Thumbnails: pixel budget, request URL and cache key; loading against a fake engine; the cache's
// limits under many threads.

#include "engine/EngineClient.h"
#include "engine/models/ImageItem.h"
#include "store/StoreFixture.h"
#include "views/browse/ThumbnailBuffers.h"
#include "views/browse/ThumbnailCache.h"
#include "views/browse/ThumbnailImage.h"
#include "views/browse/ThumbnailLoader.h"
#include "support/Await.h"
#include "support/FakeEngine.h"
#include "GridRig.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>

using namespace std::chrono_literals;

using testing::askedWidth;
using testing::servePreviews;

namespace {

// A fake engine, an empty cache and a loader on that cache. The order of the members matters: the
// loader is built from the cache, so the cache is declared first and destroyed after it. States
// are built on the loader, so tests declare them after the rig.
struct ThumbnailRig {
    FakeEngine engine;
    ThumbnailCache cache;
    ThumbnailLoader loader{cache};
    // A fixed scale keeps the widths asked for independent of the screen: 100 points are 200
    // pixels, which asks for 256; 180 points are 360, which asks for 512.
    ThumbnailRig() { loader.setDisplayScale([] { return 2.0; }); }
    // Version 0 leaves the version out of the URL, as requestURLAndKey() checks.
    QUrl preview(qint64 id, qint64 version = 0) const { return EngineClient(engine.baseURL()).cacheURL(id, version); }
    // Counts by the end of the path, so other calls to the engine, such as saving a decision, are
    // left out.
    int previewRequests() const
    {
        int n = 0;
        for (const RecordedRequest &r : engine.requests())
            n += r.path.endsWith(QStringLiteral("/cache")) ? 1 : 0;
        return n;
    }
};

// A JPEG with detail in it (waves of a few dozen pixels over a gradient, as in a photo), so a
// coarse reading would show.
QByteArray detailedJpeg(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The wave swings by at most 60, so green stays within 60 to 180 and needs no clamp;
            // red and blue add a gradient of up to 200 and can leave the range of a byte, so they
            // are clamped.
            const int wave = int(60 * std::sin(x / 4.0) * std::cos(y / 5.0));
            image.setPixel(x, y, qRgb(std::clamp(x * 200 / size.width() + wave + 30, 0, 255), 120 + wave,
                                      std::clamp(y * 200 / size.height() - wave + 30, 0, 255)));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The mean difference of two pictures of one size, per channel (0-255).
double meanDifference(const QImage &a, const QImage &b)
{
    // Both are brought to one format, so an opaque and a premultiplied picture compare by colour
    // alone. The loops run over the first picture's size: both must have the same size and not be
    // empty, or the division at the end has no meaning.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    // Three channels per pixel: pictures whose red differs by 3 everywhere and that are otherwise
    // equal give 1.
    return sum / (3.0 * x.width() * x.height());
}

// Another state for the same source in the same frame shows the kept fitted pixels at once.
void checkShownAtOnce(ThumbnailLoader &loader, const QUrl &source, double points, const ThumbnailFrame &frame,
                      const QImage &fitted)
{
    // Nothing here waits for the event loop, so the picture must be there as soon as load()
    // returns. A failed check returns from this helper only, not from the test that called it.
    ThumbnailImage again(loader);
    again.setSource(source, points);
    again.setFrame(frame);
    again.load();
    QVERIFY(again.hasImage());
    // Equal cache keys mean the same shared pixel data, not just an equal picture, so this proves
    // that nothing was fitted a second time.
    QCOMPARE(again.fittedImage(frame).cacheKey(), fitted.cacheKey());
}

} // namespace

// Tests with a ThumbnailRig run the loader against a local fake engine and wait for results with
// eventually(); the others call the size, URL, decoding, fitting and buffer code directly. What
// must hold before an answer can arrive is checked right after load(), without waiting.
class ThumbnailsTest : public QObject {
    Q_OBJECT
private slots:
    // Points times scale is raised to the next width step, so tiles of nearly the same size share
    // a request: 180 at 2 needs 360 pixels and asks for 512. The rows end at 256 below and 2048
    // above: 1500 at 2 would need 3000.
    void pixelSize_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("pixels");
        QTest::newRow("100 at 2") << 100.0 << 2.0 << 256;
        // Exactly on a step: 256 pixels stay 256 and do not move up to 512.
        QTest::newRow("128 at 2") << 128.0 << 2.0 << 256;
        QTest::newRow("180 at 2") << 180.0 << 2.0 << 512;
        QTest::newRow("200 at 2") << 200.0 << 2.0 << 512;
        QTest::newRow("300 at 1") << 300.0 << 1.0 << 512;
        QTest::newRow("1500 at 2") << 1500.0 << 2.0 << 2048;
        QTest::newRow("zero") << 0.0 << 2.0 << 256;
        QTest::newRow("negative") << -50.0 << 2.0 << 256;
        // NaN fails every ordered comparison, so it needs a row of its own: it must end at the
        // smallest width like zero, while plus infinity ends at the largest.
        QTest::newRow("not a number") << std::nan("") << 2.0 << 256;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 2.0 << 2048;
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << 2.0 << 256;
    }
    void pixelSize()
    {
        QFETCH(double, points);
        QFETCH(double, scale);
        QFETCH(int, pixels);
        QCOMPARE(ThumbnailImage::pixelSize(points, scale), pixels);
    }

    void requestURLAndKey()
    {
        // The base URL ends in a slash, which must not be doubled in the path.
        const EngineClient client(QUrl(QStringLiteral("http://127.0.0.1:8765/")));
        const QUrl versioned = ThumbnailImage::requestURL(client.cacheURL(42, 3), 512);
        QCOMPARE(versioned.toString(), QStringLiteral("http://127.0.0.1:8765/api/images/42/cache?r=3&w=512"));
        // The key is the request URL with the pixel size after a "#", so both another version and
        // another width give another entry.
        QCOMPARE(ThumbnailImage::cacheKey(versioned, 512),
                 QStringLiteral("http://127.0.0.1:8765/api/images/42/cache?r=3&w=512#512"));
        QCOMPARE(ThumbnailImage::requestURL(client.cacheURL(42, 0), 256).toString(),
                 QStringLiteral("http://127.0.0.1:8765/api/images/42/cache?w=256"));
        // A file URL carries the width in its query as well; the path, with its space, must come
        // back unchanged or the file would not be found.
        const QUrl file = ThumbnailImage::requestURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a b.jpg")), 768);
        QCOMPARE(file.toLocalFile(), QStringLiteral("/tmp/a b.jpg"));
        QCOMPARE(file.query(), QStringLiteral("w=768"));
    }

    void decodeBoundsTheLongerSideAndNeverEnlarges_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<QSize>("size"); // invalid: no picture
        // Twice as wide as high, despite its name, and smaller than the 256 asked for, so it must
        // come back at its own size.
        QImage square(40, 20, QImage::Format_RGB32);
        square.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        square.save(&buffer, "PNG");
        QTest::newRow("1000 px at 256") << testing::gridJpeg(1000) << 256 << QSize(256, 170);
        // 2048 by 1365 at a quarter is 512 by 341, exactly the bound asked for.
        QTest::newRow("2048 px at 512: a quarter while read") << testing::gridJpeg(2048) << 512 << QSize(512, 341);
        QTest::newRow("2048 px at 2048") << testing::gridJpeg(2048) << 2048 << QSize(2048, 1365);
        QTest::newRow("120 px at 512: never enlarged") << testing::gridJpeg(120) << 512 << QSize(120, 80);
        // JPEGs go to their reader directly; other pictures are still known by their bytes.
        QTest::newRow("png") << png << 256 << QSize(40, 20);
        // The last three rows have no picture to give: decode() must answer with a null image
        // rather than an empty or partly filled one.
        QTest::newRow("an error body") << QByteArray("{\"error\":\"no\"}") << 256 << QSize();
        QTest::newRow("nothing") << QByteArray() << 256 << QSize();
        QTest::newRow("a JPEG cut after its first bytes") << testing::gridJpeg(120).left(3) << 256 << QSize();
    }

    void decodeBoundsTheLongerSideAndNeverEnlarges()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, pixels);
        QFETCH(QSize, size);
        const QImage plain = ThumbnailLoader::decode(bytes, pixels);
        // A null QImage reports its size as 0 by 0, while the invalid QSize() of the table is -1
        // by -1, so null is translated before comparing.
        QCOMPARE(plain.isNull() ? QSize() : plain.size(), size);
        // Into a kept buffer: the same picture.
        const std::shared_ptr<ThumbnailBuffers> buffers = ThumbnailBuffers::create();
        const QImage kept = ThumbnailLoader::decode(bytes, pixels, buffers.get());
        QCOMPARE(kept.isNull() ? QSize() : kept.size(), size);
        // QImage compares pixels, not addresses, and two null images are equal, so this holds for
        // the broken rows too.
        QCOMPARE(kept, plain);
    }

    // A picture may be read at a half or a quarter of its size when the result still covers its
    // place in the frame. The first row: 768 by 576 fits into 352 by 662 as 352 by 264; the half,
    // 384 by 288, covers that, and a quarter, 192 by 144, would not.
    void decodeReadsStraightAtTheFramesSize_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<bool>("allowed"); // ThumbnailFrame::readToSize
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("reduced");
        const QByteArray wide = detailedJpeg(QSize(768, 576));
        QTest::newRow("768 px into a tall tile: a half") << wide << 768 << QSize(352, 662) << true << QSize(384, 288) << true;
        // Its place is 180 by 135, which the quarter, 192 by 144, still covers.
        QTest::newRow("768 px into a small tile: a quarter") << wide << 768 << QSize(180, 180) << true << QSize(192, 144) << true;
        // The bound of 512 first makes it 512 by 384; half of that, 256 by 192, covers the place
        // of 200 by 150.
        QTest::newRow("bounded first, then a half") << detailedJpeg(QSize(1024, 768)) << 512 << QSize(200, 200) << true
                                                     << QSize(256, 192) << true;
        // The place is 500 by 375, and a half of 384 by 288 would have to be enlarged, so the
        // whole picture is read.
        QTest::newRow("shrunk by less than half: read as usual") << wide << 768 << QSize(500, 500) << true << QSize(768, 576) << false;
        QTest::newRow("no frame") << wide << 768 << QSize() << true << QSize(768, 576) << false;
        // The decoder's steps are exact only for sides they divide.
        QTest::newRow("a side the half does not divide") << detailedJpeg(QSize(768, 575)) << 768 << QSize(352, 662) << true
                                                          << QSize(768, 575) << false;
        // The frame would enlarge this picture, so there is nothing to save by reading less of it.
        QTest::newRow("a picture smaller than the frame") << detailedJpeg(QSize(200, 150)) << 768 << QSize(352, 662) << true
                                                          << QSize(200, 150) << false;
        // The same picture and frame as in the first row; only the flag differs.
        QTest::newRow("a frame that does not allow it") << wide << 768 << QSize(352, 662) << false << QSize(768, 576) << false;
    }

    void decodeReadsStraightAtTheFramesSize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, pixels);
        QFETCH(QSize, frame);
        QFETCH(bool, allowed);
        QFETCH(QSize, size);
        QFETCH(bool, reduced);
        // The 8 is the corner radius; the flag decides whether a reduced reading is allowed.
        const ThumbnailFrame into{frame, 8, allowed};
        // Starts as the opposite of what is expected, so the check fails if decode() leaves it
        // unwritten, in the rows that expect false as well.
        bool wasReduced = !reduced;
        const QImage read = ThumbnailLoader::decode(bytes, pixels, nullptr, into, &wasReduced);
        QCOMPARE(read.size(), size);
        QCOMPARE(wasReduced, reduced);
        if (into.isEmpty())
            return;
        // What follows compares a reduced reading with the whole picture; in the other rows both
        // are the same.
        if (!reduced)
            return;
        // Never smaller than its place in the frame, and shown as sharp as the whole picture fitted.
        const QImage whole = ThumbnailLoader::decode(bytes, pixels);
        // Measured from the whole picture, so rounding in the reduced one cannot move the target:
        // 768 by 576 in 352 by 662 gives 352 by 264.
        const QSize shown = into.fittedSize(whole.size());
        QVERIFY(read.width() >= shown.width() && read.height() >= shown.height());
        const QImage fitted = into.fit(read);
        QCOMPARE(fitted.size(), shown);
        // Both fits have the same size, as meanDifference() needs.
        const double difference = meanDifference(fitted, into.fit(whole));
        // Two smooth scalings of the same detail, about one percent apart on average.
        QVERIFY2(difference < 3, qPrintable(QString::number(difference)));
    }

    void decodesReuseTheBuffersOfPicturesLetGo()
    {
        // A rendering of the asked width, as the engine sends: read in place.
        const QByteArray bytes = testing::gridJpeg(512);
        // The argument limits the free bytes kept for reuse, 4 MiB here; buffers held by living
        // pictures do not count towards it.
        const std::shared_ptr<ThumbnailBuffers> buffers = ThumbnailBuffers::create(4 * 1024 * 1024);
        QImage first = ThumbnailLoader::decode(bytes, 512, buffers.get());
        // constBits() matters: bits() on a shared image would copy the pixels and give another
        // address. The address is only compared later, never read through.
        const uchar *pixels = first.constBits();
        QImage copy = first; // shared: the buffer stays out while either lives
        first = QImage();
        // One of the two sharing images is gone, yet the buffer must not be handed out while the
        // other still shows it.
        QCOMPARE(buffers->freeBytes(), 0);
        copy = QImage();
        // 512 pixels of 4 bytes in 341 rows, 698368 bytes: the one buffer, now free.
        QCOMPARE(buffers->freeBytes(), qint64(512 * 4 * 341));
        // The same size again, so the free buffer is taken: the count of reuses goes to 1 and the
        // pixels lie at the old address.
        const QImage second = ThumbnailLoader::decode(bytes, 512, buffers.get());
        QCOMPARE(buffers->reused(), 1);
        QCOMPARE(second.constBits(), pixels);
        // Compared with a decode that has no kept buffer, so pixels left over from the first
        // picture would show.
        QCOMPARE(second, ThumbnailLoader::decode(bytes, 512));
        // Another size gets a buffer of its own.
        const QImage other = ThumbnailLoader::decode(testing::gridJpeg(256), 256, buffers.get());
        QCOMPARE(other.size(), QSize(256, 170));
        QCOMPARE(buffers->reused(), 1);

        // Only so many free bytes are kept; release() frees them all.
        {
            // The vector keeps all eight pictures alive together, so none can reuse another's
            // buffer; they are let go together at the end of the block.
            std::vector<QImage> many;
            for (int i = 0; i < 8; ++i)
                many.push_back(buffers->image(QSize(512, 512), QImage::Format_RGB32));
        }
        // Each picture takes 512 x 512 x 4 bytes, 1 MiB. Eight come back and four fit under the
        // limit; the other four are freed. The two decoded pictures above are still alive and so
        // not counted.
        QCOMPARE(buffers->freeBytes(), qint64(4 * 512 * 512 * 4));
        buffers->release();
        QCOMPARE(buffers->freeBytes(), 0);
    }

    void picturesOutliveTheirBuffers()
    {
        // A cached picture may outlast the loader that decoded it: its buffer is freed with it.
        std::shared_ptr<ThumbnailBuffers> buffers = ThumbnailBuffers::create();
        QImage picture = buffers->image(QSize(64, 48), QImage::Format_RGB32);
        picture.fill(Qt::red);
        // Drops the only handle the test has while the picture lives. The pixel read next must
        // still be valid, so the picture cannot depend on this handle.
        buffers.reset();
        QCOMPARE(picture.pixelColor(10, 10), QColor(Qt::red));
        QVERIFY(buffers == nullptr);
        // An empty size gives a null image, not a buffer of zero bytes.
        QVERIFY(ThumbnailBuffers::create()->image(QSize(), QImage::Format_RGB32).isNull());
    }

    void nearbySizesShareOneRequest()
    {
        ThumbnailRig rig;
        // The delay keeps the first request open while the second state loads, so the second has
        // to join a download under way rather than find a finished picture.
        servePreviews(rig.engine, 50ms);
        ThumbnailImage small(rig.loader);
        ThumbnailImage large(rig.loader);
        // 180 and 200 points at scale 2 need 360 and 400 pixels. Both ask for 512, which gives one
        // URL, one cache key and one entry.
        small.setSource(rig.preview(5, 2), 180);
        large.setSource(rig.preview(5, 2), 200);
        small.load();
        large.load();
        QVERIFY(testing::eventually([&] { return small.hasImage() && large.hasImage(); }));
        QCOMPARE(rig.previewRequests(), 1);
        QCOMPARE(askedWidth(rig.engine.last()), 512);
        QCOMPARE(rig.cache.count(), 1);
        QCOMPARE(small.image().width(), 512);
    }

    void lateReplyIsCachedNotShown()
    {
        ThumbnailRig rig;
        rig.engine.on("GET", QStringLiteral("api/images/1/cache"),
                      FakeResponse::raw(testing::gridJpeg(256), 200, "image/jpeg").after(300ms));
        servePreviews(rig.engine);
        ThumbnailImage thumb(rig.loader);
        thumb.setSource(rig.preview(1), 100);
        thumb.load();
        // Makes sure the download is under way before the tile changes; otherwise the request
        // might never have left, and no late answer would be tested.
        QVERIFY(rig.engine.waitForRequests(1));
        // The tile now shows another photo; the first answer arrives afterwards.
        thumb.setSource(rig.preview(2), 100);
        // Another photo clears the state at once, so the old picture or failure is never shown for
        // the new one.
        QVERIFY(!thumb.hasImage());
        QVERIFY(!thumb.failed());
        // The cache entry is the sign that the late answer has been handled. Only after it does
        // the next check, that the tile still shows nothing, mean something.
        QVERIFY(testing::eventually([&] { return rig.cache.count() == 1; }));
        QVERIFY(!thumb.hasImage());
        // Built as the loader builds it: 100 points at scale 2 ask for 256, which appears in both
        // the URL and the key.
        const QString firstKey = ThumbnailImage::cacheKey(ThumbnailImage::requestURL(rig.preview(1), 256), 256);
        QVERIFY(rig.cache.contains(firstKey));
        // setSource() alone fetches nothing; the second photo is asked for here and becomes the
        // second entry.
        thumb.load();
        QVERIFY(testing::eventually([&] { return thumb.hasImage(); }));
        QCOMPARE(rig.cache.count(), 2);
    }

    void sizeChangeKeepsThePictureUntilTheSharperOne()
    {
        ThumbnailRig rig;
        servePreviews(rig.engine, 100ms);
        ThumbnailImage thumb(rig.loader);
        thumb.setSource(rig.preview(3), 100);
        thumb.load();
        QVERIFY(testing::eventually([&] { return thumb.hasImage(); }));
        // The same photo at another size: 600 points need 1200 pixels and ask for 1280. Unlike a
        // change of photo, this keeps the 256-px picture on show.
        thumb.setSource(rig.preview(3), 600);
        thumb.load();
        // Checked before any waiting, while the larger picture cannot have been put in yet.
        QCOMPARE(thumb.image().width(), 256);
        QVERIFY(thumb.isLoading());
        QVERIFY(testing::eventually([&] { return thumb.image().width() == 1280; }));
    }

    void pictureReadForItsFrameIsReadAgainForALargerOne()
    {
        ThumbnailRig rig;
        servePreviews(rig.engine);
        // 384 points at scale 2 are exactly the 768 step.
        const QString key = ThumbnailImage::cacheKey(ThumbnailImage::requestURL(rig.preview(5), 768), 768);
        const ThumbnailFrame tall{QSize(352, 662), 8, true};
        ThumbnailImage thumb(rig.loader);
        thumb.setSource(rig.preview(5), 384);
        // The frame is set before load(), because the loader must know it when it decodes to
        // choose the reduced reading.
        thumb.setFrame(tall);
        thumb.load();
        QVERIFY(testing::eventually([&] { return thumb.hasImage(); }));
        // Read at half its size, enough for the frame: kept fitted, not as the 768-px thumbnail.
        QCOMPARE(thumb.image().size(), QSize(384, 256));
        QCOMPARE(thumb.fittedImage(tall).size(), tall.fittedSize(QSize(768, 512)));
        // The key promises a picture 768 pixels wide. Storing the half under it would hand a
        // blurred picture to the next tile that needs the full one.
        QVERIFY(!rig.cache.contains(key));
        QVERIFY(rig.loader.fittedCache().contains(tall.cacheKey(key)));
        // Another state in the same frame shows it at once.
        checkShownAtOnce(rig.loader, rig.preview(5), 384, tall, thumb.fittedImage(tall));
        QCOMPARE(rig.previewRequests(), 1);
        // Stays in the small frame for the whole test, to show at the end that a new reading for
        // one state does not disturb another.
        ThumbnailImage other(rig.loader);
        other.setSource(rig.preview(5), 384);
        other.setFrame(tall);
        other.load();

        // A larger frame would enlarge it: the picture is read again, the small one shown meanwhile.
        const ThumbnailFrame large{QSize(700, 900), 8, true};
        // The picture would be 700 wide here, more than the 384 read so far and more than any half
        // of 768, so the whole picture is needed this time.
        thumb.setFrame(large);
        thumb.load();
        QVERIFY(thumb.isLoading());
        QCOMPARE(thumb.image().size(), QSize(384, 256));
        QVERIFY(testing::eventually([&] { return thumb.image().width() == 768; }));
        QCOMPARE(thumb.fittedImage(large).size(), large.fittedSize(QSize(768, 512)));
        // Now that the whole picture has been read, it may be kept under the shared key.
        QVERIFY(rig.cache.contains(key));
        // One request for each of the two readings; the state in the smaller frame added none.
        QCOMPARE(rig.previewRequests(), 2);
        // A state still in the smaller frame is left as it is.
        other.load();
        QVERIFY(other.hasImage());
        QVERIFY(!other.isLoading());
        QCOMPARE(rig.previewRequests(), 2);
    }

    void errorBodyFailsUncached()
    {
        ThumbnailRig rig;
        rig.engine.on("GET", QStringLiteral("api/images/9/cache"), FakeResponse::error(QStringLiteral("not found"), 404));
        ThumbnailImage thumb(rig.loader);
        QSignalSpy changed(&thumb, &ThumbnailImage::changed);
        thumb.setSource(rig.preview(9), 100);
        thumb.load();
        QVERIFY(testing::eventually([&] { return thumb.failed(); }));
        // One signal for the failure and none for setting the source, so a view repaints once.
        QCOMPARE(changed.size(), 1);
        QVERIFY(!thumb.hasImage());
        QCOMPARE(rig.cache.count(), 0);
        // Failures are not remembered: the next state asks again.
        ThumbnailImage again(rig.loader);
        again.setSource(rig.preview(9), 100);
        again.load();
        QVERIFY(testing::eventually([&] { return again.failed(); }));
        QCOMPARE(rig.previewRequests(), 2);
    }

    // A download that got no answer at all (the engine down or restarting) is asked for again once
    // the engine answers; one the engine answered without a picture is not.
    void unreachedFailuresAreAskedAgainWhenTheEngineAnswers()
    {
        ThumbnailRig rig;
        bool down = true;
        // The handler reads the flag at each request, so changing it later changes the answer
        // without registering a new one.
        rig.engine.on("GET", QStringLiteral("api/images/9/cache"), [&](const RecordedRequest &request) {
            return down ? FakeResponse::dropped() : FakeResponse::raw(testing::gridJpeg(askedWidth(request)), 200, "image/jpeg");
        });
        rig.engine.on("GET", QStringLiteral("api/images/8/cache"), FakeResponse::error(QStringLiteral("not found"), 404));
        ThumbnailImage unreached(rig.loader);
        ThumbnailImage missing(rig.loader);
        unreached.setSource(rig.preview(9), 100);
        missing.setSource(rig.preview(8), 100);
        unreached.load();
        missing.load();
        QVERIFY(testing::eventually([&] { return unreached.failed() && missing.failed(); }));
        // Painted again while failed, neither asks again on its own.
        unreached.load();
        missing.load();
        rig.engine.waitForQuiet();
        // Taken as a base once the engine is quiet, so the later counts speak only of requests
        // made after the retry.
        const int asked = rig.previewRequests();

        down = false;
        QSignalSpy changed(&unreached, &ThumbnailImage::changed);
        QSignalSpy missingChanged(&missing, &ThumbnailImage::changed);
        // Clears the failure and signals the change, but downloads nothing itself; the load()
        // calls below do that. The refused photo gets no signal and stays failed.
        rig.loader.retryUnreached();
        QCOMPARE(changed.size(), 1); // its view paints it again, which loads it
        QVERIFY(!unreached.failed());
        QCOMPARE(missingChanged.size(), 0);
        QVERIFY(missing.failed());
        unreached.load();
        missing.load();
        QVERIFY(testing::eventually([&] { return unreached.hasImage(); }));
        rig.engine.waitForQuiet();
        // One more request although both states called load(): the one for the photo that had no
        // answer.
        QCOMPARE(rig.previewRequests(), asked + 1);
        // Nothing left to ask again.
        rig.loader.retryUnreached();
        // One signal from the first retry and one from the picture; the second retry finds nothing
        // waiting and adds none.
        QCOMPARE(changed.size(), 2); // the picture that arrived
        rig.engine.waitForQuiet();
        QCOMPARE(rig.previewRequests(), asked + 1);
    }

    // An engine that damaged its replies for a while (cut pictures, server errors) and answers well
    // again: the thumbnails it damaged are asked for again once a good picture arrives, a few times
    // at most; one it refused ("not found") is not.
    void damagedFailuresAreAskedAgainOnceAGoodPictureArrives()
    {
        ThumbnailRig rig;
        bool damaged = true;
        const auto picture = [&](const RecordedRequest &request) {
            return FakeResponse::raw(testing::gridJpeg(askedWidth(request)), 200, "image/jpeg");
        };
        // The cut picture still says 200 and image/jpeg, so the damage can be noticed only when it
        // is decoded.
        rig.engine.on("GET", QStringLiteral("api/images/9/cache"), [&](const RecordedRequest &request) {
            return damaged ? FakeResponse::raw(picture(request).body.left(100), 200, "image/jpeg") : picture(request);
        });
        // This one fails by its status, a server error, which must count as damage just like the
        // cut picture; the 404 below is a refusal.
        rig.engine.on("GET", QStringLiteral("api/images/7/cache"), [&](const RecordedRequest &request) {
            return damaged ? FakeResponse::raw("<html><title>502 Bad Gateway</title></html>", 502, "text/html") : picture(request);
        });
        rig.engine.on("GET", QStringLiteral("api/images/8/cache"), FakeResponse::error(QStringLiteral("not found"), 404));
        rig.engine.on("GET", QStringLiteral("api/images/6/cache"), picture);
        ThumbnailImage cut(rig.loader);
        ThumbnailImage failing(rig.loader);
        ThumbnailImage missing(rig.loader);
        cut.setSource(rig.preview(9), 100);
        failing.setSource(rig.preview(7), 100);
        missing.setSource(rig.preview(8), 100);
        for (ThumbnailImage *thumb : {&cut, &failing, &missing})
            thumb->load();
        QVERIFY(testing::eventually([&] { return cut.failed() && failing.failed() && missing.failed(); }));

        damaged = false;
        QSignalSpy cutChanged(&cut, &ThumbnailImage::changed);
        QSignalSpy missingChanged(&missing, &ThumbnailImage::changed);
        // Another photo altogether: its good picture is what shows that the engine answers well
        // again. Nothing in this test calls retryUnreached().
        ThumbnailImage good(rig.loader);
        good.setSource(rig.preview(6), 100);
        good.load();
        QVERIFY(testing::eventually([&] { return good.hasImage(); }));
        // Read as soon as the good picture is shown and without more waiting, so the failures must
        // have been cleared by then.
        QCOMPARE(cutChanged.size(), 1); // their views paint them again, which loads them
        QVERIFY(!cut.failed() && !failing.failed());
        QVERIFY(missing.failed());
        QCOMPARE(missingChanged.size(), 0);
        for (ThumbnailImage *thumb : {&cut, &failing, &missing})
            thumb->load();
        QVERIFY(testing::eventually([&] { return cut.hasImage() && failing.hasImage(); }));
        // It called load() with the others, yet its refusal still stands.
        QVERIFY(missing.failed());
    }

    void noURLFetchesNothingAndKeepsTheFailureLook()
    {
        ThumbnailRig rig;
        rig.engine.on("GET", QStringLiteral("api/images/9/cache"), FakeResponse::error(QStringLiteral("gone"), 500));
        ThumbnailImage thumb(rig.loader);
        // Without a URL, load() must do nothing, or the tile would look as if it were loading for
        // ever.
        thumb.setSource(std::nullopt, 100);
        thumb.load();
        QVERIFY(!thumb.isLoading());
        thumb.setSource(rig.preview(9), 100);
        thumb.load();
        QVERIFY(testing::eventually([&] { return thumb.failed(); }));
        // Taking the URL away keeps the failure, while moving to another photo clears it, as
        // lateReplyIsCachedNotShown() checks.
        thumb.setSource(std::nullopt, 100);
        thumb.load();
        QVERIFY(thumb.failed());
        QVERIFY(!thumb.hasImage());
        // Gives a stray request time to arrive; without the wait the count could be read too early
        // and still look right.
        rig.engine.waitForQuiet();
        QCOMPARE(rig.previewRequests(), 1);
    }

    void fittedPictureHasTheFrameCornersCut()
    {
        ThumbnailRig rig;
        const QUrl url = rig.preview(5);
        const int pixels = ThumbnailImage::pixelSize(100, 2.0);
        // Puts a red picture into the cache under the very key the state will ask for, so load()
        // finds it at once and the engine is never needed. The pixel size must match the 100
        // points given to setSource(). The caller owns the state.
        auto shown = [&](const QSize &size) {
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(Qt::red);
            rig.cache.insert(ThumbnailImage::cacheKey(ThumbnailImage::requestURL(url, pixels), pixels), picture);
            auto thumb = std::make_unique<ThumbnailImage>(rig.loader);
            thumb->setSource(url, 100);
            thumb->load();
            return thumb;
        };
        const ThumbnailFrame frame{QSize(100, 100), 8};
        // A picture filling the frame loses its corners and keeps its middle and edges.
        const auto square = shown(QSize(200, 200));
        QVERIFY(square->hasImage());
        const QImage full = square->fittedImage(frame);
        QCOMPARE(full.size(), QSize(100, 100));
        // Each corner pixel lies outside the rounding of radius 8 and is fully transparent; the
        // middles of the edges are checked below to be untouched.
        QCOMPARE(full.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(full.pixelColor(99, 99).alpha(), 0);
        QCOMPARE(full.pixelColor(99, 0).alpha(), 0);
        QCOMPARE(full.pixelColor(0, 99).alpha(), 0);
        QCOMPARE(full.pixelColor(50, 0), QColor(Qt::red));
        QCOMPARE(full.pixelColor(0, 50), QColor(Qt::red));
        QCOMPARE(full.pixelColor(50, 50), QColor(Qt::red));
        // Kept: the same frame gives the same pixels without fitting again.
        QCOMPARE(square->fittedImage(frame).cacheKey(), full.cacheKey());
        // A wide picture, centred with bands above and below, does not reach the corners.
        const auto wide = shown(QSize(200, 100));
        const QImage banded = wide->fittedImage(frame);
        QCOMPARE(banded.size(), QSize(100, 50));
        // The fitted picture is 50 high in a frame of 100, so 25 rows are left above and below.
        QCOMPARE(frame.offset(banded.size()), QPoint(0, 25));
        QCOMPARE(banded.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(banded.pixelColor(99, 49), QColor(Qt::red));
        // Without a radius nothing is cut.
        QCOMPARE(square->fittedImage({QSize(100, 100), 0}).pixelColor(0, 0), QColor(Qt::red));
        // An empty frame has no fit: the answer is a null image.
        QVERIFY(square->fittedImage({}).isNull());
    }

    void enlargedPictureLooksAsScaled_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<int>("radius");
        QTest::addColumn<QSize>("fitted");
        QTest::addColumn<QImage::Format>("format");
        // A 256-px thumbnail in a reviewer tile, a portrait one (both clear of the corners, so
        // opaque), one enlarged almost threefold, and a tiny one whose corners are cut.
        QTest::newRow("landscape") << QSize(256, 192) << QSize(352, 650) << 8 << QSize(352, 264) << QImage::Format_RGB32;
        QTest::newRow("portrait") << QSize(171, 256) << QSize(352, 400) << 8 << QSize(267, 400) << QImage::Format_RGB32;
        QTest::newRow("almost threefold") << QSize(256, 256) << QSize(700, 700) << 8 << QSize(700, 700)
                                          << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("tiny, corners cut") << QSize(3, 3) << QSize(40, 40) << 4 << QSize(40, 40)
                                           << QImage::Format_ARGB32_Premultiplied;
    }
    void enlargedPictureLooksAsScaled()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, frame);
        QFETCH(int, radius);
        QFETCH(QSize, fitted);
        QFETCH(QImage::Format, format);
        // The conversion is needed: braces do not let an int variable turn into a floating-point
        // member on its own.
        const ThumbnailFrame into{frame, qreal(radius)};
        // Colour ramps across and down, so any shift or blur of the filter shows.
        QImage source(picture, QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb(255 * x / source.width(), 255 * y / source.height(), (x * 7 + y * 13) % 256));
        }
        const QImage result = into.fit(source);
        QCOMPARE(result.size(), fitted);
        QCOMPARE(result.format(), format);
        // Against the picture scaled by QImage first, then fitted: no channel more than 2 apart.
        const QImage expected = into.fit(source.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        int largest = 0;
        for (int y = 0; y < fitted.height(); ++y) {
            for (int x = 0; x < fitted.width(); ++x) {
                const QRgb a = result.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                // Alpha is compared too, so corners cut in another shape would show as well as
                // wrong colours.
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        QVERIFY2(largest <= 2, qPrintable(QStringLiteral("a channel differs by %1").arg(largest)));
    }

    // The fit is opaque exactly when nothing beneath it can show: an opaque picture that stays
    // clear of the rounded corners. Its pixels are those of the premultiplied fit.
    void fitIsOpaqueWhereNothingShowsThrough_data()
    {
        // The columns for cut and opaque are separate because the first does not settle the
        // second: a picture with an alpha channel may stay clear of the corners and still not be
        // opaque.
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QImage::Format>("pictureFormat");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<int>("radius");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("opaque");
        const QImage::Format rgb = QImage::Format_RGB32;
        QTest::newRow("banded, enlarged") << QSize(256, 192) << rgb << QSize(352, 650) << 8 << false << true;
        QTest::newRow("banded, shrunk") << QSize(800, 600) << rgb << QSize(352, 650) << 8 << false << true;
        QTest::newRow("banded, same size") << QSize(352, 264) << rgb << QSize(352, 650) << 8 << false << true;
        // 400 by 396 fits as 100 by 99 and leaves a single row for both bands, far less than the
        // radius, so the corners are cut.
        QTest::newRow("bands narrower than the radius") << QSize(400, 396) << rgb << QSize(100, 100) << 8 << true << false;
        // The limit itself: 84 rows leave two bands of 8, just the radius, and that is enough to
        // stay clear.
        QTest::newRow("bands as wide as the radius") << QSize(100, 84) << rgb << QSize(100, 100) << 8 << false << true;
        QTest::newRow("filling, corners cut") << QSize(256, 256) << rgb << QSize(100, 100) << 8 << true << false;
        QTest::newRow("filling, no radius") << QSize(256, 256) << rgb << QSize(100, 100) << 0 << false << true;
        QTest::newRow("grey") << QSize(256, 192) << QImage::Format_Grayscale8 << QSize(352, 650) << 8 << false << true;
        // The pixels come from an opaque picture and are all opaque; the format alone makes the
        // fit premultiplied.
        QTest::newRow("with alpha") << QSize(256, 192) << QImage::Format_ARGB32 << QSize(352, 650) << 8 << false << false;
    }
    void fitIsOpaqueWhereNothingShowsThrough()
    {
        QFETCH(QSize, picture);
        QFETCH(QImage::Format, pictureFormat);
        QFETCH(QSize, frame);
        QFETCH(int, radius);
        QFETCH(bool, cut);
        QFETCH(bool, opaque);
        QImage source(picture, QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb(255 * x / source.width(), 255 * y / source.height(), (x * 7 + y * 13) % 256));
        }
        // Filled as RGB32 first and converted afterwards, so each row starts from the same
        // colours.
        source = source.convertToFormat(pictureFormat);
        const ThumbnailFrame into{frame, qreal(radius)};
        const QImage result = into.fit(source);
        QCOMPARE(result.size(), into.fittedSize(picture));
        QCOMPARE(into.cutsCorners(result.size()), cut);
        QCOMPARE(result.format(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        if (!opaque)
            return;
        // The same picture with an (all opaque) alpha channel takes the premultiplied way.
        const QImage premultiplied = into.fit(source.convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(premultiplied.format(), QImage::Format_ARGB32_Premultiplied);
        // Exact equality, with no tolerance: the opaque way may differ in format but not in a
        // single pixel.
        QCOMPARE(result.convertToFormat(QImage::Format_ARGB32_Premultiplied), premultiplied);
    }

    void arrivingPictureComesFittedToItsFrame()
    {
        ThumbnailRig rig;
        servePreviews(rig.engine);
        ThumbnailImage thumb(rig.loader);
        const ThumbnailFrame frame{QSize(300, 300), 16};
        // 150 points at scale 2 are 300 pixels, just the frame's width, but the next step asks the
        // engine for 512.
        thumb.setSource(rig.preview(4), 150);
        thumb.setFrame(frame);
        thumb.load();
        QVERIFY(testing::eventually([&] { return thumb.hasImage(); }));
        // The request's 512-px picture is cached as decoded; the state shows it fitted to 300 px.
        QCOMPARE(thumb.image().width(), 512);
        const QImage fitted = thumb.fittedImage(frame);
        QCOMPARE(fitted.size(), thumb.image().size().scaled(frame.size, Qt::KeepAspectRatio));
        QCOMPARE(fitted.width(), 300);
        // Banded above and below, clear of the rounded corners: opaque.
        QVERIFY(!frame.cutsCorners(fitted.size()));
        QCOMPARE(fitted.format(), QImage::Format_RGB32);
        QCOMPARE(thumb.fittedImage(frame).cacheKey(), fitted.cacheKey());

        // Kept apart from the thumbnails: another state in the same frame shows the same pixels at once.
        const QString key = ThumbnailImage::cacheKey(ThumbnailImage::requestURL(rig.preview(4), 512), 512);
        // The fitted copy has a key made from the frame and the thumbnail's key, and it lives in
        // the loader's own cache; the shared cache must not hold it.
        QVERIFY(rig.loader.fittedCache().contains(frame.cacheKey(key)));
        QVERIFY(!rig.cache.contains(frame.cacheKey(key)));
        ThumbnailImage again(rig.loader);
        again.setSource(rig.preview(4), 150);
        again.setFrame(frame);
        again.load();
        QVERIFY(again.hasImage());
        QCOMPARE(again.fittedImage(frame).cacheKey(), fitted.cacheKey());
        // Another frame is fitted once and cached too.
        const ThumbnailFrame smaller{QSize(100, 100), 8};
        // No load() for this frame: fittedImage() fits the picture it has when asked and keeps the
        // result.
        QCOMPARE(again.fittedImage(smaller).width(), 100);
        QVERIFY(rig.loader.fittedCache().contains(smaller.cacheKey(key)));
        QCOMPARE(rig.previewRequests(), 1);
    }

    void keptPictureIsFittedOffTheUIThread()
    {
        // The picture is cached but not its copy for this frame (the fitted cache is the smaller
        // one): the loader fits it on its pool, without fetching it again.
        ThumbnailRig rig;
        servePreviews(rig.engine);
        const QString key = ThumbnailImage::cacheKey(ThumbnailImage::requestURL(rig.preview(6), 512), 512);
        QImage kept(512, 384, QImage::Format_RGB32);
        kept.fill(Qt::green);
        // Inserted directly, so the shared cache has the picture while the fitted cache has
        // nothing for this frame.
        rig.cache.insert(key, kept);
        const ThumbnailFrame frame{QSize(256, 256), 8};
        ThumbnailImage thumb(rig.loader);
        QSignalSpy changed(&thumb, &ThumbnailImage::changed);
        thumb.setSource(rig.preview(6), 150);
        thumb.setFrame(frame);
        thumb.load();
        // Although the picture is in the cache, it is not shown yet: the fit runs on the pool, and
        // the state stays loading until the result comes back.
        QVERIFY(!thumb.hasImage());
        QVERIFY(thumb.isLoading());
        QVERIFY(testing::eventually([&] { return thumb.hasImage(); }));
        // Picture and fit arrive together in one change, so the view paints once.
        QCOMPARE(changed.count(), 1);
        // The very image that was put in, not a copy or a new decode.
        QCOMPARE(thumb.image().cacheKey(), kept.cacheKey());
        QVERIFY(rig.loader.fittedCache().contains(frame.cacheKey(key)));
        QCOMPARE(thumb.fittedImage(frame).size(), QSize(256, 192));
        // The engine would have answered, so zero requests shows that the cached picture was used.
        QCOMPARE(rig.previewRequests(), 0);

        // Now both are kept: another state shows them at once.
        checkShownAtOnce(rig.loader, rig.preview(6), 150, frame, thumb.fittedImage(frame));
    }

    void cacheCountsThumbnailsOnly()
    {
        // Each photo shown in two frames: the shared cache holds one entry per photo, so its count
        // limit is a number of photos.
        ThumbnailRig rig;
        servePreviews(rig.engine);
        std::vector<std::unique_ptr<ThumbnailImage>> states;
        for (qint64 id = 1; id <= 5; ++id) {
            // Both frames go with 150 points, so they share the request and the key; only the
            // fitted copies differ.
            for (const ThumbnailFrame &frame : {ThumbnailFrame{QSize(300, 300), 16}, ThumbnailFrame{QSize(120, 90), 8}}) {
                states.push_back(std::make_unique<ThumbnailImage>(rig.loader));
                states.back()->setSource(rig.preview(id), 150);
                states.back()->setFrame(frame);
                states.back()->load();
            }
        }
        QVERIFY(testing::eventually([&] {
            return std::all_of(states.cbegin(), states.cend(), [](const auto &s) { return s->hasImage(); });
        }));
        // Asks each state for its fit, so every copy exists before the caches are counted.
        for (const auto &state : states)
            QVERIFY(!state->fittedImage(state->frame()).isNull());
        // Five photos give five thumbnails, and five photos in two frames give ten fitted copies.
        QCOMPARE(rig.cache.count(), 5);
        QCOMPARE(rig.loader.fittedCache().count(), 10);
        QVERIFY(rig.loader.fittedCache().maxEntries() < rig.cache.maxEntries());
    }

    void fileURLsAreReadFromDisk()
    {
        ThumbnailRig rig;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo one.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(testing::gridJpeg(900));
        file.close();
        ThumbnailImage thumb(rig.loader);
        // The name has a space, so the path has to survive the way into a URL and back. The file
        // is larger than the 256 pixels asked for, so it is reduced like a download.
        thumb.setSource(QUrl::fromLocalFile(path), 100);
        thumb.load();
        QVERIFY(testing::eventually([&] { return thumb.hasImage(); }));
        QCOMPARE(thumb.image().width(), 256);
        QCOMPARE(rig.engine.requests().size(), 0);

        // A file that does not exist must end as a failure, not stay loading, and must not send
        // the loader to the engine instead.
        ThumbnailImage missing(rig.loader);
        missing.setSource(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.jpg"))), 100);
        missing.load();
        QVERIFY(testing::eventually([&] { return missing.failed(); }));
        QCOMPARE(rig.engine.requests().size(), 0);
    }

    void cancelledRequestsAreDroppedOrAborted()
    {
        ThumbnailRig rig;
        servePreviews(rig.engine, 400ms);
        // One download at a time makes the order certain: the first photo is being fetched while
        // the second waits in the queue.
        rig.loader.setMaxDownloads(1);
        ThumbnailImage first(rig.loader);
        ThumbnailImage second(rig.loader);
        first.setSource(rig.preview(1), 100);
        second.setSource(rig.preview(2), 100);
        first.load();
        second.load(); // queued behind the one download allowed
        QVERIFY(rig.engine.waitForRequests(1));
        QCOMPARE(rig.loader.queuedCount(), 1);
        // Cancelling a waiting request takes it out of the queue before it reaches the engine;
        // cancelling the first, below, stops a download under way.
        second.cancel();
        QCOMPARE(rig.loader.queuedCount(), 0);
        first.cancel();
        QCOMPARE(rig.loader.downloadingCount(), 0);
        // Both ways of cancelling count as dropped.
        QCOMPARE(rig.loader.counters().dropped, 2);
        // Waits before the last checks, since a second request or a picture cached after its
        // cancelling would show only later.
        rig.engine.waitForQuiet(500);
        QCOMPARE(rig.previewRequests(), 1);
        QCOMPARE(rig.cache.count(), 0);
    }

    void decisionsDoNotWaitBehindThumbnails()
    {
        ThumbnailRig rig;
        servePreviews(rig.engine, 300ms);
        ImageItem saved;
        saved.id = 77;
        saved.userDecision = QStringLiteral("keep");
        rig.engine.on("PUT", QStringLiteral("api/images/77/decision"), FakeResponse::json(wire::encodeObject(saved)));
        std::vector<std::unique_ptr<ThumbnailImage>> burst;
        // Far more states than may download at once, so the rest wait in the loader's queue.
        for (int i = 1; i <= 40; ++i) {
            burst.push_back(std::make_unique<ThumbnailImage>(rig.loader));
            burst.back()->setSource(rig.preview(i), 100);
            burst.back()->load();
        }
        // All download places must be taken before the decision is sent, or it would have nothing
        // to wait behind.
        QVERIFY(rig.engine.waitForRequests(ThumbnailLoader::defaultMaxDownloads));
        const ImageItem reply = testing::await(EngineClient(rig.engine.baseURL()).setDecision(77, QStringLiteral("keep"), 0));
        QCOMPARE(reply.id, 77);
        const QList<RecordedRequest> seen = rig.engine.requests();
        int thumbnailsBefore = 0;
        // Counts the requests that reached the engine before the PUT. If the decision had waited
        // its turn behind the queue, the count would be above the download limit.
        for (const RecordedRequest &r : seen) {
            if (r.method == "PUT")
                break;
            ++thumbnailsBefore;
        }
        QVERIFY2(thumbnailsBefore <= ThumbnailLoader::defaultMaxDownloads, qPrintable(QString::number(thumbnailsBefore)));
        // Lets the states go before the loader they were built on.
        burst.clear();
    }

    void cacheStaysWithinItsLimitsUnderManyThreads()
    {
        // The pixels are never set: only the size in bytes matters here.
        const QImage picture = QImage(64, 64, QImage::Format_RGB32); // 16 KiB
        // Each cache has one limit within reach. 2000 pictures need about 31 MiB, far below 2^40
        // bytes, so only the count can stop the first; the second is full after 100 pictures, long
        // before 2000.
        ThumbnailCache byCount(2000, qint64(1) << 40);
        ThumbnailCache byBytes(2000, 100 * picture.sizeInBytes());
        QList<int> keys(6000);
        std::iota(keys.begin(), keys.end(), 0);
        // Returns only when every key has been handled, so the counts below are read with no other
        // thread at work.
        QtConcurrent::blockingMap(keys, [&](int key) {
            const QString name = QString::number(key);
            byCount.insert(name, picture);
            byBytes.insert(name, picture);
            // Mixes lookups with the inserts of other threads. The picture may already have been
            // dropped, so the result is not checked.
            byCount.find(QString::number(key / 2));
        });
        QCOMPARE(byCount.count(), 2000);
        QVERIFY(byBytes.bytes() <= 100 * picture.sizeInBytes());
        // 6000 different names pass through each cache, so both end exactly full: dropping too
        // much fails here just as keeping too much does.
        QCOMPARE(byBytes.count(), 100);
        QCOMPARE(byBytes.bytes(), 100 * picture.sizeInBytes());
        // A picture larger than the whole cap is not kept.
        ThumbnailCache tiny(10, 1000);
        tiny.insert(QStringLiteral("big"), picture);
        QCOMPARE(tiny.count(), 0);
    }
};

KORIMBEL_TEST_MAIN(ThumbnailsTest)
#include "tst_thumbnails.moc"
