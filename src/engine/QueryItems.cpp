/*
 * Collects names and values as plain text and joins them into a query string, percent-encoding
 * only at that point, so callers pass raw values. Adding a name twice yields two items.
 */
#include "engine/QueryItems.h"

#include "engine/EngineError.h"

#include <QLocale>
#include <QUrl>
#include <cmath>

QueryItems &QueryItems::add(const QString &name, qint64 value)
{
    m_items.append({name, QString::number(value)});
    return *this;
}

QueryItems &QueryItems::add(const QString &name, double value)
{
    m_items.append({name, formatDouble(value)});
    return *this;
}

QueryItems &QueryItems::add(const QString &name, const QString &value)
{
    m_items.append({name, value});
    return *this;
}

QueryItems &QueryItems::flag(const QString &name, bool set)
{
    if (set)
        m_items.append({name, QStringLiteral("1")});
    return *this;
}

QString QueryItems::formatDouble(double value)
{
    if (!std::isfinite(value))
        throw EncodeError(QStringLiteral("The request couldn't be written: a number is not finite."));
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // The shortest form of 3.0 is "3", which becomes "3.0"; "1e+20" already shows it is a
    // floating-point number and stays.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text.append(QStringLiteral(".0"));
    return text;
}

QString QueryItems::encoded() const
{
    QString out;
    for (const auto &[name, value] : m_items) {
        // Even an item with empty name and value leaves "=", so empty output means the first item.
        if (!out.isEmpty())
            out.append(u'&');
        out.append(QString::fromLatin1(QUrl::toPercentEncoding(name)));
        out.append(u'=');
        out.append(QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    return out;
}
