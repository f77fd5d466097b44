#pragma once
#include <cstdint>
#include <functional>

namespace lvc::velora {

// Bytes moved so far and the total expected (-1 when unknown), reported as a transfer goes; the
// caller decides how often and how to show them.
using TransferProgress = std::function<void(std::int64_t done, std::int64_t total)>;

}  // namespace lvc::velora
