#include <nlohmann/json.hpp>

#include "app/output_entry.hpp"
#include "json/writer.hpp"

namespace lvc::app {

Status outputJSON(cli::Command& cmd, const output::Payload& payload) {
  const cli::Flag* json = cmd.lookupFlag("json");
  if (json != nullptr && json->kind() == cli::FlagKind::Bool && json->boolValue()) {
    return cmd.out().write(lvc::json::encode(payload, {.indent = 0, .escapeHTML = false, .trailingNewline = true}));
  }
  return output::writeCommandPayload(&cmd, payload, "json");
}

Status writeJSON(io::Writer& w, const output::Payload& value) {
  return w.write(lvc::json::encode(value, {.indent = 2, .escapeHTML = true, .trailingNewline = true}));
}

}  // namespace lvc::app
