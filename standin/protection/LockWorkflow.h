#pragma once

#include "base/CloseCount.h"
#include "catalog/Library.h"
#include "crypto/LockEpoch.h"
#include "crypto/LockKeys.h"
#include "http/Reply.h"
#include "http/Request.h"
#include "pictures/PreviewCache.h"
#include "protection/SealedCollections.h"

#include <QList>

#include <functional>
#include <memory>

class Catalog;
class HashPool;
class JobQueue;
class QThreadPool;

// What a request about a collection's lock sets going: a lock begins (its password hashed off the
// HTTP thread, then a job seals the tree's pictures), a collection opens with its password (its tree
// unsealed into the catalog on the seal pool), its protection is removed (opened, then a job opens
// its pictures for good), it closes (its tree sealed out of the catalog again), and a tree holding
// locks is deleted with the password of each. A close asked meanwhile wins over any of them
// (CloseCount); the answers are kept under the requests' write keys.
namespace LockWorkflow {

// What the workflow uses of the engine: its connection on the HTTP thread, the pools, the keys
// of the collections open this run and the counts of locks begun and closes asked.
struct Parts
{
    Catalog *catalog = nullptr;
    Library library;
    PreviewCache cache;
    JobQueue *jobs = nullptr; // lives on the HTTP thread
    HashPool *hashPool = nullptr;
    QThreadPool *sealPool = nullptr;
    std::shared_ptr<LockKeys> keys;
    std::shared_ptr<LockEpoch> lockEpoch;
    std::shared_ptr<CloseCount> closes;
};

// POST .../lock {"password"}: protects the collection named by the path.
Reply lock(const Request &request, const Parts &parts);
// POST .../unlock {"password"}: opens it for this run.
Reply unlock(const Request &request, const Parts &parts);
// DELETE .../lock {"password"}: removes its protection.
Reply removeLock(const Request &request, const Parts &parts);
// POST .../relock: closes it.
Reply relock(const Request &request, const Parts &parts);

// Removes the tree of `id` with everything below it and their photos; `sealed` are the photos its
// closed collections hold sealed. Runs on the HTTP thread.
using TreeRemoval = std::function<Reply(qint64 id, const QList<SealedCollections::Photo> &sealed)>;
// A tree that `locks` cover, or that holds them, goes only with the password of each (body {"password"}), checked off the
// HTTP thread; the photos its closed collections hold are known with their keys only. Once it is
// gone, so are the locks' keys and their copies in the web galleries.
Reply deleteTree(const Request &request, const Parts &parts, qint64 id, const QList<qint64> &locks, TreeRemoval remove);

} // namespace LockWorkflow
