// Refitting a picture off the UI thread: the newest wish wins, stale refits are dropped.

#include "views/browse/PictureRefit.h"
#include "support/TestMain.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

namespace {

// A pool of one thread held by a task until released, so refits wait behind it.
struct HeldPool {
    QThreadPool pool;
    QSemaphore gate;
    // The gate starts with no permits, so the task blocks on the pool's only thread and anything
    // started later queues behind it. The limit of one thread has to be set before that task
    // starts.
    HeldPool()
    {
        pool.setMaxThreadCount(1);
        pool.start([this] { gate.acquire(); });
    }
    ~HeldPool()
    {
        // Frees the holding task even when a failed check leaves the test before release(). The
        // wait must come after it: the task uses the gate, and the gate, declared last, is
        // destroyed before the pool.
        gate.release(100);
        pool.waitForDone();
    }
    void release() { gate.release(); }
};

QImage picture(const QColor &colour)
{
    // At 2:1 the picture has the same shape as the sizes the tests ask of it, such as 300 x 150,
    // so the refit fills the wanted size exactly.
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

// In each test the held pool is declared before the refit, so it outlives it, and requests pile up
// before release() lets one run.
class PictureRefitTest : public QObject {
    Q_OBJECT
private slots:
    void newestSizeWinsAndStaleRefitsAreDropped()
    {
        HeldPool held;
        PictureRefit refit(&held.pool);
        QSignalSpy ready(&refit, &PictureRefit::ready);
        const QImage photo = picture(Qt::red);
        refit.request(photo, QSize(100, 50)); // starts, waits behind the gate
        refit.request(photo, QSize(200, 100));
        refit.request(photo, QSize(300, 150));
        QVERIFY(refit.isRunning());
        held.release();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
        QVERIFY(!refit.isRunning());
        QCOMPARE(refit.result(photo, QSize(300, 150)).size(), QSize(300, 150));
        QCOMPARE(refit.result(photo, QSize(300, 150)).pixelColor(150, 75), QColor(Qt::red));
        QVERIFY(refit.result(photo, QSize(100, 50)).isNull());
        QVERIFY(refit.result(photo, QSize(200, 100)).isNull());
        QCOMPARE(refit.latest(photo).size(), QSize(300, 150));

        // The kept refit is not made again.
        refit.request(photo, QSize(300, 150));
        QVERIFY(!refit.isRunning());
    }

    void refitOfAnotherPictureIsNotShown()
    {
        HeldPool held;
        PictureRefit refit(&held.pool);
        QSignalSpy ready(&refit, &PictureRefit::ready);
        const QImage first = picture(Qt::red);
        const QImage second = picture(Qt::blue);
        refit.request(first, QSize(100, 50));
        refit.request(second, QSize(100, 50));
        held.release();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
        // Both pictures have the same dimensions and wanted size, so only the picture itself can
        // tell the two requests apart.
        QVERIFY(refit.result(first, QSize(100, 50)).isNull());
        QVERIFY(refit.latest(first).isNull());
        QCOMPARE(refit.result(second, QSize(100, 50)).pixelColor(50, 25), QColor(Qt::blue));
    }

    void clearedRefitEndsUnseen()
    {
        HeldPool held;
        PictureRefit refit(&held.pool);
        QSignalSpy ready(&refit, &PictureRefit::ready);
        const QImage photo = picture(Qt::red);
        refit.request(photo, QSize(100, 50));
        refit.clear();
        held.release();
        // No signal is expected here, so the end of the run is what the test waits for.
        QTRY_VERIFY_WITH_TIMEOUT(!refit.isRunning(), 10000);
        QCOMPARE(ready.count(), 0);
        QVERIFY(refit.result(photo, QSize(100, 50)).isNull());
        // An empty size or no picture wants nothing.
        refit.request(photo, QSize());
        refit.request(QImage(), QSize(10, 10));
        QVERIFY(!refit.isRunning());
    }
};

KORIMBEL_TEST_MAIN(PictureRefitTest)
#include "tst_picturerefit.moc"
