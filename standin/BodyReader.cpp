/*
 * Parses the body once, in the constructor, and hands out typed fields afterwards. Required reads
 * go through present(), which refuses a key that is absent or null, and any key after a failure.
 * Optional reads give nullopt in those cases and otherwise hand over to the required read, so a
 * value of the wrong type is an error there too. The readers share the parsed object and one error
 * string, whose emptiness is what ok() tests.
 */
#include "BodyReader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

BodyReader::BodyReader(const Request &request)
{
    // Caught before parsing, so that a blank body gets a message of its own instead of a parse
    // error.
    if (request.body.trimmed().isEmpty()) {
        m_error = QStringLiteral("the request needs a JSON object body");
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        m_error = QStringLiteral("the body is not valid JSON: %1").arg(parseError.errorString());
        return;
    }
    if (!doc.isObject()) {
        m_error = QStringLiteral("the body must be a JSON object");
        return;
    }
    m_object = doc.object();
}

// The message must not be empty, since an empty error reads as ok().
void BodyReader::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
}

// A key set to null counts as absent, so a required read refuses it and an optional one gives
// nullopt.
bool BodyReader::has(const QString &key) const
{
    return m_object.contains(key) && !m_object.value(key).isNull();
}

bool BodyReader::present(const QString &key)
{
    if (!ok())
        return false;
    if (!has(key)) {
        fail(QStringLiteral("\"%1\" is required").arg(key));
        return false;
    }
    return true;
}

// Works on the value as a double: 3 and 3.0 pass, 3.5 does not. The limit of 9.0e15 lies just
// below 2^53 (about 9.007e15), up to which a double holds every integer exactly, and it keeps the
// cast within qint64. On failure out is left untouched.
bool BodyReader::isInteger(const QJsonValue &value, qint64 *out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
        return false;
    *out = static_cast<qint64>(number);
    return true;
}

QString BodyReader::text(const QString &key)
{
    if (!present(key))
        return {};
    const QJsonValue value = m_object.value(key);
    if (!value.isString()) {
        fail(QStringLiteral("\"%1\" must be a string").arg(key));
        return {};
    }
    return value.toString();
}

// size() counts UTF-16 units, and a character takes one or two. Up to 1024 units therefore fit and
// more than 2048 cannot; only between the two is the text converted to count exactly. 1500 units
// made of 750 pairs pass, 1500 single-unit letters do not.
QString BodyReader::nameProblem(const QString &key, const QString &name)
{
    // Counted in characters (code points); a text of more code units than that is too long anyway.
    const bool tooLong = name.size() > 2 * maxNameLength
                         || (name.size() > maxNameLength && name.toUcs4().size() > maxNameLength);
    if (!tooLong)
        return {};
    return QStringLiteral("\"%1\" may hold at most %2 characters").arg(key, QString::number(maxNameLength));
}

QString BodyReader::name(const QString &key)
{
    const QString value = text(key);
    if (ok()) {
        if (const QString problem = nameProblem(key, value); !problem.isEmpty()) {
            fail(problem);
            return {};
        }
    }
    return value;
}

std::optional<QString> BodyReader::optionalText(const QString &key)
{
    if (!ok() || !has(key))
        return std::nullopt;
    return text(key);
}

// A result of 0 may be the value sent or a failure; only ok() tells them apart.
qint64 BodyReader::integer(const QString &key)
{
    if (!present(key))
        return 0;
    qint64 value = 0;
    if (!isInteger(m_object.value(key), &value)) {
        fail(QStringLiteral("\"%1\" must be an integer").arg(key));
        return 0;
    }
    return value;
}

std::optional<qint64> BodyReader::optionalInteger(const QString &key)
{
    if (!ok() || !has(key))
        return std::nullopt;
    return integer(key);
}

bool BodyReader::flag(const QString &key)
{
    if (!present(key))
        return false;
    const QJsonValue value = m_object.value(key);
    if (!value.isBool()) {
        fail(QStringLiteral("\"%1\" must be true or false").arg(key));
        return false;
    }
    return value.toBool();
}

std::optional<bool> BodyReader::optionalFlag(const QString &key)
{
    if (!ok() || !has(key))
        return std::nullopt;
    return flag(key);
}

QList<qint64> BodyReader::integerList(const QString &key)
{
    // After a failure array() gives an empty array with the error set, so the loop does not run.
    // An empty list in the body gives the same result without an error.
    const QJsonArray items = array(key);
    QList<qint64> result;
    for (const QJsonValue &item : items) {
        qint64 value = 0;
        if (!isInteger(item, &value)) {
            fail(QStringLiteral("\"%1\" must be a list of integers").arg(key));
            return {};
        }
        result.append(value);
    }
    return result;
}

std::optional<QList<qint64>> BodyReader::optionalIntegerList(const QString &key)
{
    if (!ok() || !has(key))
        return std::nullopt;
    return integerList(key);
}

QStringList BodyReader::textList(const QString &key)
{
    const QJsonArray items = array(key);
    QStringList result;
    for (const QJsonValue &item : items) {
        if (!item.isString()) {
            // One wrong item discards the whole list, so a caller does not get part of it.
            fail(QStringLiteral("\"%1\" must be a list of strings").arg(key));
            return {};
        }
        result.append(item.toString());
    }
    return result;
}

QJsonArray BodyReader::array(const QString &key)
{
    if (!present(key))
        return {};
    const QJsonValue value = m_object.value(key);
    if (!value.isArray()) {
        fail(QStringLiteral("\"%1\" must be a list").arg(key));
        return {};
    }
    return value.toArray();
}

QJsonObject BodyReader::nestedObject(const QString &key)
{
    if (!present(key))
        return {};
    const QJsonValue value = m_object.value(key);
    if (!value.isObject()) {
        fail(QStringLiteral("\"%1\" must be an object").arg(key));
        return {};
    }
    return value.toObject();
}

QString BodyReader::existingAbsolutePath(const QString &key)
{
    const QString path = text(key);
    // Also stops after an earlier field failed, so the disk is not asked about a request that is
    // already refused.
    if (!ok())
        return {};
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
        fail(QStringLiteral("\"%1\" must be an absolute path, got \"%2\"").arg(key, path));
        return {};
    }
    // exists() follows symbolic links, so a link whose target is gone is refused too.
    if (!QFileInfo::exists(path)) {
        fail(QStringLiteral("%1 does not exist").arg(path));
        return {};
    }
    return path;
}
