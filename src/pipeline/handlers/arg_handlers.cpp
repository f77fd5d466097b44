/*
 * Implements the pre-parse handlers that repair arguments against the flag names of the selected
 * command. They rewrite arguments through tryNormaliseFlag, split them through trySplitSticky, and
 * replace them through tryFuzzyMatch. Each handler makes one pass over ctx.Args, records a
 * Correction for every argument it changes, and always returns success. The register, pre-request
 * and post-response handlers do nothing. allHandlers lists the handlers for registration.
 */
#include "pipeline/handlers/handlers.hpp"

namespace lvc::pipeline::handlers {
namespace {

// Flags with an empty name are left out, so no argument can match them.
NameSet knownNames(const Context& ctx) {
  NameSet names;
  for (const FlagInfo& f : ctx.FlagSpecs) {
    if (!f.Name.empty()) names.insert(f.Name);
  }
  return names;
}

// The same names as knownNames, kept in FlagSpecs order, as the candidates for fuzzy matching.
std::vector<std::string> candidateNames(const Context& ctx) {
  std::vector<std::string> names;
  for (const FlagInfo& f : ctx.FlagSpecs) {
    if (!f.Name.empty()) names.push_back(f.Name);
  }
  return names;
}

// Rewrites each argument one to one; rewrite returns the new argument or nullopt to keep it.
template <class Rewrite>
void rewriteEach(Context& ctx, const std::string& handler, const std::string& kind, Rewrite rewrite) {
  // The arguments are rebuilt into a new list and swapped in at the end, so ctx.Args is not
  // changed while it is being read.
  std::vector<std::string> out;
  out.reserve(ctx.Args.size());
  for (const std::string& arg : ctx.Args) {
    std::optional<std::string> fixed = rewrite(arg);
    if (!fixed) {
      out.push_back(arg);
      continue;
    }
    // Field and Corrected both hold the new argument; Original keeps the argument as typed.
    ctx.addCorrection({.Handler = handler, .phase = Phase::PreParse, .Field = *fixed, .Original = arg,
                       .Corrected = *fixed, .Kind = kind});
    out.push_back(std::move(*fixed));
  }
  ctx.Args = std::move(out);
}

// Without arguments or flag specs, the handlers return at once and leave Args untouched.
bool nothingToDo(const Context& ctx) { return ctx.Args.empty() || ctx.FlagSpecs.empty(); }

}  // namespace

Status AliasHandler::handle(Context& ctx) {
  if (nothingToDo(ctx)) return nullptr;
  NameSet known = knownNames(ctx);
  rewriteEach(ctx, name(), "alias", [&](const std::string& arg) { return tryNormaliseFlag(arg, known); });
  return nullptr;
}

Status StickyHandler::handle(Context& ctx) {
  if (nothingToDo(ctx)) return nullptr;
  NameSet known = knownNames(ctx);
  std::vector<std::string> out;
  out.reserve(ctx.Args.size());
  for (const std::string& arg : ctx.Args) {
    // For a split into flag F and value V, one argument becomes F followed by V, so Args grows by
    // one per split. The correction records Corrected as "F V".
    auto split = trySplitSticky(arg, known);
    if (!split) {
      out.push_back(arg);
      continue;
    }
    ctx.addCorrection({.Handler = name(), .phase = Phase::PreParse, .Field = split->flag, .Original = arg,
                       .Corrected = split->flag + " " + split->value, .Kind = "sticky"});
    out.push_back(std::move(split->flag));
    out.push_back(std::move(split->value));
  }
  ctx.Args = std::move(out);
  return nullptr;
}

Status ParamNameHandler::handle(Context& ctx) {
  if (nothingToDo(ctx)) return nullptr;
  NameSet known = knownNames(ctx);
  std::vector<std::string> candidates = candidateNames(ctx);
  rewriteEach(ctx, name(), "fuzzy",
              [&](const std::string& arg) { return tryFuzzyMatch(arg, known, candidates); });
  return nullptr;
}

// The remaining phases have no repairs yet; their handlers keep the engine's table complete.
Status RegisterHandler::handle(Context&) { return nullptr; }
Status PreRequestHandler::handle(Context&) { return nullptr; }
Status PostResponseHandler::handle(Context&) { return nullptr; }

// This is registration order; the engine runs handlers that share a phase in this order.
std::vector<std::shared_ptr<Handler>> allHandlers() {
  return {std::make_shared<RegisterHandler>(),   std::make_shared<AliasHandler>(),
          std::make_shared<StickyHandler>(),     std::make_shared<ParamNameHandler>(),
          std::make_shared<ParamValueHandler>(), std::make_shared<PreRequestHandler>(),
          std::make_shared<PostResponseHandler>()};
}

}  // namespace lvc::pipeline::handlers
