/*
 * Writes command results as indented JSON, HTML-escaped JSON or raw compact text, picks the writer
 * for a format, and normalizes payloads to generic values. JSON output and listings are encoded in
 * blocks that go straight to the writer, so a large result is never held as one string. Encoding
 * failures become internal errors that carry the encoder's message as their cause. Write errors
 * are returned as the writer gave them.
 */
#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "json/writer.hpp"
#include "output/output.hpp"
#include "text/text.hpp"
#include "validate/sanitize.hpp"

namespace lvc::output {
namespace {

// The encoder's message becomes the cause, so the error names both the stage that failed and the
// reason.
Err internalError(std::string message, std::string cause) {
  return errors::newInternal(std::move(message), {errors::withCause(plainError(std::move(cause)))});
}

// Writes the text encode hands over in blocks, each passed through shape first; an encoding failure is an
// internal error with message.
template <class Encode, class Shape>
Status writeInBlocks(io::Writer& w, const char* message, Encode encode, Shape shape) {
  // Holds the last write's status; the callback returns false after a failed write so that
  // encoding stops there.
  Status written;
  auto encoded = encode([&](std::string_view block) {
    written = w.write(shape(block));
    return !written;
  });
  // An encoding error is reported ahead of any write error kept in written.
  if (!encoded) return internalError(message, encoded.error());
  return written;
}

// The shape for JSON output: each block is written unchanged.
std::string_view asIs(std::string_view block) { return block; }

// Written in blocks as it is encoded: a large listing is never held twice.
Status writeIndentedJSON(io::Writer& w, const Payload& payload, bool escapeHTML) {
  return writeInBlocks(
      w, "failed to encode command output as JSON",
      [&](const json::BlockWriter& blocks) {
        return json::encodeCheckedInBlocks(payload, {.escapeHTML = escapeHTML}, blocks);
      },
      asIs);
}

}  // namespace

Payload wholePayload(const Listing& listing) {
  // The head is copied and the member under key is set to a fresh array, so any list the head
  // already held under key is dropped.
  Payload whole = listing.head;
  Payload& rows = whole[listing.key] = Payload::array();
  // Returning true asks the feed for the next row; each row is copied into the array.
  listing.rows([&](const Payload& row) {
    rows.push_back(row);
    return true;
  });
  return whole;
}

const std::vector<std::string>& formatNames() {
  // The order in which --format lists its choices.
  static const std::vector<std::string> names{"json", "table", "raw"};
  return names;
}

std::string normalizeFormat(const std::string& value, const std::string& defaultFormat) {
  // Trimmed and lower-cased first, so " Table " selects "table"; an empty or unknown value gives
  // defaultFormat.
  std::string format = text::lower(text::trim(value));
  const auto& names = formatNames();
  return std::find(names.begin(), names.end(), format) != names.end() ? format : defaultFormat;
}

// Any other format, an empty one included, prints indented JSON.
Status write(io::Writer& w, const std::string& format, const Payload& payload) {
  if (format == "raw") return writeRaw(w, payload);
  if (format == "table") return writeTableish(w, payload);
  return writeJSON(w, payload);
}

Status write(io::Writer& w, const std::string& format, const Listing& listing) {
  if (format == "raw") return writeRaw(w, listing);
  if (format == "table") return writeTableish(w, listing);
  return writeJSON(w, listing);
}

Status writeJSON(io::Writer& w, const Payload& payload) { return writeIndentedJSON(w, payload, false); }

Status writeHTMLEscapedJSON(io::Writer& w, const Payload& payload) { return writeIndentedJSON(w, payload, true); }

Status writeJSON(io::Writer& w, const Listing& listing) {
  return writeInBlocks(
      w, "failed to encode command output as JSON",
      [&](const json::BlockWriter& blocks) {
        // The head with the rows under key, encoded a block at a time as the whole payload would
        // be.
        return json::encodeListingInBlocks(listing.head, listing.key, listing.rows, {}, blocks);
      },
      asIs);
}

// Compact JSON has no line feed to trim and no escape character to strip (the encoder escapes every
// control character), so each block, made of whole values, is sanitised on its own.
Status writeRaw(io::Writer& w, const Listing& listing) {
  // On an encoding or write error the function returns before the closing line feed.
  LVC_TRY(writeInBlocks(
      w, "failed to encode raw command output",
      [&](const json::BlockWriter& blocks) {
        return json::encodeListingInBlocks(listing.head, listing.key, listing.rows,
                                           {.indent = 0, .escapeHTML = false, .trailingNewline = false}, blocks);
      },
      validate::sanitizeForTerminal));
  (void)w.write("\n");
  return nullptr;
}

Status writeRaw(io::Writer& w, const Payload& payload) {
  if (payload.is_string()) {
    // A text prints as its characters, not as a quoted JSON string, sanitised and followed by a
    // line feed; the write's error is returned.
    return w.write(validate::sanitizeForTerminal(payload.get_ref<const std::string&>()) + "\n");
  }
  // Compact, no indentation and no trailing line feed: the line feed is written separately below.
  auto text = json::encodeChecked(payload, {.indent = 0, .escapeHTML = false, .trailingNewline = false});
  if (!text) return internalError("failed to encode raw command output", text.error());
  LVC_TRY(w.write(validate::sanitizeForTerminal(*text)));
  // The closing line feed is cosmetic; its failure is not worth reporting.
  (void)w.write("\n");
  return nullptr;
}

Result<nlohmann::json> normalizePayload(const Payload& payload) {
  // Null and texts skip the round trip: null stays null, and a text keeps its characters as they
  // are.
  if (payload.is_null()) return nlohmann::json();
  if (payload.is_string()) return nlohmann::json(payload.get_ref<const std::string&>());
  // Encoding the ordered payload and parsing it back as plain json reorders the keys, e.g.
  // {"b":1,"a":2} becomes {"a":2,"b":1}.
  auto text = json::encodeChecked(payload, {.indent = 0, .escapeHTML = false, .trailingNewline = false});
  if (!text) return fail(internalError("failed to normalize command output", text.error()));
  // Parsing with exceptions turned off: malformed text gives a discarded value rather than
  // throwing.
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded()) {
    return fail(internalError("failed to decode normalized command output", "invalid JSON"));
  }
  return value;
}

}  // namespace lvc::output
