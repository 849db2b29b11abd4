#pragma once

class Router;
struct EngineContext;

// The album tree and the photos in each album.
namespace AlbumRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace AlbumRoutes
