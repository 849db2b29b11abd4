#pragma once

#include "StandinProcess.h"

#include "core/Defaults.h"
#include "core/Diagnostics.h"
#include "engine/EngineProcess.h"
#include "engine/ToolRunner.h"
#include "support/Await.h"
#include "support/PatientClock.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <signal.h>

namespace standin {

// Supervisors of real stand-in engines for one test, with their defaults and session log in a
// temporary folder of their own. No engine they own outlives them.
struct Supervisors {
    QTemporaryDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Diagnostics log{dir.path()};
    testing::PatientClock clock;
    std::vector<std::unique_ptr<EngineProcess>> made;

    ~Supervisors()
    {
        for (const auto &supervisor : made)
            killOwnEngine(*supervisor);
    }

    EngineProcess &make(const QString &host, quint16 port)
    {
        made.push_back(std::make_unique<EngineProcess>(
            host, port, EngineProcess::Services{defaults, clock, ToolRunner::system(), qEnvironmentVariable("KORIMBEL_BIN_DIR"), &log}));
        return *made.back();
    }

    // A supervisor whose own engine serves the library. A supervisor launches its engine on the port
    // it is given, which another process (another test's engine, an outgoing connection) can take
    // between the pick and the engine's listen: the engine then cannot listen and exits before
    // answering, and a supervisor on another port tries again. None when no try answered.
    EngineProcess *withOwnEngine(const QString &library, const QString &host = QStringLiteral("127.0.0.1"))
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            EngineProcess &engine = make(host, freePort());
            if (testing::await(engine.ensureRunning(library)))
                return &engine;
            if (engine.hasOwnProcess())
                return nullptr; // it runs and does not answer: no port was taken from it
        }
        return nullptr;
    }

    static void killOwnEngine(const EngineProcess &engine)
    {
        if (const auto pid = engine.ownProcessID())
            ::kill(pid_t(*pid), SIGKILL);
    }
};

} // namespace standin
