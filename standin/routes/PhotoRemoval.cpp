#include "routes/PhotoRemoval.h"

#include "base/TestHolds.h"
#include "catalog/Catalog.h"
#include "catalog/IdList.h"
#include "catalog/KeptAnswers.h"
#include "catalog/LeavingPhotos.h"
#include "protection/CollectionLocks.h"
#include "routes/EngineContext.h"

#include <QJsonObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

struct Found {
    QList<qint64> ids;
    QStringList previewNames;
};

// The photos the ids name. Ids above the highest ever given
// name none and are never looked for; a list short next to the span of ids it covers is walked and
// each id probed, a long one is matched against one pass over the photos in that span. (A million
// ids probed one by one cost a second; read as one list they cost as much before the first probe.)
Found lookUp(Catalog &catalog, QList<qint64> ids)
{
    const qint64 highest = catalog.scalar(QStringLiteral("SELECT last FROM id_marks WHERE name = 'files'")).toLongLong();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ids.erase(std::upper_bound(ids.begin(), ids.end(), highest), ids.end());
    ids.erase(ids.begin(), std::lower_bound(ids.begin(), ids.end(), qint64(1)));
    Found found;
    if (ids.isEmpty())
        return found;
    const QString columns = QStringLiteral("SELECT f.id, f.cache_path");
    constexpr qint64 probedAtMost = 8; // rows of the span per listed id
    const bool probe = ids.size() * probedAtMost < ids.last() - ids.first() + 1;
    QSqlQuery rows = probe ? catalog.run(columns + IdList::listedFiles(), {IdList::json(ids)})
                           : catalog.run(columns + QStringLiteral(" FROM files f WHERE f.id BETWEEN ? AND ?"), {ids.first(), ids.last()});
    while (rows.next()) {
        const qint64 id = rows.value(0).toLongLong();
        if (!probe && !std::binary_search(ids.cbegin(), ids.cend(), id))
            continue;
        found.ids.append(id);
        found.previewNames.append(rows.value(1).toString());
    }
    return found;
}

struct Outcome {
    Found removed;
    Reply answer;
};

// Looks the photos up and removes them in one write, so that no lock closes in between; the answer
// is kept with them.
Outcome removeRows(Catalog &catalog, const QList<qint64> &ids, const WriteKeyPtr &key)
{
    Outcome outcome;
    const bool ok = catalog.write([&] {
        outcome.removed = lookUp(catalog, ids);
        // Their files went to the Trash: what the user gave them waits for the files to come back.
        if (!outcome.removed.ids.isEmpty() && !LeavingPhotos::forget(catalog, IdList::json(outcome.removed.ids)))
            return false;
        outcome.answer = Reply::json(QJsonObject{{QStringLiteral("deleted"), outcome.removed.ids.size()}});
        return catalog.ok() && KeptAnswers::keep(catalog, key, outcome.answer);
    });
    if (!ok) {
        outcome.removed = {};
        outcome.answer = Reply::error(QStringLiteral("cannot remove the photos: %1").arg(catalog.lastError()), 500);
    }
    return outcome;
}

// On a worker: a test may hold it before the files go.
void removeFiles(const PreviewCache &cache, const QList<qint64> &ids, const QStringList &previewNames)
{
    TestHolds::reach("forget-files");
    cache.removePhotos(ids, previewNames);
}

} // namespace

Reply PhotoRemoval::forget(EngineContext &context, QList<qint64> ids, const WriteKeyPtr &key)
{
    if (ids.size() <= onHttpThreadAtMost) {
        const Outcome outcome = removeRows(*context.catalog, ids, key);
        context.cache.removePhotos(outcome.removed.ids, outcome.removed.previewNames);
        return outcome.answer;
    }
    return Reply::later(QtConcurrent::run(context.renderPool, [file = context.library.catalogFile(), cache = context.cache,
                                                               ids = std::move(ids), key] {
        Catalog catalog(file);
        if (!catalog.isOpen())
            return Reply::error(QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), 500);
        const Outcome outcome = removeRows(catalog, ids, key);
        removeFiles(cache, outcome.removed.ids, outcome.removed.previewNames);
        return outcome.answer;
    }));
}

Reply PhotoRemoval::removeFilesThenAnswer(EngineContext &context, QList<qint64> ids, QStringList previewNames, Reply done)
{
    if (ids.size() <= onHttpThreadAtMost) {
        context.cache.removePhotos(ids, previewNames);
        return done;
    }
    return Reply::later(QtConcurrent::run(context.renderPool, [cache = context.cache, ids = std::move(ids), names = std::move(previewNames), done = std::move(done)] {
        removeFiles(cache, ids, names);
        return done;
    }));
}
