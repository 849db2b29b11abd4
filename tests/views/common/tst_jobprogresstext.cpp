// The progress texts of background work: a job's running detail, an Apple Photos phase, the rates
// and the remaining time, with values no estimate should ever give.

#include "views/common/Formatters.h"
#include "views/common/JobProgressText.h"
#include "support/TestMain.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Table rows and fixed phases are turned into a Job or a CloudPhase and handed to the
// JobProgressText functions, whose texts and bar fractions are compared with exact values. Text
// and fraction are checked from the same input, so a count and its bar can't drift apart. For
// phases the current time is a parameter, which keeps rates and estimates repeatable. Numbers that
// are not finite or don't fit 64 bits must drop out of the text without spoiling the rest.
Job runningJob(qint64 done, qint64 total, double eta)
{
    Job job;
    job.id = 1;
    job.state = QStringLiteral("running");
    job.done = done;
    job.total = total;
    job.etaSeconds = eta;
    return job;
}

LibraryStore::CloudPhase phase(int done, int total, qint64 bytes, const QDateTime &startedAt)
{
    return LibraryStore::CloudPhase{done, total, bytes, startedAt};
}

} // namespace

class JobProgressTextTest : public QObject {
    Q_OBJECT

private slots:
    void runningDetail_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("eta");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<double>("fraction");
        QTest::newRow("nothing known") << qint64(0) << qint64(0) << 0.0 << "" << 0.0;
        // 125 s is 2 × 60 + 5, hence 2m 5s, and 3 of 40 is 0.075.
        QTest::newRow("count and time") << qint64(3) << qint64(40) << 125.0 << "3/40  \u00B7  ~2m 5s left" << 0.075;
        // Without a total there is neither a count nor a fraction, although done is 5. The 59.5 s
        // are rounded to 60 before the split into minutes; splitting first would show 59s or 60s.
        QTest::newRow("time only") << qint64(5) << qint64(0) << 59.5 << "~1m 0s left" << 0.0;
        QTest::newRow("not a number") << qint64(1) << qint64(2) << std::nan("") << "1/2" << 0.5;
        QTest::newRow("infinite") << qint64(1) << qint64(2) << std::numeric_limits<double>::infinity() << "1/2" << 0.5;
        // 1e300 is finite, so a check for NaN and infinity alone would let it reach an integer
        // conversion that it doesn't fit.
        QTest::newRow("beyond 64 bits") << qint64(1) << qint64(2) << 1e300 << "1/2" << 0.5;
    }
    void runningDetail()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, eta);
        QFETCH(QString, detail);
        QFETCH(double, fraction);
        QCOMPARE(JobProgressText::runningDetail(runningJob(done, total, eta)), detail);
        QCOMPARE(JobProgressText::runningFraction(runningJob(done, total, eta)), fraction);
    }

    void cloudPhases()
    {
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // Ten seconds for 20,000,000 bytes make 2,000,000 a second. 50 items in that time are 5 a
        // second, so the remaining 150 need 30 s.
        const QDateTime later = start.addSecs(10);
        const QString rate = byteSizeText(2000000) + QStringLiteral("/s");
        QCOMPARE(JobProgressText::cloudPhaseDetail(phase(50, 200, 20000000, start), true, later),
                 QStringLiteral("50/200  \u00B7  ") + rate + QStringLiteral("  \u00B7  ~30s left"));
        QCOMPARE(JobProgressText::cloudPhaseDetail(phase(50, 200, 20000000, start), false, later),
                 QStringLiteral("50/200  \u00B7  ~30s left"));
        QCOMPARE(JobProgressText::cloudPhaseFraction(phase(50, 200, 0, start)), 0.25);

        // A total of 0 wins over the elapsed time and the requested rate: only the placeholder is
        // shown.
        QCOMPARE(JobProgressText::cloudPhaseDetail(phase(0, 0, 0, start), true, later), QStringLiteral("Preparing\u2026"));
        QCOMPARE(JobProgressText::cloudPhaseFraction(phase(0, 0, 0, start)), 0.0);
        // More done than counted: a full bar, no time left.
        QCOMPARE(JobProgressText::cloudPhaseDetail(phase(12, 10, 0, start), false, later), QStringLiteral("12/10"));
        QCOMPARE(JobProgressText::cloudPhaseFraction(phase(12, 10, 0, start)), 1.0);
        // No time has passed yet: neither a rate nor an estimate.
        QCOMPARE(JobProgressText::cloudPhaseDetail(phase(5, 10, 1000, start), true, start), QStringLiteral("5/10"));
    }

    void rates_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("items");
        QTest::addColumn<bool>("bytes");
        // A half goes up, 56.5 to 57; rounding halves to even would give 56.
        QTest::newRow("halves away from zero") << 56.5 << "\u00B7 57/min" << true;
        QTest::newRow("below the half") << 56.49 << "\u00B7 56/min" << true;
        QTest::newRow("not a number") << std::nan("") << "" << false;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "" << false;
        // Finite, but above the largest qint64, about 9.22e18.
        QTest::newRow("beyond 64 bits") << 1e19 << "" << false;
        // Zero is where the two rates part: items still read 0/min, while the byte rate stays
        // empty.
        QTest::newRow("nothing yet") << 0.0 << "\u00B7 0/min" << false;
    }
    void rates()
    {
        QFETCH(double, value);
        QFETCH(QString, items);
        QFETCH(bool, bytes);
        QCOMPARE(JobProgressText::itemRate(value), items);
        QCOMPARE(!JobProgressText::byteRate(value).isEmpty(), bytes);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(JobProgressTextTest)
#include "tst_jobprogresstext.moc"
