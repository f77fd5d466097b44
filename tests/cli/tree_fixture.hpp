/*
 * Builds a fresh tree in each test: root "lvc" with global flags, a "file" group holding "ls" and
 * "upload", a "version" leaf and a hidden "secret" leaf. Raw pointers keep handles to the children
 * after ownership moves in, taken from the reference addCommand returns. Each runnable command
 * gets a recorder, so tests read trace for which commands ran and in what order, and read lastArgs
 * for the latest arguments. Root output goes to out.
 */
#pragma once
// A small command tree shared by the framework's tests, recording what ran in trace.
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "io/writer.hpp"

namespace lvc::cli::testing {

struct Tree {
  Command root{"lvc", "lvc CLI"};
  Command* file = nullptr;
  Command* ls = nullptr;
  Command* upload = nullptr;
  Command* version = nullptr;
  // Gets one label per run, in call order.
  std::vector<std::string> trace;
  // Overwritten by each run, so it holds only the latest command's arguments.
  Args lastArgs;
  io::StringWriter out;

  Tree() {
    root.version = "1.2.3";
    root.setOut(&out);
    auto& g = root.persistentFlags();
    g.string("format", "json", "output format").shortForm("f").offered({"json", "table"});
    g.boolean("debug", false, "debug logging");
    // Hidden, so help text must never mention it.
    g.string("token", "", "secret token").hide();
    root.run = recorder("root");

    auto f = std::make_unique<Command>("file", "File operations");
    f->persistentFlags().string("mount-id", "", "mount to use");
    file = &root.addCommand(std::move(f));

    auto l = std::make_unique<Command>("ls [path]", "List files");
    l->aliases = {"list"};
    l->example = "  lvc file ls /docs";
    l->args = maximumNArgs(1);
    l->localFlags().integer("limit", 30, "page size").shortForm("n");
    l->localFlags().stringList("tag", {"a", "b"}, "filter by tag");
    l->localFlags().boolean("recursive", false, "walk subfolders").shortForm("r");
    l->run = recorder("ls");
    ls = &file->addCommand(std::move(l));

    auto u = std::make_unique<Command>("upload <src>", "Upload a file");
    u->args = exactArgs(1);
    u->localFlags().string("dest", "", "target folder").required();
    u->localFlags().string("mode", "", "conflict mode").allowed({"skip", "overwrite"});
    u->run = recorder("upload");
    upload = &file->addCommand(std::move(u));

    auto v = std::make_unique<Command>("version", "Show version");
    v->args = noArgs();
    v->run = recorder("version");
    version = &root.addCommand(std::move(v));

    auto s = std::make_unique<Command>("secret", "Hidden thing");
    s->hidden = true;
    s->run = recorder("secret");
    root.addCommand(std::move(s));
  }

  // The lambda captures this, so a Tree must not be copied or moved once recorders exist. The
  // label is copied into the lambda.
  RunFunc recorder(std::string label) {
    return [this, label](Command&, const Args& args) -> Status {
      trace.push_back(label);
      lastArgs = args;
      return nullptr;
    };
  }

  ExecuteResult exec(const Args& args) { return execute(root, args); }
};

}  // namespace lvc::cli::testing
