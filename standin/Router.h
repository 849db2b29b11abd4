#pragma once

#include "Reply.h"
#include "Request.h"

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

    void add(const QByteArray &method, const QString &pattern, Handler handler);
    // Fills request.args and answers; 404 when no pattern matches, 405 when only the method differs.
    Reply dispatch(Request &request) const;

private:
    struct Route
    {
        QByteArray method;
        QStringList pattern;
        Handler handler;
    };
    static bool matches(const QStringList &pattern, const QStringList &segments, QStringList *args);

    QList<Route> m_routes;
};
