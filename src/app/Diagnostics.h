#pragma once

#include <QObject>
#include <QString>

// The session log of the process: at most the last 400 lines of "HH:mm:ss message", personal path
// parts scrubbed, written on one serial worker so that no call blocks its caller.
class Diagnostics {
public:
    static Diagnostics &shared();

    // Begins this run's log; the previous run's log moves to "diagnostics-previous.log".
    void start(const QString &version);
    // Appends one line.
    void log(const QString &line);

private:
    Diagnostics() = default;
};
