// korimbel: the stand-in analysis engine.
//
//   korimbel serve -addr HOST:PORT LIBRARY
//
// Serves the engine HTTP interface for one library package (a folder, normally named
// "*.korimbel", created when missing) on a loopback address only.
//
// Exit codes: 0 after "/api/shutdown" or SIGTERM/SIGINT, 1 when the library cannot be
// opened or the port is taken, 2 for a bad command line or a non-loopback host,
// 3 when KORIMBEL_STANDIN_DIE_AFTER_S fires, 4 when a stop could not close a protected
// collection or empty the catalog's log (each said on the error output; the next start does it
// before it serves).
//
// Once it listens it says so on the error output, "korimbel: serving LIBRARY on HOST port N": with
// PORT 0 the system chooses a free port, and a test reads which there.
//
// The memory every picture decode shares (docs/decoding.md), read from the environment:
//   KORIMBEL_DECODE_BUDGET_MB=N         N megabytes (default 1024)
//
// Test switches, read from the environment (marked *: only in builds with the tests):
//   KORIMBEL_STANDIN_SLOW_MS=N          delay every answer by N milliseconds
//   KORIMBEL_STANDIN_IGNORE_SHUTDOWN=1  answer "/api/shutdown" but keep running
//   KORIMBEL_STANDIN_DIE_AFTER_S=N      exit abruptly (no cleanup, exit code 3) after N seconds
//   KORIMBEL_STANDIN_ITEM_MS=N          every item of every job takes at least N milliseconds
//   KORIMBEL_STANDIN_MINUTE_MS=N        one minute of the database backup interval lasts N milliseconds
//   KORIMBEL_STANDIN_NO_FACES=1         every face job fails as without the detector's models, while the
//                                       engine still claims recognition (the application's own scan)
// * KORIMBEL_STANDIN_FAST_LOCKS=1       new collection passwords are hashed at the least limits (LockCrypto.h)
// * KORIMBEL_STANDIN_UNREADABLE=P:Q     these paths read as refused by their permissions (TestReadRefusals.h)
// * KORIMBEL_STANDIN_ROUTE_TABLE=FILE   at start, write every route to FILE, "METHOD pattern" a line
// * KORIMBEL_STANDIN_HOLD_AT=P,Q        wait at the named points for the test (TestHolds.h) ...
// * KORIMBEL_STANDIN_HOLD_DIR=FOLDER    ... meeting it in this folder, where the test may also put, at
//                                       any time (TestHolds.h):
//                                       "<step>.fail"  the step fails as on a full disk: "close",
//                                         "open" (a protected collection), "truncate-log" (the
//                                         catalog's log), "backup-write" (a database backup);
//                                         "destination-no-links" and "destination-fat-names" make
//                                         export and backup folders answer as an exFAT drive does
//                                       "device-shift"  holding N: every device number and drive
//                                         id read is N higher, as after the drives were mounted
//                                         again as other ones (a folder held open keeps its own)
//
// Ollama is reached at OLLAMA_HOST (host:port, default 127.0.0.1:11434), on a loopback address only.

#include "Engine.h"
#include "http/ServeOptions.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

int intFromEnvironment(const char *name)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : 0;
}

void printError(const QString &text)
{
    std::fprintf(stderr, "korimbel: %s\n", qPrintable(text));
}

// Terminate and interrupt quit the event loop so that jobs stop and the catalog closes cleanly.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void installQuitSignals(QCoreApplication &app)
{
    if (::pipe(signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::exit(0);
    });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
}

} // namespace

int main(int argc, char **argv)
{
    // Buffers of a megabyte and more (pictures, their rows, pieces of files) go back to the system
    // as soon as they are freed. glibc would otherwise serve ever larger ones from its heaps once
    // one was freed and keep them there, and the engine would hold more than its decode budget says.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korimbel"));

    ServeOptions::Failure failure = ServeOptions::Failure::None;
    QString message;
    std::optional<ServeOptions> options = ServeOptions::parse(app.arguments().mid(1), &failure, &message);
    if (!options) {
        printError(message);
        if (failure == ServeOptions::Failure::Usage)
            std::fprintf(stderr, "%s\n", qPrintable(ServeOptions::usage()));
        return 2;
    }

    Engine::Switches switches;
    switches.slowMs = intFromEnvironment("KORIMBEL_STANDIN_SLOW_MS");
    switches.ignoreShutdown = qEnvironmentVariable("KORIMBEL_STANDIN_IGNORE_SHUTDOWN") == u"1";
    switches.itemMs = intFromEnvironment("KORIMBEL_STANDIN_ITEM_MS");
    switches.ollamaHost = qEnvironmentVariable("OLLAMA_HOST");
    if (const int minute = intFromEnvironment("KORIMBEL_STANDIN_MINUTE_MS"))
        switches.minuteMs = minute;
#ifdef KORIMBEL_TEST_SWITCHES
    switches.routeTableFile = qEnvironmentVariable("KORIMBEL_STANDIN_ROUTE_TABLE");
#endif

    Engine engine(*options, switches);
    if (!engine.start(&message)) {
        printError(message);
        return 1;
    }

    if (const int dieAfter = intFromEnvironment("KORIMBEL_STANDIN_DIE_AFTER_S"))
        QTimer::singleShot(dieAfter * 1000, [] { ::_exit(3); });
    installQuitSignals(app);

    const int status = app.exec();
    const QStringList failures = engine.stop();
    for (const QString &failure : failures)
        printError(QStringLiteral("at stop, %1").arg(failure));
    return failures.isEmpty() ? status : 4;
}
