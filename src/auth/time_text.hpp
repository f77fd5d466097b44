#pragma once
// Instants of the stored login records and their JSON text: RFC 3339 with the fraction (trailing zeros
// dropped) and the local zone offset ("Z" when it is zero); the zero time is 0001-01-01T00:00:00Z.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/err.hpp"

namespace lvc::auth {

// Microseconds reach back to year 1, where the zero time lives.
using Time = std::chrono::sys_time<std::chrono::microseconds>;
inline constexpr Time kZeroTime{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};

// The span formatTime writes so that parseTime reads it back whatever the local zone's offset: a day
// inside the four-digit years. Instants beyond it are written as its ends.
inline constexpr Time kEarliestTime{std::chrono::sys_days{std::chrono::year{0} / 1 / 2}};
inline constexpr Time kLatestTime{std::chrono::sys_days{std::chrono::year{9999} / 12 / 30}};

Time now();
// t moved by a number of seconds (a lifetime the service answered, any 64-bit number), stopping at the
// ends of the written span.
Time addSeconds(Time t, std::int64_t seconds);
std::string formatTime(Time t);
// Accepts any number of fraction digits (beyond microseconds they are dropped) and "Z" or ±hh:mm.
Result<Time> parseTime(std::string_view text);

}  // namespace lvc::auth
