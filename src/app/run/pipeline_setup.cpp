/*
 * Makes a pipeline engine, registers on it every handler that allHandlers returns, and gives the
 * caller ownership.
 */
#include "app/run/root_command.hpp"
#include "pipeline/handlers/handlers.hpp"

namespace lvc::app {

std::unique_ptr<pipeline::Engine> newPipelineEngine() {
  auto engine = std::make_unique<pipeline::Engine>();
  engine->registerAll(pipeline::handlers::allHandlers());
  return engine;
}

}  // namespace lvc::app
