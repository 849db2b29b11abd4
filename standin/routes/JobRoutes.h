#pragma once

class Router;
struct EngineContext;

// The job queue, interrupted passes and the background-utilization throttle.
namespace JobRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace JobRoutes
