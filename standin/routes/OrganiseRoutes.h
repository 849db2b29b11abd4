#pragma once

class Router;
struct EngineContext;

// Smart collections (saved filters) and the per-collection bookmarks.
namespace OrganiseRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace OrganiseRoutes
