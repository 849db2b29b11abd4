#pragma once

// A store's surroundings for a benchmark: settings and session log in a temporary folder, no
// health monitor, no debugger check.

#include "core/Diagnostics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "engine/models/SmartCollection.h"
#include "store/LibraryStore.h"

#include <QTemporaryDir>

struct BenchStoreServices {
    QTemporaryDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
    ScaledClock clock{0.001};
    Clock realClock;
    Diagnostics diagnostics{dir.filePath(QStringLiteral("Logs")),
                            Diagnostics::Identity{QStringLiteral("/home/bench"), QStringLiteral("bench")}};

    // The engine the store talks to: on this machine, at the port.
    void engineAt(quint16 port)
    {
        defaults.setValue(QStringLiteral("engineHost"), QStringLiteral("127.0.0.1"));
        defaults.setValue(QStringLiteral("enginePort"), port);
    }

    // With the scaled clock the store's pauses pass at once; `realTime` gives it the real clock, as
    // the application has.
    LibraryStore::Services services(bool realTime = false)
    {
        Clock &storeClock = realTime ? realClock : clock;
        LibraryStore::Services s{defaults, storeClock, diagnostics, {}, [] { return false; }, QStringLiteral("bench")};
        s.monitorHealth = false;
        return s;
    }
};

// The smart collection the benchmarks match the library against: photos that survive, 3 AI stars up.
inline SmartCollection bestSurvivors()
{
    SmartCollection smart;
    smart.name = QStringLiteral("Best");
    smart.show = QStringLiteral("survivors");
    smart.minAi = 3;
    return smart;
}
