#pragma once
// Pins the signing clock so that dateline values are known, for the life of the object.
#include <cstdint>
#include <functional>

#include "velora/api/signing.hpp"

namespace lvc::testsupport {

inline constexpr std::int64_t kPinnedNow = 1700000000;

class PinnedClock {
 public:
  PinnedClock() : saved_(velora::unixNow) { velora::unixNow = [] { return kPinnedNow; }; }
  ~PinnedClock() { velora::unixNow = saved_; }
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;

 private:
  std::function<std::int64_t()> saved_;
};

}  // namespace lvc::testsupport
