/*
 * Builds the emulator's shared State, gives route handlers their parameter readers, and assembles
 * the table mapping each service path to its handler. Call::number builds on Call::text and
 * parse_int, so an absent parameter, a malformed one and a valid number stay distinguishable to
 * the handlers. all_routes fills one map from each route group in a fixed order. tree_error turns
 * a file-tree failure into the error answer handlers return.
 */
#include "emulator/routes.hpp"

#include <charconv>

namespace lvc::emulator {

// Members initialise in their declaration order in State, and trees, tokens and directory read
// config, so config must stay declared before them.
State::State(Config c) : config(std::move(c)), trees(config), tokens(config), directory(config) {
  store.add_bytes(kSeedContent);  // the seeded readme.txt files can be downloaded like uploaded ones
}

// An absent parameter and one sent empty both give the empty string.
std::string Call::text(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// For example, absent or "" gives the fallback, "12" gives 12, "-5" gives -5, and "12a" or "+5"
// gives nullopt.
std::optional<int64_t> Call::number(const std::string& name, int64_t fallback) const {
  const std::string value = text(name);
  if (value.empty()) return fallback;
  return parse_int(value);
}

// Base 10 with no leading space or '+'. Overflow sets result_out_of_range and trailing characters
// leave end short of the text's end, so both give nullopt.
std::optional<int64_t> parse_int(std::string_view text) {
  int64_t out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// A path registered by more than one group keeps the handler from the later call, so the order of
// these calls decides which handler wins.
RouteTable all_routes() {
  RouteTable table;
  add_personal_routes(table);
  add_personal_change_routes(table);
  add_personal_address_routes(table);
  add_create_file_routes(table);
  add_library_routes(table);
  add_enterprise_answers(table);
  add_directory_routes(table);
  add_org_admin_routes(table);
  add_token_endpoint(table);
  add_account_ent_routes(table);
  add_library_member_routes(table);
  add_link_routes(table);
  add_remark_remind_routes(table);
  add_lifecycle_routes(table);
  add_permission_routes(table);
  add_account_routes(table);
  add_favorite_routes(table);
  add_contact_routes(table);
  add_library_admin_routes(table);
  add_org_file_routes(table);
  add_org_file_settings_routes(table);
  return table;
}

// The tree's own code and message become the answer unchanged.
Answer tree_error(const TreeError& e) { return error_answer(e.code, e.msg); }

}  // namespace lvc::emulator
