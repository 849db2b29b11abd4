#pragma once

// A store whose engine supervisor is the real one in scripted surroundings: the fake engine answers
// on the supervisor's port ("/healthz" as the test says), a shell script in a resources folder of
// its own stands in for the engine executable, and the system tools print nothing.

#include "StoreFixture.h"

#include "engine/EngineProcess.h"
#include "support/EngineScript.h"
#include "support/FakeTools.h"
#include "support/Processes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>

#include <signal.h>

namespace testing {

struct SupervisorFixture {
    FakeEngine &fake;
    StoreFixture store;
    QTemporaryDir resources;
    FakeTools tools; // as a machine without lsof, ps and kill: nothing listed, nothing killed
    QPointer<EngineProcess> supervisor; // the store's, once made
    QString host = QStringLiteral("127.0.0.1"); // where the supervisor looks for the engine
    QList<qint64> launched;

    // What "/healthz" answers; by default healthy, serving any library.
    std::function<FakeResponse()> health = [this] { return healthy(); };
    int healthChecks = 0;
    QString build; // the build id it reports
    std::optional<qint64> load = 3;
    QString library; // empty: the engine does not say which library it serves
    QString instance; // empty: the engine does not name its process

    explicit SupervisorFixture(FakeEngine &engine) : fake(engine), store(&engine)
    {
        fake.on("GET", QStringLiteral("healthz"), [this](const RecordedRequest &) {
            ++healthChecks;
            // Every engine launched is asked at least once: remembered for the cleanup.
            if (supervisor && supervisor->ownProcessID() && !launched.contains(*supervisor->ownProcessID()))
                launched.append(*supervisor->ownProcessID());
            return health();
        });
        // A known executable, so that no engine installed on the machine takes part.
        installBrokenEngine();
    }

    ~SupervisorFixture()
    {
        for (const qint64 pid : launchedPIDs() + launched) {
            // Only a script of this fixture: a pid may have been taken by another process since.
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains("sleep"))
                ::kill(pid_t(pid), SIGKILL);
        }
    }

    FakeResponse healthy() const
    {
        QJsonObject body{{QStringLiteral("build"), build}, {QStringLiteral("library"), library}};
        if (load)
            body.insert(QStringLiteral("load"), double(*load));
        if (!instance.isEmpty())
            body.insert(QStringLiteral("instance"), instance);
        return FakeResponse::json(body);
    }
    static FakeResponse unhealthy() { return FakeResponse::error(QStringLiteral("starting"), 503); }

    LibraryStore::Services services()
    {
        LibraryStore::Services s = store.services();
        s.makeEngine = [this] {
            auto engine = std::make_unique<EngineProcess>(
                host, int(fake.port()),
                EngineProcess::Services{*store.defaults, store.clock, tools, resources.path()});
            supervisor = engine.get();
            return engine;
        };
        return s;
    }
    std::unique_ptr<LibraryStore> makeStore() { return std::make_unique<LibraryStore>(services()); }

    // The engine as if on another computer: "LOCALHOST" reaches the fake engine but is not a name
    // the supervisor launches, stops or watches an engine for.
    void placeEngineElsewhere()
    {
        host = QStringLiteral("LOCALHOST");
        store.defaults->setValue(QStringLiteral("engineHost"), host);
    }

    QString resourcePath(const QString &name) const { return QDir(resources.path()).filePath(name); }

    EngineScript script() const { return EngineScript(resources.path()); }
    // An engine executable that records its pid and then only waits: the fake engine answers for it.
    void installEngine()
    {
        QVERIFY(script().install(QStringLiteral("exec sleep 60")));
        build = localBuild();
    }
    // An engine executable that cannot be launched.
    void installBrokenEngine()
    {
        QVERIFY(script().installBroken());
        build = localBuild();
    }
    // The build id of the executable in the resources folder: an engine reporting it is current.
    QString localBuild() const
    {
        QFile file(resourcePath(QStringLiteral("korimbel")));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().left(16));
    }

    QList<qint64> launchedPIDs() const { return script().launchedPIDs(); }
    int launches() const { return int(launchedPIDs().size()); }
};

// A library package folder that exists on disk.
inline QUrl makeLibrary(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(path);
    return QUrl::fromLocalFile(path);
}

} // namespace testing
