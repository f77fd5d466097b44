#pragma once
// Tree nodes shaped as the service's file records.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>

#include "emulator/file_tree.hpp"

namespace lvc::emulator {

// Listing entry of the personal API.
nlohmann::json personal_entry(const Node& node, int64_t mount_id);
// File information of the personal API.
nlohmann::json personal_info(const Node& node, int64_t mount_id);
// Listing entry of the library file API.
nlohmann::json library_entry(const Node& node);
// File information of the library file API.
nlohmann::json library_info(const Node& node);

}  // namespace lvc::emulator
