#include "engine/ToolRunner.h"

#include <QProcess>
#include <QStringDecoder>
#include <QCoroProcess>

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

    if (!co_await qCoro(process).start(QIODevice::ReadOnly, m_timeout))
        co_return QString();
    // QCoro reports false both for a timeout and for a process that had already finished.
    co_await qCoro(process).waitForFinished(m_timeout);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        co_await qCoro(process).waitForFinished(std::chrono::seconds(1));
        co_return QString();
    }

    const QByteArray output = process.readAllStandardOutput();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(output);
    if (decoder.hasError())
        co_return QString();
    co_return text;
}
