#pragma once
// The correction pipeline: handlers grouped by phase, run in registration order over a shared context.
#include <any>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "errors/err.hpp"

namespace lvc::cli {
class Command;
}

namespace lvc::pipeline {

enum class Phase { Register = 0, PreParse = 1, PostParse = 2, PreRequest = 3, PostResponse = 4 };
std::string phaseString(Phase p);

struct FlagInfo {
  std::string Name;
  std::string PropertyName;
  std::string Type;
};

struct Correction {
  std::string Handler;
  Phase phase = Phase::PreParse;
  std::string Field;
  std::string Original;
  std::string Corrected;
  std::string Kind;
};

// Parameter values of the later phases: text, number, boolean or anything else.
using Value = std::any;
using ValueMap = std::map<std::string, Value>;

struct Context {
  std::vector<std::string> Args;
  std::string Command;
  ValueMap Params;
  ValueMap Schema;
  ValueMap Payload;
  ValueMap Response;
  std::vector<FlagInfo> FlagSpecs;
  std::vector<Correction> Corrections;
  void addCorrection(Correction c) { Corrections.push_back(std::move(c)); }
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual Status handle(Context& ctx) = 0;
  virtual std::string name() const = 0;
  virtual Phase phase() const = 0;
};

class Engine {
 public:
  void registerHandler(std::shared_ptr<Handler> h);
  void registerAll(const std::vector<std::shared_ptr<Handler>>& hs);
  bool hasHandlers(Phase p) const;
  // Runs the phase's handlers in order; the first failure stops it as
  // "pipeline <phase> handler "<name>": <cause>".
  Status runPhase(Phase p, Context& ctx) const;

 private:
  std::map<Phase, std::vector<std::shared_ptr<Handler>>> handlers_;
};

// Every flag the command sees (complete set, then inherited), each name once.
std::vector<FlagInfo> flagInfoFromCommand(const cli::Command* cmd);
// Repairs args (the arguments after the program name) for the command they select; returns the
// corrected list, or nullopt when the parser should read args as they are.
std::optional<std::vector<std::string>> runPreParse(cli::Command& root, const Engine* engine,
                                                    const std::vector<std::string>& args);

}  // namespace lvc::pipeline
