#pragma once

#include "base/Touches.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class Catalog;

// The catalog's tables whose rows can name a photo, a folder or a collection in their texts, in one
// place. Each such row records in its column `touches` what it concerns (Touches) when it is written,
// by whoever writes it; a close of a protected collection seals every row that touches its tree (by
// that record, never by searching its texts), and its opening gives the row back. A table is sealed
// one of two ways:
//   taken out  the row leaves the catalog with the tree and comes back with it (sources, the data
//              kept for removed photos, with the rows that hang on them by their key);
//   scrubbed   the row stays, its texts replaced by what `scrub` says while the tree is closed, and
//              gets them back at the opening unless it changed meanwhile (jobs and their interrupted
//              passes, kept answers).
// The tables are listed in the order a close judges them: what a later one touches (an album, a
// job) is known by then.
//
// A new table whose rows name photos joins by getting a `touches` column (a schema step), writing it
// with every row, and an entry here.
namespace TouchedRows {

struct Scrub
{
    QString column;
    QString sql;    // what it holds while the tree is closed, as SQL over the row ("?": `value`)
    QVariant value{};
};

struct Table
{
    QString name;
    QStringList key;              // the columns that name a row
    QList<Scrub> scrub;           // none: taken out
    QStringList following;        // tables whose rows hang on its rows by the same key, taken out with them
    QStringList same;             // scrubbed: columns that still name the same row when it is given back

    bool takenOut() const { return scrub.isEmpty(); }
};

const QList<Table> &tables();
const Table &table(const QString &name);

// The condition that a row of a table (its `touches` column, unqualified) touches one of the ids of
// the sets given by kind (each an SQL "(SELECT ...)" set); a row written before rows recorded
// touches (NULL) touches everything, unless `unknownTouchesAll` is false.
QString touching(const QHash<Touches::Kind, QString> &sets, bool unknownTouchesAll = true);

// What a row naming these files touches: the photos the catalog keeps at those paths, and their
// collections.
Touches ofPhotosAt(Catalog &catalog, const QStringList &paths);
// Inside the write that deletes collections and their photos for good: the rows that touch them
// (written since rows recorded what they touch) go, or keep their texts scrubbed; nothing names
// those photos any more.
bool forgetDeleted(Catalog &catalog, const QList<qint64> &collections, const QList<qint64> &photos);

} // namespace TouchedRows
