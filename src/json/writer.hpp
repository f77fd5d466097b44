#pragma once
// The program's JSON text writer: map members in byte order (nlohmann::json keeps them so), record
// members in declared order (nlohmann::ordered_json keeps insertion order), switchable HTML escaping,
// U+2028/U+2029 always escaped, invalid UTF-8 replaced by U+FFFD, floats in shortest form.
#include <nlohmann/json_fwd.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lvc::json {

struct WriteOptions {
  int indent = 2;                // spaces per level; 0 writes compact JSON
  bool escapeHTML = false;       // write <, >, & as \u003c, \u003e, \u0026
  bool trailingNewline = true;   // one line feed after the value
};

std::string encode(const nlohmann::json& value, const WriteOptions& options = {});
std::string encode(const nlohmann::ordered_json& value, const WriteOptions& options = {});

// Like encode, but a number JSON cannot carry (NaN or an infinity) fails instead of writing null; the
// error is the reason, e.g. "json: unsupported value: NaN".
using Encoded = std::expected<std::string, std::string>;
Encoded encodeChecked(const nlohmann::json& value, const WriteOptions& options = {});
Encoded encodeChecked(const nlohmann::ordered_json& value, const WriteOptions& options = {});
// The reason encodeChecked would fail for value, or nothing.
std::optional<std::string> unsupportedValue(const nlohmann::ordered_json& value);

// Receives the text in blocks; false stops the encoding.
using BlockWriter = std::function<bool(std::string_view block)>;
// As encodeChecked, with the text handed to write in blocks of about 64 KiB as it is produced, so that a
// large value is never held twice. True when every block was taken; the error is encodeChecked's.
std::expected<bool, std::string> encodeCheckedInBlocks(const nlohmann::ordered_json& value,
                                                       const WriteOptions& options, const BlockWriter& write);

// Hands the rows of a listing, in order, to write; false when write stopped it.
using RowFeed = std::function<bool(const std::function<bool(const nlohmann::ordered_json& row)>& write)>;
// As encodeCheckedInBlocks of object with the rows that rows hands over as the list under key (object's own
// value there is not written), so that the rows never exist together. Only object is checked for numbers
// JSON cannot carry.
std::expected<bool, std::string> encodeListingInBlocks(const nlohmann::ordered_json& object, std::string_view key,
                                                       const RowFeed& rows, const WriteOptions& options,
                                                       const BlockWriter& write);

// Appends a JSON string literal for text (quotes included).
void appendQuoted(std::string& out, std::string_view text, bool escapeHTML);
// The shortest text of a double that reads back the same, in the exponent style of common JSON encoders.
std::string formatDouble(double value);

}  // namespace lvc::json
