#pragma once
// Snapshot times as RFC 3339 text: written in UTC with the nanoseconds (trailing zeros dropped), read
// with any fraction and a "Z" or ±hh:mm zone. The stored zero time (year 1) reads as an unset time.
#include <string>
#include <string_view>

#include "cache/store.hpp"
#include "errors/err.hpp"

namespace lvc::cache {

std::string formatTime(Time t);
// Instants beyond what Time can hold are clamped to its ends, so their freshness stays decidable.
Result<Time> parseTime(std::string_view text);

}  // namespace lvc::cache
