#pragma once

class Router;
struct EngineContext;

// People and faces. This engine recognises no faces, so the lists are empty and every
// person id is unknown; the application then runs its own on-device face scan.
namespace PersonRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace PersonRoutes
