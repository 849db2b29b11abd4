#pragma once

// A store's surroundings for a benchmark: settings and session log in a temporary folder, no
// health monitor, no debugger check.

#include "core/Diagnostics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "store/LibraryStore.h"

#include <QTemporaryDir>

struct BenchStoreServices {
    QTemporaryDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
    ScaledClock clock{0.001};
    Diagnostics diagnostics{dir.filePath(QStringLiteral("Logs")),
                            Diagnostics::Identity{QStringLiteral("/home/bench"), QStringLiteral("bench")}};

    LibraryStore::Services services()
    {
        LibraryStore::Services s{defaults, clock, diagnostics, {}, [] { return false; }, QStringLiteral("bench")};
        s.monitorHealth = false;
        return s;
    }
};
