// Duplicates and deletion: the store's side of duplicate scans and reviews.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"

QCoro::Task<> LibraryStore::loadDuplicates()
{
    // Each reply after the user picked another library belongs to the library left: the rest is
    // dropped with it.
    const LibraryTicket ticket = libraryTicket();
    std::optional<DupReport> report;
    try {
        const EngineClient engine = client();
        const std::optional<qint64> wholeLibrary;
        report = co_await engine.dedupReport(wholeLibrary);
    } catch (const std::exception &) {
        // none: no report
    }
    if (ticket.superseded())
        co_return;
    setDupReport(report);

    QList<DupGroup> groups;
    int offset = 0;
    for (;;) {
        std::optional<QList<DupGroup>> page;
        try {
            const EngineClient engine = client();
            const std::optional<qint64> wholeLibrary;
            page = co_await engine.dedupGroups(offset, dupGroupsPageSize, wholeLibrary);
        } catch (const std::exception &) {
        }
        if (ticket.superseded())
            co_return;
        if (!page)
            break; // keep the groups read so far
        groups.append(*page);
        if (page->size() < dupGroupsPageSize)
            break;
        offset += int(page->size());
    }
    setDupGroups(groups);
}
