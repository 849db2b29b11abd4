#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// SIGTERM (a logout that ends the session's processes, `kill`, a shutdown) told on the event loop
// of the object's thread as received(): the signal handler only writes a byte to a socket that a
// notifier reads there, since nothing of Qt may run inside the handler. One at a time: the handler
// it replaced is put back when it goes.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject *parent = nullptr);
    ~TerminationSignal() override;

signals:
    void received();

private:
    void readSignal();

    int m_sockets[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previous{};
    bool m_installed = false;
};
