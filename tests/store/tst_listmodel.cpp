// The loaded list against a model of the engine: thousands of seeded random sequences of reads,
// pages, writes, Trash runs, engine changes, relaunches and scope switches, the list checked against
// the engine whenever nothing is out. A failing seed is printed with the events that led to it and
// replays exactly:
//   KORIMBEL_LIST_MODEL_SEED=<seed> test_store listmodel
// KORIMBEL_LIST_MODEL_SEQUENCES=<n> and KORIMBEL_LIST_MODEL_FIRST=<seed> run another stretch
// (scripts/list-model runs a long one).

#include "ListModelDriver.h"

#include "support/TestMain.h"

#include <QtTest>

class ListModelTest : public QObject {
    Q_OBJECT
private slots:
    void theListIsTheEnginesAtEveryQuietPoint()
    {
        const QByteArray only = qgetenv("KORIMBEL_LIST_MODEL_SEED");
        const quint32 first = only.isEmpty() ? quint32(qEnvironmentVariableIntValue("KORIMBEL_LIST_MODEL_FIRST")) : only.toUInt();
        const int sequences = !only.isEmpty() ? 1
                              : qEnvironmentVariableIsSet("KORIMBEL_LIST_MODEL_SEQUENCES")
                                  ? qEnvironmentVariableIntValue("KORIMBEL_LIST_MODEL_SEQUENCES")
                                  : 2000;
        qint64 checks = 0;
        for (int i = 0; i < sequences; ++i) {
            const quint32 seed = first + quint32(i);
            const int steps = 40 + int(seed % 5) * 30;
            testing::ListModelDriver driver(seed);
            if (!driver.run(steps).isEmpty()) {
                // Run again, keeping the events this time: the same seed replays exactly.
                testing::ListModelDriver replay(seed, true);
                const QString failure = replay.run(steps);
                QFAIL(qPrintable(QStringLiteral("seed %1 (%2) fails at %3\nreplay: KORIMBEL_LIST_MODEL_SEED=%1")
                                     .arg(seed)
                                     .arg(replay.marks() ? "an engine with marks" : "an engine answering whole lists", failure)));
            }
            checks += driver.checks();
        }
        qInfo("%d sequences from seed %u, %lld checks", sequences, first, checks);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(ListModelTest)
#include "tst_listmodel.moc"
