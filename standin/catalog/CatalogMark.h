#pragma once

#include <QString>

class Catalog;

// Where the catalog stood when something was read from it: the rows this connection has changed so
// far, the counter that moves with every commit by another connection, and the connection itself.
// What was read stays good while the mark does; a mark that cannot be read is never equal to one.
struct CatalogMark
{
    qint64 changes = -1;
    qint64 dataVersion = -1;
    QString connection;

    static CatalogMark read(Catalog &catalog);
    bool known() const { return changes >= 0 && dataVersion >= 0; }
    // A write of one photo row that changes it counts as this many changes: the row, and the
    // catalog's marking of it (its number in the sequence of changes, and the sequence itself; see
    // CatalogChanges). One that leaves the row as it was counts one.
    static constexpr qint64 changesOfOneRow = 3;
    // Whether `after` follows this mark by exactly one photo row written on the same connection.
    bool oneRowBefore(const CatalogMark &after) const
    {
        return known() && after.known() && after.connection == connection && after.dataVersion == dataVersion
               && (after.changes == changes + 1 || after.changes == changes + changesOfOneRow);
    }
    friend bool operator==(const CatalogMark &a, const CatalogMark &b)
    {
        return a.known() && b.known() && a.changes == b.changes && a.dataVersion == b.dataVersion
               && a.connection == b.connection;
    }
};
