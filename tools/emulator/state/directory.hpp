#pragma once
// The enterprise directory the administration calls change (members, departments, their external ids,
// administrators, the administration log) and the libraries the library-management calls create, with
// their members and departments. Route handlers hold `mu` while they read or change it.
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "emulator/config.hpp"

namespace lvc::emulator {

struct Directory {
  // Seeded with the configured libraries, each with member 1 as its owner.
  explicit Directory(const Config& config);
  std::mutex mu;
  // Member records as the service lists them, each with "group_ids": the departments it belongs to.
  nlohmann::json members = nlohmann::json::array();
  // Departments: id, group_id, name, out_id, parent_id, and "path" (/a/b) for the path-keyed calls.
  nlohmann::json groups = nlohmann::json::array();
  std::map<std::string, int64_t> admins;  // external id -> administrator type
  nlohmann::json log = nlohmann::json::array();
  // The libraries not destroyed, as the service describes them, each with "out_id" and
  // "org_client_id".
  nlohmann::json orgs = nlohmann::json::array();
  std::map<int64_t, std::map<int64_t, int64_t>> org_members;  // org id -> member id -> role id
  std::map<int64_t, std::map<int64_t, int64_t>> org_groups;   // org id -> department id -> role id
  int64_t next_member_id = 3;
  int64_t next_group_id = 2;

  // Appends an administration log entry of that type.
  void note(int64_t type, const std::string& content);
};

}  // namespace lvc::emulator
