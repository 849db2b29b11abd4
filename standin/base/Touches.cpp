/*
 * Keeps one set of ids per kind and turns them into the stored JSON and back. Both directions,
 * like merging and the test for emptiness, walk kinds() and reach the members through set(), so
 * these two and key() must agree on every kind. Ids pass add on their way in, also when read from
 * JSON, and its filter holds for both.
 */
#include "base/Touches.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

Touches Touches::of(Kind kind, qint64 id)
{
    return Touches().add(kind, id);
}

Touches Touches::of(Kind kind, const QList<qint64> &ids)
{
    Touches touches;
    for (const qint64 id : ids)
        touches.add(kind, id);
    return touches;
}

Touches &Touches::add(Kind kind, qint64 id)
{
    // Ids of 0 or below name no row and are dropped; a JSON value that is not an integer reads as
    // 0 and goes the same way.
    if (id > 0)
        set(kind).insert(id);
    return *this;
}

Touches &Touches::add(const Touches &other)
{
    for (const Kind kind : kinds())
        set(kind).unite(other.ids(kind));
    return *this;
}

const QSet<qint64> &Touches::ids(Kind kind) const
{
    // The cast lets one switch serve reading and writing; set() itself only picks a member and
    // changes nothing.
    return const_cast<Touches *>(this)->set(kind);
}

bool Touches::isEmpty() const
{
    const QList<Kind> all = kinds();
    return std::all_of(all.cbegin(), all.cend(), [this](Kind kind) { return ids(kind).isEmpty(); });
}

QSet<qint64> &Touches::set(Kind kind)
{
    switch (kind) {
    case Kind::collection:
        return m_collections;
    case Kind::photo:
        return m_photos;
    case Kind::album:
        return m_albums;
    case Kind::person:
        return m_persons;
    // Jobs are answered after the switch, so that every path returns a set without a default case.
    case Kind::job:
        break;
    }
    return m_jobs;
}

// These names are in rows already stored, and the catalog's migrations write some of them too: a
// changed name would make fromJson miss the old ids.
QString Touches::key(Kind kind)
{
    switch (kind) {
    case Kind::collection:
        return QStringLiteral("collections");
    case Kind::photo:
        return QStringLiteral("photos");
    case Kind::album:
        return QStringLiteral("albums");
    case Kind::person:
        return QStringLiteral("persons");
    case Kind::job:
        break;
    }
    return QStringLiteral("jobs");
}

// A kind absent from this list would be left out of json() without an error.
QList<Touches::Kind> Touches::kinds()
{
    return {Kind::collection, Kind::photo, Kind::album, Kind::person, Kind::job};
}

QString Touches::json() const
{
    QJsonObject object;
    for (const Kind kind : kinds()) {
        QList<qint64> sorted(ids(kind).cbegin(), ids(kind).cend());
        if (sorted.isEmpty())
            continue;
        // A QSet has no fixed order; sorting gives equal touches the same text, so photos 9 and 7
        // become {"photos":[7,9]}.
        std::sort(sorted.begin(), sorted.end());
        QJsonArray list;
        for (const qint64 id : std::as_const(sorted))
            list.append(id);
        object.insert(key(kind), list);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

Touches Touches::fromJson(const QString &text)
{
    Touches touches;
    // Text that is not a JSON object gives empty touches, which means nothing is touched. A NULL
    // column means the opposite and has to be told apart before this call.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    for (const Kind kind : kinds()) {
        for (const QJsonValue &id : object.value(key(kind)).toArray())
            touches.add(kind, id.toInteger());
    }
    return touches;
}
