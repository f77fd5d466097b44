// Library management with the enterprise credentials: libraries made, changed, found and destroyed,
// their members and departments with roles. Every write is seen by later reads.
#include <algorithm>

#include "emulator/state/directory_lookup.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Role id that set_owner writes for the new owner in the library's member table.
constexpr int64_t kOwnerRole = 1;
// Body that every successful write here answers with: set, destroy, assign, remove and set_owner.
const json kWriteOk = {{"result", 1}};

// The library record as answered: the directory's own keys left out.
json public_org(const json& org) {
  // Works on a copy, so the stored record keeps out_id and org_client_id, which org_named and
  // destroy still look up.
  json out = org;
  out.erase("out_id");
  out.erase("org_client_id");
  return out;
}

// The library named by org_id, mount_id or out_id, or the error answer.
std::expected<json*, Answer> org_named(Directory& d, const Call& call) {
  json* org = nullptr;
  // The first usable key wins: org_id, then mount_id, then out_id. A missing, unparsable or
  // non-positive number falls through to the next key, so org_id=0 with mount_id=5 looks up mount
  // 5.
  if (auto id = call.number("org_id", 0); id && *id > 0) {
    org = find_by(d.orgs, "org_id", *id);
  } else if (auto mount = call.number("mount_id", 0); mount && *mount > 0) {
    org = find_by(d.orgs, "mount_id", *mount);
  } else if (!call.text("out_id").empty()) {
    org = find_by(d.orgs, "out_id", call.text("out_id"));
  } else {
    return std::unexpected(error_answer(code::kBadParam, "org_id, mount_id or out_id required"));
  }
  // A key that was given but matched nothing is not-found, not a bad parameter.
  if (org == nullptr) return std::unexpected(error_answer(code::kNotFound, "library not found"));
  return org;
}

// Returns one above the highest value of `key`, or 1 when there are no libraries. Every record
// must hold `key` as a number. Because only the maximum counts, destroying the top library lets
// its id be handed out again.
int64_t next_id(const json& orgs, const char* key) {
  int64_t top = 0;
  // With org_id values 1 and 3 the loop ends at 3 and the new id is 4.
  for (const auto& org : orgs) top = std::max(top, org[key].get<int64_t>());
  return top + 1;
}

Answer create(const Call& call) {
  Directory& d = call.state.directory;
  // The directory lock is held for the whole handler, so computing the next ids and appending the
  // record happen as one step for any other route that takes d.mu.
  std::lock_guard lock(d.mu);
  const std::string name = call.text("org_name");
  if (name.empty()) return error_answer(code::kBadParam, "org_name required");
  // The default is 10 << 30 = 10,737,418,240. A value that is present but not a number leaves the
  // optional empty and is refused.
  const auto capacity = call.number("org_capacity", int64_t{10} << 30);
  if (!capacity) return error_answer(code::kBadParam, "invalid org_capacity");
  // org_id and mount_id each come from their own maximum, so one library's two ids need not be
  // equal.
  const int64_t org_id = next_id(d.orgs, "org_id");
  const int64_t mount_id = next_id(d.orgs, "mount_id");
  // owner_id starts at 0, which set_owner treats as having no previous owner. org_client_id is
  // built from org_id, for example "emu-org-client-4".
  d.orgs.push_back({{"org_id", org_id}, {"org_name", name}, {"org_logo_url", call.text("org_logo")},
                    {"size_org_total", *capacity}, {"size_org_use", 0}, {"file_count", 0}, {"dir_count", 0},
                    {"mount_id", mount_id}, {"owner_id", 0}, {"out_id", call.text("out_id")},
                    {"org_client_id", "emu-org-client-" + std::to_string(org_id)}});
  // Resets the member table, so an org_id reused after a destroy starts with no members.
  d.org_members[org_id] = {};
  d.note(8, "create library " + name);
  return json_answer({{"org_id", org_id}, {"mount_id", mount_id}});
}

// Each field changes only when its parameter is non-empty, so a blank value never clears a name or
// logo. Capacity is parsed from the text so that an absent value can be told apart from a bad one.
Answer set(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  auto org = org_named(d, call);
  if (!org) return org.error();
  if (!call.text("org_name").empty()) (**org)["org_name"] = call.text("org_name");
  if (!call.text("org_logo").empty()) (**org)["org_logo_url"] = call.text("org_logo");
  if (!call.text("org_capacity").empty()) {
    const auto capacity = parse_int(call.text("org_capacity"));
    if (!capacity) return error_answer(code::kBadParam, "invalid org_capacity");
    (**org)["size_org_total"] = *capacity;
  }
  return json_answer(kWriteOk);
}

Answer info(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  auto org = org_named(d, call);
  if (!org) return org.error();
  return json_answer({{"info", public_org(**org)}});
}

// A member's personal library: the emulator has none of its own, so the first library answers.
Answer info_by_member(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  // The member is never consulted: any caller gets the first stored library, and an empty
  // directory gives not-found.
  if (d.orgs.empty()) return error_answer(code::kNotFound, "library not found");
  return json_answer({{"info", public_org(d.orgs.front())}});
}

Answer search(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  const std::string name = call.text("name");
  const std::string prefix = call.text("prefix");
  const auto size = call.number("size", 10);
  if (!size || *size <= 0) return error_answer(code::kBadParam, "invalid size");
  json list = json::array();
  for (const auto& org : d.orgs) {
    const std::string org_name = org["org_name"];
    // When a name is given it must match exactly, and the name must also start with `prefix`; an
    // empty prefix passes every name.
    const bool hit = (name.empty() || org_name == name) && org_name.starts_with(prefix);
    // Hits keep directory order and stop being added at `size`. For the names Alpha, Alps and
    // Beta, prefix "Alp" with size 1 answers only Alpha.
    if (hit && static_cast<int64_t>(list.size()) < *size) list.push_back(public_org(org));
  }
  return json_answer({{"list", list}});
}

// Every library is a shared one here: type 2 (personal libraries) lists none.
Answer list(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  // member_id 0, which is also the default, lists every library. A non-zero id lists only
  // libraries whose member table holds it, whatever the role, and departments are not looked at.
  const auto member = call.number("member_id", 0);
  if (!member) return error_answer(code::kBadParam, "invalid member_id");
  json out = json::array();
  // Type "2" answers an empty list before any library is examined.
  if (call.text("type") == "2") return json_answer({{"list", out}});
  for (const auto& org : d.orgs) {
    // operator[] inserts an empty member table for a library that lacks one, so this read can add
    // entries to org_members.
    if (*member == 0 || d.org_members[org["org_id"].get<int64_t>()].contains(*member)) out.push_back(public_org(org));
  }
  return json_answer({{"list", out}});
}

Answer destroy(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  json* org = nullptr;
  // A non-empty org_client_id takes precedence and is the only key tried; otherwise the usual
  // org_id, mount_id or out_id lookup applies.
  if (!call.text("org_client_id").empty()) {
    org = find_by(d.orgs, "org_client_id", call.text("org_client_id"));
    if (org == nullptr) return error_answer(code::kNotFound, "library not found");
  } else {
    auto named = org_named(d, call);
    if (!named) return named.error();
    org = *named;
  }
  // The id is copied out before the erase, because `org` points into d.orgs and no longer refers
  // to this record once remove_if shifts the vector.
  const int64_t org_id = (*org)["org_id"];
  // create resets only the member table. Erasing the department table here keeps a reused org_id
  // from inheriting old department roles.
  d.org_members.erase(org_id);
  d.org_groups.erase(org_id);
  // Removes every record carrying this org_id, not just the one found.
  d.orgs.erase(std::remove_if(d.orgs.begin(), d.orgs.end(), [&](const json& o) { return o["org_id"] == org_id; }),
               d.orgs.end());
  d.note(8, "destroy library " + std::to_string(org_id));
  return json_answer(kWriteOk);
}

// A library member as the service describes it, from the directory's record when there is one.
json org_member(Directory& d, int64_t member_id, int64_t role_id) {
  // Defaults for a member id with no directory record: empty strings, state 1, and role_ids as a
  // one-element list holding role_id.
  json out = {{"member_id", member_id}, {"out_id", ""}, {"account", ""}, {"member_name", ""},
              {"member_email", ""}, {"state", 1}, {"role_id", role_id}, {"role_ids", {role_id}}};
  if (const json* m = find_by(d.members, "member_id", member_id)) {
    // Only these five fields are taken from the directory record; member_id and the roles always
    // come from the arguments.
    for (const char* key : {"out_id", "account", "member_name", "member_email", "state"}) out[key] = (*m)[key];
  }
  return out;
}

// The member and department roles of the library in org_id, or the error answer.
struct Roles {
  json* org;
  // Member id to role id for this library. The pointers point into d's maps, so they are used only
  // while d.mu is held.
  std::map<int64_t, int64_t>* members;
  std::map<int64_t, int64_t>* groups;
};
// Unlike org_named, this accepts only org_id; a missing or non-positive value is a bad parameter.
std::expected<Roles, Answer> roles_of(Directory& d, const Call& call) {
  const auto org_id = call.number("org_id", 0);
  if (!org_id || *org_id <= 0) return std::unexpected(error_answer(code::kBadParam, "org_id required"));
  json* org = find_by(d.orgs, "org_id", *org_id);
  if (org == nullptr) return std::unexpected(error_answer(code::kNotFound, "library not found"));
  // operator[] creates empty tables when absent, so writes through these pointers land in the
  // directory. Pointers to std::map values stay valid when other keys are inserted.
  return Roles{org, &d.org_members[*org_id], &d.org_groups[*org_id]};
}

Answer members(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  auto roles = roles_of(d, call);
  if (!roles) return roles.error();
  json all = json::array();
  // std::map iteration lists members in ascending member id, and that order is then paged with a
  // default page size of 20.
  for (const auto& [id, role] : *roles->members) all.push_back(org_member(d, id, role));
  return page(all, call, 20);
}

Answer member(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  auto roles = roles_of(d, call);
  if (!roles) return roles.error();
  const std::string type = call.text("type");
  // `type` names the member field the ids are matched on; any other value is refused.
  if (type != "account" && type != "out_id" && type != "member_id") return error_answer(code::kBadParam, "invalid type");
  json out = json::object();
  for (const auto& key : split_list(call.text("ids"), ',')) {
    // A member_id piece that is not a number is looked up as -1.
    const json* m = type == "member_id" ? find_by(d.members, "member_id", parse_int(key).value_or(-1))
                                        : find_by(d.members, type.c_str(), key);
    // Ids that match no member, or a member outside this library, are skipped rather than
    // reported. The answer is keyed by the id text as given, so a repeated id gives one entry.
    if (m == nullptr) continue;
    const int64_t id = (*m)["member_id"];
    if (auto it = roles->members->find(id); it != roles->members->end()) out[key] = org_member(d, id, it->second);
  }
  return json_answer(out);
}

// The ids of a comma list, each a whole number; nothing when one is not.
std::optional<std::vector<int64_t>> id_list(const std::string& text) {
  std::vector<int64_t> ids;
  for (const auto& piece : split_list(text, ',')) {
    auto id = parse_int(piece);
    // A single non-numeric piece refuses the whole list rather than skipping it.
    if (!id) return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

// Gives each listed member or department the role; only ones already there when `existing`.
Answer assign(const Call& call, const char* ids_param, bool departments, bool existing) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  auto roles = roles_of(d, call);
  if (!roles) return roles.error();
  // role_id can be any integer; it is not checked against known roles.
  const auto role = parse_int(call.text("role_id"));
  const auto ids = id_list(call.text(ids_param));
  if (!role || !ids || ids->empty()) return error_answer(code::kBadParam, "invalid ids or role_id");
  // `departments` picks the library's department table, otherwise its member table.
  auto& table = departments ? *roles->groups : *roles->members;
  for (int64_t id : *ids) {
    // The set_* routes use `existing` to change only entries already present. add_* routes create
    // them or overwrite their role.
    if (existing && !table.contains(id)) return error_answer(code::kNotFound, "not in the library: " + std::to_string(id));
    table[id] = *role;
  }
  return json_answer(kWriteOk);
}

// Ids not present are ignored, and an empty list is accepted here, unlike in assign.
Answer remove(const Call& call, const char* ids_param, bool departments) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  auto roles = roles_of(d, call);
  if (!roles) return roles.error();
  const auto ids = id_list(call.text(ids_param));
  if (!ids) return error_answer(code::kBadParam, "invalid ids");
  for (int64_t id : *ids) (departments ? *roles->groups : *roles->members).erase(id);
  return json_answer(kWriteOk);
}

// Makes member_id the owner with kOwnerRole. role_id is the role the previous owner keeps, and 0
// removes them. Example: owner 7, member_id 9 and role_id 3 give 7 role 3, give 9 role 1, and set
// owner_id to 9.
Answer set_owner(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  auto roles = roles_of(d, call);
  if (!roles) return roles.error();
  const auto member_id = parse_int(call.text("member_id"));
  // role_id defaults to 0, so leaving it out drops the previous owner from the library.
  const auto old_role = call.number("role_id", 0);
  if (!member_id || !old_role) return error_answer(code::kBadParam, "invalid member_id or role_id");
  const int64_t old_owner = (*roles->org)["owner_id"];
  // Nothing is done to the previous owner when there is none (0) or when the call names the same
  // member.
  if (old_owner != 0 && old_owner != *member_id) {
    if (*old_role == 0) {
      roles->members->erase(old_owner);
    } else {
      (*roles->members)[old_owner] = *old_role;
    }
  }
  (*roles->members)[*member_id] = kOwnerRole;
  (*roles->org)["owner_id"] = *member_id;
  return json_answer(kWriteOk);
}

Answer groups(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  auto roles = roles_of(d, call);
  if (!roles) return roles.error();
  json out = json::array();
  for (const auto& [id, role] : *roles->groups) {
    // Department names come from the directory's groups by id. An unknown id is still listed, with
    // an empty name.
    const json* g = find_by(d.groups, "id", id);
    out.push_back({{"id", id}, {"name", g == nullptr ? json("") : (*g)["name"]}, {"role_id", role}});
  }
  return json_answer(out);
}

}  // namespace

void add_org_admin_routes(RouteTable& table) {
  table["/m-open/1/org/create"] = create;
  table["/m-open/1/org/set"] = set;
  table["/m-open/1/org/info"] = info;
  table["/m-open/1/org/info_by_member"] = info_by_member;
  table["/m-open/1/org/search"] = search;
  table["/m-open/1/org/ls"] = list;
  table["/m-open/1/org/destroy"] = destroy;
  table["/m-open/1/org/get_members"] = members;
  table["/m-open/1/org/get_member"] = member;
  table["/m-open/1/org/set_owner"] = set_owner;
  // Member and department routes share assign and remove. The set_* variants require existing
  // entries, and department ids are read from the group_id parameter as a comma list.
  table["/m-open/1/org/add_member"] = [](const Call& call) { return assign(call, "member_ids", false, false); };
  table["/m-open/1/org/set_member_role"] = [](const Call& call) { return assign(call, "member_ids", false, true); };
  table["/m-open/1/org/del_member"] = [](const Call& call) { return remove(call, "member_ids", false); };
  table["/m-open/1/org/get_groups"] = groups;
  table["/m-open/1/org/add_group"] = [](const Call& call) { return assign(call, "group_id", true, false); };
  table["/m-open/1/org/set_group_role"] = [](const Call& call) { return assign(call, "group_id", true, true); };
  table["/m-open/1/org/del_group"] = [](const Call& call) { return remove(call, "group_id", true); };
}

}  // namespace lvc::emulator
