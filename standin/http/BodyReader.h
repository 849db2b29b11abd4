#pragma once

#include "http/Reply.h"
#include "http/Request.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Reads a JSON request body with strict types. The first problem is kept and every
// later read returns a neutral value, so a handler reads all fields, then checks ok().
// A body whose strings hold an unpaired surrogate escape ("\ud800x") is refused as invalid JSON:
// Qt's reader would make one made-up character of the half and what follows it.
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
    // Any other text the engine keeps (a search, a theme, an EXIF field, a title, a model, a
    // reference): at most maxTextLength characters, so that none bloats the catalog or every list.
    static constexpr qsizetype maxTextLength = 4096;
    QString keptText(const QString &key);
    // Why the text is longer than `max` characters; empty when it is not.
    static QString lengthProblem(const QString &key, const QString &text, qsizetype max);
    // The first unpaired surrogate escape in the JSON text; empty when there is none.
    static QString surrogateProblem(const QByteArray &json);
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
    QString boundedText(const QString &key, qsizetype max);

    QJsonObject m_object;
    QString m_error;
};
