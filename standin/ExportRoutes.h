#pragma once

class Router;
struct EngineContext;

// Export, its size estimate, and web publishing (which this engine does not offer).
namespace ExportRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace ExportRoutes
