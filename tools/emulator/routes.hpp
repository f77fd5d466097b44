#pragma once
// The service paths the emulator answers, and what a route handler sees.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "emulator/answer.hpp"
#include "emulator/config.hpp"
#include "emulator/faults.hpp"
#include "emulator/file_tree.hpp"
#include "emulator/request_log.hpp"
#include "emulator/signing.hpp"
#include "emulator/tokens.hpp"

namespace lvc::emulator {

// Everything the emulator keeps between requests.
struct State {
  explicit State(Config c) : config(std::move(c)), trees(config), tokens(config) {}
  Config config;
  Trees trees;
  TokenStore tokens;
  RequestLog log;
  Faults faults;
};

// One verified request, as a route handler sees it.
struct Call {
  const Params& params;
  Caller caller;
  State& state;

  // The parameter's value, or empty when absent.
  std::string text(const std::string& name) const;
  // A decimal parameter; absent gives the fallback, malformed gives nothing.
  std::optional<int64_t> number(const std::string& name, int64_t fallback) const;
};

using Handler = std::function<Answer(const Call&)>;
using RouteTable = std::map<std::string, Handler, std::less<>>;

void add_personal_routes(RouteTable& table);
void add_library_routes(RouteTable& table);
void add_enterprise_answers(RouteTable& table);
void add_token_endpoint(RouteTable& table);

RouteTable all_routes();

// The error answer for a failed tree operation.
Answer tree_error(const TreeError& e);

}  // namespace lvc::emulator
