#pragma once

// A store of its own for each test: its own settings file, session log folder and clock, talking to
// a fake engine on 127.0.0.1.

#include "core/Diagnostics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "engine/WireCoding.h"
#include "store/LibraryStore.h"
#include "support/FakeEngine.h"
#include "support/HangGuard.h"
#include "support/FileLines.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace testing {

inline const Diagnostics::Identity testIdentity{QStringLiteral("/home/alice"), QStringLiteral("alice")};

struct StoreFixture {
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    ScaledClock clock{0.001};
    std::unique_ptr<Diagnostics> diagnostics;
    bool debugger = false;
    // The engine health monitor would poll the fake engine every few milliseconds: off unless a
    // test exercises it.
    bool monitorHealth = false;

    explicit StoreFixture(FakeEngine *engine = nullptr)
    {
        defaults = std::make_unique<Defaults>(settingsFile());
        diagnostics = std::make_unique<Diagnostics>(logFolder(), testIdentity);
        // Never the usual port, where the user's own engine may run: without a fake engine the
        // store talks to a port of its own that nothing listens on (a window that becomes active
        // sends the engine its throttle level).
        defaults->setValue(QStringLiteral("engineHost"), QStringLiteral("127.0.0.1"));
        defaults->setValue(QStringLiteral("enginePort"), engine ? engine->port() : closedPort());
        if (engine)
            answerEmptyLists(*engine);
    }

    // The photo, album, smart-collection and bookmark lists a reload reads, answered empty unless
    // the test scripts them: a list that fails is reported on the message line, which a test about
    // something else does not expect.
    static void answerEmptyLists(FakeEngine &engine)
    {
        const QJsonObject noImages{{QStringLiteral("count"), 0}, {QStringLiteral("images"), QJsonArray()}};
        engine.byDefault("GET", QStringLiteral("api/images"), FakeResponse::json(noImages));
        engine.byDefault("GET", QStringLiteral("api/albums"),
                         FakeResponse::json(QJsonObject{{QStringLiteral("albums"), QJsonArray()}}));
        engine.byDefault("GET", QStringLiteral("api/smart-collections"),
                         FakeResponse::json(QJsonObject{{QStringLiteral("smart_collections"), QJsonArray()}}));
        engine.byDefault("GET", QStringLiteral("api/bookmarks"),
                         FakeResponse::json(QJsonObject{{QStringLiteral("group"), QString()}, {QStringLiteral("photo"), QString()}}));
    }

    // A port of this machine that nothing listens on now.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QString settingsFile() const { return dir.filePath(QStringLiteral("settings.ini")); }
    QString logFolder() const { return dir.filePath(QStringLiteral("Logs")); }

    // Closes the settings and opens them again from the file, as the next process would.
    void reopenDefaults()
    {
        defaults->sync();
        defaults = std::make_unique<Defaults>(settingsFile());
    }

    LibraryStore::Services services()
    {
        LibraryStore::Services s{*defaults, clock, *diagnostics, {}, [this] { return debugger; },
                                 QStringLiteral("9.9 (b99)"), std::nullopt};
        s.monitorHealth = monitorHealth;
        return s;
    }

    std::unique_ptr<LibraryStore> makeStore() { return std::make_unique<LibraryStore>(services()); }

    QStringList logLines()
    {
        diagnostics->flush();
        return fileLines(logFolder() + QStringLiteral("/diagnostics.log"));
    }
};

// Spins the event loop until the condition holds, or until the hang guard calls it a hang.
template <class Condition>
bool eventually(Condition condition, int timeoutMs = hangGuardMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Picks a collection and waits until the reloads that starts have asked for everything (the
// bookmarks come last) and been answered, then forgets every request: a loaded machine can leave
// any pause between the photos' answer and the bookmarks' request.
inline void selectCollectionAndSettle(LibraryStore &store, FakeEngine &engine, std::optional<qint64> id)
{
    const bool reloads = store.selectedCollectionID() != id;
    const int asked = engine.count("GET", QStringLiteral("api/bookmarks"));
    store.setSelectedCollectionID(id);
    if (reloads)
        eventually([&] { return engine.count("GET", QStringLiteral("api/bookmarks")) > asked; });
    engine.waitForQuiet();
    engine.clearRequests();
}

} // namespace testing
