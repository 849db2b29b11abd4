#pragma once

class Router;
struct EngineContext;

// Export and its size estimate.
namespace ExportRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace ExportRoutes
