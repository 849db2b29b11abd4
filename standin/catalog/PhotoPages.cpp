/*
 * Serves pages of photo ids by seeking from a remembered page end rather than counting from the
 * top. ids() first drops what a catalog change made stale, then finds the nearest end at or before
 * the offset and reads from there in up to two steps: photos tied with the end's key, then photos
 * past it. The last photo of the result becomes a new end. writeLeavingOrders() lets the ends
 * outlive a write that cannot move a photo within an order.
 */
#include "catalog/PhotoPages.h"

#include "catalog/Catalog.h"
#include "catalog/Scope.h"

QString PhotoPages::Order::orderBy() const
{
    const QString direction = descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QStringList terms;
    for (const QString &key : keys)
        terms << key + direction;
    terms << QStringLiteral("f.id") + (idDescending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return terms.join(QStringLiteral(", "));
}

std::optional<PhotoPages::Order> PhotoPages::order(const QString &name)
{
    // Each is read from an index of the same columns (the catalog's files_* indexes), which also
    // holds the collection that decides whether a photo is shown; each ends on the id so that
    // paging never repeats or skips a photo.
    if (name == u"name")
        return Order{{QStringLiteral("f.name COLLATE NOCASE")}, {QStringLiteral("f.name")}, false, false};
    if (name == u"date")
        return Order{{QStringLiteral("f.taken_at")}, {QStringLiteral("f.taken_at")}, true, true};
    if (name == u"date_asc")
        return Order{{QStringLiteral("f.taken_at")}, {QStringLiteral("f.taken_at")}, false, false};
    if (name == u"stars")
        return Order{{QStringLiteral("f.stars"), QStringLiteral("f.soft_score")},
                     {QStringLiteral("f.stars"), QStringLiteral("f.soft_score")},
                     true,
                     false};
    if (name == u"sharpness")
        return Order{{QStringLiteral("f.sharpness")}, {QStringLiteral("f.sharpness")}, true, false};
    return std::nullopt;
}

// One mark covers every list, so a change empties them all, whatever the order or scope.
void PhotoPages::validate(Catalog &catalog)
{
    const CatalogMark now = CatalogMark::read(catalog);
    if (now == m_mark)
        return;
    m_lists.clear();
    m_mark = now;
}

bool PhotoPages::writeLeavingOrders(Catalog &catalog, const std::function<bool()> &write)
{
    // Ends already stale are dropped first; otherwise the comparison below could carry them over
    // as current.
    validate(catalog);
    const CatalogMark before = m_mark;
    const bool written = write();
    const CatalogMark after = CatalogMark::read(catalog);
    if (!before.oneRowBefore(after))
        m_lists.clear();
    // Taken over even when the ends stay, so that the next validate() does not see this write as a
    // change and clear them.
    m_mark = after;
    return written;
}

bool PhotoPages::read(Catalog &catalog, const Scope &scope, const Order &order, const QString &seek, const QVariantList &seekValues,
                      qint64 limit, qint64 offset, QList<Row> &rows)
{
    // Fixed text for each order, scope and kind of seek (every value is bound): prepared once.
    QString sql = QStringLiteral("SELECT f.id, ") + order.columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM files f")
                  + scope.join + QStringLiteral(" WHERE ") + scope.where;
    if (!seek.isEmpty())
        sql += QStringLiteral(" AND ") + seek;
    sql += QStringLiteral(" ORDER BY ") + order.orderBy() + QStringLiteral(" LIMIT ? OFFSET ?");
    QVariantList values = scope.values;
    // Values follow the order of the placeholders in the text: scope, seek, limit, offset. A limit
    // of 0 becomes -1, which SQLite takes as no limit.
    values << seekValues << (limit > 0 ? limit : -1) << offset;
    QSqlQuery &query = catalog.runPrepared(sql, values);
    if (!query.isActive())
        return false;
    const qsizetype keys = order.columns.size();
    while (query.next()) {
        Row row;
        row.id = query.value(0).toLongLong();
        row.key.reserve(keys);
        for (qsizetype k = 0; k < keys; ++k)
            row.key << query.value(int(k + 1));
        rows << std::move(row);
    }
    // The query is a reference to a prepared statement that is used again, so it is reset here
    // rather than left open.
    query.finish();
    return true;
}

std::optional<QList<qint64>> PhotoPages::ids(Catalog &catalog, const Scope &scope, const QString &orderName, qint64 offset, qint64 limit)
{
    const std::optional<Order> order = PhotoPages::order(orderName);
    if (!order)
        return std::nullopt;
    validate(catalog);
    QStringList scopeValues;
    for (const QVariant &value : scope.values)
        scopeValues << value.toString();
    // Scopes can share their SQL and differ only in bound values, so the values are part of the
    // key.
    const QString listKey = orderName + u'\n' + scope.join + u'\n' + scope.where + u'\n' + scopeValues.join(u',');
    // Emptied before the reference below is taken, which clearing would leave dangling.
    if (!m_lists.contains(listKey) && m_lists.size() >= maxLists)
        m_lists.clear();
    Ends &ends = m_lists[listKey];

    QList<Row> rows;
    bool ok = true;
    // upper_bound() finds the first end beyond the offset, and the one before it is the start.
    // With ends at 100 and 200, offset 250 starts at 200 and skips 50, offset 200 skips none, and
    // offset 50 reads from the top.
    auto start = ends.upper_bound(offset);
    if (start == ends.begin()) {
        ok = read(catalog, scope, *order, QString(), {}, limit, offset, rows);
    } else {
        --start;
        const End &end = start->second;
        const qint64 skip = offset - start->first;
        // First the photos with the end's own key after its id, then those past the key. The key
        // columns share one direction, so "past" is one comparison of the columns together.
        QStringList same;
        for (const QString &key : order->keys)
            same << key + QStringLiteral(" = ?");
        same << (order->idDescending ? QStringLiteral("f.id < ?") : QStringLiteral("f.id > ?"));
        QVariantList sameValues = end.key;
        sameValues << end.id;
        QList<Row> ties;
        // Read from the first tie rather than with an offset, because the count of ties tells how
        // much of the skip is left for the second read. With skip 50 and limit 100, 30 ties use up
        // 30 of the skip, and the second read takes 100 rows at offset 20. With 80 ties, 30 of
        // them are kept and 70 more rows are read at offset 0.
        ok = read(catalog, scope, *order, same.join(QStringLiteral(" AND ")), sameValues, limit > 0 ? skip + limit : 0, 0, ties);
        const qsizetype tiesSkipped = std::min<qsizetype>(skip, ties.size());
        rows = ties.mid(tiesSkipped);
        if (ok && (limit <= 0 || rows.size() < limit)) {
            QStringList placeholders(order->keys.size(), QStringLiteral("?"));
            // Two keys are compared as a row value, column by column: past (4, 0.5) in descending
            // order come (4, 0.3) and (3, 0.9), but not (4, 0.7).
            const QString columns = order->keys.size() == 1 ? order->keys.first()
                                                             : u'(' + order->keys.join(QStringLiteral(", ")) + u')';
            const QString bound = order->keys.size() == 1 ? QStringLiteral("?") : u'(' + placeholders.join(QStringLiteral(", ")) + u')';
            const QString past = columns + (order->descending ? QStringLiteral(" < ") : QStringLiteral(" > ")) + bound;
            // The remaining limit is at least 1 when a limit was given, so it cannot turn into the
            // 0 that means all. The rows are appended after the ties.
            ok = read(catalog, scope, *order, past, end.key, limit > 0 ? limit - rows.size() : 0, skip - tiesSkipped, rows);
        }
    }
    if (!ok)
        return std::nullopt;

    // An empty page has no last photo to seek from. A page of 100 from offset 200 is stored under
    // 300, where the next page starts.
    if (!rows.isEmpty()) {
        if (ends.size() >= maxEnds)
            ends.clear();
        ends[offset + rows.size()] = End{rows.constLast().key, rows.constLast().id};
    }
    QList<qint64> ids;
    ids.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        ids << row.id;
    return ids;
}
