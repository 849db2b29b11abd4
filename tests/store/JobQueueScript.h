#pragma once

// Engine jobs for store and view tests, a fake engine queue that answers "api/jobs" with one
// scripted reply after another, and a store talking to such an engine.

#include "engine/WireCoding.h"
#include "engine/models/Job.h"
#include "StoreFixture.h"
#include "support/FakeEngine.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace testing {

inline Job job(qint64 id, const QString &state, const QString &kind = QStringLiteral("import"))
{
    Job j;
    j.id = id;
    j.kind = kind;
    j.label = QStringLiteral("Job %1").arg(id);
    j.state = state;
    return j;
}

inline Job failedJob(qint64 id, std::optional<QString> error)
{
    Job j = job(id, QStringLiteral("failed"));
    j.error = std::move(error);
    return j;
}

inline Job progress(Job j, qint64 done, qint64 total, double eta = 0)
{
    j.done = done;
    j.total = total;
    j.etaSeconds = eta;
    return j;
}

// One reply of "api/jobs"; a missing paused or maxConcurrent is left out of the reply.
inline QJsonObject queueReply(const QList<Job> &jobs, std::optional<bool> paused = false,
                              std::optional<int> maxConcurrent = 1)
{
    QJsonArray list;
    for (const Job &j : jobs)
        list.append(wire::encodeObject(j));
    QJsonObject reply{{QStringLiteral("jobs"), list}};
    if (paused)
        reply.insert(QStringLiteral("paused"), *paused);
    if (maxConcurrent)
        reply.insert(QStringLiteral("max_concurrent"), *maxConcurrent);
    return reply;
}

// The engine's queue as a script: each read of "api/jobs" gets the next reply, the last one
// again and again. `onRead` runs as a read arrives, before it is answered.
struct QueueScript {
    QList<QJsonObject> replies;
    int reads = 0;
    std::function<void(int read)> onRead;

    void serveOn(FakeEngine &fake)
    {
        fake.on("GET", QStringLiteral("api/jobs"), [this](const RecordedRequest &) {
            const int read = reads++;
            if (onRead)
                onRead(read);
            if (replies.isEmpty())
                return FakeResponse::json(queueReply({}));
            return FakeResponse::json(replies.at(std::min<qsizetype>(read, replies.size() - 1)));
        });
    }
};

// A store on a fake engine whose queue is scripted; every other route answers 204 unless the test
// says otherwise. The reads the store started in the background end before it goes.
struct QueueFixture {
    FakeEngine fake;
    StoreFixture fixture{&fake};
    std::unique_ptr<LibraryStore> store;
    QueueScript queue;

    // `adjust` changes the store's services before it is made.
    explicit QueueFixture(const std::function<void(LibraryStore::Services &)> &adjust = {})
    {
        LibraryStore::Services services = fixture.services();
        if (adjust)
            adjust(services);
        store = std::make_unique<LibraryStore>(services);
        queue.serveOn(fake);
        fake.setFallback(FakeResponse::empty(204));
    }
    ~QueueFixture() { fake.waitForQuiet(); }
};

} // namespace testing
