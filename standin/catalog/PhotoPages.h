#pragma once

#include "catalog/CatalogMark.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <map>
#include <optional>

class Catalog;
struct Scope;

// The pages of the photo list. For each order and scope it keeps where the pages served so far
// ended (the sort key and id of each page's last photo), so that the next page seeks to that key
// in the order's index instead of stepping over every photo before it; any other offset starts
// from the nearest end before it, or from the top, stepping through the index alone. What is kept
// goes whenever the catalog changes, except by a write of one photo that no order reads.
// Used on the HTTP thread only.
class PhotoPages
{
public:
    // One sort order: its key columns, all in one direction, then the id.
    struct Order
    {
        QStringList keys;      // as compared and sorted: "f.name COLLATE NOCASE"
        QStringList columns;   // as read back: "f.name"
        bool descending = false;
        bool idDescending = false;
        QString orderBy() const;
    };
    // The orders the list knows; none for another name.
    static std::optional<Order> order(const QString &name);

    // The ids of the photos from `offset` on, at most `limit` of them (all when limit is 0), in the
    // order; none when the catalog could not be read (the catalog's error says why).
    std::optional<QList<qint64>> ids(Catalog &catalog, const Scope &scope, const QString &orderName, qint64 offset, qint64 limit);

    // Runs a write that changes one photo's row in columns no order reads (a decision, the edit
    // render); the ends kept stay when the catalog changed by that one row alone.
    bool writeLeavingOrders(Catalog &catalog, const std::function<bool()> &write);

    // What is kept is bounded: this many ends per order and scope, this many orders and scopes.
    static constexpr qsizetype maxEnds = 4096;
    static constexpr qsizetype maxLists = 64;

private:
    struct End
    {
        QVariantList key;
        qint64 id = 0;
    };
    struct Row
    {
        qint64 id = 0;
        QVariantList key;
    };
    // Ends by the offset of the photo after them.
    using Ends = std::map<qint64, End>;

    void validate(Catalog &catalog);
    // The rows of the scope in the order, with `seek` added to its condition, from `offset` on.
    static bool read(Catalog &catalog, const Scope &scope, const Order &order, const QString &seek, const QVariantList &seekValues,
                     qint64 limit, qint64 offset, QList<Row> &rows);

    QHash<QString, Ends> m_lists; // by order and scope
    CatalogMark m_mark;
};
