/*
 * Converts query items and path segments to typed values. The query reads record the first
 * malformed item in m_error, while pathId() and badId() are static and leave it alone: one reports
 * failure by its result, the other builds the 400 reply for it. The reader holds the request by
 * reference, so the request must outlive it.
 */
#include "http/QueryReader.h"

#include <QRegularExpression>

#include <cmath>

namespace {

bool parseInteger(const QString &text, qint64 *out)
{
    // Fifteen digits stay far below the qint64 limit of about 9.2e18, so the conversion cannot
    // overflow. Forms such as 1.5 or 1e3 do not match.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]{1,15}$"));
    if (!pattern.match(text).hasMatch())
        return false;
    bool ok = false;
    *out = text.toLongLong(&ok);
    return ok;
}

} // namespace

void QueryReader::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
}

QString QueryReader::text(const QString &name, const QString &fallback) const
{
    return has(name) ? m_request.queryValue(name) : fallback;
}

std::optional<qint64> QueryReader::optionalInteger(const QString &name)
{
    // Absent and malformed items both give nullopt; only the malformed one sets an error.
    if (!has(name))
        return std::nullopt;
    qint64 value = 0;
    if (!parseInteger(m_request.queryValue(name), &value)) {
        fail(QStringLiteral("query item \"%1\" must be an integer").arg(name));
        return std::nullopt;
    }
    return value;
}

qint64 QueryReader::integer(const QString &name, qint64 fallback)
{
    // A malformed item also yields the fallback, so the result counts only while ok() is true.
    return optionalInteger(name).value_or(fallback);
}

std::optional<double> QueryReader::optionalNumber(const QString &name)
{
    if (!has(name))
        return std::nullopt;
    bool ok = false;
    const double value = m_request.queryValue(name).toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        fail(QStringLiteral("query item \"%1\" must be a number").arg(name));
        return std::nullopt;
    }
    return value;
}

bool QueryReader::flag(const QString &name)
{
    if (!has(name))
        return false;
    const QString value = m_request.queryValue(name);
    if (value == u"1" || value == u"true")
        return true;
    // An item without a value, such as "?name" or "?name=", counts as unset.
    if (value == u"0" || value == u"false" || value.isEmpty())
        return false;
    fail(QStringLiteral("query item \"%1\" must be 1 or 0").arg(name));
    return false;
}

bool QueryReader::pathId(const Request &request, int index, qint64 *id)
{
    if (index >= request.args.size())
        return false;
    // Unlike query integers, ids take no sign: "+5" and "-5" are refused. *id is written only on a
    // match.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,15}$"));
    const QString &text = request.args.at(index);
    if (!pattern.match(text).hasMatch())
        return false;
    *id = text.toLongLong();
    return true;
}

Reply QueryReader::badId(const Request &request, int index)
{
    const QString text = index < request.args.size() ? request.args.at(index) : QString();
    return Reply::error(QStringLiteral("\"%1\" is not a valid id").arg(text), 400);
}
