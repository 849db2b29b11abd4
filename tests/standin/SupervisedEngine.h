#pragma once

#include "StandinProcess.h"

#include "engine/EngineProcess.h"
#include "support/Await.h"

namespace standin {

// A supervisor whose own engine serves the library, made by `make(port)`. A supervisor launches its
// engine on the port it is given, which another process (another test's engine, an outgoing
// connection) can take between the pick and the engine's listen: the engine then cannot listen and
// exits before answering, and a supervisor on another port tries again. None when no try answered.
template <class Make>
EngineProcess *supervisedEngine(const QString &library, Make make)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        EngineProcess &engine = make(freePort());
        if (testing::await(engine.ensureRunning(library)))
            return &engine;
        if (engine.hasOwnProcess())
            return nullptr; // it runs and does not answer: no port was taken from it
    }
    return nullptr;
}

} // namespace standin
