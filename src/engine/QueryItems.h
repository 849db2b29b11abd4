#pragma once

#include <QList>
#include <QString>
#include <optional>

// Query items of one engine request, in the order the operation lists them. Absent items and
// unset flags are left out, so a request without items has no "?" at all.
class QueryItems {
public:
    QueryItems &add(const QString &name, qint64 value);
    QueryItems &add(const QString &name, int value) { return add(name, qint64(value)); }
    QueryItems &add(const QString &name, double value);
    QueryItems &add(const QString &name, const QString &value);
    QueryItems &add(const QString &name, const char *value) { return add(name, QString::fromUtf8(value)); }
    template <class T>
    QueryItems &add(const QString &name, const std::optional<T> &value)
    {
        if (value)
            add(name, *value);
        return *this;
    }
    // A flag is sent as "1" when set and left out when not.
    QueryItems &flag(const QString &name, bool set);

    bool isEmpty() const { return m_items.isEmpty(); }
    // "name=value&…", every name and value percent-encoded as a whole (so "+" arrives as "+").
    QString encoded() const;

    // Shortest decimal text that reads back to the same value; a whole value keeps ".0".
    static QString formatDouble(double value);

private:
    QList<std::pair<QString, QString>> m_items;
};
