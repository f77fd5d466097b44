/*
 * Checks the --scope value. It must parse as JSON, be a non-empty array of strings, and hold only
 * filename, tag or content. parseJSON turns parser exceptions into error results. decodeStringList
 * checks the array shape. validateSearchScope wraps any failure in a validation error that shows
 * an example of the expected form.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::cmdkit {
namespace {

// The parser's own account of a syntax error, without the library's "[json.exception...] " tag.
Result<nlohmann::json> parseJSON(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    // Everything up to and including the first "] " is dropped. If that tag is missing, the whole
    // message is kept.
    std::size_t tag = what.find("] ");
    return fail(plainError(std::string(tag == std::string_view::npos ? what : what.substr(tag + 2))));
  }
}

// The JSON text as a list of strings, or why it is not one.
Result<std::vector<std::string>> decodeStringList(std::string_view text) {
  auto parsed = parseJSON(text);
  if (!parsed) return fail(parsed.error());
  const nlohmann::json& doc = *parsed;
  if (!doc.is_array())
    return fail(plainError(fmt::format("cannot use JSON {} as an array of strings", doc.type_name())));
  std::vector<std::string> items;
  for (const auto& item : doc) {
    // The first non-string element stops decoding, and the message names its JSON type: [1]
    // reports "number".
    if (!item.is_string()) return fail(plainError(fmt::format("cannot use JSON {} as a string", item.type_name())));
    items.push_back(item.get<std::string>());
  }
  return items;
}

}  // namespace

Status validateSearchScope(std::string_view text) {
  auto items = decodeStringList(text);
  if (!items) {
    return errors::newValidation(
        fmt::format("--scope 必须是 JSON 数组字符串 (如 '[\"filename\",\"content\"]'): {}", items.error()->text()));
  }
  // "[]" parses as a valid list but is rejected here.
  if (items->empty()) return errors::newValidation("--scope 不能为空数组");
  for (const std::string& item : *items) {
    // The match is case-sensitive and duplicates are allowed, so ["tag","tag"] passes.
    if (item != "filename" && item != "tag" && item != "content") {
      return errors::newValidation(fmt::format("--scope 包含无效值 {}，允许值为: filename, tag, content", quote(item)));
    }
  }
  return nullptr;
}

}  // namespace lvc::cmdkit
