/*
 * Checks the argument handlers as run by an Engine: the names, phases and order from allHandlers,
 * and the corrections the PreParse phase makes to long flag names. It checks the Correction
 * records left in the Context, and runPreParse against a small command tree. contextFor builds a
 * Context whose known flags are format, fullpath, mount-id, page-size and size.
 */
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "pipeline/engine.hpp"
#include "pipeline/handlers/handlers.hpp"

namespace lvc::pipeline::handlers {
namespace {

using Args = std::vector<std::string>;

// Registers every handler in allHandlers order, which fixes the order of handlers within a phase.
Engine fullEngine() {
  Engine engine;
  engine.registerAll(allHandlers());
  return engine;
}

Context contextFor(Args args) {
  Context ctx;
  ctx.Args = std::move(args);
  for (const char* name : {"format", "fullpath", "mount-id", "page-size", "size"}) {
    // Each spec repeats the flag name in both name fields, with type "string".
    ctx.FlagSpecs.push_back({name, name, "string"});
  }
  return ctx;
}

TEST(AllHandlers, NamesPhasesAndOrder) {
  // The three PreParse handlers must stay in the order alias, sticky, paramname. The "handler
  // order over one list" case shows their corrections recorded in that order.
  const std::pair<std::string, Phase> want[] = {
      {"register", Phase::Register},     {"alias", Phase::PreParse},         {"sticky", Phase::PreParse},
      {"paramname", Phase::PreParse},    {"paramvalue", Phase::PostParse},   {"prerequest", Phase::PreRequest},
      {"postresponse", Phase::PostResponse}};
  auto handlers = allHandlers();
  ASSERT_EQ(handlers.size(), std::size(want));
  for (size_t i = 0; i < handlers.size(); ++i) {
    EXPECT_EQ(handlers[i]->name(), want[i].first);
    EXPECT_EQ(handlers[i]->phase(), want[i].second) << want[i].first;
  }
}

TEST(AllHandlers, NoOpPhasesLeaveTheContextAlone) {
  Engine engine = fullEngine();
  Context ctx = contextFor({"--pageSize=20"});
  // These phases leave both the arguments and the corrections untouched.
  for (Phase p : {Phase::Register, Phase::PreRequest, Phase::PostResponse}) {
    EXPECT_EQ(engine.runPhase(p, ctx), nullptr);
  }
  EXPECT_EQ(ctx.Args, Args{"--pageSize=20"});
  EXPECT_TRUE(ctx.Corrections.empty());
}

struct PreParseCase {
  std::string label;
  Args in;
  Args want;
  std::vector<Correction> corrections;
};

Correction fix(std::string handler, std::string kind, std::string field, std::string original,
               std::string corrected) {
  // Field holds the corrected argument, value part included where there is one.
  return {.Handler = std::move(handler), .phase = Phase::PreParse, .Field = std::move(field),
          .Original = std::move(original), .Corrected = std::move(corrected), .Kind = std::move(kind)};
}

TEST(PreParsePhase, CorrectsArgumentsAndRecordsEachChange) {
  // camelCase and PascalCase names become kebab case and keep "=value". A flag with a stuck value
  // is split into two arguments, recorded space-joined. "--sizes" is split by sticky before fuzzy
  // matching can see it. Arguments after a bare "--" are still corrected. Corrections are listed
  // in handler order, not argument order.
  const PreParseCase cases[] = {
      {"alias keeps value part", {"--pageSize=20"}, {"--page-size=20"},
       {fix("alias", "alias", "--page-size=20", "--pageSize=20", "--page-size=20")}},
      {"alias of PascalCase", {"file", "ls", "--Format=table"}, {"file", "ls", "--format=table"},
       {fix("alias", "alias", "--format=table", "--Format=table", "--format=table")}},
      {"known flag untouched", {"--format", "json", "--size=abc"}, {"--format", "json", "--size=abc"}, {}},
      {"camelCase plus stuck value is split by sticky", {"--mountId5"}, {"--mount-id", "5"},
       {fix("sticky", "sticky", "--mount-id", "--mountId5", "--mount-id 5")}},
      {"sticky before fuzzy", {"--sizes"}, {"--size", "s"},
       {fix("sticky", "sticky", "--size", "--sizes", "--size s")}},
      {"fuzzy", {"--fullpth=/a"}, {"--fullpath=/a"},
       {fix("paramname", "fuzzy", "--fullpath=/a", "--fullpth=/a", "--fullpath=/a")}},
      {"help and version never corrected", {"--help", "--version"}, {"--help", "--version"}, {}},
      {"short flags untouched", {"-F", "-pageSize"}, {"-F", "-pageSize"}, {}},
      {"after a bare --", {"ls", "--", "--fullpth", "--"}, {"ls", "--", "--fullpath", "--"},
       {fix("paramname", "fuzzy", "--fullpath", "--fullpth", "--fullpath")}},
      {"handler order over one list",
       {"--fullpth", "--size20", "--pageSize=3"},
       {"--fullpath", "--size", "20", "--page-size=3"},
       {fix("alias", "alias", "--page-size=3", "--pageSize=3", "--page-size=3"),
        fix("sticky", "sticky", "--size", "--size20", "--size 20"),
        fix("paramname", "fuzzy", "--fullpath", "--fullpth", "--fullpath")}},
  };
  Engine engine = fullEngine();
  for (const auto& c : cases) {
    Context ctx = contextFor(c.in);
    ASSERT_EQ(engine.runPhase(Phase::PreParse, ctx), nullptr) << c.label;
    EXPECT_EQ(ctx.Args, c.want) << c.label;
    ASSERT_EQ(ctx.Corrections.size(), c.corrections.size()) << c.label;
    for (size_t i = 0; i < c.corrections.size(); ++i) {
      const Correction& got = ctx.Corrections[i];
      const Correction& want = c.corrections[i];
      EXPECT_EQ(got.Handler, want.Handler) << c.label;
      EXPECT_EQ(got.phase, want.phase) << c.label;
      EXPECT_EQ(got.Kind, want.Kind) << c.label;
      EXPECT_EQ(got.Field, want.Field) << c.label;
      EXPECT_EQ(got.Original, want.Original) << c.label;
      EXPECT_EQ(got.Corrected, want.Corrected) << c.label;
    }
  }
}

TEST(PreParsePhase, NothingKnownMeansNothingChanges) {
  Engine engine = fullEngine();
  Context ctx;
  ctx.Args = {"--pageSize=20", "--fullpth"};
  // The only flag spec has an empty name, so there is nothing to match against and nothing
  // changes.
  ctx.FlagSpecs = {{"", "", "string"}};
  ASSERT_EQ(engine.runPhase(Phase::PreParse, ctx), nullptr);
  EXPECT_EQ(ctx.Args, (Args{"--pageSize=20", "--fullpth"}));
  EXPECT_TRUE(ctx.Corrections.empty());
}

// A root with a persistent format flag and a file ls subcommand.
struct SmallTree {
  cli::Command root{"lvc", "test root"};
  SmallTree() {
    root.persistentFlags().string("format", "json", "output format");
    auto file = std::make_unique<cli::Command>("file", "files");
    auto ls = std::make_unique<cli::Command>("ls", "list");
    ls->localFlags().integer("limit", 30, "page size");
    file->addCommand(std::move(ls));
    root.addCommand(std::move(file));
  }
};

TEST(runPreParse, CorrectsOnlyWhenSomethingNeedsIt) {
  SmallTree tree;
  Engine engine = fullEngine();
  // runPreParse returns a list only when something changed, and nullopt otherwise. It finds ls's
  // local "limit" by walking the typed command names. Without an engine it makes no corrections.
  EXPECT_EQ(runPreParse(tree.root, &engine, {"--formt", "table"}), (Args{"--format", "table"}));
  EXPECT_EQ(runPreParse(tree.root, &engine, {"file", "ls", "--limt=5"}), (Args{"file", "ls", "--limit=5"}));
  EXPECT_EQ(runPreParse(tree.root, &engine, {"file", "ls", "--format", "table"}), std::nullopt);
  EXPECT_EQ(runPreParse(tree.root, &engine, {}), std::nullopt);
  // An unknown flag before a command name makes traversal fail: the list stays as typed. (Without "="
  // the unknown flag would take "file" as its value and no command name would follow it.)
  EXPECT_EQ(runPreParse(tree.root, &engine, {"--bogus=1", "file", "ls", "--formt", "x"}), std::nullopt);
  EXPECT_EQ(runPreParse(tree.root, nullptr, {"--formt", "table"}), std::nullopt);
}

}  // namespace
}  // namespace lvc::pipeline::handlers
