// Enterprise administration over the directory: members, departments, synchronisation by external
// ids, administrators and the administration log. Every write is seen by later reads.
#include <algorithm>
#include <ctime>
#include <vector>

#include "emulator/state/directory_lookup.hpp"

namespace lvc::emulator {

using nlohmann::json;

// Seeds one org entry per configured library and two members: id 1 with an external id in group 1,
// and id 2 with neither. It also creates one top department and writes the first log entry. The
// quota 10 << 30 is 10 × 2^30 bytes.
Directory::Directory(const Config& config) {
  for (const auto& lib : config.libraries) {
    orgs.push_back({{"org_id", lib.org_id}, {"org_name", lib.name}, {"org_logo_url", ""},
                    {"size_org_total", int64_t{10} << 30}, {"size_org_use", 0}, {"file_count", 1},
                    {"dir_count", 1}, {"mount_id", lib.mount_id}, {"owner_id", 1}, {"out_id", ""},
                    {"org_client_id", lib.org_client_id}});
    org_members[lib.org_id] = {{1, 1}};
  }
  members.push_back({{"member_id", 1}, {"out_id", "emu-out-1"}, {"account", "emu"}, {"member_name", "Emu User"},
                     {"member_email", "emu@example.invalid"}, {"member_phone", ""}, {"member_title", "Engineer"},
                     {"state", 1}, {"expire", 0}, {"role_id", 1}, {"group_ids", {1}}});
  members.push_back({{"member_id", 2}, {"out_id", ""}, {"account", "second"}, {"member_name", "Second User"},
                     {"member_email", ""}, {"member_phone", ""}, {"member_title", ""}, {"state", 1}, {"expire", 0},
                     {"role_id", 2}, {"group_ids", json::array()}});
  groups.push_back({{"id", 1}, {"group_id", 1}, {"name", "Headquarters"}, {"out_id", "emu-group-1"},
                    {"parent_id", 0}, {"path", "/Headquarters"}});
  // Logged as type 1, the value kAdminLog uses below.
  note(1, "signed in");
}

// Empty text gives no parts. Otherwise n separators give n + 1 parts, empty ones kept: "a,,b"
// gives ["a", "", "b"] and "a," gives ["a", ""].
std::vector<std::string> split_list(const std::string& text, char sep) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t from = 0;
  for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1) {
    out.push_back(text.substr(from, at - from));
  }
  out.push_back(text.substr(from));
  return out;
}

// Returns the first item whose field equals value under JSON equality, so the number 5 does not
// match the string "5". The pointer is invalidated by any insert into or erase from the list.
json* find_by(json& list, const char* key, const json& value) {
  for (auto& item : list) {
    if (item.value(key, json()) == value) return &item;
  }
  return nullptr;
}

// start defaults to 0 and size to default_size. A value that does not parse, a negative start or a
// size ≤ 0 gives an error. With start=2 and size=3 on four items, items 2 and 3 are returned; a
// start past the end gives an empty array.
std::expected<json, Answer> slice(const json& list, const Call& call, int64_t default_size) {
  const auto start = call.number("start", 0);
  const auto size = call.number("size", default_size);
  if (!start || !size || *start < 0 || *size <= 0) {
    return std::unexpected(error_answer(code::kBadParam, "invalid start or size"));
  }
  json out = json::array();
  for (int64_t i = *start; i < static_cast<int64_t>(list.size()) && i < *start + *size; ++i) out.push_back(list[i]);
  return out;
}

// count is the length of the whole list, not of the returned page.
Answer page(const json& list, const Call& call, int64_t default_size) {
  auto entries = slice(list, call, default_size);
  if (!entries) return entries.error();
  return json_answer({{"list", *entries}, {"count", list.size()}});
}

// dateline is the current Unix time in seconds; the admin name and IP are fixed.
void Directory::note(int64_t type, const std::string& content) {
  log.push_back({{"type", type}, {"admin", "Emu User"}, {"content", content}, {"ip", "127.0.0.1"},
                 {"dateline", static_cast<int64_t>(std::time(nullptr))}});
}

namespace {

// Log type codes stored by note; ent_log filters on them.
constexpr int kMemberLog = 2;
constexpr int kStructureLog = 4;
constexpr int kAdminLog = 1;

const json kWriteOk = {{"result", 1}};

// The member record as answered: the directory's own bookkeeping left out.
json public_member(const json& m) {
  // Copies the record and strips group_ids, which only this directory uses to track membership.
  json out = m;
  out.erase("group_ids");
  return out;
}

// The department path is internal lookup state, so it is removed from answers.
json public_group(const json& g) {
  json out = g;
  out.erase("path");
  return out;
}

// A department path as typed ("/a/b", "a/b/") in the directory's form.
std::string clean_group_path(const std::string& path) {
  std::string out;
  for (const auto& part : split_list(path, '/')) {
    if (!part.empty()) out += "/" + part;
  }
  return out;
}

json* group_by_path(Directory& d, const std::string& path) { return find_by(d.groups, "path", clean_group_path(path)); }

// Adding a department a member already belongs to does nothing, so ids stay unique.
void join(json& member, int64_t group_id) {
  auto& ids = member["group_ids"];
  if (std::find(ids.begin(), ids.end(), json(group_id)) == ids.end()) ids.push_back(group_id);
}

// Removes every copy of the id; an absent id leaves the list unchanged.
void leave(json& member, int64_t group_id) {
  auto& ids = member["group_ids"];
  ids.erase(std::remove(ids.begin(), ids.end(), json(group_id)), ids.end());
}

bool in_group(const json& member, int64_t group_id) {
  const auto& ids = member["group_ids"];
  return std::find(ids.begin(), ids.end(), json(group_id)) != ids.end();
}

// Copies the sent member fields into the record, under the service's names.
void apply_member_fields(json& m, const Call& call) {
  for (const char* key : {"account", "member_name", "member_email", "member_phone", "member_title", "out_id"}) {
    if (!call.text(key).empty()) m[key] = call.text(key);
  }
  if (auto state = call.number("state", -1); state && *state >= 0) m["state"] = *state;
  if (auto expire = call.number("expire", -1); expire && *expire >= 0) m["expire"] = *expire;
}

// Takes the next member id and starts from defaults: state 1, role 2 and no departments.
json new_member(Directory& d) {
  return {{"member_id", d.next_member_id++}, {"out_id", ""}, {"account", ""}, {"member_name", ""},
          {"member_email", ""}, {"member_phone", ""}, {"member_title", ""}, {"state", 1}, {"expire", 0},
          {"role_id", 2}, {"group_ids", json::array()}};
}

// The lock is held while the public copies are built; the default page size is 20.
Answer members_list(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  json list = json::array();
  for (const auto& m : d.members) list.push_back(public_member(m));
  return page(list, call, 20);
}

// The first key given decides, in this order: a positive member_id, then out_id, account, email. A
// given key that matches nothing returns null without trying the later ones.
json* member_named(Directory& d, const Call& call) {
  if (auto id = call.number("member_id", 0); id && *id > 0) return find_by(d.members, "member_id", *id);
  if (!call.text("out_id").empty()) return find_by(d.members, "out_id", call.text("out_id"));
  if (!call.text("account").empty()) return find_by(d.members, "account", call.text("account"));
  if (!call.text("email").empty()) return find_by(d.members, "member_email", call.text("email"));
  return nullptr;
}

Answer member_info(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  const json* m = member_named(d, call);
  if (m == nullptr) return error_answer(code::kNotFound, "member not found");
  json out = public_member(*m);
  if (call.text("show_groups") == "1") {
    out["groups"] = json::array();
    // Ids whose department no longer exists are skipped.
    for (const auto& id : (*m)["group_ids"]) {
      if (const json* g = find_by(d.groups, "id", id)) {
        out["groups"].push_back({{"id", id}, {"name", (*g)["name"]}, {"group_code", ""}, {"out_id", (*g)["out_id"]}});
      }
    }
  }
  if (call.text("show_orgs") == "1") {
    out["orgs"] = json::array();
    // Every configured library is listed, whatever the member belongs to.
    for (const auto& lib : call.state.config.libraries) {
      out["orgs"].push_back({{"id", lib.org_id}, {"name", lib.name}, {"type", 0}, {"owner", "Emu User"},
                             {"owner_id", 1}, {"member_count", 2}, {"size_total", int64_t{10} << 30},
                             {"size_used", 0}, {"mount_id", lib.mount_id}, {"roles", {{"1", "owner"}}}});
    }
  }
  return json_answer(out);
}

// account must be new and member_name must be set. The optional group_path must name an existing
// department.
Answer add_member(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  const std::string account = call.text("account");
  if (account.empty() || call.text("member_name").empty()) return error_answer(code::kBadParam, "account and member_name required");
  if (find_by(d.members, "account", account) != nullptr) return error_answer(code::kConflict, "account exists");
  json m = new_member(d);
  apply_member_fields(m, call);
  if (!call.text("group_path").empty()) {
    const json* g = group_by_path(d, call.text("group_path"));
    if (g == nullptr) return error_answer(code::kNotFound, "group not found");
    // The member joins before the record is stored, so the stored copy already holds the
    // department.
    join(m, (*g)["id"].get<int64_t>());
  }
  d.members.push_back(m);
  d.note(kMemberLog, "add member " + account);
  return json_answer({{"member_id", m["member_id"]}, {"state", m["state"]}});
}

Answer set_member(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  // Looked up by account only; the other sent fields overwrite the record.
  json* m = find_by(d.members, "account", call.text("account"));
  if (m == nullptr) return error_answer(code::kNotFound, "member not found");
  apply_member_fields(*m, call);
  d.note(kMemberLog, "set member " + call.text("account"));
  return json_answer({{"member_id", (*m)["member_id"]}, {"state", (*m)["state"]}});
}

// Removes the members whose key is in the list; unknown ones are skipped, as the service does.
Answer remove_members(const Call& call, const char* key, char sep) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  // Each listed value removes every member whose key equals it.
  for (const auto& value : split_list(call.text("members"), sep)) {
    auto& list = d.members;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const json& m) { return m.value(key, "") == value; }),
               list.end());
  }
  // The log entry is written even when nothing matched.
  d.note(kMemberLog, "delete members " + call.text("members"));
  return json_answer(kWriteOk);
}

// Unknown members are skipped, and this change writes no log entry.
Answer clear_member_groups(const Call& call, const char* key) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  for (const auto& value : split_list(call.text("members"), ',')) {
    if (json* m = find_by(d.members, key, value)) (*m)["group_ids"] = json::array();
  }
  return json_answer(kWriteOk);
}

// Returns all departments at once, without paging.
Answer groups_list(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  json list = json::array();
  for (const auto& g : d.groups) list.push_back(public_group(g));
  return json_answer(list);
}

// Same precedence rule as member_named: a positive group_id, then out_id, then group_path.
json* group_named(Directory& d, const Call& call) {
  if (auto id = call.number("group_id", 0); id && *id > 0) return find_by(d.groups, "id", *id);
  if (!call.text("out_id").empty()) return find_by(d.groups, "out_id", call.text("out_id"));
  if (!call.text("group_path").empty()) return group_by_path(d, call.text("group_path"));
  return nullptr;
}

// With show_child=1, members of departments below the path count too. For "/HQ", "/HQ/Sales" is
// included but "/HQ2" is not, because the test adds "/" to the prefix.
Answer group_members(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  const json* g = group_named(d, call);
  if (g == nullptr) return error_answer(code::kNotFound, "group not found");
  const int64_t id = (*g)["id"];
  const std::string path = (*g)["path"];
  const bool with_children = call.text("show_child") == "1";
  json list = json::array();
  for (const auto& m : d.members) {
    bool member = in_group(m, id);
    for (const auto& child : d.groups) {
      const std::string child_path = child["path"];
      if (with_children && child_path.starts_with(path + "/")) member = member || in_group(m, child["id"].get<int64_t>());
    }
    if (member) list.push_back(public_member(m));
  }
  return page(list, call, 100);
}

// A new department under parent (0: the top), its path derived from the parent's.
json& make_group(Directory& d, const std::string& name, const json* parent, const std::string& out_id) {
  const int64_t id = d.next_group_id++;
  const std::string parent_path = parent == nullptr ? "" : (*parent)["path"].get<std::string>();
  d.groups.push_back({{"id", id}, {"group_id", id}, {"name", name}, {"out_id", out_id},
                      {"parent_id", parent == nullptr ? 0 : (*parent)["id"].get<int64_t>()},
                      {"path", parent_path + "/" + name}});
  return d.groups.back();
}

Answer add_group(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  const std::string name = call.text("group_name");
  if (name.empty()) return error_answer(code::kBadParam, "group_name required");
  const json* parent = nullptr;
  // The parent path is cleaned before testing, so "/" or "" both mean the top level.
  if (!clean_group_path(call.text("parent_group_path")).empty()) {
    parent = group_by_path(d, call.text("parent_group_path"));
    if (parent == nullptr) return error_answer(code::kNotFound, "parent group not found");
  }
  const std::string parent_path = parent == nullptr ? "" : (*parent)["path"].get<std::string>();
  // Names must be unique among siblings, which is enforced by comparing the full path.
  if (find_by(d.groups, "path", parent_path + "/" + name) != nullptr) return error_answer(code::kConflict, "group exists");
  const json& g = make_group(d, name, parent, "");
  d.note(kStructureLog, "add group " + g["path"].get<std::string>());
  return json_answer({{"group_id", g["id"]}});
}

// Renames a department and the paths below it.
void rename_group(Directory& d, json& g, const std::string& name) {
  // The prefix up to and including the last "/" is kept. Renaming "/HQ/Sales" to "Ops" gives
  // "/HQ/Ops", and "/HQ/Sales/East" becomes "/HQ/Ops/East".
  const std::string old_path = g["path"];
  const std::string new_path = old_path.substr(0, old_path.rfind('/') + 1) + name;
  g["name"] = name;
  for (auto& other : d.groups) {
    const std::string p = other["path"];
    // Appending "/" keeps a sibling such as "/HQ/SalesX" from being renamed along with
    // "/HQ/Sales".
    if (p == old_path || p.starts_with(old_path + "/")) other["path"] = new_path + p.substr(old_path.size());
  }
}

Answer set_group(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  json* g = group_by_path(d, call.text("group_path"));
  if (g == nullptr) return error_answer(code::kNotFound, "group not found");
  // Without group_name nothing changes, but the call is still logged.
  if (!call.text("group_name").empty()) rename_group(d, *g, call.text("group_name"));
  d.note(kStructureLog, "set group " + (*g)["path"].get<std::string>());
  return json_answer(kWriteOk);
}

// Every member leaves the department first. Only the record with this id is removed; departments
// below it keep their records and paths.
void erase_group(Directory& d, int64_t id) {
  for (auto& m : d.members) leave(m, id);
  d.groups.erase(std::remove_if(d.groups.begin(), d.groups.end(), [&](const json& g) { return g["id"] == id; }),
                 d.groups.end());
}

Answer del_group(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  for (const auto& path : split_list(call.text("groups"), ',')) {
    // The id is read before erase_group runs, since erasing invalidates g.
    if (const json* g = group_by_path(d, path)) erase_group(d, (*g)["id"].get<int64_t>());
  }
  d.note(kStructureLog, "delete groups " + call.text("groups"));
  return json_answer(kWriteOk);
}

// Puts the listed members (by key, split at sep) into or out of the department.
Answer change_membership(const Call& call, const json* g, const char* key, char sep, bool joining) {
  // Takes no lock itself; both callers hold d.mu. It stops at the first unknown member, and
  // members handled before that one stay changed.
  Directory& d = call.state.directory;
  if (g == nullptr) return error_answer(code::kNotFound, "group not found");
  const int64_t id = (*g)["id"];
  for (const auto& value : split_list(call.text("members"), sep)) {
    json* m = find_by(d.members, key, value);
    if (m == nullptr) return error_answer(code::kNotFound, "member not found: " + value);
    joining ? join(*m, id) : leave(*m, id);
  }
  return json_answer(kWriteOk);
}

// Builds the handler for adding or removing members by account, comma-separated, in a department
// named by path.
auto group_membership(bool joining) {
  return [joining](const Call& call) {
    Directory& d = call.state.directory;
    std::lock_guard lock(d.mu);
    return change_membership(call, group_by_path(d, call.text("group_path")), "account", ',', joining);
  };
}

// Upserts by out_id: an unknown id creates a member, which receives its out_id through
// apply_member_fields.
Answer add_sync_member(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  const std::string out_id = call.text("out_id");
  if (out_id.empty()) return error_answer(code::kBadParam, "out_id required");
  json* m = find_by(d.members, "out_id", out_id);
  if (m == nullptr) {
    d.members.push_back(new_member(d));
    // The pointer stays valid because nothing else is pushed before it is used.
    m = &d.members.back();
  }
  apply_member_fields(*m, call);
  // If the key is present, even empty, membership is replaced by the departments found; unknown
  // out_ids are skipped. If it is absent, membership is left as it is.
  if (call.params.contains("group_out_ids")) {
    (*m)["group_ids"] = json::array();
    for (const auto& group_out_id : split_list(call.text("group_out_ids"), ',')) {
      if (const json* g = find_by(d.groups, "out_id", group_out_id)) join(*m, (*g)["id"].get<int64_t>());
    }
  }
  d.note(kMemberLog, "sync member " + out_id);
  return json_answer({{"member_id", (*m)["member_id"]}, {"state", (*m)["state"]}});
}

// An existing out_id is only renamed and keeps its parent. An unknown one is created under
// parent_out_id, or at the top when that is empty.
Answer add_sync_group(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  const std::string out_id = call.text("out_id");
  const std::string name = call.text("name");
  if (out_id.empty() || name.empty()) return error_answer(code::kBadParam, "out_id and name required");
  const json* parent = nullptr;
  if (!call.text("parent_out_id").empty()) {
    // The parent must exist even when the department already exists and only gets renamed.
    parent = find_by(d.groups, "out_id", call.text("parent_out_id"));
    if (parent == nullptr) return error_answer(code::kNotFound, "parent group not found");
  }
  if (json* g = find_by(d.groups, "out_id", out_id)) {
    rename_group(d, *g, name);
  } else {
    make_group(d, name, parent, out_id);
  }
  d.note(kStructureLog, "sync group " + out_id);
  return json_answer(kWriteOk);
}

// Unknown out_ids are skipped, and no log entry is written.
Answer del_sync_group(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  for (const auto& out_id : split_list(call.text("groups"), ',')) {
    if (const json* g = find_by(d.groups, "out_id", out_id)) erase_group(d, (*g)["id"].get<int64_t>());
  }
  return json_answer(kWriteOk);
}

// The department by external id; none names the top level, which every member is in.
auto sync_group_membership(char sep, bool joining) {
  return [sep, joining](const Call& call) {
    Directory& d = call.state.directory;
    std::lock_guard lock(d.mu);
    // An empty department id succeeds without changing anything.
    if (call.text("group_out_id").empty()) return json_answer(kWriteOk);
    return change_membership(call, find_by(d.groups, "out_id", call.text("group_out_id")), "out_id", sep, joining);
  };
}

// A map from each asked key to its record; keys not found are left out.
Answer by_keys(json& list, const std::string& keys, const char* field, json (*shown)(const json&)) {
  json out = json::object();
  for (const auto& key : split_list(keys, ',')) {
    // A key listed twice simply writes the same entry again.
    if (const json* item = find_by(list, field, key)) out[key] = shown(*item);
  }
  return json_answer(out);
}

// out_ids takes precedence; otherwise user_ids are matched against account.
Answer member_by_out_id(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  if (!call.text("out_ids").empty()) return by_keys(d.members, call.text("out_ids"), "out_id", public_member);
  return by_keys(d.members, call.text("user_ids"), "account", public_member);
}

Answer group_by_out_id(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  return by_keys(d.groups, call.text("out_ids"), "out_id", public_group);
}

// The member must exist by out_id. A missing or unparseable type stores 0, and a repeat call
// overwrites the type.
Answer add_sync_admin(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  const std::string out_id = call.text("out_id");
  if (find_by(d.members, "out_id", out_id) == nullptr) return error_answer(code::kNotFound, "member not found");
  d.admins[out_id] = call.number("type", 0).value_or(0);
  d.note(kAdminLog, "add admin " + out_id);
  return json_answer(kWriteOk);
}

// Type 0 selects every entry. Entries are stored oldest first, so the default reversal lists
// newest first, while orderby=asc keeps stored order. total counts the filtered entries before
// slicing.
Answer ent_log(const Call& call) {
  Directory& d = call.state.directory;
  std::lock_guard lock(d.mu);
  const auto type = call.number("type", 0);
  if (!type) return error_answer(code::kBadParam, "invalid type");
  json list = json::array();
  for (const auto& entry : d.log) {
    if (*type == 0 || entry["type"] == *type) list.push_back(entry);
  }
  if (call.text("orderby") != "asc") std::reverse(list.begin(), list.end());
  auto entries = slice(list, call, 100);
  if (!entries) return entries.error();
  return json_answer({{"total", list.size()}, {"list", *entries}});
}

}  // namespace

// Separators differ by route: del_member splits accounts at "|", del_sync_member splits out_ids at
// ",", and add_sync_group_member uses "|" while del_sync_group_member uses ",".
void add_directory_routes(RouteTable& table) {
  table["/m-open/1/ent/get_members"] = members_list;
  table["/m-open/1/ent/get_member"] = member_info;
  table["/m-open/1/ent/add_member"] = add_member;
  table["/m-open/1/ent/set_member"] = set_member;
  table["/m-open/1/ent/del_member"] = [](const Call& call) { return remove_members(call, "account", '|'); };
  table["/m-open/1/ent/del_member_group"] = [](const Call& call) { return clear_member_groups(call, "account"); };
  table["/m-open/1/ent/get_groups"] = groups_list;
  table["/m-open/1/ent/get_group_members"] = group_members;
  table["/m-open/1/ent/add_group"] = add_group;
  table["/m-open/1/ent/set_group"] = set_group;
  table["/m-open/1/ent/del_group"] = del_group;
  table["/m-open/1/ent/add_group_member"] = group_membership(true);
  table["/m-open/1/ent/del_group_member"] = group_membership(false);
  table["/m-open/1/ent/add_sync_member"] = add_sync_member;
  table["/m-open/1/ent/del_sync_member"] = [](const Call& call) { return remove_members(call, "out_id", ','); };
  table["/m-open/1/ent/add_sync_group"] = add_sync_group;
  table["/m-open/1/ent/del_sync_group"] = del_sync_group;
  table["/m-open/1/ent/add_sync_group_member"] = sync_group_membership('|', true);
  table["/m-open/1/ent/del_sync_group_member"] = sync_group_membership(',', false);
  table["/m-open/1/ent/del_sync_member_group"] = [](const Call& call) { return clear_member_groups(call, "out_id"); };
  table["/m-open/1/ent/get_member_by_out_id"] = member_by_out_id;
  table["/m-open/1/ent/get_group_by_out_id"] = group_by_out_id;
  table["/m-open/1/ent/add_sync_admin"] = add_sync_admin;
  table["/m-open/1/ent/log"] = ent_log;
}

}  // namespace lvc::emulator
