/*
 * Runs a folder import as a single coroutine in which each engine or store call is awaited before
 * the next one starts. A library ticket taken at the beginning ties the run to one library; it is
 * tested after a wait whenever more work follows. The two calls made directly on an EngineClient
 * are wrapped in try blocks that turn a failure into a message on the store. The store's own
 * coroutines are awaited outside those blocks.
 */
#include "views/sidebar/SidebarImport.h"

#include "engine/EngineClient.h"
#include "engine/models/Job.h"
#include "store/LibraryStore.h"
#include "store/MessageBoard.h"

namespace SidebarImport {

QString trimmedModelName(const QString &model)
{
    // Moves two indexes inwards and copies once at the end. For two spaces, first reaches 2, which
    // equals last, so the second loop does not run and mid(2, 0) gives an empty string.
    qsizetype first = 0;
    qsizetype last = model.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (first < last && blank(model[first]))
        ++first;
    while (last > first && blank(model[last - 1]))
        --last;
    return model.mid(first, last - first);
}

// The parameters are taken by value so that the coroutine's frame owns them: a reference could
// dangle once the task is suspended and the caller has gone on.
QCoro::Task<> importTask(QPointer<LibraryStore> store, QString path, ImportChoices choices)
{
    if (!store)
        co_return;
    // Taken before the first wait, so it stands for the library the import was started in. Taken
    // later, it could belong to one opened in the meantime.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    std::optional<Job> job;
    try {
        const EngineClient engine(store->engineBaseURL());
        const QString purpose = QStringLiteral("analyze");
        const std::optional<qint64> noCollection;
        const bool applyEdits = choices.applyEdits;
        job = co_await engine.addSource(path, purpose, noCollection, false, applyEdits);
    } catch (const std::exception &error) {
        // A failure that arrives after a library change is dropped, so it does not appear as a
        // message in the new library.
        if (!ticket.superseded())
            store->report(MessageBoard::Action::importFolder,
                          QStringLiteral("Import failed to start: ") + DescribedError::describe(error));
        co_return;
    }
    // The source is registered by now. Leaving here only skips the follow-up work; no cancel is
    // sent for the job.
    if (ticket.superseded())
        co_return;
    // Returns once the whole queue is idle, not only this import.
    const std::optional<qint64> importJob = job->id;
    co_await store->followJobs(importJob, MessageBoard::Action::importFolder);
    if (ticket.superseded())
        co_return;

    if (choices.detectFaces) {
        // The whole library, called directly: no "already running" check, no message of its own.
        const std::optional<qint64> wholeLibrary;
        co_await store->runFaceScan(wholeLibrary);
        if (ticket.superseded())
            co_return;
    }

    // The trimmed name only decides whether the pass runs: a model of two spaces skips it. The
    // name itself is handed on as it was entered.
    if (choices.model && !trimmedModelName(*choices.model).isEmpty()) {
        const QString model = *choices.model;
        const QString theme = choices.theme;
        co_await store->describeLibrary(model, theme, true);
        if (ticket.superseded())
            co_return;
    }

    if (choices.runDedup) {
        std::optional<Job> scan;
        try {
            const EngineClient engine(store->engineBaseURL());
            const std::optional<qint64> wholeLibrary;
            scan = co_await engine.startDedupScan(wholeLibrary);
        } catch (const std::exception &error) {
            if (!ticket.superseded())
                store->report(MessageBoard::Action::duplicateScan,
                              QStringLiteral("Couldn't start the duplicate scan: ") + DescribedError::describe(error));
            co_return;
        }
        if (ticket.superseded())
            co_return;
        const std::optional<qint64> scanJob = scan->id;
        co_await store->followJobs(scanJob, MessageBoard::Action::duplicateScan);
        if (ticket.superseded())
            co_return;
        // Comes after the wait for the scan, so the duplicates are read once followJobs() has
        // returned. Nothing follows, so the ticket needs no further test.
        co_await store->loadDuplicates();
    }
}

} // namespace SidebarImport
