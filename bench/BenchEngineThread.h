#pragma once

// The fake engine answers on its own thread, so that serving costs the UI thread nothing.

#include "support/FakeEngine.h"

#include <QThread>
#include <QUrl>

#include <functional>

struct EngineThread {
    QThread thread;
    FakeEngine *engine = nullptr;
    quint16 port = 0;
    QUrl base;

    // `script` sets the engine's answers, on the engine's thread, before anything is asked.
    explicit EngineThread(const std::function<void(FakeEngine &)> &script)
    {
        thread.start();
        QObject context;
        context.moveToThread(&thread);
        QMetaObject::invokeMethod(
            &context,
            [&] {
                engine = new FakeEngine;
                script(*engine);
                port = engine->port();
                base = engine->baseURL();
            },
            Qt::BlockingQueuedConnection);
    }
    ~EngineThread()
    {
        QMetaObject::invokeMethod(engine, [this] { delete engine; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};
