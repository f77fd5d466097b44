/*
 * Sends a Printer's results to its writer, or to a discard writer when none is set. The --json
 * switch prints compact JSON and skips every other output flag; otherwise format, fields and jq go
 * to writeFiltered.
 */
#include <nlohmann/json.hpp>
#include <utility>

#include "json/writer.hpp"
#include "output/output.hpp"

namespace lvc::output {
namespace {

Status writeCompact(io::Writer& w, const Payload& payload) {
  return w.write(json::encode(payload, {.indent = 0, .escapeHTML = false, .trailingNewline = true}));
}

}  // namespace

Status Printer::print(const Payload& payload) const {
  io::DiscardWriter discard;
  io::Writer& w = out != nullptr ? *out : discard;
  if (compactJSON) return writeCompact(w, payload);
  return writeFiltered(w, format, payload, fields, jq, cancelled);
}

Status Printer::print(Payload&& payload) const {
  // Without a writer or with --json, the payload takes the const path, which discards it or prints
  // it compact.
  if (out == nullptr || compactJSON) return print(std::as_const(payload));
  return writeFiltered(*out, format, std::move(payload), fields, jq, cancelled);
}

Status Printer::print(const Listing& listing) const {
  // Those two paths need one tree, so the rows are gathered into the whole payload here.
  if (out == nullptr || compactJSON) return print(wholePayload(listing));
  return writeFiltered(*out, format, listing, fields, jq, cancelled);
}

}  // namespace lvc::output
