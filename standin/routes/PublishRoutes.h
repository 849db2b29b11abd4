#pragma once

class Router;
struct EngineContext;

// Web publishing, to a local gallery only: a publishing service on this machine (a loopback
// service address) gets a folder of web-sized photos and a page inside the library package,
// served by this engine under "galleries/<subdomain>/", behind HTTP Basic auth when the gallery
// has a password. Nothing is ever uploaded to another host.
namespace PublishRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace PublishRoutes
