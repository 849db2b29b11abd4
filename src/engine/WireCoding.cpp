/*
 * Turns reply bytes into JSON values and holds the non-template half of the model mapping. A reply
 * goes through parseDocument, and the header's coders then take the value apart, calling
 * decodeInteger and the two fail functions, which throw DecodeError with the place named by a
 * Path. Field names become JSON keys through snakeCaseKey, and fieldNameForKey leads back.
 * Counting a list's items is a separate way through the raw text that reports failure as an empty
 * optional and doesn't throw. The text and double helpers at the end keep equality and hashing in
 * step.
 */
#include "engine/WireCoding.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <algorithm>
#include <cstring>

namespace wire {

QString snakeCaseKey(QStringView fieldName)
{
    // Four spare characters leave room for four added underscores before the buffer has to grow.
    QString out;
    out.reserve(fieldName.size() + 4);
    for (const QChar c : fieldName) {
        if (c.isUpper()) {
            out.append(u'_');
            out.append(c.toLower());
        } else {
            out.append(c);
        }
    }
    return out;
}

QString fieldNameForKey(QStringView key)
{
    if (!key.contains(u'_'))
        return key.toString();
    // The outer underscores are measured first so that only those between them mark a new word:
    // "_cover_id_" gives "_coverId_". A key of underscores alone ends with first == last == its
    // size, so the loop doesn't run and the key comes back whole.
    qsizetype first = 0;
    while (first < key.size() && key[first] == u'_')
        ++first;
    qsizetype last = key.size();
    while (last > first && key[last - 1] == u'_')
        --last;
    QString out = key.left(first).toString();
    bool upperNext = false;
    for (qsizetype i = first; i < last; ++i) {
        const QChar c = key[i];
        if (c == u'_') {
            // A run of underscores sets the flag only once, so "a__b" and "a_b" both give "aB".
            upperNext = true;
            continue;
        }
        out.append(upperNext ? c.toUpper() : c);
        upperNext = false;
    }
    out.append(key.mid(last));
    return out;
}

// Builds the text from the root down by recursing through the parents, so every parent Path must
// still be alive here. A dot goes only between two names: the steps "images", "[3]" and "path"
// give "images[3].path", and a list at the top starts with "[0]" and no dot.
QString Path::text() const
{
    QString out = m_parent ? m_parent->text() : QString();
    if (m_step.isEmpty())
        return out;
    if (!out.isEmpty() && !m_step.startsWith(u'['))
        out.append(u'.');
    out.append(m_step);
    return out;
}

// The root has no step and so no text; an error about the whole document says "the reply" instead
// of empty quotes.
static QString where(const Path &path)
{
    const QString text = path.text();
    return text.isEmpty() ? QStringLiteral("the reply") : QStringLiteral("\"%1\"").arg(text);
}

static const char *jsonTypeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "a boolean";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a string";
    case QJsonValue::Array: return "an array";
    case QJsonValue::Object: return "an object";
    case QJsonValue::Undefined: return "nothing";
    }
    return "an unknown value";
}

void failType(const Path &path, const char *expected, const QJsonValue &value)
{
    // All three texts go in with one arg call, so a percent sign in one of them isn't taken for a
    // placeholder of the next.
    throw DecodeError(QStringLiteral("The engine's reply couldn't be read: %1 should be %2 but is %3.")
                          .arg(where(path), QLatin1String(expected), QLatin1String(jsonTypeName(value))));
}

void failMissing(const Path &path)
{
    throw DecodeError(QStringLiteral("The engine's reply couldn't be read: %1 is missing.").arg(where(path)));
}

qint64 decodeInteger(const QJsonValue &v, const Path &p)
{
    if (!v.isDouble())
        failType(p, "an integer", v);
    // The parser keeps integers that fit in 64 bits exactly; anything else arrived as a double.
    const QVariant variant = v.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double d = v.toDouble();
    // From 2^53 on, neighbouring integers share a double: the number may have been rounded.
    constexpr double exactLimit = 9007199254740992.0;
    // A value held as the double 3.0 passes as 3, while 3.5 is refused. The limit itself is
    // refused too, since 2^53 + 1 rounds to it. The bound also keeps the cast to qint64 in range.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < exactLimit)
        return qint64(d);
    throw DecodeError(QStringLiteral("The engine's reply couldn't be read: %1 is not an exact integer.").arg(where(p)));
}

int Coder<int>::decode(const QJsonValue &v, const Path &p)
{
    // Decoded at 64 bits first, so that 2147483648 is reported as out of range and not wrapped to
    // a negative int.
    const qint64 n = decodeInteger(v, p);
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw DecodeError(QStringLiteral("The engine's reply couldn't be read: %1 is out of range.").arg(where(p)));
    return int(n);
}

// JSON has no form for NaN or infinity, and Qt would write null in their place, so encoding a
// double stops here with an EncodeError.
void checkFinite(double v)
{
    if (!std::isfinite(v))
        throw EncodeError(QStringLiteral("The request couldn't be written: a number is not finite."));
}

QJsonValue parseDocument(const QByteArray &body)
{
    // An object or a list is read as it stands: a reply of a whole library is not copied first.
    const qsizetype start = std::find_if(body.cbegin(), body.cend(), [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; })
                            - body.cbegin();
    // The bounds check covers an empty body or one of blanks only. When this parse fails, control
    // falls through to the wrapped one, which supplies the error text.
    if (start < body.size() && (body.at(start) == '{' || body.at(start) == '[')) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error == QJsonParseError::NoError)
            return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    // Wrapping in an array lets a bare number or text stand at the top, which QJsonDocument refuses.
    QByteArray wrapped;
    wrapped.reserve(body.size() + 2);
    wrapped.append('[').append(body).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // The wrapper must hold exactly one item: an empty body becomes "[]" with none and "1, 2"
    // becomes a list of two, and both are refused though they parse.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                        : QStringLiteral("not one JSON value");
        throw DecodeError(QStringLiteral("The engine's reply couldn't be read: it isn't valid JSON (%1).").arg(reason));
    }
    return document.array().at(0);
}

namespace {

// Walks JSON text just far enough to count the items of one list: strings, objects and lists are
// skipped by their delimiters, nothing is converted or kept.
class ListCounter {
public:
    // Keeps bare pointers into the text, which must outlive the counter. The methods share the one
    // cursor m_at and move it forward only, so a counter serves for a single count.
    explicit ListCounter(const QByteArray &text) : m_at(text.constData()), m_end(text.constData() + text.size()) {}

    std::optional<qsizetype> count(QLatin1StringView key)
    {
        skipSpace();
        if (!take('{'))
            return std::nullopt;
        skipSpace();
        while (m_at < m_end && *m_at == '"') {
            const char *name = m_at + 1;
            bool escaped = false;
            if (!skipString(&escaped))
                return std::nullopt;
            // The cursor is just past the closing quote, so one is taken off to leave the bare
            // name.
            const QLatin1StringView found(name, m_at - 1 - name);
            skipSpace();
            if (!take(':'))
                return std::nullopt;
            skipSpace();
            // A name with escapes can't be compared byte for byte, so its value is skipped like
            // another key's. The first match decides, and nothing after its list is read.
            if (!escaped && found == key)
                return countList();
            if (!skipValue())
                return std::nullopt;
            skipSpace();
            // After the last member a closing brace stands here instead of a comma, which is how a
            // missing key ends in no count.
            if (!take(','))
                return std::nullopt;
            skipSpace();
        }
        return std::nullopt;
    }

private:
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool take(char c)
    {
        if (m_at >= m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    // At an opening quote: moves past the closing one.
    bool skipString(bool *escaped = nullptr)
    {
        const char *start = ++m_at;
        for (;;) {
            const auto *quote = static_cast<const char *>(std::memchr(m_at, '"', size_t(m_end - m_at)));
            if (!quote)
                return false;
            // A quote ends the string only after an even number of backslashes: in \" the one
            // escapes the quote, in \\" the two are a backslash of their own. Counting back stops
            // at the string's start.
            const char *backslashes = quote;
            while (backslashes > start && backslashes[-1] == '\\')
                --backslashes;
            m_at = quote + 1;
            if ((quote - backslashes) % 2 == 0) {
                if (escaped)
                    *escaped = std::memchr(start, '\\', size_t(quote - start)) != nullptr;
                return true;
            }
        }
    }

    // One value of any kind; nested objects and lists whole.
    bool skipValue()
    {
        if (m_at >= m_end)
            return false;
        if (*m_at == '"')
            return skipString();
        if (*m_at != '{' && *m_at != '[') {
            const char *start = m_at;
            // strchr also finds the terminating zero of its set, so a zero byte ends the value as
            // well.
            while (m_at < m_end && !std::strchr(",]} \n\r\t", *m_at))
                ++m_at;
            // False when nothing was there, as between the commas of "[1,,2]" or before the
            // bracket of "[1,]".
            return m_at > start;
        }
        qsizetype depth = 0;
        while (m_at < m_end) {
            const char c = *m_at;
            // Strings are passed whole so that brackets inside them don't change the depth. The
            // cursor must still be on the quote, hence the step forward comes after this.
            if (c == '"') {
                if (!skipString())
                    return false;
                continue;
            }
            ++m_at;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // For {"a":[1]} the depth goes 1, 2, 1, 0, and the cursor stops just past the last
                // brace.
                if (--depth == 0)
                    return true;
            }
        }
        return false;
    }

    std::optional<qsizetype> countList()
    {
        if (!take('['))
            return std::nullopt;
        skipSpace();
        if (take(']'))
            return 0;
        qsizetype items = 0;
        for (;;) {
            if (!skipValue())
                return std::nullopt;
            ++items;
            skipSpace();
            if (take(']'))
                return items;
            if (!take(','))
                return std::nullopt;
            skipSpace();
        }
    }

    const char *m_at;
    const char *m_end;
};

} // namespace

std::optional<qsizetype> countListItems(const QByteArray &body, QLatin1StringView key)
{
    return ListCounter(body).count(key);
}

QByteArray serialize(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool textEqual(const QString &a, const QString &b)
{
    // Identical texts skip the two normalizations. Otherwise "é" as one character equals "e"
    // followed by a combining accent.
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

size_t textHash(const QString &s, size_t seed)
{
    // Normalized as in textEqual, since texts that compare equal must hash the same.
    return qHash(s.normalized(QString::NormalizationForm_C), seed);
}

size_t doubleHash(double d, size_t seed)
{
    if (d == 0.0)
        d = 0.0; // -0.0 equals 0.0, so it must hash the same
    return qHash(d, seed);
}

} // namespace wire
