/*
 * Keeps pipeline handlers grouped by phase and runs each phase's handlers in registration order.
 * It also drives the pre-parse phase: it finds the command the arguments select and fills a
 * context with that command's flags and the arguments. It then runs the handlers and returns the
 * rewritten arguments only when some handler recorded a correction. A pre-parse failure is only
 * logged at debug level, and the arguments then stay as typed.
 */
#include "pipeline/engine.hpp"

#include <set>

#include "cli/command.hpp"
#include "logging/logger.hpp"
#include "text/quote.hpp"

namespace lvc::pipeline {

std::string phaseString(Phase p) {
  switch (p) {
    case Phase::Register: return "register";
    case Phase::PreParse: return "pre-parse";
    case Phase::PostParse: return "post-parse";
    case Phase::PreRequest: return "pre-request";
    case Phase::PostResponse: return "post-response";
  }
  // Reached only for a value outside the named enumerators, such as one cast from an integer.
  return "unknown";
}

// Each handler names its own phase; handlers of one phase keep their registration order.
void Engine::registerHandler(std::shared_ptr<Handler> h) { handlers_[h->phase()].push_back(std::move(h)); }

void Engine::registerAll(const std::vector<std::shared_ptr<Handler>>& hs) {
  for (const auto& h : hs) registerHandler(h);
}

bool Engine::hasHandlers(Phase p) const {
  auto it = handlers_.find(p);
  return it != handlers_.end() && !it->second.empty();
}

Status Engine::runPhase(Phase p, Context& ctx) const {
  auto it = handlers_.find(p);
  // A phase with no registered handlers succeeds with nothing done.
  if (it == handlers_.end()) return nullptr;
  for (const auto& h : it->second) {
    if (Err e = h->handle(ctx)) {
      return wrapError("pipeline " + phaseString(p) + " handler " + text::quote(h->name()), e);
    }
  }
  return nullptr;
}

std::vector<FlagInfo> flagInfoFromCommand(const cli::Command* cmd) {
  std::vector<FlagInfo> infos;
  if (cmd == nullptr) return infos;
  std::set<std::string> seen;
  for (const auto& set : {cmd->completeFlags(), cmd->inheritedFlags()}) {
    for (const cli::Flag* f : set) {
      // A name from the complete set wins over the same name among inherited flags; Name and
      // PropertyName both take the flag's name.
      if (!seen.insert(f->name()).second) continue;
      infos.push_back({f->name(), f->name(), std::string(f->typeName())});
    }
  }
  return infos;
}

std::optional<std::vector<std::string>> runPreParse(cli::Command& root, const Engine* engine,
                                                    const std::vector<std::string>& args) {
  // Nothing could change without an engine, a pre-parse handler or any arguments.
  if (engine == nullptr || !engine->hasHandlers(Phase::PreParse) || args.empty()) return std::nullopt;
  auto found = cli::traverse(root, args);
  if (!found || found->first == nullptr) return std::nullopt;
  Context ctx;
  ctx.FlagSpecs = flagInfoFromCommand(found->first);
  // A command without flags leaves the handlers nothing to match against.
  if (ctx.FlagSpecs.empty()) return std::nullopt;
  ctx.Args = args;
  if (Err e = engine->runPhase(Phase::PreParse, ctx)) {
    logging::debug("pipeline pre-parse", {{"error", errorText(e)}});
    return std::nullopt;
  }
  // Args come back only when a correction was recorded; changes a handler made without recording
  // one are dropped.
  if (ctx.Corrections.empty()) return std::nullopt;
  for (const auto& c : ctx.Corrections) {
    logging::debug("pipeline correction", {{"handler", c.Handler},
                                           {"kind", c.Kind},
                                           {"field", c.Field},
                                           {"original", c.Original},
                                           {"corrected", c.Corrected}});
  }
  return ctx.Args;
}

}  // namespace lvc::pipeline
