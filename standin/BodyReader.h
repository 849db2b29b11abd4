#pragma once

#include "Reply.h"
#include "Request.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Reads a JSON request body with strict types. The first problem is kept and every
// later read returns a neutral value, so a handler reads all fields, then checks ok().
class BodyReader
{
public:
    explicit BodyReader(const Request &request);

    bool ok() const { return m_error.isEmpty(); }
    Reply reply() const { return Reply::error(m_error, 400); }
    const QJsonObject &object() const { return m_object; }
    bool has(const QString &key) const;

    QString text(const QString &key);
    // A text that names something the user keeps (a collection, album, smart collection, person or
    // the library): at most maxNameLength characters, so that a name never bloats the catalog.
    static constexpr qsizetype maxNameLength = 1024;
    QString name(const QString &key);
    // Why the text can't be a name; empty when it can.
    static QString nameProblem(const QString &key, const QString &name);
    std::optional<QString> optionalText(const QString &key);
    qint64 integer(const QString &key);
    std::optional<qint64> optionalInteger(const QString &key);
    bool flag(const QString &key);
    std::optional<bool> optionalFlag(const QString &key);
    QList<qint64> integerList(const QString &key);
    std::optional<QList<qint64>> optionalIntegerList(const QString &key);
    QStringList textList(const QString &key);
    QJsonArray array(const QString &key);
    QJsonObject nestedObject(const QString &key);

    // An absolute path that exists on disk.
    QString existingAbsolutePath(const QString &key);

    void fail(const QString &message);

    static bool isInteger(const QJsonValue &value, qint64 *out);

private:
    bool present(const QString &key);

    QJsonObject m_object;
    QString m_error;
};
