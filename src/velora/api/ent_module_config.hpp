#pragma once
// Which optional modules the user's enterprise has switched on and how they are set, answered from the
// cache store (an hour for the enterprise list; a mount's enterprise for good) before asking the service.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "cache/store.hpp"
#include "errors/err.hpp"
#include "velora/api/clients.hpp"

namespace lvc::velora {

inline constexpr const char* kEntModulePartition = "ent_module_config";
// The cache partition of the service at baseURL: kEntModulePartition, "-", its service key (the store
// makes it a safe folder name), so that one service's answers are never taken for another's.
std::string entModulePartition(const std::string& baseURL);

class EntModuleConfig {
 public:
  EntModuleConfig(UserClient& client, std::string secret, cache::Store store);

  // The AccountEntItem of the enterprise (entId text, else the mount's enterprise).
  Result<nlohmann::ordered_json> get(std::int64_t mountId, const std::string& entId);
  // The module's setting as raw JSON text; empty when the module is on without a setting.
  Result<std::string> moduleSetting(std::int64_t mountId, const std::string& entId, const std::string& module);

 private:
  // The enterprise list: the snapshot while fresh and decodable, else the service's answer, kept anew.
  Result<nlohmann::ordered_json> list();
  // The enterprise id text of a mount: kept for good once learned from the mount list.
  Result<std::string> resolveEntIDByMount(std::int64_t mountId);
  Result<std::string> resolveEntKey(std::int64_t mountId, const std::string& entId);

  UserClient& client_;
  std::string secret_;
  cache::Store store_;
};

// With a store on the default root when none is given.
EntModuleConfig newEntModuleConfig(UserClient& client, std::string secret);
EntModuleConfig newEntModuleConfigWithStore(UserClient& client, std::string secret, std::optional<cache::Store> store);

}  // namespace lvc::velora
