#pragma once

class Router;
struct EngineContext;

// Adding photos: folder imports, re-reading files, sidecar counts and source references.
namespace SourceRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace SourceRoutes
