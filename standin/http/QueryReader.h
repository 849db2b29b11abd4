#pragma once

#include "http/Reply.h"
#include "http/Request.h"

#include <QString>

#include <optional>

// Reads query items and path ids with strict types, keeping the first problem like BodyReader.
class QueryReader
{
public:
    explicit QueryReader(const Request &request) : m_request(request) {}

    bool ok() const { return m_error.isEmpty(); }
    Reply reply() const { return Reply::error(m_error, 400); }

    bool has(const QString &name) const { return m_request.hasQuery(name); }
    QString text(const QString &name, const QString &fallback = {}) const;
    std::optional<qint64> optionalInteger(const QString &name);
    qint64 integer(const QString &name, qint64 fallback);
    std::optional<double> optionalNumber(const QString &name);
    bool flag(const QString &name); // "1"/"true" set, "0"/"false"/absent unset

    // The id in path argument `index`; false when it is not a decimal integer.
    static bool pathId(const Request &request, int index, qint64 *id);
    static Reply badId(const Request &request, int index);

private:
    void fail(const QString &message);

    const Request &m_request;
    QString m_error;
};
