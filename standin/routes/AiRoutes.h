#pragma once

class Router;
struct EngineContext;

// The local vision model (Ollama), its models and the describe pass. This engine does not
// drive Ollama: it reports whether it is installed and refuses the work with a clear text.
namespace AiRoutes {

void registerOn(Router &router, EngineContext &context);

} // namespace AiRoutes
