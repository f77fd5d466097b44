// Personal API: administering team libraries: create, rename, delete, and the departments and members
// they are shared with. Departments granted here show in later group lists.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Empty-object answer for write routes that return nothing.
Answer ok() { return json_answer(json::object()); }

// A configured or created library as these routes see it.
struct LibraryView {
  int64_t org_id = 0;
  int64_t mount_id = 0;
  int64_t ent_id = 0;
  std::string name;
  // Configured libraries are built from four fields, so they always report "emulator" here.
  std::string storage_point = "emulator";
};

// The library named by org_id; the caller holds the store's lock.
std::expected<LibraryView, Answer> library_named(const Call& call, const PersonalStore& store) {
  const auto org_id = id_of(call, "org_id");
  if (!org_id) return std::unexpected(org_id.error());
  std::optional<LibraryView> view;
  // A made library with the same org_id overrides the configured one, and among made libraries the
  // last match wins.
  if (const Library* lib = call.state.config.library_by_org(*org_id)) {
    view = LibraryView{lib->org_id, lib->mount_id, call.state.config.ent_of(*lib), lib->name};
  }
  for (const auto& made : store.made_libraries) {
    if (made.org_id == *org_id) view = LibraryView{made.org_id, made.mount_id, made.ent_id, made.name, made.storage_point};
  }
  // Deletion is only a mark in deleted_orgs: the library remains in its source but is not found
  // from here on, so deleting it twice gives kNotFound.
  if (!view || store.deleted_orgs.contains(*org_id)) {
    return std::unexpected(error_answer(code::kNotFound, "library not found"));
  }
  // Renames are kept apart in library_names and override the name from either source.
  if (auto renamed = store.library_names.find(*org_id); renamed != store.library_names.end()) view->name = renamed->second;
  return *view;
}

// Runs fn on the named library under the store's lock.
Answer with_library(const Call& call, const std::function<Answer(const LibraryView&, PersonalStore&)>& fn) {
  auto& store = call.state.personal;
  // The lookup and fn both run under store.mu, so fn sees the library in the same state it was
  // found in.
  std::lock_guard lock(store.mu);
  auto lib = library_named(call, store);
  if (!lib) return lib.error();
  return fn(*lib, store);
}

Answer info(const Call& call) {
  return with_library(call, [&](const LibraryView& lib, PersonalStore& store) {
    // library_groups[] creates an empty grant list for a library that has none, so group_count is
    // then 0.
    return json_answer({{"org_id", lib.org_id},
                        {"mount_id", lib.mount_id},
                        {"ent_id", lib.ent_id},
                        {"member_id", call.caller.member->member_id},
                        {"storage_point", lib.storage_point},
                        {"org_name", lib.name},
                        {"group_count", store.library_groups[lib.org_id].size()},
                        {"can_manage", 1}});
  });
}

Answer create(const Call& call) {
  const auto ent_id = id_of(call, "ent_id");
  if (!ent_id) return ent_id.error();
  if (call.text("name").empty()) return error_answer(code::kBadParam, "name required");
  // Capacity defaults to -1 when the call gives none.
  const auto capacity = call.number("capacity", -1);
  if (!capacity) return error_answer(code::kBadParam, "invalid capacity");
  auto& store = call.state.personal;
  std::lock_guard lock(store.mu);
  // Ids come from a counter under the lock, and mount_id is org_id + 1000 (org 7 gets mount 1007).
  // ent_id is stored without a lookup in the configuration.
  const int64_t org_id = store.next_org_id++;
  // An empty or absent storage_point becomes "emulator".
  const std::string point = call.text("storage_point").empty() ? "emulator" : call.text("storage_point");
  store.made_libraries.push_back({org_id, org_id + 1000, *ent_id, call.text("name"), point, *capacity});
  return json_answer({{"org_id", org_id}, {"mount_id", org_id + 1000}, {"storage_point", point}});
}

Answer update(const Call& call) {
  return with_library(call, [&](const LibraryView& lib, PersonalStore& store) {
    // An empty name leaves the current name in place and still answers success.
    if (!call.text("name").empty()) store.library_names[lib.org_id] = call.text("name");
    return ok();
  });
}

Answer remove_library(const Call& call) {
  return with_library(call, [](const LibraryView& lib, PersonalStore& store) {
    store.deleted_orgs.insert(lib.org_id);
    return ok();
  });
}

json grant_json(const LibraryView& lib, const LibraryGroupGrant& g) {
  // The path is built from the group id, so group 12 gives "/group12".
  return {{"org_id", lib.org_id}, {"mount_id", lib.mount_id}, {"ent_id", g.ent_id},
          {"group_id", g.group_id}, {"role_id", g.role_id},   {"path", "/group" + std::to_string(g.group_id)}};
}

// The name of a department of the address book, or a made-up one.
std::string group_name(const PersonalStore& store, int64_t id) {
  // Linear scan of the address book, where the first department with this id wins.
  for (const auto& g : store.groups) {
    if (g.id == id) return g.name;
  }
  return "group" + std::to_string(id);
}

Answer groups(const Call& call) {
  return with_library(call, [&](const LibraryView& lib, PersonalStore& store) {
    json list = json::array();
    for (const auto& g : store.library_groups[lib.org_id]) {
      json item = grant_json(lib, g);
      item["name"] = group_name(store, g.group_id);
      // with_info=1 adds a count that is always 0.
      if (call.text("with_info") == "1") item["count"] = 0;
      list.push_back(item);
    }
    return json_answer({{"list", list}});
  });
}

struct GrantInput {
  int64_t ent_id = 0;
  int64_t group_id = 0;
  int64_t role_id = 0;
};

std::expected<GrantInput, Answer> grant_of(const Call& call, bool with_role) {
  const auto ent_id = id_of(call, "ent_id");
  const auto group_id = id_of(call, "group_id");
  // Without a role, role_id is a placeholder 0, so remove_group needs only ent_id and group_id.
  // Any id that fails gives the one "invalid grant" answer, and id_of's own message is dropped.
  const auto role_id = with_role ? id_of(call, "role_id") : std::expected<int64_t, Answer>(0);
  if (!ent_id || !group_id || !role_id) return std::unexpected(error_answer(code::kBadParam, "invalid grant"));
  return GrantInput{*ent_id, *group_id, *role_id};
}

LibraryGroupGrant* grant_in(std::vector<LibraryGroupGrant>& grants, int64_t group_id) {
  auto it = std::find_if(grants.begin(), grants.end(), [&](const auto& g) { return g.group_id == group_id; });
  // The pointer points into the vector and stays valid only until the vector next grows.
  return it == grants.end() ? nullptr : &*it;
}

// add_group refuses a department already granted; update_group needs one.
Answer set_group(const Call& call, bool adding) {
  // The parameters are checked before with_library takes the lock.
  const auto in = grant_of(call, true);
  if (!in) return in.error();
  return with_library(call, [&](const LibraryView& lib, PersonalStore& store) {
    auto& grants = store.library_groups[lib.org_id];
    LibraryGroupGrant* existing = grant_in(grants, in->group_id);
    if (adding && existing != nullptr) return error_answer(code::kConflict, "group already added");
    if (!adding && existing == nullptr) return error_answer(code::kNotFound, "group not in library");
    // emplace_back returns the new element, so both paths reach the role assignment below.
    // update_group changes only role_id and keeps the grant's original ent_id.
    if (adding) existing = &grants.emplace_back(LibraryGroupGrant{in->ent_id, in->group_id, 0});
    existing->role_id = in->role_id;
    return json_answer(grant_json(lib, *existing));
  });
}

Answer remove_group(const Call& call) {
  const auto in = grant_of(call, false);
  if (!in) return in.error();
  return with_library(call, [&](const LibraryView& lib, PersonalStore& store) {
    // Grants match on group_id alone; ent_id is checked for form but not compared.
    if (std::erase_if(store.library_groups[lib.org_id], [&](const auto& g) { return g.group_id == in->group_id; }) == 0) {
      return error_answer(code::kNotFound, "group not in library");
    }
    return ok();
  });
}

Answer search_group(const Call& call) {
  const std::string keyword = call.text("keyword");
  return with_library(call, [&](const LibraryView& lib, PersonalStore& store) {
    json list = json::array();
    for (const auto& g : store.library_groups[lib.org_id]) {
      const std::string name = group_name(store, g.group_id);
      // Matches the keyword by contains_nocase; the path here is "/" + name, unlike the
      // "/group<id>" of grant_json.
      if (contains_nocase(name, keyword)) list.push_back({{"id", g.group_id}, {"name", name}, {"path", "/" + name}});
    }
    return json_answer({{"list", list}});
  });
}

Answer add_member(const Call& call) {
  const auto ids = ids_of(call, "_member_ids");
  const auto role = id_of(call, "role_id");
  // Both are parsed before locking, and an ids error is reported ahead of a role error.
  if (!ids) return ids.error();
  if (!role) return role.error();
  return with_library(call, [&](const LibraryView& lib, PersonalStore& store) {
    json list = json::array();
    for (int64_t id : *ids) {
      // Assignment overwrites an existing member's role and resets state to 1. The ids are not
      // checked against the address book, so error_list is always empty.
      store.library_members[lib.org_id][id] = {*role, 1};
      list.push_back({{"org_id", lib.org_id}, {"mount_id", lib.mount_id}, {"ent_id", lib.ent_id},
                      {"member_id", id}, {"role_id", *role}, {"state", 1}});
    }
    return json_answer({{"list", list}, {"error_list", json::array()}});
  });
}

Answer update_member(const Call& call) {
  const auto ids = ids_of(call, "_member_ids");
  if (!ids) return ids.error();
  // role_id 0 or absent keeps each role; an empty state keeps each state, while "0" or "1" sets
  // it.
  const auto role = call.number("role_id", 0);
  const std::string state = call.text("state");
  if (!role || (!state.empty() && state != "0" && state != "1")) return error_answer(code::kBadParam, "invalid role or state");
  return with_library(call, [&](const LibraryView& lib, PersonalStore& store) {
    auto& members = store.library_members[lib.org_id];
    for (int64_t id : *ids) {
      // Every id is checked before any change, so one unknown id leaves all members as they were.
      if (!members.contains(id)) return error_answer(code::kNotFound, "member not in library");
    }
    for (int64_t id : *ids) {
      if (*role > 0) members[id].role_id = *role;
      if (!state.empty()) members[id].state = state == "1" ? 1 : 0;
    }
    return json_answer({{"result", "success"}});
  });
}

Answer remove_member(const Call& call) {
  const auto ids = ids_of(call, "_member_ids");
  if (!ids) return ids.error();
  return with_library(call, [&](const LibraryView& lib, PersonalStore& store) {
    // Removing a member who is not in the library is ignored.
    for (int64_t id : *ids) store.library_members[lib.org_id].erase(id);
    return ok();
  });
}

}  // namespace

void add_library_admin_routes(RouteTable& table) {
  table["/m-api/1/library/info"] = info;
  table["/m-api/1/library/create"] = create;
  table["/m-api/1/library/update"] = update;
  table["/m-api/1/library/delete"] = remove_library;
  table["/m-api/1/library/groups"] = groups;
  // add_group and update_group share set_group and differ only in the adding flag.
  table["/m-api/1/library/add_group"] = [](const Call& call) { return set_group(call, true); };
  table["/m-api/1/library/update_group"] = [](const Call& call) { return set_group(call, false); };
  table["/m-api/1/library/remove_group"] = remove_group;
  table["/m-api/1/library/search_group"] = search_group;
  table["/m-api/1/library/add_member"] = add_member;
  table["/m-api/1/library/update_member"] = update_member;
  table["/m-api/1/library/remove_member"] = remove_member;
}

}  // namespace lvc::emulator
