#include "engine/ToolRunner.h"

#include <QProcess>
#include <QStringDecoder>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <QCoroFuture>

#include <memory>

ToolRunner::ToolRunner(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

ToolRunner &ToolRunner::system()
{
    static ToolRunner runner;
    return runner;
}

namespace {

// Finishes when the process has ended, has failed to start (which emits no "finished"), or the
// time is up. QCoro's own waits go through QProcess's private signals, which the sanitizers flag.
QFuture<void> endOfTool(QProcess &process, std::chrono::milliseconds timeout)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const auto finish = [promise] { promise->finish(); };
    QObject::connect(&process, &QProcess::finished, &process, finish);
    QObject::connect(&process, &QProcess::errorOccurred, &process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish();
    });
    QTimer::singleShot(timeout, &process, finish);
    return promise->future();
}

} // namespace

QCoro::Task<QString> ToolRunner::run(QString path, QStringList arguments)
{
    // On the heap: a tool that outlives its kill is let go, and deleted once it ends, rather than
    // waited for (QProcess's destructor would block until it ends).
    auto process = std::make_unique<QProcess>();
    process->setProgram(path);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QFuture<void> ended = endOfTool(*process, m_timeout);
    process->start(QIODevice::ReadOnly);
    co_await ended;

    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // Its end is awaited, never waited for: the window keeps reacting meanwhile.
        QFuture<void> gone = endOfTool(*process, killGrace);
        co_await gone;
        if (process->state() != QProcess::NotRunning) {
            QProcess *lingering = process.release();
            QObject::connect(lingering, &QProcess::finished, lingering, &QObject::deleteLater);
        }
        co_return QString();
    }
    if (process->error() == QProcess::FailedToStart)
        co_return QString();

    const QByteArray output = process->readAllStandardOutput();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(output);
    if (decoder.hasError())
        co_return QString();
    co_return text;
}
