#pragma once
// What the directory and library-management routes share: list splitting, lookups in record lists
// and paging.
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator/routes.hpp"

namespace lvc::emulator {

// The pieces between separators; an empty text has none.
std::vector<std::string> split_list(const std::string& text, char sep);
// The first record whose key holds value, or null.
nlohmann::json* find_by(nlohmann::json& list, const char* key, const nlohmann::json& value);
// The entries from start, at most size of them; a bad start or size gives the error answer.
std::expected<nlohmann::json, Answer> slice(const nlohmann::json& list, const Call& call, int64_t default_size);
// {"list": slice, "count": all}.
Answer page(const nlohmann::json& list, const Call& call, int64_t default_size);

}  // namespace lvc::emulator
