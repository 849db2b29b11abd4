#pragma once

#include "http/Reply.h"
#include "http/Request.h"

#include <QList>
#include <QStringList>

#include <functional>

// The one route table of the engine. A pattern is a path such as
// "api/images/<id>/decision": each "<...>" segment matches any one segment and is
// handed to the handler in Request::args, in order.
class Router
{
public:
    using Handler = std::function<Reply(const Request &)>;

    // How a write (any method but GET) takes a repeat of itself. Every write keeps its 2xx answer
    // under the request's Idempotency-Key (RepeatedRequests, KeptAnswers) unless it is declared
    // harmless: it changes nothing kept, and the same request again answers the same.
    enum class Repeat { answered, harmless };

    void add(const QByteArray &method, const QString &pattern, Handler handler, Repeat repeat = Repeat::answered);
    // What answers a write that is to keep its answer, in place of its handler: the rule of repeated
    // requests. Without one, the handler answers.
    using WriteFront = std::function<Reply(const Request &, const Handler &)>;
    void setWriteFront(WriteFront front) { m_writeFront = std::move(front); }
    // Fills request.args and answers; 404 when no pattern matches, 405 when only the method differs.
    Reply dispatch(Request &request) const;
    // Every route, "METHOD pattern", in the order added.
    QStringList table() const;

private:
    struct Route
    {
        QByteArray method;
        QStringList pattern;
        Handler handler;
        Repeat repeat = Repeat::answered;
    };
    static bool matches(const QStringList &pattern, const QStringList &segments, QStringList *args);

    QList<Route> m_routes;
    WriteFront m_writeFront;
};
