/*
 * Turns the catalog's change numbering into marks, and the distance between two marks into a short
 * list reply. since compares the marks, collects the changed and removed ids between them, looks
 * up the photo before each changed one, and splices these onto the object ImageJson writes. Any
 * step that fails or finds too much gives an empty optional, never a partial answer. withMark does
 * the simpler splice for a whole list.
 */
#include "routes/CatalogChanges.h"

#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "catalog/ImageJsonCache.h"
#include "catalog/Scope.h"
#include "routes/ImageJson.h"

#include <QSet>
#include <QStringList>

QString CatalogChanges::Mark::text() const
{
    // Token ab, epoch 3 and seq 120 give "ab.3.120". The dot is the separator parse splits on, so
    // a token must not hold one.
    return QStringLiteral("%1.%2.%3").arg(token).arg(epoch).arg(seq);
}

std::optional<CatalogChanges::Mark> CatalogChanges::Mark::parse(const QString &text)
{
    const QStringList parts = text.split(u'.');
    // Exactly three parts are needed: "ab.3" and "a.b.3.120" are both refused, and so is an empty
    // token.
    if (parts.size() != 3 || parts.at(0).isEmpty())
        return std::nullopt;
    bool epochOk = false;
    bool seqOk = false;
    Mark mark{parts.at(0), parts.at(1).toLongLong(&epochOk), parts.at(2).toLongLong(&seqOk)};
    // Negative numbers are refused too, which keeps the unset value -1 of a default Mark from
    // coming in as text.
    if (!epochOk || !seqOk || mark.epoch < 0 || mark.seq < 0)
        return std::nullopt;
    return mark;
}

std::optional<CatalogChanges::Mark> CatalogChanges::now(Catalog &catalog)
{
    QSqlQuery &row = catalog.runPrepared(QStringLiteral("SELECT token, epoch, seq FROM catalog_changes WHERE id = 1"), {});
    std::optional<Mark> mark;
    if (row.next())
        mark = Mark{row.value(0).toString(), row.value(1).toLongLong(), row.value(2).toLongLong()};
    // The statement is shared through runPrepared, so it is released once the values are copied
    // out. Without a row the mark stays empty.
    row.finish();
    return mark;
}

QByteArray CatalogChanges::withMark(QByteArray list, const Mark &mark)
{
    // The list is an object written by ImageJson; the mark goes in before its closing brace.
    if (list.endsWith('}')) {
        // {"count":2,"images":[]} becomes {"count":2,"images":[],"mark":"ab.3.120"}. The leading
        // comma needs an object with at least one member; text without a closing brace is returned
        // unchanged.
        list.chop(1);
        list += ",\"mark\":\"" + mark.text().toUtf8() + "\"}";
    }
    return list;
}

std::optional<QByteArray> CatalogChanges::since(Catalog &catalog, const Scope &scope, const PhotoPages::Order &order,
                                                const Mark &since, const Mark &now, qint64 total, qint64 most,
                                                const QString &previewDir, ImageJsonCache &cache)
{
    // A seq ahead of the current one cannot be counted from. Equal marks pass and lead to an
    // answer with no changes.
    if (since.token != now.token || since.epoch != now.epoch || since.seq > now.seq)
        return std::nullopt;

    // The photo rows changed or removed since, up to the mark read now (one changed again after it
    // is told again next time).
    QList<qint64> changed;
    {
        // The window leaves out the old mark and includes the new one: from 100 to 120 it takes
        // 101 to 120. Reading one row more than allowed is enough to show that the limit is
        // passed.
        QSqlQuery &rows = catalog.runPrepared(
            QStringLiteral("SELECT id FROM files WHERE changed_seq > ? AND changed_seq <= ? ORDER BY changed_seq LIMIT ?"),
            {since.seq, now.seq, most + 1});
        if (!rows.isActive())
            return std::nullopt;
        while (rows.next())
            changed << rows.value(0).toLongLong();
        rows.finish();
    }
    QList<qint64> removed;
    {
        // The same window and limit for removals. Both lists count together below, so 3000 changes
        // and 2500 removals pass a limit of 5000 though neither does alone.
        QSqlQuery &rows = catalog.runPrepared(
            QStringLiteral("SELECT id FROM files_gone WHERE seq > ? AND seq <= ? ORDER BY seq LIMIT ?"), {since.seq, now.seq, most + 1});
        if (!rows.isActive())
            return std::nullopt;
        while (rows.next())
            removed << rows.value(0).toLongLong();
        rows.finish();
    }
    // Past a point the whole list is the shorter answer.
    if (changed.size() + removed.size() > most)
        return std::nullopt;

    // The changed photos the scope holds, in the order, with their keys.
    const QString columns = order.columns.join(QStringLiteral(", "));
    // ids and keys run in parallel: keys.at(i) holds the sort values of ids.at(i).
    QList<qint64> ids;
    QList<QVariantList> keys;
    if (!changed.isEmpty()) {
        // The scope's placeholders stand before the one for json_each, so its values are bound
        // first.
        QVariantList values = scope.values;
        values << IdList::json(changed);
        QSqlQuery rows = catalog.run(QStringLiteral("SELECT f.id, ") + columns + QStringLiteral(" FROM files f") + scope.join
                                         + QStringLiteral(" WHERE ") + scope.where
                                         + QStringLiteral(" AND f.id IN (SELECT value FROM json_each(?)) ORDER BY ")
                                         + order.orderBy(),
                                     values);
        if (!rows.isActive())
            return std::nullopt;
        while (rows.next()) {
            ids << rows.value(0).toLongLong();
            QVariantList key;
            for (qsizetype k = 0; k < order.columns.size(); ++k)
                key << rows.value(int(k + 1));
            keys << key;
        }
    }
    // With 4, 9 and 12 changed and only 9 and 4 found in the scope, 12 is told as removed. The
    // list can thus name photos the client never had.
    const QSet<qint64> shown(ids.cbegin(), ids.cend());
    for (const qint64 id : std::as_const(changed)) {
        if (!shown.contains(id))
            removed << id; // moved out of the scope, or hidden by a lock
    }

    // The photo just before each in the order: one step back from its place in the order's index,
    // first among the photos of the same key (an id before it), else among the keys before it.
    // Each is a seek into the index, whatever the scope's size.
    PhotoPages::Order backwards = order;
    // Both directions are turned round so that LIMIT 1 picks the nearest photo before, not the
    // first of the whole list.
    backwards.descending = !order.descending;
    backwards.idDescending = !order.idDescending;
    const QString select = QStringLiteral("SELECT f.id FROM files f") + scope.join + QStringLiteral(" WHERE ") + scope.where;
    const QString last = QStringLiteral(" ORDER BY ") + backwards.orderBy() + QStringLiteral(" LIMIT 1");
    QStringList same;
    for (const QString &key : order.keys)
        same << key + QStringLiteral(" = ?");
    const QString sameKey = select + QStringLiteral(" AND ") + same.join(QStringLiteral(" AND ")) + QStringLiteral(" AND f.id")
                            + (order.idDescending ? QStringLiteral(" > ?") : QStringLiteral(" < ?")) + last;
    // Several keys are compared as one row value, first key first. This fits the order because a
    // single descending flag holds for all of them. The values bound come from order.columns, so
    // keys and columns must be equal in number.
    const QString keyColumns = order.keys.size() == 1 ? order.keys.first() : u'(' + order.keys.join(QStringLiteral(", ")) + u')';
    const QString bound = order.keys.size() == 1 ? QStringLiteral("?")
                                                 : u'(' + QStringList(order.keys.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + u')';
    const QString keyBefore = select + QStringLiteral(" AND ") + keyColumns + (order.descending ? QStringLiteral(" > ") : QStringLiteral(" < "))
                              + bound + last;
    // Three outcomes are kept apart: empty for a failed query, 0 for no such photo, otherwise its
    // id.
    const auto firstOf = [&](const QString &sql, const QVariantList &values) -> std::optional<qint64> {
        QSqlQuery &row = catalog.runPrepared(sql, values);
        if (!row.isActive())
            return std::nullopt;
        const qint64 id = row.next() ? row.value(0).toLongLong() : 0;
        row.finish();
        return id;
    };
    QByteArray after = "[";
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QVariantList values = scope.values;
        values << keys.at(i) << ids.at(i);
        // Take the order 7, 3, 9 with times 50, 40, 40, newest first and ids rising. For 9 the
        // same key gives 3. For 3 it gives nothing, so the search among later times gives 7. For 7
        // both find nothing and 0 stays.
        std::optional<qint64> previous = firstOf(sameKey, values);
        if (previous && *previous == 0) {
            values = scope.values;
            values << keys.at(i);
            previous = firstOf(keyBefore, values);
        }
        if (!previous)
            return std::nullopt;
        if (i > 0)
            after += ',';
        after += QByteArray::number(*previous);
    }
    after += ']';

    // The after array has one entry for each of ids, in the same order. The reply must end in a
    // brace, as the extra members are written in its place.
    QByteArray list = ImageJson::list(catalog, ids, total, previewDir, cache);
    if (list.isEmpty() || !list.endsWith('}'))
        return std::nullopt;
    list.chop(1);
    QByteArray gone = "[";
    for (qsizetype i = 0; i < removed.size(); ++i) {
        if (i > 0)
            gone += ',';
        gone += QByteArray::number(removed.at(i));
    }
    gone += ']';
    list += ",\"changes\":true,\"after\":" + after + ",\"removed\":" + gone + ",\"mark\":\"" + now.text().toUtf8() + "\"}";
    return list;
}
