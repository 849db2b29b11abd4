#pragma once

#include <QString>

#include <functional>

class Router;

// "/healthz" (identity and load) and "/api/shutdown".
struct HealthRoutes
{
    QString build;
    QString library;
    std::function<int()> loadPercent;
    std::function<void()> shutdown; // called once the shutdown reply has been sent
    bool ignoreShutdown = false;
    // Names this start of the engine: a client that finds another one knows the engine was started
    // again (by anyone) and that every protected collection it had opened is closed.
    QString instance = newInstance();

    void registerOn(Router &router) const;

    static QString newInstance();
};
