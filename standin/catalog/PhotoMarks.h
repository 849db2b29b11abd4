#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class Catalog;

// What the user made of a photo, described once: the rows of other tables that hang on it by its
// id, and the marks in its own row. A protected tree's seal and its opening, the fold of a newcomer
// into the photo it is, and the data kept of a removed photo for its return are made from this.
namespace PhotoMarks {

// Photos named by a query: `column` of `from` (a table, or "json_each(?)" with the list bound).
struct Photos
{
    QString from;
    QString column;
    QVariantList values; // bound at each use of the set

    // "(SELECT column FROM from)"
    QString sql() const;
};
// The photos of one bound id list (IdList::json).
Photos listed(const QString &idList);
// The photos whose ids `column` of the temporary table holds.
Photos inTemp(const QString &table, const QString &column);

// A statement with the values it binds.
struct Statement
{
    QString sql;
    QVariantList values;
};

// A table whose rows hang on photos: album places, duplicate rows and copies told apart,
// bookmarks of a photo, faces and the photos scanned for faces, and what exports did with them.
struct Table
{
    enum class Naming {
        fileId,   // file_id
        pair,     // file_a and file_b, lower id first
        bookmark, // ref, the photo's id as text, where kind = 'photo'
    };
    QString name;
    Naming naming = Naming::fileId;
    // Whether the catalog's reference takes its rows with the photo's own (ON DELETE CASCADE): none
    // of them names a photo that is not in the catalog.
    bool goesWithPhoto = false;

    // The condition that holds for its rows on the photos, and what it binds.
    Statement rowsOn(const Photos &photos) const;
};
// Every such table, in an order in which their rows can leave before the photos' own.
const QList<Table> &tables();
// The table named so; nullptr when it holds no rows on photos.
const Table *table(const QString &name);

// The rows on the photos leave, in every table above; the photos' own rows stay.
QList<Statement> forgetting(const Photos &photos);
// The same, but for the tables whose rows go with the photos' own: for photos about to leave, or
// for ids that name no photo of the catalog.
bool forget(Catalog &catalog, const Photos &photos);

// A mark the user sets in a photo's own row, with the columns it spans.
struct Mark
{
    struct Column
    {
        enum class Kind { text, integer, real, nullable };
        QString name;
        Kind kind = Kind::text;
    };
    QString key;          // its name in a removed photo's kept data
    QList<Column> columns;
    QString flag;         // the column that says whether the photo has it
    QString none;         // the flag's value when it has none: "''", "0" or "NULL"

    // Whether the photo `alias` has none of it, or some, as SQL.
    QString noneSql(const QString &alias) const;
    QString someSql(const QString &alias) const;
    QStringList columnNames() const;
};
// Decision, stars, turn, applied edits, photo-library reference, caption, EXIF edits; in the order
// a removed photo's data keeps them.
const QList<Mark> &marks();

} // namespace PhotoMarks
