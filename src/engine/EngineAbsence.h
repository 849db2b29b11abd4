#pragma once

#include <QObject>
#include <QString>

class QUrl;

// Where the link tells whoever watches an engine that a request found nothing listening at its
// address (the connection was refused): the engine is away, whatever its last health check said.
// One for the process; a request on any thread may tell it, and each watcher hears it on its own
// thread.
class EngineAbsence : public QObject {
    Q_OBJECT
public:
    static EngineAbsence &shared();

    // Nothing listened at the URL's host and port. Any thread.
    static void noticed(const QUrl &url);
    // "host:port" of a URL, as the notice names it.
    static QString address(const QUrl &url);

signals:
    void nothingListened(QString address);

private:
    EngineAbsence() = default;
};
