#pragma once

#include "FuzzTarget.h"

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>

class EngineClient;
class ScriptedHttpServer;

// The engine operations of EngineClient against a local server that answers every request with
// one damaged raw HTTP reply: wrong status lines and headers, a Content-Length that lies, chunks,
// a connection cut part-way, and damaged JSON bodies. An operation must end, in time, with its
// value or with one of the errors callers show.
class ReplyTarget : public FuzzTarget {
public:
    ReplyTarget();
    ~ReplyTarget() override;
    bool setUp(QString *message) override;
    QStringList selectors() const override;
    QByteArray mutatePayload(const QByteArray &payload, const QByteArray &otherPayload, Mutator &mutator) override;
    std::optional<QString> run(const QString &selector, const QByteArray &payload) override;
    std::optional<QString> tearDown() override;
    int inputTimeoutMs() const override { return 20000; }
    // Writes the request of every operation, as the application sends it, to one file each in
    // `dir`: the seeds of the stand-in's request corpus. The process exit code.
    int recordRequests(const QString &dir);

private:
    using Operation = std::function<QCoro::Task<>(const EngineClient &)>;
    std::map<QString, Operation> m_operations;
    std::unique_ptr<ScriptedHttpServer> m_server;
    qint64 m_stalls = 0;
};
