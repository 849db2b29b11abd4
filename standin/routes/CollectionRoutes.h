#pragma once

class Router;
struct EngineContext;

// The collection tree: list, create, rename, move, delete, and the lock endpoints.
namespace CollectionRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace CollectionRoutes
