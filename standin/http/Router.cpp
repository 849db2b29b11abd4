/*
 * Keeps the routes as split patterns and chooses one per request. dispatch() tries them all with
 * matches(), prefers the fewest placeholders, stores the captured segments in request.args and
 * calls the handler, or the write front in its place.
 */
#include "http/Router.h"

void Router::add(const QByteArray &method, const QString &pattern, Handler handler, Repeat repeat)
{
    // Empty parts are dropped, so "/api/jobs/" and "api/jobs" are the same pattern.
    m_routes.append({method, pattern.split(u'/', Qt::SkipEmptyParts), std::move(handler), repeat});
}

QStringList Router::table() const
{
    QStringList lines;
    for (const Route &route : m_routes)
        lines.append(QString::fromLatin1(route.method) + u' ' + route.pattern.join(u'/'));
    return lines;
}

bool Router::matches(const QStringList &pattern, const QStringList &segments, QStringList *args)
{
    if (pattern.size() != segments.size())
        return false;
    QStringList captured;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QString &part = pattern.at(i);
        if (part.startsWith(u'<') && part.endsWith(u'>'))
            captured.append(segments.at(i));
        else if (part != segments.at(i))
            return false;
    }
    // Written only after a full match, so a failed attempt leaves *args as it was.
    if (args)
        *args = captured;
    return true;
}

Reply Router::dispatch(Request &request) const
{
    // A literal segment beats a placeholder, so "api/jobs/stats" wins over "api/jobs/<id>".
    bool pathKnown = false;
    const Route *best = nullptr;
    QStringList bestArgs;
    for (const Route &route : m_routes) {
        QStringList args;
        if (!matches(route.pattern, request.segments, &args))
            continue;
        // Remembered for the 405 only; a later route may still fit both path and method.
        if (route.method != request.method) {
            pathKnown = true;
            continue;
        }
        // Strictly fewer, so on a tie the route added first stays: for "a/a", "a/<x>" and "<x>/a"
        // both capture one segment.
        if (!best || args.size() < bestArgs.size()) {
            best = &route;
            bestArgs = args;
        }
    }
    if (best) {
        // Must be set before either call below, since both receive this request.
        request.args = bestArgs;
        if (best->method != "GET" && best->repeat == Repeat::answered && m_writeFront)
            return m_writeFront(request, best->handler);
        return best->handler(request);
    }
    if (pathKnown)
        return Reply::error(QStringLiteral("method %1 not allowed here").arg(QString::fromLatin1(request.method)), 405);
    return Reply::error(QStringLiteral("no such endpoint: /%1").arg(request.segments.join(u'/')), 404);
}
