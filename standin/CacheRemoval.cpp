/*
 * Removes the cached pictures of photos and only then gives out the ready-made reply: 16 ids are
 * done within the call, 17 go to the render pool as a later reply.
 */
#include "CacheRemoval.h"

#include "EngineContext.h"

#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

Reply CacheRemoval::removeThenAnswer(EngineContext &context, QList<qint64> ids, QStringList previewNames, Reply done)
{
    if (ids.size() <= onHttpThreadAtMost) {
        context.cache.removePhotos(ids, previewNames);
        return done;
    }
    return Reply::later(QtConcurrent::run(context.renderPool, [cache = context.cache, gate = context.cacheGate, ids = std::move(ids),
                                                               names = std::move(previewNames), done = std::move(done)] {
        // With a gate path set, the pool thread waits here until that path exists, looking every
        // 10 ms; an empty path skips the wait.
        while (!gate.isEmpty() && !QFileInfo::exists(gate))
            QThread::msleep(10);
        cache.removePhotos(ids, names);
        return done;
    }));
}
