/*
 * Writes a command's result as JSON to its standard output. The two outputJSON overloads first
 * check the command's own boolean --json switch; when it is set, the payload is encoded on the
 * spot, bypassing output::writeCommandPayload and so every global output flag. writeJSON looks at
 * no flags and writes indented JSON to any writer.
 */
#include <nlohmann/json.hpp>

#include "app/output_entry.hpp"
#include "json/writer.hpp"

namespace lvc::app {

namespace {

// A command's own --json switch asks for compact JSON, ahead of every global output flag.
bool wantsCompactJSON(const cli::Command& cmd) {
  const cli::Flag* json = cmd.lookupFlag("json");
  // Only a Bool flag that reads true selects compact output, so a "json" flag of another kind
  // falls through to the ordinary path.
  return json != nullptr && json->kind() == cli::FlagKind::Bool && json->boolValue();
}

Status writeCompactJSON(cli::Command& cmd, const output::Payload& payload) {
  // Indent 0 with HTML characters left unescaped, unlike writeJSON, which uses two spaces and
  // escapes them.
  return cmd.out().write(lvc::json::encode(payload, {.indent = 0, .escapeHTML = false, .trailingNewline = true}));
}

}  // namespace

Status outputJSON(cli::Command& cmd, const output::Payload& payload) {
  if (wantsCompactJSON(cmd)) return writeCompactJSON(cmd, payload);
  return output::writeCommandPayload(&cmd, payload, "json");
}

Status outputJSON(cli::Command& cmd, output::Payload&& payload) {
  if (wantsCompactJSON(cmd)) return writeCompactJSON(cmd, payload);
  // The compact path only reads the payload; this path moves it on to writeCommandPayload.
  return output::writeCommandPayload(&cmd, std::move(payload), "json");
}

Status writeJSON(io::Writer& w, const output::Payload& value) {
  return w.write(lvc::json::encode(value, {.indent = 2, .escapeHTML = true, .trailingNewline = true}));
}

}  // namespace lvc::app
