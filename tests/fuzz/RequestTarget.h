#pragma once

#include "FuzzTarget.h"

#include <QHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <memory>

// The stand-in engine, serving a throwaway library of a few photos, fed damaged requests over a real
// socket: request lines and path segments, query items, headers and JSON bodies. Each request must
// be answered in time, or dropped when it is incomplete; a refused one (4xx or 5xx) must leave the
// catalog unchanged. After the run the catalog must pass SQLite's integrity check, and nothing
// outside the library folder may have been created or changed.
//
// Requests that shut the engine down or write where the request says (an export, saving the
// library elsewhere) are not sent: a damaged destination could be any folder of this machine.
class RequestTarget : public FuzzTarget {
public:
    RequestTarget();
    ~RequestTarget() override;
    bool setUp(QString *message) override;
    QStringList selectors() const override { return {QStringLiteral("request")}; }
    QByteArray mutatePayload(const QByteArray &payload, const QByteArray &otherPayload, Mutator &mutator) override;
    std::optional<QString> run(const QString &selector, const QByteArray &payload) override;
    std::optional<QString> tearDown() override;
    int inputTimeoutMs() const override { return 30000; }

    // Whether the request's path could reach a route that this target does not send to.
    static bool reachesUnsentRoute(const QByteArray &request);

private:
    struct Exchange {
        int status = -1;      // -1: no complete reply
        bool closed = false;  // the engine closed the connection without replying
        QByteArray body;
    };
    Exchange exchange(const QByteArray &request, int timeoutMs) const;
    QByteArray withHost(QByteArray request) const;
    // Also reads the port the engine took, until it is known.
    bool waitForHealth(int timeoutMs);
    bool jobsBusy() const;
    qint64 catalogVersion();
    QString jobRows();
    bool jobsRunning(); // as the catalog records it
    QHash<QString, QByteArray> outsideFiles() const;
    QString standinLog() const;

    QTemporaryDir m_root;
    QString m_library;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_engine;
    QSqlDatabase m_catalog;
    QHash<QString, QByteArray> m_outsideBefore;
    qint64 m_refused = 0;
};
