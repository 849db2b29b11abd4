/*
 * Replays the corpus and then mutated copies of it against one target, and keeps the input that
 * brings the process down. run() fills crashRecord with its paths and time limit before it
 * installs the handlers and starts the watchdog thread, since both read what the earlier steps
 * wrote. runOne() then publishes each input through crashRecord before handing it to the target.
 * The exit code is 1 for a fault, 2 when the run could not start and 3 for a hang.
 */
#include "FuzzDriver.h"

#include "Mutator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// What a crash handler needs at hand: the input being run and where to write it. Set by the one
// driver of the process before each input; read only by the handlers below.
struct CrashRecord {
    QByteArray input;
    QByteArray crashPath;
    QByteArray hangPath;
    // Steady-clock milliseconds at which the input began. It doubles as the switch for the record:
    // the handlers and the watchdog act on the input only while it is not 0.
    std::atomic<qint64> startedMs{0}; // 0: no input running
    int timeoutMs = 10000;
};
CrashRecord crashRecord;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs inside signal handlers, so it keeps to open, write and close on paths built beforehand;
// QFile or stdio could allocate or wait for a lock that the interrupted code holds.
void writeRecord(const QByteArray &path)
{
    if (crashRecord.startedMs.load() == 0 || path.isEmpty())
        return;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    const char *data = crashRecord.input.constData();
    qsizetype left = crashRecord.input.size();
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    ::close(fd);
    static const char note[] = "fuzz: the input is saved in ";
    [[maybe_unused]] ssize_t ignored = ::write(2, note, sizeof note - 1);
    ignored = ::write(2, path.constData(), size_t(path.size()));
    ignored = ::write(2, "\n", 1);
}

#if defined(__SANITIZE_ADDRESS__)
void onDeath()
{
    writeRecord(crashRecord.crashPath);
}
#endif

void onSignal(int signal)
{
    writeRecord(crashRecord.crashPath);
    // With the default action back in place, raising the signal again ends the process by that
    // same signal, so the parent sees the real cause and not a normal exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void watchForHangs()
{
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Read once into a local: the main thread may store 0 between the two tests, and
            // nowMs() - 0 would pass for a very long run.
            const qint64 started = crashRecord.startedMs.load();
            if (started != 0 && nowMs() - started > crashRecord.timeoutMs) {
                std::fprintf(stderr, "fuzz: an input ran longer than %d ms\n", crashRecord.timeoutMs);
                writeRecord(crashRecord.hangPath);
                // _exit() flushes no stdio. It also runs no destructors or exit handlers, which
                // could clash with the main thread still inside the target.
                std::fflush(stderr);
                ::_exit(3);
            }
        }
    }).detach();
}

qint64 environmentNumber(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? value : fallback;
}

} // namespace

QByteArray FuzzTarget::mutatePayload(const QByteArray &payload, const QByteArray &otherPayload, Mutator &mutator)
{
    return mutator.mutate(payload, otherPayload);
}

FuzzDriver::FuzzDriver(FuzzOptions options, std::unique_ptr<FuzzTarget> target)
    : m_options(std::move(options)), m_target(std::move(target))
{
    // The environment lengthens a run that a test or script starts with short settings.
    m_options.runs = environmentNumber("KORIMBEL_FUZZ_RUNS", m_options.runs);
    m_options.seconds = double(environmentNumber("KORIMBEL_FUZZ_SECONDS", qint64(m_options.seconds)));
    m_options.seed = quint64(environmentNumber("KORIMBEL_FUZZ_SEED", qint64(m_options.seed)));
}

// Only the selector is trimmed, so "Album\r\n{}" gives "Album" and "{}", while the payload keeps
// each byte after the first newline. Without a newline the whole input is the selector and the
// payload is empty.
FuzzDriver::Input FuzzDriver::split(const QByteArray &input)
{
    const qsizetype end = input.indexOf('\n');
    if (end < 0)
        return {QString::fromUtf8(input).trimmed(), {}};
    return {QString::fromUtf8(input.left(end)).trimmed(), input.mid(end + 1)};
}

QByteArray FuzzDriver::join(const Input &input)
{
    return input.selector.toUtf8() + '\n' + input.payload;
}

bool FuzzDriver::loadCorpus(QString *message)
{
    const QDir dir(m_options.corpusDir);
    // Sorted by name, because the mutation loop picks entries by random index: the same seed must
    // meet the same order to repeat a run.
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    const QStringList known = m_target->selectors();
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            *message = QStringLiteral("cannot read %1").arg(file.fileName());
            return false;
        }
        Input input = split(file.readAll());
        // Refused here because a target may look the selector up without a check of its own, as
        // ModelTarget::run() does.
        if (!known.contains(input.selector)) {
            *message = QStringLiteral("%1 names \"%2\", which this target does not know").arg(file.fileName(), input.selector);
            return false;
        }
        m_corpus.append(std::move(input));
    }
    // The mutation loop takes the entry at below(size), which is 0 for an empty list and would be
    // out of range.
    if (m_corpus.isEmpty()) {
        *message = QStringLiteral("no inputs in %1").arg(dir.absolutePath());
        return false;
    }
    return true;
}

void FuzzDriver::saveArtifact(const QString &kind, const QByteArray &input) const
{
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha1).toHex().left(12);
    const QString path = QDir(m_options.artifactDir).filePath(QStringLiteral("%1-%2-%3").arg(kind, m_options.target,
                                                                                             QString::fromLatin1(digest)));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(input);
    std::fprintf(stderr, "fuzz: the input is saved in %s\n", qPrintable(path));
}

bool FuzzDriver::runOne(const Input &input, const QString &origin)
{
    // Replaced while startedMs is 0, so the watchdog thread does not read the array while it
    // changes.
    crashRecord.input = join(input);
    // On disk before it runs: whatever ends the process, the input that did it is left there.
    if (m_current.seek(0) && m_current.resize(0)) {
        m_current.write(crashRecord.input);
        m_current.flush();
    }
    crashRecord.startedMs.store(nowMs());
    const std::optional<QString> fault = m_target->run(input.selector, input.payload);
    // Cleared before reporting, so the time spent saving does not count as a hang. An exception
    // leaving run() skips this, and if it ends in abort() the input is still written by
    // onSignal().
    crashRecord.startedMs.store(0);
    if (!fault)
        return true;
    std::fprintf(stderr, "fuzz: %s input (%s): %s\n", qPrintable(origin), qPrintable(input.selector), qPrintable(*fault));
    saveArtifact(QStringLiteral("fault"), join(input));
    return false;
}

int FuzzDriver::run()
{
    QDir().mkpath(m_options.artifactDir);
    // %1 stays open in the stem and is filled with crash, hang or current. The path is absolute,
    // so a target that changes the working directory does not move the files.
    const QString stem = QDir(m_options.artifactDir).absoluteFilePath(QStringLiteral("%1-") + m_options.target);
    crashRecord.crashPath = stem.arg(QStringLiteral("crash")).toLocal8Bit();
    crashRecord.hangPath = stem.arg(QStringLiteral("hang")).toLocal8Bit();
    crashRecord.timeoutMs = int(environmentNumber("KORIMBEL_FUZZ_INPUT_TIMEOUT_MS", m_target->inputTimeoutMs()));
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(onDeath);
#endif
    for (int signal : {SIGABRT, SIGFPE, SIGILL, SIGBUS})
        std::signal(signal, onSignal);

    m_current.setFileName(stem.arg(QStringLiteral("current")));
    QString message;
    if (!m_current.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "fuzz %s: cannot write %s\n", qPrintable(m_options.target), qPrintable(m_current.fileName()));
        return 2;
    }
    if (!loadCorpus(&message) || !m_target->setUp(&message)) {
        std::fprintf(stderr, "fuzz %s: %s\n", qPrintable(m_options.target), qPrintable(message));
        return 2;
    }
    watchForHangs();

    QElapsedTimer clock;
    clock.start();
    qint64 done = 0;
    // Neither limit stops the corpus, but it counts towards both: with runs = 100 and 30 corpus
    // files, 70 mutated inputs can follow; with runs = 20, none.
    for (const Input &input : std::as_const(m_corpus)) {
        if (!runOne(input, QStringLiteral("corpus")))
            return 1;
        ++done;
    }

    Mutator mutator(m_options.seed, m_options.maxLength);
    const QStringList selectors = m_target->selectors();
    qint64 lastReport = 0;
    const auto spent = [&] { return double(clock.elapsed()) / 1000.0; };
    while ((m_options.runs < 0 || done < m_options.runs) && (m_options.seconds <= 0 || spent() < m_options.seconds)) {
        const Input &base = m_corpus.at(qsizetype(mutator.below(quint64(m_corpus.size()))));
        const Input &other = m_corpus.at(qsizetype(mutator.below(quint64(m_corpus.size()))));
        Input input{base.selector, m_target->mutatePayload(base.payload, other.payload, mutator)};
        // In 2 of 100 cases the selector is drawn from the whole list, so a document made for one
        // model can reach the decoder of another.
        if (mutator.chance(2))
            input.selector = selectors.at(qsizetype(mutator.below(quint64(selectors.size()))));
        if (!runOne(input, QStringLiteral("mutated")))
            return 1;
        ++done;
        if (clock.elapsed() - lastReport >= 10000) {
            lastReport = clock.elapsed();
            std::fprintf(stderr, "fuzz %s: %lld inputs, %.0f/s\n", qPrintable(m_options.target), done, double(done) / spent());
        }
    }
    if (const std::optional<QString> fault = m_target->tearDown()) {
        std::fprintf(stderr, "fuzz %s: after the run: %s\n", qPrintable(m_options.target), qPrintable(*fault));
        return 1;
    }
    // Reached only after a run without faults; the earlier returns leave the file in place.
    m_current.remove();
    std::printf("fuzz %s: %lld inputs in %.1f s (%.0f/s), seed %llu, no faults\n", qPrintable(m_options.target), done,
                spent(), double(done) / qMax(spent(), 0.001), m_options.seed);
    return 0;
}
