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

    void registerOn(Router &router) const;
};
