#pragma once

class Router;
struct EngineContext;

// Photos: the paged list, one photo, statistics, search, decisions, rotation, edit
// render, EXIF edits, removal from the catalog and the cached previews.
namespace ImageRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace ImageRoutes
