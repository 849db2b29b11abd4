#pragma once

#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <chrono>

// Runs a system tool (lsof, ps, kill) without blocking the event loop.
class ToolRunner {
public:
    explicit ToolRunner(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    virtual ~ToolRunner() = default;

    // Runs the program to its end and returns its standard output decoded as UTF-8. Standard error
    // is discarded and the exit status is not looked at. Empty when the program can't be launched,
    // doesn't finish within the timeout (it is then killed) or prints text that isn't UTF-8.
    virtual QCoro::Task<QString> run(QString path, QStringList arguments);

    // The runner the application uses.
    static ToolRunner &system();

    // How long a killed tool's end is awaited before it is let go.
    static constexpr std::chrono::milliseconds killGrace{1000};

private:
    std::chrono::milliseconds m_timeout;
};
