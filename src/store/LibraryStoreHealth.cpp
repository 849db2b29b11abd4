// Engine health, recovery and the background-utilization throttle.
#include "store/LibraryStore.h"

#include "core/Diagnostics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "engine/EngineProcess.h"

namespace {

const QString stoppedRespondingMessage =
    QStringLiteral("The engine stopped responding. It may have quit or crashed \u2014 restart it to continue.");
const QString engineStoppedMessage = QStringLiteral("Engine stopped. Reopen the library to start it again.");
const QString remoteEngineLeftMessage =
    QStringLiteral("Disconnected. The engine on the other computer was left running; reopen the library to connect again.");

} // namespace

void LibraryStore::applyThrottle(bool appActive)
{
    QString level = defaults().stringValue(QStringLiteral("backgroundUtilization"));
    if (level.isEmpty())
        level = QStringLiteral("moderate");
    sendThrottle(level, appActive); // not awaited: the caller never waits for the engine
}

QCoro::Task<> LibraryStore::sendThrottle(QString level, bool appActive)
{
    try {
        const EngineClient engine = client();
        co_await engine.setThrottle(level, appActive);
    } catch (const std::exception &) {
        // the engine may not run at all; the next change sends the level again
    }
}

void LibraryStore::handleWake()
{
    if (!m_currentLibrary || m_engineStoppedByUser)
        return;
    recoverEngine(); // runs on by itself; it never throws
}

// ---- Health monitor ----

void LibraryStore::startHealthMonitor()
{
    if (m_healthMonitor || !m_services.monitorHealth)
        return;
    // An engine on another machine is not watched: nothing here could restart it.
    if (!EngineProcess::isLocalHost(EngineProcess::configuredHost(defaults())))
        return;
    const TaskHandle handle;
    m_healthMonitor = handle;
    runHealthMonitor(QPointer<LibraryStore>(this), handle);
}

QCoro::Task<> LibraryStore::runHealthMonitor(QPointer<LibraryStore> store, TaskHandle handle)
{
    // After every wait the store may be gone: it is looked at again before anything is touched. Its
    // destructor cancels the handle, which also ends a pause at once, so no suspended monitor is
    // left behind at quit.
    const auto ended = [&] { return !store || handle.isCancelled(); };
    const WakeUp wakeUp = handle.wakeUp();
    Clock &clock = store->clock();
    while (!ended()) {
        co_await clock.sleep(monitorInterval, wakeUp);
        if (ended())
            co_return;
        // A library still being opened, or an engine already reported as failed, is left alone.
        if (!store->m_status.is(Status::Kind::connected))
            continue;

        const LibraryTicket ticket = store->libraryTicket();
        std::optional<EngineHealth> answer = co_await store->engine().healthInfo(healthCheckTimeout);
        if (ended())
            co_return;
        // No answer: the engine is not there for now, whatever comes of the checks again.
        if (!answer && !ticket.superseded())
            store->engineWentAway();
        for (int recheck = 0; recheck < 2 && !answer; ++recheck) {
            if (ended())
                co_return;
            co_await clock.sleep(recheckPause, wakeUp);
            if (ended())
                co_return;
            answer = co_await store->engine().healthInfo(healthCheckTimeout);
        }
        if (ended())
            co_return;

        // Answers from the engine of a library the user has left meanwhile say nothing about the
        // engine now, neither its load nor its silence; the cycle still counts.
        if (!ticket.superseded()) {
            if (answer) {
                co_await store->engineAnsweredWith(*answer);
                if (ended())
                    co_return;
            } else if (store->m_status.is(Status::Kind::connected)) {
                store->setEngineLoad(std::nullopt);
                co_await store->recoverEngine();
                if (ended())
                    co_return;
            }
        }

        if (store->m_status.is(Status::Kind::connected) && store->m_aiPollTick % aiStatusEveryCycles == 0) {
            try {
                co_await store->refreshAIStatus();
            } catch (const std::exception &) {
            }
            if (ended())
                co_return;
        }
        ++store->m_aiPollTick;
    }
}

void LibraryStore::engineWentAway()
{
    // The load shown goes with it (StoragePanel); the figure stays the monitor's to clear.
    setEngineAnswering(false);
}

bool LibraryStore::noteEngineInstance(const std::optional<QString> &instance)
{
    if (!instance)
        return false;
    const bool another = m_engineInstance && *m_engineInstance != *instance;
    m_engineInstance = instance;
    if (!another)
        return false;
    // Started again, by whoever: it holds no collection this session opened, and its marks are new.
    diagnostics().log(QStringLiteral("engine: another engine process answers (it was started again)"));
    forgetOpenedCollections();
    m_list.engineRelaunched();
    return true;
}

QCoro::Task<> LibraryStore::engineAnsweredWith(EngineHealth health)
{
    const QPointer<LibraryStore> self(this);
    const LibraryTicket ticket = libraryTicket();
    setEngineLoad(health.load);
    ++m_engineAnswers;
    setEngineAnswering(true);
    if (!self)
        co_return;
    // What a closed collection held leaves the window now, not at the next key the engine refuses.
    if (noteEngineInstance(health.instance) && m_status.is(Status::Kind::connected))
        co_await connect();
    if (!self || ticket.storeGone())
        co_return;
    emit engineAnswered();
}

// ---- Recovery ----

QCoro::Task<> LibraryStore::recoverEngine()
{
    if (m_recovering || m_engineStoppedByUser)
        co_return;
    m_recovering = true;
    const LibraryTicket ticket = libraryTicket();
    // The user opened another library or stopped the engine meanwhile: that decides now. A store
    // destroyed meanwhile is touched no more.
    const auto overtaken = [&] { return ticket.superseded() || m_engineStoppedByUser; };
    const auto finish = [&] {
        if (!ticket.storeGone())
            m_recovering = false;
    };
    diagnostics().log(QStringLiteral("engine: health miss, attempting recovery"));

    EngineProcess::HealthAnswer answer = co_await engine().healthCheck(healthCheckTimeout);
    std::chrono::milliseconds waited{0};
    while (!answer.healthy && !overtaken()) {
        // A process of ours that still runs is probably busy: it gets longer.
        const std::chrono::milliseconds step =
            engine().isOwnProcessRunning() ? ownEngineRecoveryStep : recoveryStep;
        co_await clock().sleep(step, m_ending);
        if (overtaken())
            break;
        answer = co_await engine().healthCheck(healthCheckTimeout);
        if (answer.healthy || overtaken())
            break;
        waited += step;
        const std::chrono::milliseconds limit =
            engine().isOwnProcessRunning() ? ownEngineRecoveryLimit : recoveryLimit;
        if (waited >= limit)
            break;
    }
    if (overtaken()) {
        finish();
        co_return;
    }

    if (answer.healthy) {
        // An engine started again meanwhile (by anyone) is connected to anew.
        if (answer.info)
            co_await engineAnsweredWith(*answer.info);
        if (overtaken()) {
            finish();
            co_return;
        }
        if (!m_status.is(Status::Kind::connected))
            co_await connect();
        if (overtaken()) {
            finish();
            co_return;
        }
        diagnostics().log(QStringLiteral("engine: recovered (was slow, e.g. busy or waking)"));
        m_recovering = false;
        co_return;
    }

    const bool ownAlive = engine().isOwnProcessRunning();
    if (ownAlive) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
        diagnostics().log(QStringLiteral("engine: owned process alive but unresponsive ~%1s").arg(seconds));
    }
    if (m_currentLibrary) {
        const QString library = libraryPath(*m_currentLibrary);
        // What the collections opened in the session are is decided by whether a new engine process
        // is launched (EngineProcess::processLaunched), not here: one found answering again has
        // them open still.
        // Our own engine that runs but no longer answers would only be asked again and kept by
        // ensureRunning: it is replaced instead.
        bool running = false;
        if (ownAlive)
            running = co_await engine().restart(library);
        else
            running = co_await engine().ensureRunning(library);
        if (overtaken()) {
            finish();
            co_return;
        }
        if (running) {
            diagnostics().log(QStringLiteral("engine: respawned after it stopped responding"));
            co_await connect();
            finish();
            co_return;
        }
    }

    diagnostics().log(QStringLiteral("engine: unrecoverable, surfacing error"));
    setStatus(Status::failed(stoppedRespondingMessage));
    m_recovering = false;
}

// ---- Restart and stop ----

QCoro::Task<> LibraryStore::restartEngine()
{
    if (!m_currentLibrary)
        co_return;
    m_engineStoppedByUser = false;
    setStatus(Status::connecting());
    setEngineOutdated(false);
    // The collections opened in the session close only with a new engine process (an engine on
    // another computer is not restarted).

    const LibraryTicket ticket = libraryTicket();
    const QString library = libraryPath(*m_currentLibrary);
    const bool restarted = co_await engine().restart(library);
    if (ticket.superseded())
        co_return; // another library was opened meanwhile
    if (restarted)
        co_await connect();
    else
        setStatus(Status::failed(QStringLiteral("Couldn't restart the engine.")));
}

QCoro::Task<> LibraryStore::stopEngine()
{
    m_engineStoppedByUser = true;
    const LibraryTicket ticket = libraryTicket();
    // Nothing is stopped on another computer: the store only lets go of that engine.
    const bool local = engine().isLocal();
    co_await engine().stop();
    if (ticket.superseded())
        co_return; // another library was opened meanwhile and owns the status
    setStatus(Status::failed(local ? engineStoppedMessage : remoteEngineLeftMessage));
    setEngineLoad(std::nullopt);
}
