/*
 * Turns one input into a damaged one, drawing on a single seeded generator, so the same seed and
 * the same calls repeat the same results. mutate() applies a few rounds, each feeding the next:
 * mutateJson() changes one node of a parsed document, and mutateBytes() edits raw bytes and takes
 * over when the text does not parse. A replacement that QJsonValue can't hold travels through
 * serialising as a marker and is put in afterwards. The tree helpers number nodes in the same
 * pre-order, which is what lets a random number below countNodes() pick one.
 */
#include "Mutator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <functional>
#include <optional>

namespace {

// A value that QJsonValue cannot hold (a number beyond double, bytes that are not UTF-8, a
// repeated key) is written as a marker text and swapped for its raw form after serialising.
class RawValues {
public:
    QJsonValue marker(QByteArray raw)
    {
        m_raw.append(std::move(raw));
        // The text holds the entry's index between two private-use characters. The closing one
        // keeps fz1 from matching inside fz10.
        return QString(QChar(0xE000)) + QStringLiteral("fz%1").arg(m_raw.size() - 1) + QChar(0xE001);
    }
    QByteArray substitute(QByteArray json) const
    {
        for (qsizetype i = 0; i < m_raw.size(); ++i) {
            // The quotes belong to the search text, so a raw number ends up bare in the document
            // and not inside a string. The search works on UTF-8 because the JSON writer leaves
            // these characters unescaped.
            const QByteArray marker = '"' + (QString(QChar(0xE000)) + QStringLiteral("fz%1").arg(i) + QChar(0xE001)).toUtf8() + '"';
            json.replace(marker, m_raw.at(i));
        }
        return json;
    }

private:
    QList<QByteArray> m_raw;
};

// The value itself counts as 1 and object keys do not count: {"a":[1,2],"b":null} has 5 nodes. The
// sum has to agree with the walks of rewrite() and nodeAt().
int countNodes(const QJsonValue &value)
{
    int n = 1;
    if (value.isArray())
        for (const QJsonValue &item : value.toArray())
            n += countNodes(item);
    else if (value.isObject())
        for (const QJsonValue &item : value.toObject())
            n += countNodes(item);
    return n;
}

using Replace = std::function<std::optional<QJsonValue>(const QJsonValue &)>;

// Pre-order walk; node `target` is replaced, or dropped when the replacement is empty.
std::optional<QJsonValue> rewrite(const QJsonValue &value, int &index, int target, const Replace &replace)
{
    // Once the target is hit, its children are skipped and index is already past target, so no
    // second node can match. In [1,2,3] the array is node 0 and target 2 is the element 2;
    // dropping it gives [1,3].
    if (index++ == target)
        return replace(value);
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            if (std::optional<QJsonValue> kept = rewrite(item, index, target, replace))
                out.append(*kept);
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (std::optional<QJsonValue> kept = rewrite(it.value(), index, target, replace))
                out.insert(it.key(), *kept);
        return out;
    }
    return value;
}

QJsonValue nodeAt(const QJsonValue &value, int &index, int target)
{
    if (index++ == target)
        return value;
    QJsonArray children;
    if (value.isArray())
        children = value.toArray();
    else if (value.isObject())
        for (const QJsonValue &item : value.toObject())
            children.append(item);
    for (const QJsonValue &child : children) {
        const QJsonValue found = nodeAt(child, index, target);
        // Undefined means not found in this subtree; parsed JSON never holds it, so it can't be
        // mistaken for a value.
        if (!found.isUndefined())
            return found;
    }
    return QJsonValue(QJsonValue::Undefined);
}

std::optional<QJsonValue> parse(const QByteArray &json)
{
    QJsonParseError error{};
    // The brackets let a bare value such as 5 parse as well. The size test then refuses an empty
    // text, which becomes [], and 1,2, which becomes an array of two.
    const QJsonDocument document = QJsonDocument::fromJson('[' + json + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

QByteArray serialize(const QJsonValue &value)
{
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

} // namespace

Mutator::Mutator(quint64 seed, qsizetype maxLength) : m_random(seed), m_maxLength(maxLength) {}

quint64 Mutator::below(quint64 bound)
{
    // Without this, bound - 1 would wrap round to the largest quint64.
    if (bound == 0)
        return 0;
    return std::uniform_int_distribution<quint64>(0, bound - 1)(m_random);
}

bool Mutator::chance(int percent)
{
    return int(below(100)) < percent;
}

QByteArray Mutator::edgeNumber()
{
    // Kept as text because a double would spoil some of them: 1e309 is beyond its range, and
    // 9007199254740993 would be rounded to 9007199254740992.
    static const char *const numbers[] = {
        "9007199254740991", "9007199254740992", "9007199254740993", "-9007199254740993",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "123456789012345678901234567890", "2147483647",
        "2147483648", "-2147483649", "4294967296", "1e308", "1.7976931348623157e308", "1e309", "-1e309",
        "4.9e-324", "1e-400", "-0", "-0.0", "0.5", "1.5", "1E+2", "1e2", "0e0", "-1", "1.0",
        "9.223372036854776e18", "1e19", "-1e19", "100000000000000000000000000000000000000000",
    };
    return numbers[below(std::size(numbers))];
}

QByteArray Mutator::damagedText()
{
    switch (below(8)) {
    case 0: { // long text
        // A power of two from 1 to 524288, cut to half the length limit so that the text leaves
        // room for the rest of the document.
        const qsizetype length = qsizetype(1) << below(20);
        return '"' + QByteArray(qMin(length, m_maxLength / 2), 'a' + char(below(26))) + '"';
    }
    case 1: return QByteArray("\"a\xff\xfe" "b\xc0\x80" "c\"", 10);
    // The length is given because a plain C string would end at the NUL.
    case 2: return QByteArray("\"x\0y\"", 5); // a raw NUL inside the text
    case 3: return "\"x\\u0000y\"";
    case 4: return "\"\\ud800\"";             // a lone surrogate
    case 5: return "\"\\udc00\\ud800\"";
    case 6: return QByteArray("\"\xed\xa0\x80\"", 5); // a surrogate in UTF-8
    default: return "\"\xf4\x90\x80\x80\""; // beyond U+10FFFF
    }
}

// Gives 1 to 4096 balanced levels as text; at depth 2 that is [[]] or {"a":{"a":1}}.
QByteArray Mutator::deepNesting()
{
    const int depth = 1 + int(below(4096));
    if (chance(50))
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += "1";
    text += QByteArray(depth, '}');
    return text;
}

QByteArray Mutator::randomToken()
{
    static const char *const tokens[] = {"null", "true", "false", "\"\"", "{}", "[]", "{", "}", "[", "]", ",",
                                         ":", "\"", "\\", "\\u", "-", "0", "e", ".", "\r\n", "\r\n\r\n"};
    switch (below(4)) {
    case 0: return edgeNumber();
    case 1: return damagedText();
    default: return tokens[below(std::size(tokens))];
    }
}

// The numbers 0 to 5 are those of QJsonValue::Type, so passing a value's own type guarantees a
// different one; -1 excludes none. An excluded draw is repeated.
QJsonValue Mutator::randomScalar(int exceptType)
{
    for (;;) {
        const int type = int(below(6));
        if (type == exceptType)
            continue;
        switch (type) {
        case 0: return QJsonValue(QJsonValue::Null);
        case 1: return chance(50);
        // Converted to signed before the subtraction, which would wrap below zero in quint64; the
        // range is -1000 to 999.
        case 2: return double(qint64(below(2000)) - 1000);
        case 3: return QStringLiteral("x");
        case 4: return QJsonArray{};
        default: return QJsonObject{};
        }
    }
}

QByteArray Mutator::mutateBytes(QByteArray data)
{
    const qsizetype size = data.size();
    // Gives 0 to size, where size means the end. The cases that need an existing byte use
    // below(size) instead and first make sure there is one.
    const auto at = [&] { return qsizetype(below(quint64(size) + 1)); };
    switch (below(10)) {
    case 0: // flip one bit
        if (size > 0)
            data[qsizetype(below(size))] ^= char(1 << below(8));
        break;
    case 1: // one random byte
        if (size > 0)
            data[qsizetype(below(size))] = char(below(256));
        break;
    case 2: { // a few random bytes inserted
        QByteArray bytes;
        for (quint64 n = 1 + below(8); n > 0; --n)
            bytes.append(char(below(256)));
        data.insert(at(), bytes);
        break;
    }
    case 3: data.insert(at(), randomToken()); break;
    case 4: // a range removed
        if (size > 0) {
            const qsizetype from = qsizetype(below(size));
            data.remove(from, qsizetype(1 + below(quint64(qMin<qsizetype>(size - from, 64)))));
        }
        break;
    case 5: // a range repeated
        if (size > 0) {
            const qsizetype from = qsizetype(below(size));
            const QByteArray range = data.mid(from, qsizetype(1 + below(quint64(size - from))));
            data.insert(at(), range.repeated(1 + int(below(4))));
        }
        break;
    case 6: data.truncate(at()); break;
    case 7: data.insert(at(), '\0'); break;
    case 8: data.insert(at(), QByteArray("\xff\xc0\x80\xed\xa0\x80", 6).left(1 + qsizetype(below(6)))); break;
    default: // a digit run replaced by an edge number
        // The scan starts at a random place, so it may enter a number in the middle: 1234 from
        // index 2 keeps 12 in front of the new number. A sign or exponent stays as it was, and
        // without a digit up to the end nothing changes.
        for (qsizetype i = at(); i < size; ++i) {
            if (data[i] >= '0' && data[i] <= '9') {
                qsizetype end = i;
                while (end < size && ((data[end] >= '0' && data[end] <= '9') || data[end] == '.'))
                    ++end;
                data.replace(i, end - i, edgeNumber());
                break;
            }
        }
        break;
    }
    if (data.size() > m_maxLength)
        data.truncate(m_maxLength);
    return data;
}

QByteArray Mutator::mutateJson(const QByteArray &json, const QByteArray &other)
{
    const std::optional<QJsonValue> root = parse(json);
    if (!root)
        return mutateBytes(json);
    RawValues raw;
    const int nodes = countNodes(*root);
    // Target, where 0 is the root, and operation are drawn once, and rewrite() calls replace for
    // that one node.
    const int target = int(below(quint64(nodes)));
    const int operation = int(below(11));
    Replace replace = [&](const QJsonValue &value) -> std::optional<QJsonValue> {
        switch (operation) {
        case 0: return randomScalar(int(value.type()));
        case 1: return raw.marker(edgeNumber());
        case 2: return raw.marker(damagedText());
        case 3: return raw.marker(deepNesting());
        case 4: return QJsonValue(QJsonValue::Null);
        case 5: return std::nullopt; // the value or member removed
        case 6:
            if (value.isArray()) { // elements repeated
                QJsonArray grown = value.toArray();
                const qsizetype original = grown.size();
                // Adds up to 63 copies, taken from the original elements only; the test on
                // original keeps an empty array from being read.
                for (quint64 n = below(64); original > 0 && n > 0; --n)
                    grown.append(grown.at(qsizetype(below(quint64(original)))));
                return grown;
            }
            if (value.isObject()) { // the first key twice, with another value the second time
                const QJsonObject object = value.toObject();
                if (object.isEmpty())
                    return raw.marker("{\"a\":1,\"a\":\"b\"}");
                // Assembled as text, because a QJsonObject keeps one value for a key. The random
                // value goes in front, right after the brace: {"k":1} may become {"k":null,"k":1}.
                QByteArray text = serialize(object);
                const QByteArray first = serialize(object.begin().key()) + ':' + serialize(randomScalar(-1)) + ',';
                text.insert(1, first);
                return raw.marker(text);
            }
            return QJsonArray{value, value};
        case 7: { // a value from another input
            const std::optional<QJsonValue> donor = parse(other);
            if (!donor)
                return value;
            int index = 0;
            const QJsonValue picked = nodeAt(*donor, index, int(below(quint64(countNodes(*donor)))));
            return picked.isUndefined() ? value : picked;
        }
        case 8: return chance(50) ? QJsonValue(QJsonArray{value}) : QJsonValue(QJsonObject{{QStringLiteral("a"), value}});
        case 9:
            if (value.isDouble()) {
                const double d = value.toDouble();
                switch (below(5)) {
                case 0: return d + 1;
                case 1: return d - 1;
                case 2: return -d;
                case 3: return d + 0.5;
                default: return d * 1e6;
                }
            }
            return randomScalar(-1);
        default:
            if (value.isString())
                return QString();
            if (value.isArray())
                return QJsonArray{};
            if (value.isObject())
                return QJsonObject{};
            return raw.marker(damagedText());
        }
    };
    int index = 0;
    const std::optional<QJsonValue> changed = rewrite(*root, index, target, replace);
    // The raw forms go in after serialising, as they need not be valid JSON. When the root itself
    // was removed, the output is empty.
    QByteArray out = changed ? raw.substitute(serialize(*changed)) : QByteArray();
    if (out.size() > m_maxLength)
        out.truncate(m_maxLength);
    return out;
}

QByteArray Mutator::mutate(const QByteArray &input, const QByteArray &other)
{
    QByteArray data = input;
    // Runs 1 to 4 rounds. If other is not empty, a round is JSON in 60 of 100 cases, a cross-over
    // in 4 and bytes in 36, as chance(10) is asked only in the remaining 40.
    for (quint64 n = 1 + below(4); n > 0; --n) {
        if (chance(60))
            data = mutateJson(data, other);
        else if (chance(10) && !other.isEmpty()) // a cross-over of two inputs
            data = data.left(qsizetype(below(quint64(data.size()) + 1))) + other.mid(qsizetype(below(quint64(other.size()))));
        else
            data = mutateBytes(data);
    }
    // The JSON and byte rounds cap their own results; a cross-over does not, and it can be the
    // last round.
    if (data.size() > m_maxLength)
        data.truncate(m_maxLength);
    return data;
}
