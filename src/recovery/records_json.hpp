#pragma once
// The JSON form of the recovery records: members in declared order, omit-when-empty members left out
// when empty, records held by value always written. Decoding matches member names exact first, then
// without regard to ASCII case, ignores unknown members, and leaves a member unchanged on null.
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lvc::recovery {

// Defined for every record of records.hpp.
template <class R>
nlohmann::ordered_json toJson(const R& record);
// The problem's text on failure, e.g. "json: cannot unmarshal number into field context.raw_error ...".
template <class R>
std::expected<R, std::string> fromJson(const nlohmann::ordered_json& value);

// One compact line as the store writes it: <, > and & escaped, no line feed.
template <class R>
std::string encodeCompact(const R& record);
template <class R>
std::expected<R, std::string> decodeText(std::string_view text);

}  // namespace lvc::recovery
