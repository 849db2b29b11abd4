// The operating-system side of the engine supervisor: system tools and detached children.
#include "engine/DetachedProcess.h"
#include "engine/ToolRunner.h"
#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace std::chrono_literals;
using testing::await;

// Runs real system programs through ToolRunner and DetachedProcess and checks what can be observed
// from outside: captured text, live pids and the parent recorded under /proc. Detached children go
// through the launch() helper, which notes their pids so that cleanup() can kill them after each
// test function, even when a failed check returns early. Tools started by ToolRunner are not
// recorded there.
class EngineProcessToolsTest : public QObject {
    Q_OBJECT

    QList<qint64> m_launched;

    std::optional<DetachedProcess> launch(const QString &program, const QStringList &arguments)
    {
        auto process = DetachedProcess::launch(program, arguments, QProcessEnvironment::systemEnvironment());
        // A failed launch yields an empty optional and has no pid to record, so cleanup() signals
        // only children that really started.
        if (process)
            m_launched.append(process->pid());
        return process;
    }

private slots:
    void cleanup()
    {
        for (const qint64 pid : std::as_const(m_launched))
            ::kill(pid_t(pid), SIGKILL);
        m_launched.clear();
    }

    void toolOutput_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output");
        // The doubled backslash leaves \n for the shell's printf to expand. No newline follows the
        // b, and "ok\n" below keeps its own, so output is expected untrimmed.
        QTest::newRow("standard output") << "/bin/sh" << QStringList{"-c", "printf 'a\\nb'"} << "a\nb";
        QTest::newRow("standard error is not read") << "/bin/sh" << QStringList{"-c", "echo oops >&2; echo ok"} << "ok\n";
        QTest::newRow("exit status ignored") << "/bin/sh" << QStringList{"-c", "echo 12; exit 4"} << "12\n";
        // Octal 377 and 376 are the bytes 0xFF and 0xFE, which never occur in UTF-8. The result
        // must be empty, not replacement characters.
        QTest::newRow("not utf-8") << "/bin/sh" << QStringList{"-c", "printf '\\377\\376'"} << "";
        QTest::newRow("cannot launch") << "/nonexistent/tool" << QStringList{} << "";
        // Octal 303 266 is 0xC3 0xB6, the two-byte UTF-8 form of U+00F6.
        QTest::newRow("utf-8") << "/bin/sh" << QStringList{"-c", "printf 'k\\303\\266r'"} << QStringLiteral("k\u00f6r");
    }
    void toolOutput()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        ToolRunner runner;
        QCOMPARE(await(runner.run(program, arguments)), output);
    }

    void toolThatHangsIsStopped()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("pid"));
        ToolRunner runner(300ms);
        // exec makes sleep take over the shell's process, so the pid written by $$ is the one
        // still running when the 300 ms limit expires.
        QCOMPARE(await(runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$ > %1; exec sleep 30").arg(marker)})),
                 QString());
        QFile file(marker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        // Signal 0 delivers nothing and only tests whether the pid exists. It would still succeed
        // on a zombie.
        QVERIFY(::kill(pid_t(pid), 0) != 0); // killed and reaped
    }

    void toolsRunConcurrentlyWithoutBlocking()
    {
        // Two slow tools awaited together finish together: neither blocks the event loop.
        ToolRunner runner;
        int finished = 0;
        // The coroutines use the captures through this closure after suspending, so it must
        // outlive both tasks.
        auto one = [&]() -> QCoro::Task<> {
            const QStringList arguments{QStringLiteral("0.3")};
            co_await runner.run(QStringLiteral("/bin/sleep"), arguments);
            ++finished;
        };
        auto a = one();
        auto b = one();
        QCOMPARE(finished, 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished, 2, testing::hangGuardMs);
    }

    void detachedChildIsNotOurs()
    {
        const auto process = launch(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(process);
        QVERIFY(process->isRunning());
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process->pid()));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const QByteArray line = stat.readAll();
        // The name in parentheses may itself contain spaces or brackets, so splitting starts two
        // characters past the last one: "123 (sleep) S 1 ..." becomes "S 1 ...", where index 1 is
        // the parent pid.
        const qint64 parent = line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        QVERIFY(parent != QCoreApplication::applicationPid());
    }

    void terminateEndsIt()
    {
        const auto process = launch(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(process);
        process->terminate();
        // Nobody may reap it here: an exited child left as a zombie counts as gone.
        QTRY_VERIFY_WITH_TIMEOUT(!process->isRunning(), testing::hangGuardMs);
    }

    void exitedByItself()
    {
        const auto process = launch(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
        QVERIFY(process);
        // Waiting for the exit first ensures terminate() is called on a process already gone.
        QTRY_VERIFY_WITH_TIMEOUT(!process->isRunning(), testing::hangGuardMs);
        process->terminate(); // a no-op, never a signal to whatever has the pid now
    }

    void launchFailure()
    {
        QVERIFY(!launch(QStringLiteral("/nonexistent/korimbel"), {}));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(EngineProcessToolsTest)
#include "tst_engineprocess_tools.moc"
