#pragma once

#include "engine/EngineError.h"
#include "engine/QueryItems.h"
#include "engine/WireCoding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// What came back for one request: the HTTP status (-1 when the reply was not HTTP) and the body.
struct EngineReply {
    int status = -1;
    QByteArray body;
};

// The engine's HTTP client: a plain value holding the base URL, built anew for every call.
// Operations are coroutines that return the decoded reply or throw EngineError, TransferError,
// DecodeError or EncodeError; all of them derive from DescribedError.
class EngineClient {
public:
    enum class ReplyCheck {
        None,        // the status is not looked at; the body is decoded
        Status,      // 2xx or EngineError::badStatus; the body of a failure is not read
        EngineError, // 2xx, or the engine's "error" text, or EngineError::badStatus
    };

    explicit EngineClient(QUrl baseURL);

    const QUrl &baseURL() const { return m_baseURL; }

    // The base URL followed directly by the relative path, and the query when there is one.
    QUrl url(const QString &path, const QueryItems &query = {}) const;
    // One path segment, percent-encoded so that "/", "?" or "#" cannot change the path; an empty,
    // "." or ".." value throws EncodeError.
    static QString segment(const QString &value);
    static QString segment(qint64 id) { return QString::number(id); }

    // A plain GET: no headers or body of its own.
    QCoro::Task<EngineReply> get(const QString &path, const QueryItems &query = {}) const;
    // POST, PUT or DELETE with a 60-second timeout; "Content-Type" only when there is a body.
    QCoro::Task<EngineReply> send(const QByteArray &method, const QString &path, const QueryItems &query = {},
                                  const std::optional<QByteArray> &body = std::nullopt) const;
    QCoro::Task<EngineReply> send(const QByteArray &method, const QString &path, const QueryItems &query,
                                  const QJsonObject &body) const;

    // Applies the check to the reply and decodes the body as T.
    template <class T>
    static T decodeReply(const EngineReply &reply, ReplyCheck check)
    {
        checkReply(reply, check);
        return wire::decode<T>(reply.body);
    }
    // Applies the check; the body is not decoded.
    static void checkReply(const EngineReply &reply, ReplyCheck check);

    // The engine-error check.
    static void validate(const EngineReply &reply);

    // The one HTTP client of the process.
    static QNetworkAccessManager &network();

    static constexpr std::chrono::milliseconds requestTimeout{60000};

private:
    QCoro::Task<EngineReply> perform(const QByteArray &method, const QUrl &url, const std::optional<QByteArray> &body,
                                     bool plainGet) const;

    QUrl m_baseURL;
};
