#include "emulator/routes.hpp"

#include <charconv>

namespace lvc::emulator {

std::string Call::text(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::optional<int64_t> Call::number(const std::string& name, int64_t fallback) const {
  const std::string value = text(name);
  if (value.empty()) return fallback;
  int64_t out = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return out;
}

RouteTable all_routes() {
  RouteTable table;
  add_personal_routes(table);
  add_library_routes(table);
  add_enterprise_answers(table);
  add_token_endpoint(table);
  return table;
}

Answer tree_error(const TreeError& e) { return error_answer(e.code, e.msg); }

}  // namespace lvc::emulator
