/*
 * Exercises the engine supervisor through its public calls while its surroundings are faked: a
 * local HTTP fake plays the engine, a recorder plays the system tools, and a real shell script is
 * launched in place of the executable. The script never serves HTTP, so what the fake answers to
 * healthz is tied to it by reading the pid and command line the script wrote into the resources
 * folder. A typical test installs the script, registers the healthz answer, makes a supervisor,
 * awaits one of its calls, then checks the returned value, the recorded requests and tool calls,
 * and the processes left running. The fixture is set up and torn down around each test or data
 * row, and teardown kills launched processes before it drops the folder holding their pids.
 */
#include "core/Diagnostics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "engine/EngineProcess.h"
#include "engine/SplitLines.h"
#include "engine/ToolRunner.h"
#include "support/Await.h"
#include "support/EngineScript.h"
#include "support/FakeEngine.h"
#include "support/FakeTools.h"
#include "support/HangGuard.h"
#include "support/Processes.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <signal.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testing::await;
using testing::FakeTools;

namespace {

// Builds one line of ps output, with the user id right-aligned in five columns. User 1000 and
// command "x" give " 1000 x" and a line break, so the reader has to cope with leading spaces.
QString psLine(uint uid, const QString &command)
{
    return QStringLiteral("%1 %2\n").arg(uid, 5).arg(command);
}

// Builds the healthz body. An empty `library` is still written as a key, and the tests use that
// for an engine that does not say what it serves.
QJsonObject health(const QString &build, const QString &library, double load = 0)
{
    return QJsonObject{{QStringLiteral("build"), build}, {QStringLiteral("load"), load}, {QStringLiteral("library"), library}};
}

} // namespace

// Holds the fakes, the temporary folder and the supervisors that one test works with. The
// supervisors are handed the defaults, clock, tools and log kept here, so these have to exist
// before a supervisor is made and stay until it is gone.
class EngineProcessTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Backed by an ini file in the temporary folder, so values set by one test cannot reach the
    // next.
    std::unique_ptr<Defaults> m_defaults;
    // Shortens the supervisor's waits. A test that needs longer ones passes a clock of its own.
    std::unique_ptr<ScaledClock> m_clock;
    // Records the commands the supervisor would run and answers them from `listing` and `ps`.
    // Nothing is really killed, and an empty `calls` proves that no tool was used.
    std::unique_ptr<FakeTools> m_tools;
    // Answers HTTP on a local port and counts requests by method and path. Registering a path
    // again replaces its earlier answer.
    std::unique_ptr<FakeEngine> m_engine;
    AnswerGate m_silence; // never opens: an engine that does not answer
    std::unique_ptr<Diagnostics> m_log;
    QString m_resources;
    // HOME as it was before init() pointed it into the temporary folder; cleanup() puts it back.
    QByteArray m_savedHome;

    QString resourcePath(const QString &name) const { return QDir(m_resources).filePath(name); }

    // A new handle on each call. It is built from nothing but the resources folder, so it can be
    // asked again at any time, also in cleanup() after the supervisors are gone.
    testing::EngineScript script() const { return testing::EngineScript(m_resources); }
    // Puts an executable in the place where the supervisor looks first, and returns its path, or a
    // null string when installing failed. The default body uses exec, so sleep takes over the
    // shell's pid: killing the recorded pid kills the sleep itself and leaves no child behind. A
    // process that slips through ends by itself after 30 seconds.
    QString installEngineScript(const QString &body = QStringLiteral("exec sleep 30"))
    {
        return script().install(body) ? script().path() : QString();
    }
    // The complete list has four entries: "serve", "-addr", the address and the library. A shorter
    // list means the script has not finished writing it.
    QStringList launchedArguments() const { return script().launchedArguments(); }
    // Mostly used to prove the negative, that a refused or unnecessary start ran nothing.
    bool launched() const { return script().launched(); }

    // Whether the most recently launched script runs and has written its command line.
    bool scriptRunning() const
    {
        // The last pid is the newest launch. With no pid yet, a dead process or fewer than four
        // arguments this is false, which also protects callers that read argument 3.
        const QList<qint64> pids = script().launchedPIDs();
        return !pids.isEmpty() && testing::processRuns(pids.last()) && launchedArguments().size() == 4;
    }

    // Whether the engine a supervisor launched is still starting: it runs, but the script has not yet
    // written its command line (it runs a few tools first, which can take a while on a busy machine).
    bool scriptStarting() const
    {
        // Asks the supervisors for their pids and does not rely on the script's own record,
        // because a process exists for a while before the script has written anything. Supervisors
        // that a test has destroyed show up as null and are skipped.
        const QList<qint64> pids = script().launchedPIDs();
        for (const QPointer<EngineProcess> &process : m_supervisors) {
            const std::optional<qint64> own = process ? process->ownProcessID() : std::nullopt;
            // With an empty list, size() - 1 is -1 and value() returns 0, which equals no launched
            // pid, so a process that has not recorded itself counts as starting. If pid 700 is
            // running and recorded last but has written no arguments yet, it counts as starting
            // too.
            if (own && testing::processRuns(*own) && !(pids.value(pids.size() - 1) == *own && launchedArguments().size() == 4))
                return true;
        }
        return false;
    }

    // `answer` as it stands once no launched engine is still starting, as a real engine answers only
    // once it is up: a supervisor waiting for its engine then never runs out of checks meanwhile.
    FakeResponse onceStarted(std::function<FakeResponse()> answer) const
    {
        // Returning no value keeps the request waiting. The closure owns `answer`, as it runs
        // after this function has returned.
        return FakeResponse::when([this, answer = std::move(answer)]() -> std::optional<FakeResponse> {
            if (scriptStarting())
                return std::nullopt;
            // Evaluated at the moment of release, not when the request came in, so the answer
            // reflects the script as it is after the wait.
            return answer();
        });
    }

    // What a real engine started from the script answers: healthy for its library, once running.
    FakeResponse runningAnswer(const QString &build = QStringLiteral("x")) const
    {
        // This check has to come first: reading argument 3 below is valid only with the full
        // command line present.
        if (!scriptRunning())
            return FakeResponse::empty(503);
        // The library is echoed from the real command line, so an engine launched for the wrong
        // library would be reported as such and the supervisor would reject it.
        return FakeResponse::json(health(build, launchedArguments().at(3)));
    }
    // The deferred form of runningAnswer(), for tests where the script is launched while requests
    // are already coming in. `build` is captured by copy because the lambda outlives this call.
    FakeResponse scriptAnswer(const QString &build = QStringLiteral("x")) const
    {
        return onceStarted([this, build] { return runningAnswer(build); });
    }

    // Supervisors belong to the fixture, so that whatever they launched is killed even when a test fails.
    EngineProcess *makeProcess(const QString &host = QStringLiteral("127.0.0.1"))
    {
        // The caller gets a plain pointer that stays valid until cleanup(). The port is read from
        // the fake engine here, so a test that replaces the fake engine afterwards needs a new
        // supervisor.
        m_processes.push_back(std::make_unique<EngineProcess>(
            host, m_engine->port(), EngineProcess::Services{*m_defaults, *m_clock, *m_tools, m_resources, m_log.get()}));
        // Without this entry scriptStarting() would not know of the supervisor, and the fake would
        // answer before its script is up.
        m_supervisors.append(m_processes.back().get());
        return m_processes.back().get();
    }
    // Unique pointers keep the supervisors at fixed addresses while the vector grows, so pointers
    // handed out earlier remain good.
    std::vector<std::unique_ptr<EngineProcess>> m_processes;
    QList<QPointer<EngineProcess>> m_supervisors; // every one a test made, for scriptStarting()

    QStringList logLines() const
    {
        // Flushed first, so that what was logged just before is in the file when it is read. A log
        // that cannot be opened gives an empty list, and a contains() check on it then fails.
        m_log->flush();
        QFile file(m_dir->filePath(QStringLiteral("logs/diagnostics.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Each line is cut after its first space: "T engine: x" becomes "engine: x". A line
        // without a space is kept whole, since indexOf() gives -1 and the cut starts at 0.
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines.append(line.mid(line.indexOf(u' ') + 1)); // without the time
        return lines;
    }

    // The build id of the installed script, which a fake answer must carry to pass as the same
    // build. Call it after installEngineScript(): without a readable file it yields an empty
    // string.
    QString localBuild() { return await(EngineProcess::buildID(resourcePath(QStringLiteral("korimbel")))).value_or(QString()); }

private slots:
    // Qt Test calls this before each test function and each data row. The folder comes first
    // because the paths below lie inside it, and the resources folder must exist before a script
    // can be installed there.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_resources = m_dir->filePath(QStringLiteral("resources"));
        QVERIFY(QDir().mkpath(m_resources));
        m_defaults = std::make_unique<Defaults>(m_dir->filePath(QStringLiteral("defaults.ini")));
        // Fast enough for the waits of many tests, slow enough that a script launched on a loaded
        // machine starts within the supervisor's start wait.
        m_clock = std::make_unique<ScaledClock>(0.05);
        m_tools = std::make_unique<FakeTools>();
        m_engine = std::make_unique<FakeEngine>();
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("logs"))));
        m_log = std::make_unique<Diagnostics>(m_dir->filePath(QStringLiteral("logs")));
        // No candidate outside the resources folder may be found by accident.
        m_savedHome = qgetenv("HOME");
        // The folder is named but not created, so a candidate below HOME exists only in a test
        // that makes one.
        qputenv("HOME", m_dir->filePath(QStringLiteral("home")).toUtf8());
        qunsetenv("GOPATH");
    }

    // Also runs after a failed check, since QVERIFY merely returns from the test function. That
    // makes it the one place where killing leftovers is certain to happen.
    void cleanup()
    {
        // Done while the supervisors still exist, since they alone know a process that was
        // launched but has not written its pid yet. The loop over recorded pids further down
        // covers the opposite case: processes that a supervisor replaced, released or left behind
        // when it was destroyed.
        for (const auto &process : m_processes)
            if (const auto pid = process->ownProcessID())
                ::kill(pid_t(*pid), SIGKILL);
        // Before the clock, tools and defaults are dropped, because the supervisors were given
        // them by reference. In the kill loop below, pids up to 1 are skipped since kill() takes 0
        // as the own process group and -1 as every process it may signal.
        m_processes.clear();
        m_supervisors.clear();
        // Every process a test launched wrote its pid; none may outlive the test.
        for (const qint64 pid : script().launchedPIDs())
            if (pid > 1)
                ::kill(pid_t(pid), SIGKILL);
        qputenv("HOME", m_savedHome);
        // The folder goes last: the pids read above are stored in it, and so are the files of the
        // defaults.
        m_engine.reset();
        m_tools.reset();
        m_clock.reset();
        m_defaults.reset();
        m_dir.reset();
    }

    // --- Text helpers ---

    void splitLinesCutsAtEveryBreak_data()
    {
        // Each row gives a text, how many cuts are allowed, whether empty pieces are dropped, and
        // the pieces expected.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxSplits");
        QTest::addColumn<bool>("omitEmpty");
        QTest::addColumn<QStringList>("lines");
        // Stands for no limit on the number of cuts.
        const int all = std::numeric_limits<int>::max();
        QTest::newRow("lf") << "a\nb" << all << true << QStringList{"a", "b"};
        // Counting CR and LF separately would give an empty piece between "a" and "b". Empty
        // pieces are kept in this row, so that mistake would show.
        QTest::newRow("crlf is one break") << "a\r\nb" << all << false << QStringList{"a", "b"};
        QTest::newRow("cr cr is two") << "a\r\rb" << all << false << QStringList{"a", "", "b"};
        // Five breaks make six pieces: "", "", "a", "", "b", "". Dropping the four empty ones
        // leaves two.
        QTest::newRow("empty pieces dropped") << "\n\na\r\n\r\nb\n" << all << true << QStringList{"a", "b"};
        // A break at the very start or end has an empty piece on its outer side, so two breaks
        // give three pieces.
        QTest::newRow("empty pieces kept") << "\na\n" << all << false << QStringList{"", "a", ""};
        QTest::newRow("vt ff nel") << "a\vb\fc\u0085d" << all << true << QStringList{"a", "b", "c", "d"};
        QTest::newRow("line and paragraph separators") << "a\u2028b\u2029c" << all << true << QStringList{"a", "b", "c"};
        QTest::newRow("tab is no break") << "a\tb" << all << true << QStringList{"a\tb"};
        // One cut is used after "a"; the remainder keeps its line break and is returned as a
        // single piece.
        QTest::newRow("limit keeps the rest whole") << "a\nb\nc" << 1 << true << QStringList{"a", "b\nc"};
        // The two leading breaks yield empty pieces that are dropped, and these do not use up the
        // limit. The single allowed cut is still available after "a".
        QTest::newRow("dropped pieces are not cuts") << "\n\na\nb\nc" << 1 << true << QStringList{"a", "b\nc"};
        QTest::newRow("no cuts") << "a\nb" << 0 << true << QStringList{"a\nb"};
        // With empties dropped the result has no entries; the next row keeps them and gets one
        // empty entry. Callers that take the first entry must tell the two apart.
        QTest::newRow("empty text omitted") << "" << all << true << QStringList{};
        QTest::newRow("empty text kept") << "" << all << false << QStringList{""};
    }
    void splitLinesCutsAtEveryBreak()
    {
        QFETCH(QString, text);
        QFETCH(int, maxSplits);
        QFETCH(bool, omitEmpty);
        QFETCH(QStringList, lines);
        QCOMPARE(splitLines(text, maxSplits, omitEmpty), lines);
    }

    void parsePIDsKeepsWholeIntegers_data()
    {
        // Each row is a listing as a tool might print it and the numbers that survive, in their
        // order. Anything that is not a whole number is skipped without spoiling its neighbours.
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QList<qint32>>("pids");
        QTest::newRow("lines with a blank and text") << "123\n\n456\nabc" << QList<qint32>{123, 456};
        // Negative numbers get through the parser, so it is no protection for kill(). Zero,
        // negative pids and pid 1 are rejected later, which the row "process groups and init"
        // checks.
        QTest::newRow("signs") << "+7\n-3" << QList<qint32>{7, -3};
        // No trimming takes place: a space before, after or inside the digits discards the whole
        // line.
        QTest::newRow("spaces are not digits") << " 12\n13 \n1 4" << QList<qint32>{};
        // 99999999999 exceeds the 32-bit maximum of 2147483647. It is dropped rather than wrapped,
        // since a wrapped value could name an unrelated process.
        QTest::newRow("beyond 32 bits") << "99999999999\n5" << QList<qint32>{5};
        QTest::newRow("crlf") << "1\r\n2\r\n" << QList<qint32>{1, 2};
        QTest::newRow("nothing") << "" << QList<qint32>{};
    }
    void parsePIDsKeepsWholeIntegers()
    {
        QFETCH(QString, listing);
        QFETCH(QList<qint32>, pids);
        QCOMPARE(EngineProcess::parsePIDs(listing), pids);
    }

    void libraryDiffersAfterNormalising_data()
    {
        // The reported library is optional because an engine may leave it out. Absent and empty
        // both count as no difference, so an engine that does not say is not rejected for it.
        QTest::addColumn<std::optional<QString>>("reported");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("differs");
        const QString wanted = QStringLiteral("/a/L.korimbel");
        QTest::newRow("absent") << std::optional<QString>() << wanted << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << wanted << false;
        QTest::newRow("same") << std::optional<QString>(wanted) << wanted << false;
        QTest::newRow("single dot") << std::optional<QString>("/a/./L.korimbel") << wanted << false;
        // "b/.." cancels out and leaves /a/L.korimbel. Only the text is worked on, and none of
        // these paths has to exist.
        QTest::newRow("double dot") << std::optional<QString>("/a/b/../L.korimbel") << wanted << false;
        QTest::newRow("trailing slash") << std::optional<QString>("/a/L.korimbel/") << wanted << false;
        QTest::newRow("other") << std::optional<QString>("/a/M.korimbel") << wanted << true;
        QTest::newRow("case matters") << std::optional<QString>("/a/l.korimbel") << wanted << true;
    }
    void libraryDiffersAfterNormalising()
    {
        QFETCH(std::optional<QString>, reported);
        QFETCH(QString, wanted);
        QFETCH(bool, differs);
        QCOMPARE(EngineProcess::libraryDiffers(reported, wanted), differs);
    }

    // Both paths lead to the same existing folder, one through a link, and still count as
    // different. The comparison resolves the text of a path and does not ask the file system.
    void libraryDiffersDoesNotFollowLinks()
    {
        const QString real = m_dir->filePath(QStringLiteral("real"));
        const QString link = m_dir->filePath(QStringLiteral("link"));
        QVERIFY(QDir().mkpath(real + QStringLiteral("/L.korimbel")));
        QVERIFY(QFile::link(real, link));
        QVERIFY(EngineProcess::libraryDiffers(link + QStringLiteral("/L.korimbel"), real + QStringLiteral("/L.korimbel")));
    }

    // --- Configuration ---

    void hostAndPortFromDefaults_data()
    {
        // An invalid QVariant means the key is not written at all, which differs from the row that
        // writes an empty host and port 0. Both fall back to the same defaults.
        QTest::addColumn<QVariant>("host");
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<QString>("expectedHost");
        QTest::addColumn<int>("expectedPort");
        QTest::newRow("unset") << QVariant() << QVariant() << "127.0.0.1" << 8765;
        QTest::newRow("zero port, empty host") << QVariant(QString()) << QVariant(0) << "127.0.0.1" << 8765;
        QTest::newRow("set") << QVariant("::1") << QVariant(9100) << "::1" << 9100;
    }
    void hostAndPortFromDefaults()
    {
        QFETCH(QVariant, host);
        QFETCH(QVariant, port);
        QFETCH(QString, expectedHost);
        QFETCH(int, expectedPort);
        if (host.isValid())
            m_defaults->setValue(QStringLiteral("engineHost"), host);
        if (port.isValid())
            m_defaults->setValue(QStringLiteral("enginePort"), port);
        // Uses the constructor without host and port, the one that takes them from the defaults;
        // makeProcess() passes them explicitly and would not test this.
        EngineProcess process(EngineProcess::Services{*m_defaults, *m_clock, *m_tools, m_resources, m_log.get()});
        // Read once: later changes reach only the next supervisor.
        m_defaults->setValue(QStringLiteral("enginePort"), 1);
        QCOMPARE(process.host(), expectedHost);
        QCOMPARE(process.port(), expectedPort);
    }

    void localHosts_data()
    {
        // Just three exact spellings count as this machine. Being local is what permits launching,
        // shutting down and killing, so an unusual spelling errs towards leaving the engine alone.
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("local");
        QTest::newRow("ipv4 loopback") << "127.0.0.1" << true;
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("ipv6 loopback") << "::1" << true;
        QTest::newRow("capitals") << "LOCALHOST" << false;
        QTest::newRow("lan") << "192.168.1.5" << false;
        // The system treats this address as loopback too, but it is not one of the accepted
        // spellings.
        QTest::newRow("other loopback") << "127.0.0.2" << false;
        QTest::newRow("empty") << "" << false;
    }
    void localHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, local);
        QCOMPARE(EngineProcess::isLocalHost(host), local);
    }

    // An IPv6 address contains colons itself. Without brackets, ::1 with port 9000 would read
    // ::1:9000, where the port cannot be told from the address.
    void commandLineBracketsIPv6()
    {
        EngineProcess v4(QStringLiteral("127.0.0.1"), 8765, {*m_defaults, *m_clock, *m_tools, m_resources, m_log.get()});
        QCOMPARE(v4.engineArguments(QStringLiteral("/p/L.korimbel")),
                 (QStringList{"serve", "-addr", "127.0.0.1:8765", "/p/L.korimbel"}));
        EngineProcess v6(QStringLiteral("::1"), 9000, {*m_defaults, *m_clock, *m_tools, m_resources, m_log.get()});
        QCOMPARE(v6.engineAddress(), QStringLiteral("[::1]:9000"));
    }

    // --- The executable ---

    void shippedExecutableComesFirst()
    {
        // init() set HOME to this "home" folder, so the file made here is found as a candidate in
        // the user's home.
        const QString home = m_dir->filePath(QStringLiteral("home/Source/go-workspace/bin"));
        QVERIFY(QDir().mkpath(home));
        QFile candidate(home + QStringLiteral("/korimbel"));
        QVERIFY(candidate.open(QIODevice::WriteOnly));
        candidate.close();
        auto process = makeProcess();
        QVERIFY(!process->findEngineExecutable()); // a candidate must be executable
        candidate.setPermissions(candidate.permissions() | QFileDevice::ExeOwner);
        QCOMPARE(process->findEngineExecutable(), std::optional<QString>(candidate.fileName()));

        // The shipped entry is taken as it is, executable or not.
        QFile shipped(resourcePath(QStringLiteral("korimbel")));
        // The shipped file is created empty and without execute permission while the home
        // candidate is still valid, so its place in the order alone decides.
        QVERIFY(shipped.open(QIODevice::WriteOnly));
        shipped.close();
        QCOMPARE(process->findEngineExecutable(), std::optional<QString>(shipped.fileName()));
    }

    // The same supervisor finds nothing before GOPATH is set and finds the file afterwards, so the
    // variable is read at each lookup and not remembered from construction.
    void goPathCandidate()
    {
        const QString goPath = m_dir->filePath(QStringLiteral("go"));
        QVERIFY(QDir().mkpath(goPath + QStringLiteral("/bin")));
        QFile candidate(goPath + QStringLiteral("/bin/korimbel"));
        QVERIFY(candidate.open(QIODevice::WriteOnly));
        candidate.close();
        candidate.setPermissions(candidate.permissions() | QFileDevice::ExeOwner);
        auto process = makeProcess();
        QVERIFY(!process->findEngineExecutable());
        qputenv("GOPATH", goPath.toUtf8());
        QCOMPARE(process->findEngineExecutable(), std::optional<QString>(candidate.fileName()));
        qunsetenv("GOPATH");
    }

    // The id is the first 16 hex digits of the hash of the file's contents, so two executables
    // with the same bytes have the same id wherever they lie.
    void buildIDIsTheHashPrefix()
    {
        QFile file(resourcePath(QStringLiteral("korimbel")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        QCOMPARE(await(EngineProcess::buildID(file.fileName())), std::optional<QString>("ba7816bf8f01cfea"));
        // The supervisor finds the executable itself and must arrive at the same id as the static
        // call given the path.
        QCOMPARE(await(makeProcess()->localEngineBuildID()), std::optional<QString>("ba7816bf8f01cfea"));
        // No id at all, as opposed to an empty one, so a file that cannot be read is never
        // mistaken for a build.
        QCOMPARE(await(EngineProcess::buildID(resourcePath(QStringLiteral("missing")))), std::optional<QString>());
        QCOMPARE(await(EngineProcess::buildID(m_resources)), std::optional<QString>()); // a folder is not readable as a file
    }

    void environmentNamesShippedFilesThatExist()
    {
        // Set in this process to stand for a value the user already had. It must reach the engine
        // as long as no library is shipped.
        qputenv("KORIMBEL_ORT_LIB", "/inherited/lib.so");
        auto process = makeProcess();
        QProcessEnvironment environment = process->engineEnvironment();
        QCOMPARE(environment.value(QStringLiteral("KORIMBEL_ORT_LIB")), QStringLiteral("/inherited/lib.so"));
        QVERIFY(!environment.contains(QStringLiteral("KORIMBEL_MODELS_DIR")));
        QCOMPARE(environment.value(QStringLiteral("HOME")), QString::fromUtf8(qgetenv("HOME")));

        // An empty models folder is not enough; the variable appears once the model file is
        // inside.
        QVERIFY(QDir().mkpath(resourcePath(QStringLiteral("models"))));
        environment = process->engineEnvironment();
        QVERIFY(!environment.contains(QStringLiteral("KORIMBEL_MODELS_DIR"))); // no yunet.onnx yet

        // Opening for writing creates empty files, and the temporary objects close them at once.
        // Their existence is what counts, and the environment is worked out anew on each call, so
        // the same supervisor picks them up.
        QFile(resourcePath(QStringLiteral("models/yunet.onnx"))).open(QIODevice::WriteOnly);
        QFile(resourcePath(QStringLiteral("libonnxruntime.so"))).open(QIODevice::WriteOnly);
        environment = process->engineEnvironment();
        QCOMPARE(environment.value(QStringLiteral("KORIMBEL_MODELS_DIR")), resourcePath(QStringLiteral("models")));
        // The shipped library now wins over the inherited value.
        QCOMPARE(environment.value(QStringLiteral("KORIMBEL_ORT_LIB")), resourcePath(QStringLiteral("libonnxruntime.so")));
        qunsetenv("KORIMBEL_ORT_LIB");
    }

    // --- Health ---

    void healthAnswers_data()
    {
        // Two verdicts are checked for each answer. Healthy depends on the HTTP status, while info
        // also needs a body that is a JSON object, so an engine can be healthy without giving any
        // info.
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("healthy");
        QTest::addColumn<bool>("hasInfo");
        QTest::addColumn<std::optional<QString>>("build");
        QTest::addColumn<std::optional<qint64>>("load");
        QTest::addColumn<std::optional<QString>>("library");
        QTest::newRow("full") << FakeResponse::json(health("abc", "/L.korimbel", 3)) << true << true
                              << std::optional<QString>("abc") << std::optional<qint64>(3)
                              << std::optional<QString>("/L.korimbel");
        // The load is cut towards zero and not rounded: 0.75 becomes 0. The missing build and
        // library are absent rather than empty.
        QTest::newRow("fraction dropped") << FakeResponse::json(QJsonObject{{"load", 0.75}}) << true << true
                                          << std::optional<QString>() << std::optional<qint64>(0)
                                          << std::optional<QString>();
        // A field of the wrong type costs that field alone; the object still counts as info.
        QTest::newRow("wrong types read as absent")
            << FakeResponse::json(QJsonObject{{"build", 5}, {"load", "high"}, {"library", QJsonValue::Null}}) << true
            << true << std::optional<QString>() << std::optional<qint64>() << std::optional<QString>();
        QTest::newRow("not json") << FakeResponse::raw("ok", 200, "text/plain") << true << false
                                  << std::optional<QString>() << std::optional<qint64>() << std::optional<QString>();
        // Valid JSON, but not an object, so there are no fields to read.
        QTest::newRow("array") << FakeResponse::json(QJsonArray{1}) << true << false << std::optional<QString>()
                               << std::optional<qint64>() << std::optional<QString>();
        // A success status in HTTP terms, yet not accepted as healthy.
        QTest::newRow("204") << FakeResponse::empty(204) << false << false << std::optional<QString>()
                             << std::optional<qint64>() << std::optional<QString>();
        // The body is a perfect health object and is ignored because of the status.
        QTest::newRow("500 with a body") << FakeResponse::json(health("abc", "/L"), 500) << false << false
                                         << std::optional<QString>() << std::optional<qint64>()
                                         << std::optional<QString>();
        QTest::newRow("dropped") << FakeResponse::dropped() << false << false << std::optional<QString>()
                                 << std::optional<qint64>() << std::optional<QString>();
        QTest::newRow("not http") << FakeResponse::garbage() << false << false << std::optional<QString>()
                                  << std::optional<qint64>() << std::optional<QString>();
        // The gate stays shut, so the request ends by its timeout and must then read as unhealthy.
        QTest::newRow("too slow") << FakeResponse::json(health("abc", "/L")).heldBy(m_silence) << false << false
                                  << std::optional<QString>() << std::optional<qint64>() << std::optional<QString>();
    }
    void healthAnswers()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, healthy);
        QFETCH(bool, hasInfo);
        m_engine->on("GET", QStringLiteral("healthz"), response);
        auto process = makeProcess();
        // Only the answer that never comes is waited for briefly.
        const std::chrono::milliseconds timeout = response.gate ? 300ms : std::chrono::milliseconds(testing::hangGuardMs);
        QCOMPARE(await(process->isHealthy(timeout)), healthy);
        // Asks a second time, since the two calls are separate requests; the fixed answer makes
        // them comparable.
        const std::optional<EngineHealth> info = await(process->healthInfo(timeout));
        QCOMPARE(info.has_value(), hasInfo);
        if (info) {
            // QTEST compares with the data column of that name, so the optional values are matched
            // including their absence.
            QTEST(info->build, "build");
            QTEST(info->load, "load");
            QTEST(info->library, "library");
        }
        // Proves that the verdict came from the fake engine, also in the rows where the outcome is
        // negative.
        QVERIFY(m_engine->count("GET", QStringLiteral("healthz")) >= 1);
    }

    void healthWithoutAnyServerOrWithABadHost()
    {
        // Read before the fake engine is destroyed. The port was in use a moment ago, so it is a
        // valid one with nobody behind it.
        const quint16 port = m_engine->port();
        m_engine.reset(); // nothing listens there now
        EngineProcess closed(QStringLiteral("127.0.0.1"), port, {*m_defaults, *m_clock, *m_tools, m_resources, m_log.get()});
        QVERIFY(!await(closed.isHealthy(1s)));
        QVERIFY(!await(closed.healthInfo(1s)));
        // A host with a space cannot form a valid address. The calls have to answer false for it
        // and must not hang.
        EngineProcess bad(QStringLiteral("bad host"), port, {*m_defaults, *m_clock, *m_tools, m_resources, m_log.get()});
        QVERIFY(!await(bad.isHealthy(1s)));
        QVERIFY(!await(bad.shutdownRemote()));
        m_engine = std::make_unique<FakeEngine>();
    }

    // --- Start ---

    void startLaunchesTheEngineForTheLibrary()
    {
        installEngineScript();
        // Set before the start, as the engine inherits the environment of the moment it is
        // launched.
        qputenv("KORIMBEL_TEST_MARKER", "inherited");
        QFile(resourcePath(QStringLiteral("libonnxruntime.so"))).open(QIODevice::WriteOnly);
        const QString library = m_dir->filePath(QStringLiteral("L.korimbel"));
        // Runs for each request and looks at the script's current state, so the start succeeds
        // when the launched script is up and was given the right library.
        m_engine->on("GET", QStringLiteral("healthz"), [&](const RecordedRequest &) { return scriptAnswer(); });
        auto process = makeProcess();
        QVERIFY(await(process->start(library)));
        qunsetenv("KORIMBEL_TEST_MARKER");

        QCOMPARE(launchedArguments(), (QStringList{"serve", "-addr", QStringLiteral("127.0.0.1:%1").arg(m_engine->port()), library}));
        // The script writes its environment to this file, which shows what really reached the
        // process and not just what was prepared.
        QFile env(resourcePath(QStringLiteral("env")));
        QVERIFY(env.open(QIODevice::ReadOnly));
        const QByteArray environment = env.readAll();
        QVERIFY(environment.contains("KORIMBEL_TEST_MARKER=inherited"));
        QVERIFY(environment.contains("KORIMBEL_ORT_LIB=" + resourcePath(QStringLiteral("libonnxruntime.so")).toUtf8()));

        QVERIFY(process->hasOwnProcess());
        QVERIFY(process->isOwnProcessRunning());
        QCOMPARE(process->servingLibrary(), std::optional<QString>(library));
        // Launched detached: it is not our child, so our exit cannot take it down.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process->ownProcessID().value_or(0)));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        // The fourth field of this file is the parent's pid: "700 (sleep) S 1 ..." gives 1 at
        // index 3. Splitting at spaces is enough because the program name has none.
        const QList<QByteArray> fields = stat.readAll().split(' ');
        QVERIFY(fields.value(3).toLongLong() != QCoreApplication::applicationPid());
    }

    void startIsRefused_data()
    {
        // Rows one and two are refused for their host although an executable is present; row three
        // has an allowed host but nothing to launch.
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("executable");
        QTest::newRow("lan address") << "192.168.1.5" << true;
        QTest::newRow("localhost in capitals") << "LOCALHOST" << true;
        QTest::newRow("no executable") << "127.0.0.1" << false;
    }
    void startIsRefused()
    {
        QFETCH(QString, host);
        QFETCH(bool, executable);
        if (executable)
            installEngineScript();
        // A healthy answer is ready from the beginning and names no library. Had the start gone as
        // far as asking, it would have succeeded, so a false result can only mean it was refused.
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health("x", "")));
        auto process = makeProcess(host);
        QVERIFY(!await(process->start(QStringLiteral("/L.korimbel"))));
        QVERIFY(!launched());
        QVERIFY(!process->hasOwnProcess());
    }

    void startFailsWhenTheEngineDiesBeforeAnswering()
    {
        // The script records its launch and then exits, and no healthz answer is registered. The
        // dead process is forgotten, unlike one that keeps running without giving a suitable
        // answer, which stays recorded.
        installEngineScript(QStringLiteral("exit 3"));
        auto process = makeProcess();
        QVERIFY(!await(process->start(QStringLiteral("/L.korimbel"))));
        QVERIFY(launched());
        QVERIFY(!process->hasOwnProcess());
        QVERIFY(!process->servingLibrary());
    }

    void startFailsWhenTheExecutableCannotLaunch()
    {
        // The shipped file is accepted without looking at its permissions, so the lookup succeeds
        // and it is the launch that fails.
        QFile notExecutable(resourcePath(QStringLiteral("korimbel")));
        QVERIFY(notExecutable.open(QIODevice::WriteOnly));
        notExecutable.close();
        auto process = makeProcess();
        QVERIFY(!await(process->start(QStringLiteral("/L.korimbel"))));
        QVERIFY(!process->hasOwnProcess());
    }

    // A start succeeds only when the engine that answers serves the library or does not say.
    void startWaitsForAnEngineServingTheLibrary_data()
    {
        // The answer is fixed and does not depend on the script. Only the comparison of the
        // reported library with /a/L.korimbel decides whether the start succeeds.
        QTest::addColumn<QString>("reported");
        QTest::addColumn<bool>("started");
        QTest::newRow("other library") << "/other.korimbel" << false;
        QTest::newRow("normalised same") << "/a/./L.korimbel" << true;
        QTest::newRow("none reported") << "" << true;
    }
    void startWaitsForAnEngineServingTheLibrary()
    {
        QFETCH(QString, reported);
        QFETCH(bool, started);
        installEngineScript();
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health("x", reported)));
        auto process = makeProcess();
        QCOMPARE(await(process->start(QStringLiteral("/a/L.korimbel"))), started);
        // Checked 26 times before giving up; the running child stays recorded either way.
        QCOMPARE(m_engine->count("GET", QStringLiteral("healthz")), started ? 1 : 26);
        // A start that gave up leaves its process running and known, so a later stop or restart
        // can still reach it.
        QVERIFY(process->isOwnProcessRunning());
    }

    // --- ensureRunning ---

    void foreignEngineIsAdopted_data()
    {
        // An engine is adopted when it is healthy, though this supervisor did not launch it, and
        // neither its build nor its library speaks against it.
        QTest::addColumn<bool>("sameBuild");
        QTest::addColumn<QString>("reported");
        QTest::newRow("same build and library") << true << "/a/L.korimbel";
        QTest::newRow("same build, no library") << true << "";
        QTest::newRow("same build, normalised library") << true << "/a/./L.korimbel";
    }
    void foreignEngineIsAdopted()
    {
        QFETCH(bool, sameBuild);
        QFETCH(QString, reported);
        installEngineScript();
        // localBuild() hashes the installed script, so the script has to be in place before this
        // line.
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health(sameBuild ? localBuild() : "other", reported)));
        auto process = makeProcess();
        QVERIFY(await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 0);
        QVERIFY(!launched());
        QVERIFY(!process->hasOwnProcess());
        QVERIFY(m_tools->calls.isEmpty());
    }

    // With no executable there is no local build to compare, so the unfamiliar build is no
    // obstacle and the library alone decides.
    void foreignEngineIsJudgedByLibraryWhenNoExecutable()
    {
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health("whatever", "/a/L.korimbel")));
        auto process = makeProcess();
        QVERIFY(await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 0);
    }

    // One difference is enough: each row changes either the library or the build and keeps the
    // other matching.
    void foreignEngineIsReplaced_data()
    {
        QTest::addColumn<bool>("sameBuild");
        QTest::addColumn<QString>("reported");
        QTest::newRow("other library") << true << "/a/M.korimbel";
        QTest::newRow("other build") << false << "/a/L.korimbel";
    }
    void foreignEngineIsReplaced()
    {
        QFETCH(bool, sameBuild);
        QFETCH(QString, reported);
        installEngineScript();
        const QString build = sameBuild ? localBuild() : QStringLiteral("other");
        const QString library = QStringLiteral("/a/L.korimbel");
        // The old engine answers until asked to shut down, then nothing answers until ours runs.
        m_engine->on("GET", QStringLiteral("healthz"), [&](const RecordedRequest &) {
            return onceStarted([&] {
                // Checked before the shutdown count, which stays above zero once the request has
                // been made. In the opposite order the new engine would be answered with 503 for
                // good and the start would fail.
                if (scriptRunning())
                    return runningAnswer(build);
                if (m_engine->count("POST", QStringLiteral("api/shutdown")) > 0)
                    return FakeResponse::empty(503);
                // The first phase: the old engine, with either a foreign library or a foreign
                // build.
                return FakeResponse::json(health(build, reported));
            });
        });
        m_engine->on("POST", QStringLiteral("api/shutdown"), FakeResponse::json(QJsonObject{}));
        auto process = makeProcess();
        QVERIFY(await(process->ensureRunning(library)));
        const auto shutdowns = m_engine->requestsTo("POST", QStringLiteral("api/shutdown"));
        // Exactly one request, with no body and with an idempotency key in its header.
        QCOMPARE(shutdowns.size(), 1);
        QVERIFY(shutdowns.first().body.isEmpty());
        QCOMPARE(shutdowns.first().header(EngineClient::idempotencyKeyHeader).size(), 38);
        QVERIFY(launched());
        QVERIFY(process->isOwnProcessRunning());
        QVERIFY(m_tools->calls.isEmpty()); // it went away politely: nothing listed or killed
    }

    // An engine that ignores the shutdown request: listed, checked, killed when it is ours to kill.
    void stubbornEngineIsKilledOnlyWhenItIsAnEngineOfThisUser_data()
    {
        // Each row gives what the port listing prints, what ps says about each listed pid, and the
        // pids that may be killed. All three conditions have to hold: an acceptable pid, this
        // user's process and a known engine name.
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("psOutput");
        QTest::addColumn<QStringList>("killed");
        // The real user id of the test, so that the rows match whoever runs them; me + 1 is
        // certainly someone else.
        const uint me = ::getuid();
        QTest::newRow("engine of this user") << "4242\n" << psLine(me, "korimbel") << QStringList{"4242"};
        QTest::newRow("older engine name") << "4242\n" << psLine(me, "Morvanthel") << QStringList{"4242"};
        QTest::newRow("another program") << "4242\n" << psLine(me, "python3") << QStringList{};
        QTest::newRow("another user") << "4242\n" << psLine(me + 1, "korimbel") << QStringList{};
        // A pid without a ps answer cannot be identified, so it is spared.
        QTest::newRow("no ps answer") << "4242\n" << QString() << QStringList{};
        QTest::newRow("nothing listed") << "" << psLine(me, "korimbel") << QStringList{};
        // ps calls each of these an engine of this user, so it is the pid check alone that
        // protects them. For kill(), 0 is the caller's process group and -1 means every process
        // within reach.
        QTest::newRow("process groups and init") << "0\n-1\n1\n" << psLine(me, "korimbel") << QStringList{};
        // The test's own pid, as the supervisor must not kill the application it runs in.
        QTest::newRow("this process")
            << QStringLiteral("%1\n").arg(QCoreApplication::applicationPid()) << psLine(me, "korimbel") << QStringList{};
    }
    void stubbornEngineIsKilledOnlyWhenItIsAnEngineOfThisUser()
    {
        QFETCH(QString, listing);
        QFETCH(QString, psOutput);
        QFETCH(QStringList, killed);
        installEngineScript();
        m_tools->listing = listing;
        // Keyed with the supervisor's own parser, so each pid it can get from the listing has the
        // answer of this row.
        for (const qint32 pid : EngineProcess::parsePIDs(listing))
            m_tools->ps.insert(pid, psOutput);
        // The library fits and the build does not, so the engine is first to be replaced and can
        // still be used afterwards when it will not go.
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health("other", "/a/L.korimbel")));
        auto process = makeProcess();
        // It keeps answering whatever is done: the store then uses it unchanged.
        QVERIFY(await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 1);
        QVERIFY(!launched());

        const auto lsof = m_tools->callsTo(EngineProcess::listingTool());
        QCOMPARE(lsof.size(), 1);
        // Arguments for lsof: -t prints bare pids and -i with tcp:port selects the port. The
        // LISTEN filter matters, since without it clients connected to the port would be listed as
        // well and could be killed. mid(1) drops the tool's own path.
        QCOMPARE(lsof.first().mid(1), (QStringList{"-ti", QStringLiteral("tcp:%1").arg(m_engine->port()), "-sTCP:LISTEN"}));
        QStringList killedPIDs;
        for (const QStringList &call : m_tools->callsTo(QStringLiteral("/bin/kill"))) {
            QCOMPARE(call.value(1), QStringLiteral("-9"));
            killedPIDs.append(call.value(2));
        }
        // The order counts too: the pids are killed as they were listed.
        QCOMPARE(killedPIDs, killed);
        QVERIFY(logLines().contains(QStringLiteral("engine: replacing the running engine (other build)")));
        for (const QString &pid : killed)
            QVERIFY(logLines().contains(QStringLiteral("engine: killing pid %1 listening on port %2").arg(pid).arg(m_engine->port())));
        // Unsuitable pids are sorted out before ps is asked, not just before the kill.
        for (const QStringList &call : m_tools->callsTo(QStringLiteral("/bin/ps")))
            QVERIFY(call.value(2).toLongLong() > 1 && call.value(2).toLongLong() != QCoreApplication::applicationPid());
    }

    // Follows the case above to its other ending: the kill works, the port falls silent, and a new
    // engine is launched.
    void killedEngineIsReplaced()
    {
        installEngineScript();
        const QString library = QStringLiteral("/a/L.korimbel");
        m_tools->listing = QStringLiteral("4242\n");
        // Makes pid 4242 pass as an engine of this user, without which it would not be killed and
        // the old engine would go on answering.
        m_tools->ps.insert(4242, psLine(::getuid(), "korimbel"));
        m_engine->on("GET", QStringLiteral("healthz"), [&](const RecordedRequest &) {
            return onceStarted([&] {
                if (scriptRunning())
                    return runningAnswer(QStringLiteral("new"));
                // The fake tool just records the kill, so the handler plays the death: once the
                // call is on record, connections are dropped. The running script is tested first,
                // as the recorded call remains.
                if (!m_tools->callsTo(QStringLiteral("/bin/kill")).isEmpty())
                    return FakeResponse::dropped();
                return FakeResponse::json(health("old", QStringLiteral("/a/M.korimbel")));
            });
        });
        auto process = makeProcess();
        QVERIFY(await(process->ensureRunning(library)));
        QVERIFY(launched());
        QCOMPARE(m_tools->callsTo(QStringLiteral("/bin/kill")).size(), 1);
    }

    void nothingAnswersSoOneIsStarted()
    {
        installEngineScript();
        m_engine->on("GET", QStringLiteral("healthz"), [&](const RecordedRequest &) {
            // Connections are dropped until the script is up, as with a port nobody listens on.
            return onceStarted([&] { return scriptRunning() ? runningAnswer() : FakeResponse::dropped(); });
        });
        auto process = makeProcess();
        QVERIFY(await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        QVERIFY(process->isOwnProcessRunning());
        // With nobody answering there is nothing to ask to leave.
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 0);
    }

    // No healthz answer is registered and no script installed, so both ways of getting an engine
    // are closed.
    void nothingAnswersAndNothingToStart()
    {
        auto process = makeProcess();
        QVERIFY(!await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
    }

    void ownEngineForTheLibraryStays()
    {
        installEngineScript();
        // The handler holds this by reference, so flipping it later changes the answers without
        // registering them again.
        bool answering = true;
        m_engine->on("GET", QStringLiteral("healthz"), [&](const RecordedRequest &) {
            return answering ? scriptAnswer() : FakeResponse::empty(503);
        });
        auto process = makeProcess();
        QVERIFY(await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        QVERIFY(process->hasOwnProcess());
        const qint64 pid = process->ownProcessID().value_or(0);

        // A second open for the same library has to be answered by the engine already running. An
        // unchanged pid shows that it was neither replaced nor launched twice.
        QVERIFY(await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        QCOMPARE(process->ownProcessID(), std::optional<qint64>(pid));

        // Running for the library but not answering: the open fails and the process is left alone.
        answering = false;
        QVERIFY(!await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        QCOMPARE(process->ownProcessID(), std::optional<qint64>(pid));
        QVERIFY(process->isOwnProcessRunning());
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 0);
    }

    // Opening A and, while A's start still waits for the old engine to exit, opening B: B's engine is
    // the one recorded and kept; A's start gives way without launching anything.
    void aStartOvertakenByANewerOpenGivesWay()
    {
        // The old engine ignores the termination request, so A waits for it a good while.
        installEngineScript(QStringLiteral("case \"$4\" in */Old.korimbel) trap '' TERM;; esac; exec sleep 30"));
        // In the script, $4 is the library path, so only this engine ignores TERM. An ignored
        // signal stays ignored across exec, so the sleep that replaces the shell ignores it as
        // well.
        const QString old = QStringLiteral("/a/Old.korimbel");
        // Once true, the old engine is answered as gone although its process still runs, because
        // the script cannot stop answering by itself.
        bool oldGoing = false;
        m_engine->on("GET", QStringLiteral("healthz"), [&](const RecordedRequest &) {
            return onceStarted([&] {
                if (!scriptRunning() || (oldGoing && launchedArguments().at(3) == old))
                    return FakeResponse::empty(503);
                return runningAnswer();
            });
        });
        ScaledClock slower(0.1); // A's wait for the old engine: 15 pauses of 20 ms, then a kill
        // Built by hand, since makeProcess() would pass the fixture's clock. It still goes into
        // both lists, so that cleanup() kills what it launches and scriptStarting() sees it.
        m_processes.push_back(std::make_unique<EngineProcess>(
            QStringLiteral("127.0.0.1"), m_engine->port(),
            EngineProcess::Services{*m_defaults, slower, *m_tools, m_resources, m_log.get()}));
        EngineProcess *process = m_processes.back().get();
        m_supervisors.append(process);
        QVERIFY(await(process->start(old)));
        const qint64 oldPID = process->ownProcessID().value_or(0);

        // Not awaited yet: the coroutine runs at once up to its first wait and has then already
        // let go of the old engine. No event is handled between this line and the next, so no
        // healthz answer can slip in before the flag is set.
        QCoro::Task<bool> openA = process->ensureRunning(QStringLiteral("/a/A.korimbel"));
        oldGoing = true;
        QVERIFY(!process->hasOwnProcess()); // released; A waits for it to go
        // Runs the event loop, in which A's unfinished request goes on side by side with B's.
        QVERIFY(await(process->ensureRunning(QStringLiteral("/a/B.korimbel"))));
        const std::optional<qint64> pidB = process->ownProcessID();
        QVERIFY(pidB);

        // The older request reports failure even though an engine is running, because that engine
        // serves B and not A.
        QVERIFY(!await(std::move(openA)));
        QCOMPARE(process->ownProcessID(), pidB);
        QCOMPARE(process->servingLibrary(), std::optional<QString>(QStringLiteral("/a/B.korimbel")));
        QVERIFY(process->isOwnProcessRunning());
        QVERIFY(!testing::processRuns(oldPID));
        // Retried because the script writes its pid some time after its launch. Two entries in
        // this order rule out a third launch for A.
        QTRY_COMPARE_WITH_TIMEOUT(script().launchedPIDs(), (QList<qint64>{oldPID, *pidB}), testing::hangGuardMs); // A's engine was never launched
        QVERIFY(logLines().contains(QStringLiteral("engine: start for /a/A.korimbel given up: a newer request took over")));

        // Quitting with "keepEngineOnQuit" off stops B's engine: it is still known.
        m_defaults->setValue(QStringLiteral("keepEngineOnQuit"), false);
        process->applicationWillTerminate();
        QTRY_VERIFY_WITH_TIMEOUT(!testing::processRuns(*pidB), testing::hangGuardMs);
    }

    // The supervisor is destroyed while a request still waits for the old engine to go: the request
    // ends, answering false, without touching it.
    void aRequestOutlivingItsSupervisorEndsQuietly()
    {
        // The same TERM-ignoring engine as above, which keeps the request waiting long enough for
        // the supervisor to be destroyed beneath it.
        installEngineScript(QStringLiteral("case \"$4\" in */Old.korimbel) trap '' TERM;; esac; exec sleep 30"));
        m_engine->on("GET", QStringLiteral("healthz"), [&](const RecordedRequest &) { return scriptAnswer(); });
        // Kept out of m_processes, because the test destroys it itself. The guarded pointer added
        // below becomes null then, and scriptStarting() skips it.
        auto process = std::make_unique<EngineProcess>(
            QStringLiteral("127.0.0.1"), m_engine->port(),
            EngineProcess::Services{*m_defaults, *m_clock, *m_tools, m_resources, m_log.get()});
        m_supervisors.append(process.get());
        QVERIFY(await(process->start(QStringLiteral("/a/Old.korimbel"))));
        const qint64 oldPID = process->ownProcessID().value_or(0);

        // Suspended in its wait for the old engine when this line returns, so the reset that
        // follows hits it in the middle.
        QCoro::Task<bool> opening = process->ensureRunning(QStringLiteral("/a/New.korimbel"));
        process.reset();
        QVERIFY(!await(std::move(opening)));
        QCOMPARE(script().launchedPIDs(), QList<qint64>{oldPID}); // nothing launched for it
        QTRY_VERIFY_WITH_TIMEOUT(!testing::processRuns(oldPID), testing::hangGuardMs); // the old engine is still made to go
    }

    void ownEngineForAnotherPathIsReplaced()
    {
        installEngineScript();
        // The first spelling of the path. The second one below names the same file with an extra
        // "/./" in it.
        QString serving = QStringLiteral("/a/L.korimbel");
        m_engine->on("GET", QStringLiteral("healthz"), [&](const RecordedRequest &) { return scriptAnswer(); });
        auto process = makeProcess();
        QVERIFY(await(process->start(serving)));
        const qint64 old = process->ownProcessID().value_or(0);

        // The plain paths differ, so the own engine is replaced even though it is the same library.
        serving = QStringLiteral("/a/./L.korimbel");
        QVERIFY(await(process->ensureRunning(serving)));
        // For the own engine the plain text of the path is compared. An adopted engine is judged
        // by the normalised path, and the same spelling would have been accepted there.
        QVERIFY(process->ownProcessID().value_or(0) != old);
        // Needs no retry: the old process is gone by the time the open reports success.
        QVERIFY(!testing::processRuns(old));
        QCOMPARE(process->servingLibrary(), std::optional<QString>(serving));
        QCOMPARE(launchedArguments().last(), serving);
    }

    void exitedOwnEngineIsLaunchedAgain()
    {
        installEngineScript();
        // This answer stays healthy even after the process has been killed, so a check of healthz
        // alone would not notice the loss. What leads to the new launch is the look at the process
        // itself.
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health("x", "/a/L.korimbel")));
        auto process = makeProcess();
        QVERIFY(await(process->start(QStringLiteral("/a/L.korimbel"))));
        const qint64 old = process->ownProcessID().value_or(0);
        ::kill(pid_t(old), SIGKILL);
        // Retried, as a process takes a moment to disappear after SIGKILL.
        QTRY_VERIFY_WITH_TIMEOUT(!process->isOwnProcessRunning(), testing::hangGuardMs);
        QVERIFY(process->hasOwnProcess()); // recorded until replaced

        QVERIFY(await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        QVERIFY(process->isOwnProcessRunning());
        QVERIFY(process->ownProcessID().value_or(0) != old);
    }

    // Another machine's engine is only ever asked how it is.
    void remoteEngineIsOnlyChecked()
    {
        // The script, the listing and the ps answer make launching and killing possible. If the
        // supervisor tried either, the checks below would see it.
        installEngineScript();
        m_tools->listing = QStringLiteral("4242\n");
        m_tools->ps.insert(4242, psLine(::getuid(), "korimbel"));
        // Both build and library differ, which would get a local engine replaced. Here a healthy
        // answer is enough.
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health("other", "/a/M.korimbel")));
        auto process = makeProcess(QStringLiteral("LOCALHOST")); // reaches the fake engine, but not local by name
        QVERIFY(await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        // Nothing is restarted there, so a restart never reports success; a stop leaves it running.
        QVERIFY(!await(process->restart(QStringLiteral("/a/L.korimbel"))));
        await(process->stop());
        // Refused before the listing tool is run, which the empty record of calls confirms.
        QVERIFY(!await(process->killPortListener()));
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 0);
        QVERIFY(m_tools->calls.isEmpty());
        QVERIFY(!launched());

        // Replaces the earlier answer. An unhealthy remote engine makes the open fail, and the
        // installed script must still not be launched.
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::empty(503));
        QVERIFY(!await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        QVERIFY(!launched());
    }

    // --- restart, stop, quit ---

    void restartReplacesTheOwnEngine()
    {
        installEngineScript();
        // Answers alike for the old and the new process, so the success of the restart says
        // nothing about which one runs; the pid checks do that.
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health("x", "/a/L.korimbel")));
        auto process = makeProcess();
        QVERIFY(await(process->start(QStringLiteral("/a/L.korimbel"))));
        const qint64 old = process->ownProcessID().value_or(0);
        QVERIFY(await(process->restart(QStringLiteral("/a/L.korimbel"))));
        // The old engine is gone before the new one is launched, so the new one can take the port.
        QVERIFY(!testing::processRuns(old));
        QVERIFY(process->isOwnProcessRunning());
        // The own engine is ended through its process, not by an HTTP request.
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 0);
    }

    // The engine that answers already serves the right library, so opening could have adopted it.
    // A restart replaces it all the same.
    void restartShutsDownAForeignEngine()
    {
        installEngineScript();
        m_engine->on("GET", QStringLiteral("healthz"), [&](const RecordedRequest &) {
            return onceStarted([&] {
                // First again, because the shutdown request stays counted after the new engine has
                // taken over.
                if (scriptRunning())
                    return runningAnswer();
                return m_engine->count("POST", QStringLiteral("api/shutdown")) ? FakeResponse::dropped()
                                                                              : FakeResponse::json(health("x", "/a/L.korimbel"));
            });
        });
        auto process = makeProcess();
        QVERIFY(await(process->restart(QStringLiteral("/a/L.korimbel"))));
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 1);
        QVERIFY(process->isOwnProcessRunning());
    }

    void stopTerminatesTheOwnEngine()
    {
        installEngineScript();
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health("x", "/a/L.korimbel")));
        auto process = makeProcess();
        QVERIFY(await(process->start(QStringLiteral("/a/L.korimbel"))));
        const qint64 pid = process->ownProcessID().value_or(0);
        await(process->stop());
        // A plain check without retrying: awaiting stop() includes waiting for the process to end.
        QVERIFY(!testing::processRuns(pid));
        QVERIFY(!process->hasOwnProcess());
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 0);
    }

    void stopAForeignEngine_data()
    {
        // An engine that obeys is gone at the first check; one that does not leads on to the port
        // listing.
        QTest::addColumn<bool>("obeys");
        QTest::newRow("shuts down") << true;
        QTest::newRow("ignores shutdown") << false;
    }
    void stopAForeignEngine()
    {
        QFETCH(bool, obeys);
        m_engine->on("GET", QStringLiteral("healthz"), [&](const RecordedRequest &) {
            // The answer changes with the recorded shutdown request, as a real engine would fall
            // silent after it.
            if (obeys && m_engine->count("POST", QStringLiteral("api/shutdown")))
                return FakeResponse::empty(503);
            return FakeResponse::json(health("x", "/a/L.korimbel"));
        });
        auto process = makeProcess();
        await(process->stop());
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 1);
        // The tools are a second step, used when asking did not help. No listing is set here, so
        // nothing is found to kill and the engine answers to the end. An obedient engine is
        // checked once in all, so no check precedes the request.
        QCOMPARE(m_tools->callsTo(EngineProcess::listingTool()).size(), obeys ? 0 : 1);
        // 15 checks after the shutdown, and 16 more after trying to kill it.
        QCOMPARE(m_engine->count("GET", QStringLiteral("healthz")), obeys ? 1 : 31);
    }

    void quitTerminatesTheOwnEngineOnlyWhenAsked_data()
    {
        // An invalid value leaves the key unset, and unset counts as keep. The text row matters
        // because settings kept in an ini file may come back as text, where "false" must not be
        // taken for true.
        QTest::addColumn<QVariant>("keep");
        QTest::addColumn<bool>("survives");
        QTest::newRow("unset") << QVariant() << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("false as text") << QVariant(QStringLiteral("false")) << false;
    }
    void quitTerminatesTheOwnEngineOnlyWhenAsked()
    {
        QFETCH(QVariant, keep);
        QFETCH(bool, survives);
        if (keep.isValid())
            m_defaults->setValue(QStringLiteral("keepEngineOnQuit"), keep);
        installEngineScript();
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health("x", "/a/L.korimbel")));
        auto process = makeProcess();
        // Has to be connected before the start, or the signal would be missed. The name hides the
        // fixture's launched() in this function.
        QSignalSpy launched(process, &EngineProcess::processLaunched);
        QVERIFY(await(process->start(QStringLiteral("/a/L.korimbel"))));
        QCOMPARE(launched.size(), 1);
        const qint64 pid = process->ownProcessID().value_or(0);
        // What the store asks before it lets collections stay open in the engine at quit.
        QCOMPARE(process->outlivesApplication(), survives);
        process->applicationWillTerminate();
        // A kept engine remains recorded, and a terminated one is forgotten at once, even if its
        // process needs a moment longer to end.
        QCOMPARE(process->hasOwnProcess(), survives);
        if (survives)
            QVERIFY(testing::processRuns(pid));
        else
            QTRY_VERIFY_WITH_TIMEOUT(!testing::processRuns(pid), testing::hangGuardMs);
    }

    // The setting applies to engines the supervisor launched. One that was merely found running
    // may serve someone else, so it survives although keeping is turned off.
    void quitNeverStopsAnAdoptedEngine()
    {
        m_defaults->setValue(QStringLiteral("keepEngineOnQuit"), false);
        m_engine->on("GET", QStringLiteral("healthz"), FakeResponse::json(health("x", "/a/L.korimbel")));
        auto process = makeProcess();
        QSignalSpy launched(process, &EngineProcess::processLaunched);
        QVERIFY(await(process->ensureRunning(QStringLiteral("/a/L.korimbel"))));
        QCOMPARE(launched.size(), 0); // adopted, not launched
        // True in spite of the setting, so collections may stay open in an engine that is not ours
        // to stop.
        QVERIFY(process->outlivesApplication());
        process->applicationWillTerminate();
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/shutdown")), 0);
        QVERIFY(m_tools->calls.isEmpty());
    }
};

// The include that follows brings in the meta-object code, which a Q_OBJECT class declared in a
// .cpp needs. Qt Test finds the test slots and their _data partners through it, by name.
KORIMBEL_TEST_GUILESS_MAIN(EngineProcessTest)
#include "tst_engineprocess.moc"
