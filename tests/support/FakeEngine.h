#pragma once

#include "support/HangGuard.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QHttpServerResponder;
class QTcpSocket;

// One request as the fake engine received it.
struct RecordedRequest {
    QByteArray method;      // "GET", "POST", ...
    QString path;           // without the leading "/", still percent-encoded: "api/images/3/decision"
    QString rawQuery;       // as sent, without "?"; empty when there was none
    bool hasQuery = false;  // whether the URL carried a "?" at all
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray &name) const;
    QJsonObject json() const;                        // the body as an object (empty when it is not one)
};

// Holds back the answers scripted with FakeResponse::heldBy until the test opens it: for a reply
// that must come after what the test does meanwhile, however slow the machine is.
class AnswerGate : public QObject {
    Q_OBJECT
public:
    // Sends every answer held so far; later ones are no longer held.
    void open();
    bool isOpen() const { return m_open; }
    int heldCount() const { return m_held; }

signals:
    void opened();

private:
    friend class FakeEngine;
    bool m_open = false;
    int m_held = 0;
};

// A scripted answer.
struct FakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    std::chrono::milliseconds delay{0};
    bool drop = false;    // close the connection without answering
    // Written as they stand, then the connection closes: bytes that are not an HTTP reply, or a
    // reply whose head the fake server would not write (a length it never sends).
    QByteArray verbatim;
    QByteArray location;  // a "Location" header (a redirect)
    QPointer<AnswerGate> gate; // held until it opens, then sent after the delay
    // Asked every few milliseconds until it gives the answer to send; set by when().
    std::function<std::optional<FakeResponse>()> ready;

    static FakeResponse json(const QJsonValue &value, int status = 200);
    static FakeResponse raw(const QByteArray &body, int status = 200, const QByteArray &contentType = "application/json");
    static FakeResponse empty(int status = 204);
    static FakeResponse error(const QString &text, int status);
    static FakeResponse dropped();
    static FakeResponse garbage();
    static FakeResponse verbatimBytes(const QByteArray &bytes);
    static FakeResponse redirect(const QUrl &to, int status = 302);
    FakeResponse after(std::chrono::milliseconds wait) const;
    FakeResponse heldBy(AnswerGate &gate) const;
    // The answer `ready` gives once it gives one: an engine that answers when something has
    // happened, however long that takes (the client's own timeout still applies).
    static FakeResponse when(std::function<std::optional<FakeResponse>()> ready);
};

// An in-process engine on 127.0.0.1 (random port) that records every request and answers each
// route as scripted. Unscripted routes answer 404 {"error":"no route"}.
class FakeEngine : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const RecordedRequest &)>;

    explicit FakeEngine(QObject *parent = nullptr);

    quint16 port() const { return m_port; }
    QUrl baseURL() const; // "http://127.0.0.1:<port>/"

    // Answers `method path` (path without the leading "/", query ignored) with a fixed response or a handler.
    void on(const QByteArray &method, const QString &path, const FakeResponse &response);
    void on(const QByteArray &method, const QString &path, Handler handler);
    // Answers every path that starts with the prefix, when no exact route matches.
    void onPrefix(const QByteArray &method, const QString &prefix, Handler handler);
    // Answers `method path` when no route of the test's own matches, whenever it was scripted.
    void byDefault(const QByteArray &method, const QString &path, const FakeResponse &response);
    void setFallback(const FakeResponse &response);

    // The engine goes away: nothing listens on its port any more (a request is refused) and the
    // connections open to it close. It comes back on the same port with listenAgain().
    void stopListening();
    bool listenAgain();
    bool isListening() const;

    QList<RecordedRequest> requests() const { return m_requests; }
    RecordedRequest last() const;
    int count(const QByteArray &method, const QString &path) const;
    QList<RecordedRequest> requestsTo(const QByteArray &method, const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    // Spins the event loop until `n` requests in all have arrived, or until the hang guard calls it a
    // hang.
    bool waitForRequests(int n, int timeoutMs = testing::hangGuardMs) const;
    // Spins the event loop until no request has come in for a pause. Only for showing that nothing
    // more is asked, or for letting the tasks still asking end before a test tears down: a request a
    // test expects is waited for with waitForRequests or on the condition it checks, as a loaded
    // machine can be slower than any pause.
    void waitForQuiet(int pauseMs = 80) const;

signals:
    void requestReceived(const RecordedRequest &request);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route {
        QByteArray method;
        QString path;
        bool prefix = false;
        Handler handler;
    };
    void respond(const QHttpServerRequest &request, QTcpSocket *socket, const FakeResponse &response);
    void answerWith(QPointer<QTcpSocket> guard, std::shared_ptr<QHttpServerResponder> responder, const FakeResponse &response);

    quint16 m_port = 0;
    QList<Route> m_routes;
    QList<Route> m_defaults;
    FakeResponse m_fallback;
    QList<RecordedRequest> m_requests;
};

Q_DECLARE_METATYPE(FakeResponse)
