// The stand-in's hand-off of work done on a pool to the thread that answers requests: every result
// reaches its continuation exactly once, on the context's thread, however the work's end races the
// hand-off being attached (work already done, done meanwhile, done long after, handed off from
// another thread); a chain of hand-offs carries the value through; a canceled future is passed on
// as canceled and its continuation never runs.

#include "support/TestMain.h"

#include "base/HandOff.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <atomic>

namespace {

// Counts, per index, how often its continuation ran, and on which thread it last did.
struct Tally
{
    explicit Tally(int size)
        : runs(size)
    {
    }
    std::vector<std::atomic<int>> runs;
    std::atomic<int> offThread{0};
    std::atomic<int> done{0};
};

} // namespace

class HandOffTest : public QObject
{
    Q_OBJECT

private slots:
    void everyResultArrivesOnceOnTheContextsThread_data()
    {
        QTest::addColumn<bool>("fromPool");
        QTest::newRow("handed off on the context's thread") << false;
        QTest::newRow("handed off from the pool's threads") << true;
    }

    // Tens of thousands of tiny jobs: most end while their hand-off is being attached, the window
    // where QFuture::then loses or repeats a continuation.
    void everyResultArrivesOnceOnTheContextsThread()
    {
        QFETCH(bool, fromPool);
        constexpr int count = 50000;
        QObject context;
        QThreadPool pool;
        pool.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        Tally tally(count);
        QThread *const home = QThread::currentThread();
        const auto attach = [&](int i) {
            QFuture<int> work = QtConcurrent::run(&pool, [i] { return i; });
            QFuture<int> plusOne = handOff(work, &context, [](int value) { return value + 1; });
            handOff(plusOne, &context, [&tally, home, i](int value) {
                if (value == i + 1)
                    ++tally.runs[size_t(i)];
                if (QThread::currentThread() != home)
                    ++tally.offThread;
                ++tally.done;
            });
        };
        QThreadPool attachers;
        for (int i = 0; i < count; ++i) {
            if (fromPool)
                attachers.start([&attach, i] { attach(i); });
            else
                attach(i);
            if (i % 500 == 0)
                QCoreApplication::processEvents();
        }
        attachers.waitForDone();
        QTRY_COMPARE_WITH_TIMEOUT(tally.done.load(), count, 60000);
        // Nothing late arrives twice.
        QTest::qWait(50);
        QCOMPARE(tally.done.load(), count);
        QCOMPARE(tally.offThread.load(), 0);
        for (int i = 0; i < count; ++i) {
            if (tally.runs[size_t(i)] != 1)
                QFAIL(qPrintable(QStringLiteral("job %1 arrived %2 times with its own value").arg(i).arg(tally.runs[size_t(i)].load())));
        }
    }

    void aResultLongAfterTheHandOffArrives()
    {
        QObject context;
        QThreadPool pool;
        QSemaphore go;
        QFuture<QString> work = QtConcurrent::run(&pool, [&go] {
            go.acquire();
            return QStringLiteral("late");
        });
        QString seen;
        QFuture<int> handed = handOff(work, &context, [&seen](const QString &value) {
            seen = value;
            return int(value.size());
        });
        QTest::qWait(20);
        QVERIFY(!handed.isFinished());
        go.release();
        QTRY_VERIFY(handed.isFinished());
        QCOMPARE(seen, QStringLiteral("late"));
        QCOMPARE(handed.result(), 4);
    }

    void aCanceledFutureIsPassedOnWithoutRunningTheContinuation()
    {
        QObject context;
        QPromise<int> never;
        never.start();
        bool ran = false;
        QFuture<int> handed = handOff(never.future(), &context, [&ran](int value) {
            ran = true;
            return value;
        });
        never.future().cancel();
        never.finish();
        QTRY_VERIFY(handed.isFinished());
        QVERIFY(handed.isCanceled());
        QVERIFY(!ran);
    }
};

KORIMBEL_TEST_MAIN(HandOffTest)
#include "tst_handoff.moc"
