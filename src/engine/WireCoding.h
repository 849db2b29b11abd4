#pragma once

// The one JSON mapping of every engine wire model.
//
// A model lists its fields once:
//
//     struct Album {
//         qint64 id = 0;
//         QString name;
//         std::optional<qint64> coverId;
//         static constexpr auto wireFields()
//         { return std::tuple{WIRE_FIELD(Album, id), WIRE_FIELD(Album, name), WIRE_FIELD(Album, coverId)}; }
//         WIRE_EQUALITY(Album)   // equality over all fields
//         WIRE_HASHING(Album)    // qHash over all fields
//     };
//
// The JSON key of a field is the snake_case form of its name. Decoding is strict: a required field
// must be present, not null and of its type; an optional one may be absent or null; unknown keys are
// ignored; one bad value anywhere fails the whole document with a DecodeError.

#include "engine/EngineError.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <cmath>
#include <concepts>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

namespace wire {

// "fileIds" -> "file_ids": each upper-case letter starts a new lower-cased word.
QString snakeCaseKey(QStringView fieldName);
// "collection_id" -> "collectionId": an underscore between two word parts is removed and the letter
// after it upper-cased; leading and trailing underscores stay.
QString fieldNameForKey(QStringView key);

template <class Owner, class T>
struct Field {
    const char *name;
    T Owner::*member;
    QString key() const { return snakeCaseKey(QString::fromLatin1(name)); }
};

template <class Owner, class T>
constexpr Field<Owner, T> field(const char *name, T Owner::*member)
{
    return Field<Owner, T>{name, member};
}

#define WIRE_FIELD(Owner, name) ::wire::field(#name, &Owner::name)

template <class T>
concept Model = requires { T::wireFields(); };

// Models that keep the keys they do not know, to write them back unchanged (the engine's settings).
template <class T>
concept KeepsUnknownKeys = Model<T> && requires(T t) {
    { t.unknownKeys } -> std::convertible_to<QJsonObject>;
};

// Where in the document a value sits, for error texts: "images[3].path".
class Path {
public:
    Path() = default;
    Path(const Path *parent, QString step) : m_parent(parent), m_step(std::move(step)) {}
    QString text() const;

private:
    const Path *m_parent = nullptr;
    QString m_step;
};

[[noreturn]] void failType(const Path &path, const char *expected, const QJsonValue &value);
[[noreturn]] void failMissing(const Path &path);

template <class T>
struct Coder; // specialised per value type below

template <class T>
T decodeValue(const QJsonValue &value, const Path &path)
{
    return Coder<T>::decode(value, path);
}

template <class T>
QJsonValue encodeValue(const T &value)
{
    return Coder<T>::encode(value);
}

template <>
struct Coder<bool> {
    static bool decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isBool())
            failType(p, "a boolean", v);
        return v.toBool();
    }
    static QJsonValue encode(bool v) { return v; }
};

qint64 decodeInteger(const QJsonValue &v, const Path &p);
void checkFinite(double v);

template <>
struct Coder<qint64> {
    static qint64 decode(const QJsonValue &v, const Path &p) { return decodeInteger(v, p); }
    static QJsonValue encode(qint64 v) { return v; }
};

template <>
struct Coder<int> {
    static int decode(const QJsonValue &v, const Path &p);
    static QJsonValue encode(int v) { return v; }
};

template <>
struct Coder<double> {
    static double decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isDouble())
            failType(p, "a number", v);
        return v.toDouble();
    }
    static QJsonValue encode(double v)
    {
        checkFinite(v);
        return v;
    }
};

template <>
struct Coder<QString> {
    static QString decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isString())
            failType(p, "a string", v);
        return v.toString();
    }
    static QJsonValue encode(const QString &v) { return v; }
};

template <>
struct Coder<QJsonObject> {
    static QJsonObject decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isObject())
            failType(p, "an object", v);
        return v.toObject();
    }
    static QJsonValue encode(const QJsonObject &v) { return v; }
};

template <class T>
struct Coder<QList<T>> {
    static QList<T> decode(const QJsonValue &v, const Path &p)
    {
        if (!v.isArray())
            failType(p, "an array", v);
        const QJsonArray array = v.toArray();
        QList<T> out;
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const Path element(&p, QStringLiteral("[%1]").arg(i));
            const QJsonValue item = array.at(i);
            if (item.isNull() || item.isUndefined())
                failMissing(element);
            out.append(decodeValue<T>(item, element));
        }
        return out;
    }
    static QJsonValue encode(const QList<T> &v)
    {
        QJsonArray array;
        for (const T &item : v)
            array.append(encodeValue(item));
        return array;
    }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Inner = T;
};

template <Model T>
struct Coder<T> {
    static T decode(const QJsonValue &v, const Path &p);
    static QJsonValue encode(const T &v);
};

// The field names and JSON keys of a model, derived once per type.
struct FieldNames {
    QString name;
    QString key;
};
template <Model T>
const std::vector<FieldNames> &fieldNames()
{
    static const std::vector<FieldNames> names = [] {
        std::vector<FieldNames> out;
        std::apply([&](const auto &...f) { (out.push_back({QString::fromLatin1(f.name), f.key()}), ...); },
                   T::wireFields());
        return out;
    }();
    return names;
}

// Decodes one object into a model. Keys are converted to field names first, as the engine's
// snake_case keys are, so a key already in field-name form matches too.
template <Model T>
T Coder<T>::decode(const QJsonValue &v, const Path &p)
{
    if (!v.isObject())
        failType(p, "an object", v);
    const QJsonObject object = v.toObject();
    const std::vector<FieldNames> &names = fieldNames<T>();
    // The engine's own snake_case keys are looked up directly. Only when some key of the object
    // was not one of them (a key in field-name form, an unknown key) is every key converted, as is
    // done for a model that keeps the keys it does not know.
    constexpr std::size_t fieldCount = std::tuple_size_v<decltype(T::wireFields())>;
    std::array<QJsonValue, fieldCount> direct;
    qsizetype hits = 0;
    if constexpr (!KeepsUnknownKeys<T>) {
        for (std::size_t i = 0; i < fieldCount; ++i) {
            const auto found = object.constFind(names[i].key);
            if (found == object.constEnd()) {
                direct[i] = QJsonValue(QJsonValue::Undefined);
            } else {
                direct[i] = *found;
                ++hits;
            }
        }
    }
    const bool convert = KeepsUnknownKeys<T> || hits != object.size();
    QHash<QString, QString> keyForField; // field name -> original key
    if (convert) {
        keyForField.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it)
            keyForField.insert(fieldNameForKey(it.key()), it.key());
    }

    T out{};
    std::size_t index = 0;
    std::apply(
        [&](const auto &...fields) {
            auto one = [&](const auto &f) {
                using Member = std::remove_cvref_t<decltype(out.*(f.member))>;
                const std::size_t at = index++;
                const FieldNames &field = names[at];
                auto found = keyForField.cend();
                QJsonValue value = direct[at];
                if (convert) {
                    found = keyForField.constFind(field.name);
                    value = found == keyForField.cend() ? QJsonValue(QJsonValue::Undefined) : object.value(*found);
                }
                const Path here(&p, field.key);
                if constexpr (IsOptional<Member>::value) {
                    if (value.isNull() || value.isUndefined())
                        out.*(f.member) = std::nullopt;
                    else
                        out.*(f.member) = decodeValue<typename IsOptional<Member>::Inner>(value, here);
                } else {
                    if (value.isNull() || value.isUndefined())
                        failMissing(here);
                    out.*(f.member) = decodeValue<Member>(value, here);
                }
                if constexpr (KeepsUnknownKeys<T>) {
                    if (found != keyForField.cend())
                        keyForField.erase(found);
                }
            };
            (one(fields), ...);
        },
        T::wireFields());

    if constexpr (KeepsUnknownKeys<T>) {
        QJsonObject unknown;
        for (auto it = keyForField.cbegin(); it != keyForField.cend(); ++it)
            unknown.insert(it.value(), object.value(it.value()));
        out.unknownKeys = unknown;
    }
    return out;
}

template <Model T>
QJsonValue Coder<T>::encode(const T &v)
{
    QJsonObject object;
    if constexpr (KeepsUnknownKeys<T>)
        object = v.unknownKeys;
    const std::vector<FieldNames> &names = fieldNames<T>();
    std::size_t index = 0;
    std::apply(
        [&](const auto &...fields) {
            auto one = [&](const auto &f) {
                using Member = std::remove_cvref_t<decltype(v.*(f.member))>;
                const auto &value = v.*(f.member);
                const QString &key = names[index++].key;
                if constexpr (IsOptional<Member>::value) {
                    if (value)
                        object.insert(key, encodeValue(*value));
                    else
                        object.remove(key); // absent optionals are left out, never null
                } else {
                    object.insert(key, encodeValue(value));
                }
            };
            (one(fields), ...);
        },
        T::wireFields());
    return object;
}

// Parses a whole reply body: any JSON value at the top (object, array, number, text).
QJsonValue parseDocument(const QByteArray &body);
// Compact JSON text of a request body.
QByteArray serialize(const QJsonObject &object);

// How many items the list under `key` of the object a body holds, read off the text without
// parsing it, in a fraction of the parse's time. None when the text does not plainly say: not an
// object, no such key, a key written with escapes, a value that is not a list, broken text. The
// decode stays the judge of what the body holds.
std::optional<qsizetype> countListItems(const QByteArray &body, QLatin1StringView key);

template <class T>
T decode(const QByteArray &body)
{
    const Path root;
    return decodeValue<T>(parseDocument(body), root);
}

template <class T>
T decode(const QJsonValue &value)
{
    const Path root;
    return decodeValue<T>(value, root);
}

template <Model T>
QJsonObject encodeObject(const T &value)
{
    return Coder<T>::encode(value).toObject();
}

template <Model T>
QByteArray encode(const T &value)
{
    return serialize(encodeObject(value));
}

// ---- equality and hashing over all fields ----
// Texts compare by their characters after canonical composition; doubles numerically.

bool textEqual(const QString &a, const QString &b);
size_t textHash(const QString &s, size_t seed);
size_t doubleHash(double d, size_t seed);

template <class T>
bool valueEqual(const T &a, const T &b);
template <class T>
size_t valueHash(const T &v, size_t seed);

// A model that keeps unknown keys compares them too: a re-read document whose only change is in a
// key this program does not know must still replace the old one, or the stale key is written back.
template <Model T>
bool fieldsEqual(const T &a, const T &b)
{
    const bool declared = std::apply(
        [&](const auto &...f) { return (valueEqual(a.*(f.member), b.*(f.member)) && ...); }, T::wireFields());
    if constexpr (KeepsUnknownKeys<T>)
        return declared && a.unknownKeys == b.unknownKeys;
    else
        return declared;
}

template <Model T>
size_t fieldsHash(const T &v, size_t seed)
{
    std::apply([&](const auto &...f) { ((seed = valueHash(v.*(f.member), seed)), ...); }, T::wireFields());
    if constexpr (KeepsUnknownKeys<T>)
        seed = QtPrivate::QHashCombine()(seed, qHash(v.unknownKeys));
    return seed;
}

template <class T>
bool valueEqual(const T &a, const T &b)
{
    if constexpr (std::is_same_v<T, QString>)
        return textEqual(a, b);
    else if constexpr (IsOptional<T>::value)
        return a.has_value() == b.has_value() && (!a || valueEqual(*a, *b));
    else if constexpr (Model<T>)
        return fieldsEqual(a, b);
    else if constexpr (requires { typename T::value_type; a.size(); }) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!valueEqual(a.at(i), b.at(i)))
                return false;
        return true;
    } else
        return a == b;
}

template <class T>
size_t valueHash(const T &v, size_t seed)
{
    if constexpr (std::is_same_v<T, QString>)
        return textHash(v, seed);
    else if constexpr (std::is_same_v<T, double>)
        return doubleHash(v, seed);
    else if constexpr (IsOptional<T>::value)
        return v ? valueHash(*v, QtPrivate::QHashCombine()(seed, 1)) : QtPrivate::QHashCombine()(seed, 0);
    else if constexpr (Model<T>)
        return fieldsHash(v, seed);
    else if constexpr (requires { typename T::value_type; v.size(); }) {
        seed = QtPrivate::QHashCombine()(seed, size_t(v.size()));
        for (const auto &item : v)
            seed = valueHash(item, seed);
        return seed;
    } else
        return QtPrivate::QHashCombine()(seed, qHash(v));
}

} // namespace wire

#define WIRE_EQUALITY(Type) \
    friend bool operator==(const Type &a, const Type &b) { return ::wire::fieldsEqual(a, b); }

#define WIRE_HASHING(Type) \
    friend size_t qHash(const Type &v, size_t seed = 0) { return ::wire::fieldsHash(v, seed); }
