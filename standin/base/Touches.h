#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

// What a catalog row concerns, recorded when the row is written (the column `touches`; the tables
// that keep one are listed in catalog/TouchedRows.h): the collections, photos, albums, persons and
// jobs its texts may name. A close of a protected collection seals every row that touches its tree,
// whatever its texts say, and an opening gives it back. Stored as a JSON object of id lists
// ({"collections": [3], "photos": [7, 9]}); an empty object touches nothing, and NULL (a row written
// before rows recorded what they touch) is taken to touch everything.
class Touches
{
public:
    enum class Kind { collection, photo, album, person, job };

    Touches() = default;
    static Touches of(Kind kind, qint64 id);
    static Touches of(Kind kind, const QList<qint64> &ids);

    Touches &add(Kind kind, qint64 id);
    Touches &add(const Touches &other);

    const QSet<qint64> &ids(Kind kind) const;
    bool isEmpty() const;

    QString json() const;
    static Touches fromJson(const QString &text);
    // The key of each kind in the stored object.
    static QString key(Kind kind);
    static QList<Kind> kinds();

    bool operator==(const Touches &other) const = default;

private:
    QSet<qint64> m_collections;
    QSet<qint64> m_photos;
    QSet<qint64> m_albums;
    QSet<qint64> m_persons;
    QSet<qint64> m_jobs;

    QSet<qint64> &set(Kind kind);
};
