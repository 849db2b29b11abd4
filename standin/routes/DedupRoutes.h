#pragma once

class Router;
struct EngineContext;

// Duplicate detection: the scan job, its report and groups, and the user's choices.
namespace DedupRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace DedupRoutes
