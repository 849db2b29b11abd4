// Jobs and AI passes: the store's side of the job queue and the AI status.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/models/OllamaStatus.h"

QCoro::Task<> LibraryStore::refreshAIStatus()
{
    const LibraryTicket ticket = libraryTicket();
    std::optional<OllamaStatus> ollama;
    try {
        const EngineClient engine = client();
        ollama = co_await engine.ollamaStatus();
    } catch (const std::exception &) {
        // an unreachable engine counts as Ollama not installed
    }
    if (ticket.superseded())
        co_return; // the engine asked was the one of the library left
    if (ollama && ollama->installed && ollama->running)
        setAiStatus(AIStatus::ready);
    else if (ollama && ollama->installed)
        setAiStatus(AIStatus::notRunning);
    else
        setAiStatus(AIStatus::notInstalled);
    setAiLoad(ollama && ollama->running ? ollama->cpu : std::nullopt);
}

QCoro::Task<> LibraryStore::loadPendingPasses()
{
    const LibraryTicket ticket = libraryTicket();
    QList<InterruptedPass> passes;
    try {
        const EngineClient engine = client();
        passes = co_await engine.pendingPasses();
    } catch (const std::exception &) {
        passes.clear();
    }
    if (!ticket.superseded())
        setPendingResume(passes);
}

int LibraryStore::runningWorkCount() const
{
    int count = 0;
    for (const Job &job : m_jobs) {
        if (job.state == u"running" && !m_cloudBatchJobIDs.contains(job.id))
            ++count;
    }
    // On-device work, each counted while its progress is shown.
    count += m_cloudDownload.has_value();
    count += m_cloudProcess.has_value();
    count += m_faceScan.has_value();
    count += m_cloudReconcile.has_value();
    return count;
}
