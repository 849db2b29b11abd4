// The stand-in engine process: command line, identity, shutdown and the loopback guards.

#include "StandinProcess.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using standin::HttpResult;
using standin::StandinProcess;

namespace {

// The environment of this test with one of the engine's test switches set.
QProcessEnvironment withSwitch(const QString &name, const QString &value)
{
    // Starts from the whole system environment so that the engine keeps the rest of what this test
    // was run with. insert() replaces a value that is already set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(name, value);
    return environment;
}

} // namespace

// Each test starts its own engine on a library in its own temporary folder, so the tests don't
// depend on each other's order. They share just the two members below, which initTestCase()
// prepares and the refused-start rows read.
class StandinServeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QTcpServer m_occupant; // holds a port so that an engine finds it taken

private slots:
    // QtTest runs this before the other slots, the _data ones included, so the occupied port and
    // the file exist when refusedStartExitsWithMessage_data() builds its rows. Port 0 lets the
    // system pick a free port.
    void initTestCase()
    {
        QVERIFY(m_occupant.listen(QHostAddress::LocalHost, 0));
        QFile file(m_dir.filePath("file.korimbel"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    void healthReportsBuildLoadAndLibrary()
    {
        QTemporaryDir dir;
        // The path goes through a folder "sub" that doesn't exist. The engine has to tidy
        // "<dir>/sub/../Photos.korimbel" to "<dir>/Photos.korimbel", both where it creates the
        // library and in what it reports.
        const QString library = dir.path() + QStringLiteral("/sub/../Photos.korimbel");
        StandinProcess engine(library);
        QVERIFY(engine.start());
        QVERIFY(QFileInfo(dir.path() + QStringLiteral("/Photos.korimbel")).isDir());

        const HttpResult health = engine.get(QStringLiteral("healthz"));
        QCOMPARE(health.status, 200);
        QFile exe(standin::executable());
        QVERIFY(exe.open(QIODevice::ReadOnly));
        // The build is expected to be the first 16 hex digits, that is 8 of the 32 bytes, of the
        // SHA-256 of the executable on disk.
        const QByteArray build = QCryptographicHash::hash(exe.readAll(), QCryptographicHash::Sha256).toHex().left(16);
        QCOMPARE(health.object().value("build").toString(), QString::fromLatin1(build));
        // The load differs from run to run, so only its type is checked: isDouble() holds for any
        // JSON number, 0 included.
        QVERIFY(health.object().value("load").isDouble());
        QCOMPARE(health.object().value("library").toString(), QDir(dir.path()).absoluteFilePath("Photos.korimbel"));
    }

    void shutdownAnswersThenExitsCleanly()
    {
        QTemporaryDir dir;
        StandinProcess engine(dir.filePath("L.korimbel"));
        QVERIFY(engine.start());
        const HttpResult reply = engine.request("POST", QStringLiteral("api/shutdown"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.object(), QJsonObject());
        QVERIFY(engine.waitForExit());
        // Checked before the exit code, which QProcess defines only for a normal exit.
        QCOMPARE(engine.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(engine.process().exitCode(), 0);
    }

    void listensOnIPv6Loopback()
    {
        QTemporaryDir dir;
        StandinProcess engine(dir.filePath("L.korimbel"));
        // Has to be set before start(), which launches the engine. A failed start on this address
        // skips the test instead of failing it.
        engine.host = QStringLiteral("::1");
        if (!engine.start())
            QSKIP("no IPv6 loopback on this machine");
        QCOMPARE(engine.get(QStringLiteral("healthz")).status, 200);
    }

    void foreignHostHeaderIsRejected_data()
    {
        QTest::addColumn<QString>("hostHeader");
        QTest::addColumn<bool>("accepted");
        // The engine's port is known only once it runs, so the rows carry %1 and the test fills it
        // in. The two rows without %1 are sent as they stand.
        QTest::newRow("own address") << QStringLiteral("127.0.0.1:%1") << true;
        QTest::newRow("localhost") << QStringLiteral("localhost:%1") << true;
        QTest::newRow("rebinding name") << QStringLiteral("evil.example:%1") << false;
        QTest::newRow("other port") << QStringLiteral("127.0.0.1:1") << false;
        QTest::newRow("no port") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("lan address") << QStringLiteral("192.168.1.20:%1") << false;
    }
    void foreignHostHeaderIsRejected()
    {
        QFETCH(QString, hostHeader);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        StandinProcess engine(dir.filePath("L.korimbel"));
        QVERIFY(engine.start());
        // arg() is called only where there is a %1, as Qt prints a warning when the place marker
        // is missing. With port 40123, "localhost:%1" becomes "localhost:40123".
        const QByteArray host = (hostHeader.contains("%1") ? hostHeader.arg(engine.port) : hostHeader).toLatin1();
        const HttpResult reply = engine.request("GET", QStringLiteral("healthz"), {}, {}, 5000, {{"Host", host}});
        if (accepted) {
            QCOMPARE(reply.status, 200);
        } else {
            // Either status counts as a refusal, but it has to come with an error text in the JSON
            // body.
            QVERIFY(reply.status == 421 || reply.status == 400);
            QVERIFY(!reply.object().value("error").toString().isEmpty());
        }
    }

    void requestsOfTheEngineItselfAreServed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArrayList>("headers"); // "Name: value", %1 the engine's port
        QTest::addColumn<int>("status");
        // Browsers send "none" when the user opens the address directly, and "same-origin" for
        // requests made by the engine's own pages.
        QTest::newRow("typed in") << u"api/images"_qs << QByteArrayList{"Sec-Fetch-Site: none"} << 200;
        QTest::newRow("same origin") << u"api/images"_qs << QByteArrayList{"Sec-Fetch-Site: same-origin"} << 200;
        // No Sec-Fetch-Site here, so the engine has just the Referer to go by.
        QTest::newRow("its own page") << u"api/images"_qs << QByteArrayList{"Referer: http://127.0.0.1:%1/galleries/x/"} << 200;
        // The gallery pages are for browsers: a link from another site reaches them (here none exists).
        QTest::newRow("a gallery from another site") << u"galleries/trip/"_qs
                                                     << QByteArrayList{"Sec-Fetch-Site: cross-site", "Referer: http://pages.example/"}
                                                     << 404;
    }
    void requestsOfTheEngineItselfAreServed()
    {
        QFETCH(QString, path);
        QFETCH(QByteArrayList, headers);
        QFETCH(int, status);
        QTemporaryDir dir;
        StandinProcess engine(dir.filePath("L.korimbel"));
        QVERIFY(engine.start());
        QList<QPair<QByteArray, QByteArray>> sent;
        for (const QByteArray &header : headers) {
            // replace() changes the array in place, so it works on a copy of the const header.
            const QByteArray line = QByteArray(header).replace("%1", QByteArray::number(engine.port));
            sent.append({line.left(line.indexOf(':')), line.mid(line.indexOf(':') + 1).trimmed()});
        }
        QCOMPARE(engine.request("GET", path, standin::query({{"order", "name"}}), {}, 5000, sent).status, status);
    }

    void refusedStartExitsWithMessage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message"); // a part of what it prints, when it matters
        auto row = [](const char *name, const QStringList &arguments, int exitCode, const QByteArray &message = {}) {
            QTest::newRow(name) << arguments << exitCode << message;
        };
        // Exit code 2 stands for a command line that is refused as such, 1 for a well-formed one
        // whose port or library turns out to be unusable.
        row("nothing", {}, 2);
        row("other command", {"run", "-addr", "127.0.0.1:1", "/tmp/x"}, 2);
        row("no addr", {"serve", "/tmp/x.korimbel"}, 2);
        row("no library", {"serve", "-addr", "127.0.0.1:8765"}, 2);
        row("no port", {"serve", "-addr", "127.0.0.1", "/tmp/x"}, 2);
        row("bad port", {"serve", "-addr", "127.0.0.1:99999", "/tmp/x"}, 2);
        // Without brackets the last colon is ambiguous, since "::1:8765" is itself a valid IPv6
        // address.
        row("unbracketed v6", {"serve", "-addr", "::1:8765", "/tmp/x"}, 2);
        row("lan host", {"serve", "-addr", "192.168.1.20:8765", "/tmp/x"}, 2);
        row("any host", {"serve", "-addr", "0.0.0.0:8765", "/tmp/x"}, 2);
        row("port in use", {"serve", "-addr", QStringLiteral("127.0.0.1:%1").arg(m_occupant.serverPort()), m_dir.filePath("L.korimbel")}, 1,
            "in use");
        // Port 0 can't be taken, so the library is the one thing left to fail.
        row("library that is a file", {"serve", "-addr", QStringLiteral("127.0.0.1:0"), m_dir.filePath("file.korimbel")}, 1);
    }
    void refusedStartExitsWithMessage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        // A plain QProcess, because the rows need control of the whole argument list, including
        // incomplete ones.
        QProcess process;
        process.start(standin::executable(), arguments);
        QVERIFY(process.waitForFinished(testing::hangGuardMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        const QByteArray printed = process.readAllStandardError().trimmed();
        QVERIFY(!printed.isEmpty());
        // An empty message is contained in any text, so rows without one only require that
        // something was printed to standard error.
        QVERIFY2(printed.contains(message), printed.constData());
    }

    void ignoreShutdownSwitchKeepsRunning()
    {
        QTemporaryDir dir;
        StandinProcess engine(dir.filePath("L.korimbel"), withSwitch("KORIMBEL_STANDIN_IGNORE_SHUTDOWN", "1"));
        QVERIFY(engine.start());
        QCOMPARE(engine.request("POST", QStringLiteral("api/shutdown")).status, 200);
        // Leaves time for an exit that should not happen. qWait() also runs the event loop,
        // through which QProcess learns that its process has ended.
        QTest::qWait(300);
        QCOMPARE(engine.process().state(), QProcess::Running);
        QCOMPARE(engine.get(QStringLiteral("healthz")).status, 200);
    }

    void dieAfterSwitchExitsAbruptly()
    {
        QTemporaryDir dir;
        StandinProcess engine(dir.filePath("L.korimbel"), withSwitch("KORIMBEL_STANDIN_DIE_AFTER_S", "1"));
        // On a busy machine the second may be over before the engine first answers: whether it did
        // answer is not what is tried here.
        engine.start();
        QVERIFY(engine.waitForExit());
        // Code 3 tells this exit from a clean shutdown (0) and from the refused starts (1 and 2).
        QCOMPARE(engine.process().exitCode(), 3);
    }

    void slowSwitchDelaysAnswers()
    {
        QTemporaryDir dir;
        StandinProcess engine(dir.filePath("L.korimbel"), withSwitch("KORIMBEL_STANDIN_SLOW_MS", "400"));
        QVERIFY(engine.start());
        QElapsedTimer timer;
        // Started after start() has returned, so the engine's launch doesn't count towards the 400
        // ms. Only a lower bound is checked, as a busy machine may take longer.
        timer.start();
        QCOMPARE(engine.get(QStringLiteral("healthz")).status, 200);
        QVERIFY(timer.elapsed() >= 400);
    }

    // A client that leaves before its slow reply is ready (here: Ollama's state, which waits on an
    // Ollama that does not answer) leaves an engine that goes on answering others.
    void replyForADepartedClientIsDropped()
    {
        // It accepts connections but never answers, so the engine's request to it hangs instead of
        // failing at once.
        QTcpServer silentOllama;
        QVERIFY(silentOllama.listen(QHostAddress::LocalHost, 0));
        QTemporaryDir dir;
        StandinProcess engine(dir.filePath("L.korimbel"),
                              withSwitch("OLLAMA_HOST", QStringLiteral("127.0.0.1:%1").arg(silentOllama.serverPort())));
        QVERIFY(engine.start());
        {
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, engine.port);
            QVERIFY(client.waitForConnected(5000));
            // Written by hand on a raw socket so that the test decides when the client leaves. The
            // Host header has to name the engine, or the host check would refuse the request
            // before Ollama is asked.
            client.write("GET /api/ollama HTTP/1.1\r\nHost: " + engine.authority().toLatin1() + "\r\n\r\n");
            QVERIFY(client.waitForBytesWritten(testing::hangGuardMs));
            // A pending connection shows that the engine is already waiting on Ollama. Leaving
            // earlier could end the request before there was a slow reply to drop.
            QTRY_VERIFY_WITH_TIMEOUT(silentOllama.hasPendingConnections(), testing::hangGuardMs);
        } // the client leaves
        // Ollama fails now, so the reply is ready for a client that is gone.
        QTest::qWait(200);
        // Aborts each waiting connection, as the engine may have opened several. Closing the
        // server afterwards makes later attempts fail too.
        while (QTcpSocket *waiting = silentOllama.nextPendingConnection())
            waiting->abort();
        silentOllama.close();
        // Gives the engine time to finish the reply for the departed client, so that a crash over
        // it would show in the checks below.
        QTest::qWait(500);
        QCOMPARE(engine.get(QStringLiteral("healthz")).status, 200);
        QCOMPARE(engine.process().state(), QProcess::Running);
    }

    void unknownEndpointIs404WithErrorText()
    {
        QTemporaryDir dir;
        StandinProcess engine(dir.filePath("L.korimbel"));
        QVERIFY(engine.start());
        const HttpResult reply = engine.get(QStringLiteral("api/no-such-thing"));
        QCOMPARE(reply.status, 404);
        QVERIFY(!reply.object().value("error").toString().isEmpty());
    }
};

KORIMBEL_TEST_MAIN(StandinServeTest)
#include "tst_standinserve.moc"
