#pragma once
// Tree nodes shaped as the service's file records.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

#include "emulator/state/file_tree.hpp"

namespace lvc::emulator {

// Where a record comes from, for the records that name their library.
struct Place {
  int64_t ent_id = 0;
  int64_t mount_id = 0;
  std::string org_name;
};

// Listing entry of the personal API.
nlohmann::json personal_entry(const Node& node, int64_t mount_id);
// File information of the personal API.
nlohmann::json personal_info(const Node& node, int64_t mount_id);
// Listing entry of the library file API; also a recycle bin entry of either API.
nlohmann::json library_entry(const Node& node);
// File information of the library file API.
nlohmann::json library_info(const Node& node);
// One version in a file's history.
nlohmann::json history_item(const Node& node, const Version& version, const Place& place);
// One update record of the change feed: a group holding the single change.
nlohmann::json update_record(const Change& change, const Place& place);

}  // namespace lvc::emulator
