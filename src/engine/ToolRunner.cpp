#include "engine/ToolRunner.h"

#include <QProcess>
#include <QStringDecoder>
#include <QCoroSignal>
#include <QDeadlineTimer>

#include <algorithm>

ToolRunner::ToolRunner(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

ToolRunner &ToolRunner::system()
{
    static ToolRunner runner;
    return runner;
}

QCoro::Task<QString> ToolRunner::run(QString path, QStringList arguments)
{
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);

    // Waiting on state changes also ends the wait when the tool fails to start, which emits no
    // "finished".
    const QDeadlineTimer deadline(m_timeout);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        const std::chrono::milliseconds left(std::max<qint64>(1, deadline.remainingTime()));
        co_await qCoro(&process, &QProcess::stateChanged, left);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        co_return QString();
    }
    if (process.error() == QProcess::FailedToStart)
        co_return QString();

    const QByteArray output = process.readAllStandardOutput();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(output);
    if (decoder.hasError())
        co_return QString();
    co_return text;
}
