/*
 * Turns a JSON request body into typed values and remembers the first thing that is wrong with it.
 * The constructor parses the body once, filling either m_object or m_error. The required reads
 * pass through present(), which stops on an earlier error or a missing key, and then check the
 * JSON type and report a mismatch with fail(). The optional reads test for the key first and then
 * hand over to the required ones. A neutral value such as 0 or an empty list can also be real
 * input, so only ok() tells the two apart.
 */
#include "http/BodyReader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

BodyReader::BodyReader(const Request &request)
{
    // A body of spaces or line breaks counts as empty too, and gets this plainer message instead
    // of a parser error.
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
    // Has to follow the parse: surrogateProblem() takes each backslash for the start of an escape
    // inside a string, which holds only for text the parser accepted.
    if (const QString problem = surrogateProblem(request.body); !problem.isEmpty()) {
        m_error = QStringLiteral("the body is not valid JSON: %1").arg(problem);
        return;
    }
    // A body such as [1] is valid JSON and gets this far, but has no keys to read.
    if (!doc.isObject()) {
        m_error = QStringLiteral("the body must be a JSON object");
        return;
    }
    m_object = doc.object();
}

void BodyReader::fail(const QString &message)
{
    // m_error is the only record of a failure, so a message must not be empty: ok() would stay
    // true.
    if (m_error.isEmpty())
        m_error = message;
}

bool BodyReader::has(const QString &key) const
{
    // A key set to null counts as absent: for {"a": null} an optional read gives nullopt and a
    // required one reports that "a" is required.
    return m_object.contains(key) && !m_object.value(key).isNull();
}

bool BodyReader::present(const QString &key)
{
    // After an earlier error nothing is looked up, so a missing key cannot hide the first problem.
    if (!ok())
        return false;
    if (!has(key)) {
        fail(QStringLiteral("\"%1\" is required").arg(key));
        return false;
    }
    return true;
}

bool BodyReader::isInteger(const QJsonValue &value, qint64 *out)
{
    if (!value.isDouble())
        return false;
    // Doubles hold every whole number exactly up to 2^53, about 9.007e15, so below 9.0e15 the cast
    // loses nothing. 3.0 is taken as 3, while 3.5 and 1e16 are refused. *out is written only on
    // success.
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
    // Nothing is converted: the number 5 is refused where "5" is expected. An empty string is
    // accepted.
    if (!value.isString()) {
        fail(QStringLiteral("\"%1\" must be a string").arg(key));
        return {};
    }
    return value.toString();
}

// Jumps from backslash to backslash and keeps in highAt the place of a high half that still needs
// its partner. The positions in the messages are byte offsets into the raw body.
QString BodyReader::surrogateProblem(const QByteArray &json)
{
    // Only escapes can be surrogates: raw ones are invalid UTF-8, which the reader refuses itself.
    // Outside strings a backslash is a syntax error, so no string tracking is needed.
    const auto hexUnit = [&json](qsizetype at) -> int {
        // -1 stands for "no code unit" and falls outside both surrogate ranges, so the checks
        // below need no extra case for it.
        if (at + 4 > json.size())
            return -1;
        bool ok = false;
        const uint unit = QByteArrayView(json).sliced(at, 4).toUInt(&ok, 16);
        return ok ? int(unit) : -1;
    };
    qsizetype highAt = -1; // where an escaped high half waits for its low half
    for (qsizetype i = json.indexOf('\\'); i >= 0 && i + 1 < json.size(); i = json.indexOf('\\', i)) {
        const int unit = json.at(i + 1) == 'u' ? hexUnit(i + 2) : -1;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (highAt >= 0 && (highAt + 6 != i || !low))
            break;
        if (highAt < 0 && low)
            return QStringLiteral("the escape \\u%1 at byte %2 is the second half of a surrogate pair without its first")
                .arg(unit, 4, 16, QLatin1Char('0'))
                .arg(i);
        // When a pair has just been completed, unit is the low half, so this also clears highAt
        // for the next escape.
        highAt = unit >= 0xD800 && unit <= 0xDBFF && highAt < 0 ? i : -1;
        i += unit >= 0 ? 6 : 2;
    }
    // highAt is still set when the text ended, or the loop broke off, before the low half came.
    if (highAt < 0)
        return {};
    return QStringLiteral("the escape \\u%1 at byte %2 is the first half of a surrogate pair without its second")
        .arg(hexUnit(highAt + 2), 4, 16, QLatin1Char('0'))
        .arg(highAt);
}

// A code point takes one or two code units, so only sizes between max and 2 * max need the
// conversion. With max 1024, 2049 units are refused at once, while 1500 units made of 600 pairs
// and 300 single units are 900 characters and pass.
QString BodyReader::lengthProblem(const QString &key, const QString &text, qsizetype max)
{
    // Counted in characters (code points); a text of more code units than twice that is too long anyway.
    const bool tooLong = text.size() > 2 * max || (text.size() > max && text.toUcs4().size() > max);
    if (!tooLong)
        return {};
    return QStringLiteral("\"%1\" may hold at most %2 characters").arg(key, QString::number(max));
}

QString BodyReader::boundedText(const QString &key, qsizetype max)
{
    const QString value = text(key);
    if (ok()) {
        if (const QString problem = lengthProblem(key, value, max); !problem.isEmpty()) {
            fail(problem);
            return {};
        }
    }
    return value;
}

QString BodyReader::name(const QString &key)
{
    return boundedText(key, maxNameLength);
}

QString BodyReader::keptText(const QString &key)
{
    return boundedText(key, maxTextLength);
}

std::optional<QString> BodyReader::optionalText(const QString &key)
{
    // nullopt means absent or null only. A value of the wrong type comes back as a set but empty
    // optional along with the error, so test ok() before has_value(). The other optional reads
    // work the same way.
    if (!ok() || !has(key))
        return std::nullopt;
    return text(key);
}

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
    const QJsonArray items = array(key);
    QList<qint64> result;
    result.reserve(items.size());
    for (const QJsonValue &item : items) {
        qint64 value = 0;
        // One bad item drops the whole list: [1, 2.5] gives an empty list and an error. An empty
        // array is valid and gives an empty list without one.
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
    // If array() fails it returns no items, so the loop is skipped and its error stands.
    const QJsonArray items = array(key);
    QStringList result;
    for (const QJsonValue &item : items) {
        if (!item.isString()) {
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

// Only the outer type is checked here; the fields inside come back as plain JSON.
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
    if (!ok())
        return {};
    // Checked before the disk is touched, because a relative path would be resolved against the
    // working directory of the process.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
        fail(QStringLiteral("\"%1\" must be an absolute path, got \"%2\"").arg(key, path));
        return {};
    }
    // A directory passes as well as a file.
    if (!QFileInfo::exists(path)) {
        fail(QStringLiteral("%1 does not exist").arg(path));
        return {};
    }
    return path;
}
