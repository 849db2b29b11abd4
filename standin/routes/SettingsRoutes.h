#pragma once

class Router;
struct EngineContext;

// The settings document, storage usage, the machine's compute profile and save-as.
namespace SettingsRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace SettingsRoutes
