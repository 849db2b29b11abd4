// Engine health, recovery and the background-utilization throttle.
#include "store/LibraryStore.h"

#include "core/Defaults.h"
#include "engine/EngineClient.h"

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
    recoverEngine(); // runs on by itself
}
