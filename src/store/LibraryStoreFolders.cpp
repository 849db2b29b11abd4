// Adding a folder's photos to an existing collection.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "engine/models/Job.h"

QCoro::Task<> LibraryStore::addFolders(QString folder, qint64 collectionID, bool flatten)
{
    const LibraryTicket ticket = libraryTicket();
    const EngineClient engine = client();
    const QString purpose = QStringLiteral("analyze");
    const std::optional<qint64> collection = collectionID;
    std::optional<Job> started;
    std::optional<QString> failure;
    try {
        started = co_await engine.addSource(folder, purpose, collection, flatten, false);
    } catch (const std::exception &error) {
        // Only kept here and reported after the ticket check, so that an error from a library left
        // meanwhile is not shown in the new one.
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        report(MessageBoard::Action::addFolders, QStringLiteral("Couldn't add to the collection: ") + *failure);
        co_return;
    }
    // The job is set by now: addSource either returned one or threw, and a failure has already
    // left above.
    co_await followJobs(started->id, MessageBoard::Action::addFolders);
}
