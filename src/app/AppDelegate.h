#pragma once

#include <QObject>

#include <functional>

class Defaults;
class QWidget;

// Decides whether a quit may go ahead and marks the session clean when the application ends.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { terminateNow, terminateCancel };

    explicit AppDelegate(Defaults &defaults, QObject *parent = nullptr);

    // Whether a quit should be warned about; answers false until the first main window installs
    // the real condition.
    std::function<bool()> shouldWarnOnQuit;

    // Asked before the application quits. Shows the warning modally when it applies; the answer is
    // never deferred.
    TerminateReply applicationShouldTerminate(QWidget *parent = nullptr);
    // Called just before the process exits.
    void applicationWillTerminate();

private:
    Defaults &m_defaults;
};
