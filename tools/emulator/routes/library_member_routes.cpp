// Personal API: the members of a library, optionally searched by name.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

constexpr int64_t kDefaultPageSize = 20;

// By `org_id` when given (the member list), else by `mount_id` (the member search).
std::expected<const Library*, Answer> library_named(const Call& call) {
  const Config& c = call.state.config;
  const auto org_id = call.number("org_id", 0);
  const auto mount_id = call.number("mount_id", 0);
  if (!org_id || !mount_id || (*org_id == 0 && *mount_id == 0)) {
    return std::unexpected(error_answer(code::kBadParam, "org_id or mount_id required"));
  }
  const Library* lib = *org_id != 0 ? c.library_by_org(*org_id) : c.library_by_mount(*mount_id);
  if (lib == nullptr) return std::unexpected(error_answer(code::kNotFound, "library not found"));
  return lib;
}

json member_info(const Library& lib, const Config& config, const Member& m) {
  return json{{"org_id", lib.org_id},
              {"mount_id", lib.mount_id},
              {"ent_id", config.ent_of(lib)},
              {"member_id", m.member_id},
              {"member_name", m.member_name},
              {"member_email", "member" + std::to_string(m.member_id) + "@emulator.invalid"},
              {"member_type", 0},
              {"role_id", 1},
              {"state", 1}};
}

// Names holding the keyword (ASCII case ignored); a name equal to it comes first, so that a search for
// one member finds the exact name before the names that merely contain it.
std::vector<Member> matching(std::vector<Member> members, const std::string& keyword) {
  std::erase_if(members, [&](const Member& m) { return !contains_nocase(m.member_name, keyword); });
  std::stable_partition(members.begin(), members.end(), [&](const Member& m) { return m.member_name == keyword; });
  return members;
}

Answer members(const Call& call) {
  auto lib = library_named(call);
  if (!lib) return lib.error();
  auto page = page_of(call, kDefaultPageSize);
  if (!page) return page.error();
  const auto found = matching(call.state.config.members_of(**lib), call.text("keyword"));
  const auto [first, last] = page_range(found.size(), *page);
  json list = json::array();
  for (auto i = first; i < last; ++i) list.push_back(member_info(**lib, call.state.config, found[i]));
  return json_answer({{"count", found.size()}, {"list", list}});
}

}  // namespace

void add_library_member_routes(RouteTable& table) { table["/m-api/1/library/members"] = members; }

}  // namespace lvc::emulator
