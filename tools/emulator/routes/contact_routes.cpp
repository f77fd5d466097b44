// Personal API: the enterprise address book. Departments form a tree under the root (id 0); members
// belong to any number of departments. Added departments and members show in later lists.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// An empty JSON object is the success body.
Answer ok() { return json_answer(json::object()); }

// Every address-book call names the configured enterprise.
std::optional<Answer> wrong_ent(const Call& call) {
  // Compared as decimal text; a missing ent_id is answered as not found.
  if (call.text("ent_id") == std::to_string(call.state.config.ent_id)) return std::nullopt;
  return error_answer(code::kNotFound, "enterprise not found");
}

// child_count counts direct children only, by scanning every group once for each group returned.
json group_json(const Call& call, const ContactGroup& g, const PersonalStore& store) {
  const auto children = std::count_if(store.groups.begin(), store.groups.end(),
                                      [&](const ContactGroup& c) { return c.parent_id == g.id; });
  return {{"id", g.id},     {"ent_id", call.state.config.ent_id}, {"name", g.name},
          {"parent_id", g.parent_id}, {"state", g.state},         {"hidden", 0},
          {"child_count", children}};
}

// The stored password is never put in the JSON.
json member_json(const Call& call, const ContactMember& m) {
  return {{"member_id", m.member_id}, {"member_name", m.name},   {"member_email", m.email},
          {"member_phone", m.phone},  {"member_title", m.title}, {"account", m.account},
          {"state", m.state},         {"ent_id", call.state.config.ent_id}};
}

// The returned pointer points into the vector and is invalidated by a push_back or erase, so
// callers use it only while holding store.mu.
ContactGroup* group_by_id(PersonalStore& store, int64_t id) {
  auto it = std::find_if(store.groups.begin(), store.groups.end(), [&](const ContactGroup& g) { return g.id == id; });
  return it == store.groups.end() ? nullptr : &*it;
}

ContactMember* member_by_id(PersonalStore& store, int64_t id) {
  auto it = std::find_if(store.members.begin(), store.members.end(),
                         [&](const ContactMember& m) { return m.member_id == id; });
  return it == store.members.end() ? nullptr : &*it;
}

// Holds store.mu while the whole list is built, so keep runs under the lock and must not take it
// again.
Answer group_list_of(const Call& call, const std::function<bool(const ContactGroup&)>& keep) {
  auto& store = call.state.personal;
  std::lock_guard lock(store.mu);
  json list = json::array();
  for (const auto& g : store.groups) {
    if (keep(g)) list.push_back(group_json(call, g, store));
  }
  return json_answer({{"list", list}});
}

// The root is built from the config; it is not one of store.groups.
Answer root_group(const Call& call) {
  if (auto e = wrong_ent(call)) return *e;
  return json_answer({{"name", call.state.config.ent_name}, {"group_id", 0}, {"state", 1}, {"hidden", 0}});
}

Answer group_list(const Call& call) {
  if (auto e = wrong_ent(call)) return *e;
  // An absent group_id lists the top-level departments whose parent is 0; a malformed one is
  // rejected.
  const auto parent = call.number("group_id", 0);
  if (!parent) return error_answer(code::kBadParam, "invalid group_id");
  return group_list_of(call, [&](const ContactGroup& g) { return g.parent_id == *parent; });
}

Answer search_group(const Call& call) {
  if (auto e = wrong_ent(call)) return *e;
  const std::string keyword = call.text("keyword");
  if (keyword.empty()) return error_answer(code::kBadParam, "keyword required");
  // Filters every stored department by contains_nocase against the non-empty keyword.
  return group_list_of(call, [&](const ContactGroup& g) { return contains_nocase(g.name, keyword); });
}

// The members of a department (all members without one), optionally with its sub-departments'.
Answer group_member_list(const Call& call) {
  if (auto e = wrong_ent(call)) return *e;
  const auto group = call.number("group_id", 0);
  const auto page = page_of(call, 0);
  if (!group || !page) return error_answer(code::kBadParam, "invalid group_id, start or size");
  const std::string keyword = call.text("keyword");
  auto& store = call.state.personal;
  std::lock_guard lock(store.mu);
  std::set<int64_t> wanted{*group};
  // A single pass that only picks up descendants stored after their parent. For example, with A(1,
  // parent 0), B(2, parent 1) and C(3, parent 2) in that order and group_id 1, wanted grows {1} to
  // {1,2} to {1,2,3}.
  if (call.text("show_child") == "1") {
    for (const auto& g : store.groups) {
      if (wanted.contains(g.parent_id)) wanted.insert(g.id);  // parents come before their children
    }
  }
  json all = json::array();
  for (const auto& m : store.members) {
    // group_id 0 selects every member regardless of membership, so show_child has no effect there.
    const bool in_group = *group == 0 || std::any_of(m.groups.begin(), m.groups.end(),
                                                     [&](int64_t id) { return wanted.contains(id); });
    if (in_group && (keyword.empty() || contains_nocase(m.name, keyword))) all.push_back(member_json(call, m));
  }
  // count is the number of members that matched, not the size of the returned page.
  const auto [first, last] = page_range(all.size(), *page);
  json list(all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(last));
  return json_answer({{"list", list}, {"count", all.size()}});
}

Answer member_info(const Call& call) {
  if (auto e = wrong_ent(call)) return *e;
  const auto id = id_of(call, "_member_id");
  if (!id) return id.error();
  auto& store = call.state.personal;
  std::lock_guard lock(store.mu);
  const ContactMember* m = member_by_id(store, *id);
  if (m == nullptr) return error_answer(code::kNotFound, "member not found");
  json info = member_json(call, *m);
  // The ids come out in ascending order because groups is a std::set.
  if (call.text("with_groups") == "1") info["groups"] = json(m->groups);
  if (call.text("show_space") == "1") info["space_used"] = 0;
  return json_answer(info);
}

Answer member_groups(const Call& call) {
  if (auto e = wrong_ent(call)) return *e;
  const auto id = id_of(call, "_member_id");
  if (!id) return id.error();
  // The set is copied inside a scope so the lock is released before group_list_of, which locks mu
  // itself.
  std::set<int64_t> groups;
  {
    std::lock_guard lock(call.state.personal.mu);
    const ContactMember* m = member_by_id(call.state.personal, *id);
    if (m == nullptr) return error_answer(code::kNotFound, "member not found");
    groups = m->groups;
  }
  return group_list_of(call, [&](const ContactGroup& g) { return groups.contains(g.id); });
}

// Unlike zero_or_one, an empty state gives the fallback instead of an error.
std::expected<int64_t, Answer> state_of(const Call& call, int64_t fallback) {
  const std::string state = call.text("state");
  if (state.empty()) return fallback;
  if (state != "0" && state != "1") return std::unexpected(error_answer(code::kBadParam, "state must be 0 or 1"));
  return state == "1" ? 1 : 0;
}

Answer add_group(const Call& call) {
  if (auto e = wrong_ent(call)) return *e;
  const auto parent = call.number("group_id", 0);
  // A new department is in state 1 unless the request says otherwise.
  const auto state = state_of(call, 1);
  if (!parent) return error_answer(code::kBadParam, "invalid group_id");
  if (!state) return state.error();
  if (call.text("name").empty()) return error_answer(code::kBadParam, "name required");
  auto& store = call.state.personal;
  std::lock_guard lock(store.mu);
  // Parent 0 is the root and is accepted without a lookup; any other parent must already exist.
  if (*parent != 0 && group_by_id(store, *parent) == nullptr) return error_answer(code::kNotFound, "group not found");
  // The id comes from the counter while the lock is held, so two adds never share an id.
  const ContactGroup g{store.next_group_id++, *parent, call.text("name"), *state};
  store.groups.push_back(g);
  return json_answer({{"group_id", g.id}});
}

Answer update_group(const Call& call) {
  if (auto e = wrong_ent(call)) return *e;
  const auto id = id_of(call, "group_id");
  if (!id) return id.error();
  auto& store = call.state.personal;
  std::lock_guard lock(store.mu);
  ContactGroup* g = group_by_id(store, *id);
  if (g == nullptr) return error_answer(code::kNotFound, "group not found");
  // The fallback is the department's own state, so omitting state leaves it unchanged.
  const auto state = state_of(call, g->state);
  if (!state) return state.error();
  if (!call.text("name").empty()) g->name = call.text("name");
  g->state = *state;
  return ok();
}

Answer del_group(const Call& call) {
  if (auto e = wrong_ent(call)) return *e;
  const auto id = id_of(call, "group_id");
  if (!id) return id.error();
  auto& store = call.state.personal;
  std::lock_guard lock(store.mu);
  if (group_by_id(store, *id) == nullptr) return error_answer(code::kNotFound, "group not found");
  // A department with children is refused, so deleting never leaves sub-departments without a
  // parent.
  if (std::any_of(store.groups.begin(), store.groups.end(), [&](const auto& g) { return g.parent_id == *id; })) {
    return error_answer(code::kConflict, "group has sub-groups");
  }
  std::erase_if(store.groups, [&](const auto& g) { return g.id == *id; });
  // The deleted id is dropped from every member's set so no member points at it.
  for (auto& m : store.members) m.groups.erase(*id);
  return ok();
}

// The departments a new member joins: group_ids, else group_id, else the root; -1 joins none.
std::expected<std::set<int64_t>, Answer> joined_groups(const Call& call, PersonalStore& store) {
  // Duplicate ids collapse in the set. Root 0 passes the existence check without a lookup, while
  // -1 from group_id adds nothing and the member joins no department.
  std::set<int64_t> groups;
  if (!call.text("group_ids").empty()) {
    auto ids = ids_of(call, "group_ids");
    if (!ids) return std::unexpected(ids.error());
    groups.insert(ids->begin(), ids->end());
  } else {
    const auto id = call.number("group_id", 0);
    if (!id) return std::unexpected(error_answer(code::kBadParam, "invalid group_id"));
    if (*id != -1) groups.insert(*id);
  }
  for (int64_t id : groups) {
    if (id != 0 && group_by_id(store, id) == nullptr) return std::unexpected(error_answer(code::kNotFound, "group not found"));
  }
  return groups;
}

Answer add_member(const Call& call) {
  if (auto e = wrong_ent(call)) return *e;
  // A new member needs both a name and a password.
  if (call.text("member_name").empty() || call.text("member_password").empty()) {
    return error_answer(code::kBadParam, "member_name and member_password required");
  }
  auto& store = call.state.personal;
  std::lock_guard lock(store.mu);
  auto groups = joined_groups(call, store);
  if (!groups) return groups.error();
  // A new member starts in state 1 with the next member id.
  ContactMember m{store.next_member_id++, call.text("member_name"), call.text("member_email"),
                  call.text("member_account"), call.text("member_phone"), call.text("member_title"),
                  call.text("member_password"), 1, *groups};
  store.members.push_back(m);
  return json_answer({{"member_id", m.member_id}});
}

// Every listed member must exist; the changes apply to each.
Answer for_members(const Call& call, const std::function<std::optional<Answer>(ContactMember&)>& change) {
  if (auto e = wrong_ent(call)) return *e;
  const auto ids = ids_of(call, "_member_ids");
  if (!ids) return ids.error();
  auto& store = call.state.personal;
  std::lock_guard lock(store.mu);
  // Every id is checked before any change, so a single unknown id leaves all members untouched.
  for (int64_t id : *ids) {
    if (member_by_id(store, id) == nullptr) return error_answer(code::kNotFound, "member not found");
  }
  for (int64_t id : *ids) {
    // A change that returns an answer stops the loop; members changed before it keep their
    // changes.
    if (auto e = change(*member_by_id(store, id))) return *e;
  }
  return ok();
}

Answer update_member(const Call& call) {
  return for_members(call, [&](ContactMember& m) -> std::optional<Answer> {
    // Each member falls back to its own current state when state is omitted.
    const auto state = state_of(call, m.state);
    if (!state) return state.error();
    m.state = *state;
    // Empty parameters leave their fields as they are; member_account has no entry here and is
    // never updated.
    for (auto [param, field] : {std::pair{"member_name", &m.name}, {"member_email", &m.email},
                                {"member_phone", &m.phone}, {"member_title", &m.title},
                                {"member_password", &m.password}}) {
      if (!call.text(param).empty()) *field = call.text(param);
    }
    // A non-empty group_ids replaces the member's whole department set.
    if (!call.text("group_ids").empty()) {
      auto ids = ids_of(call, "group_ids");
      if (!ids) return ids.error();
      m.groups = std::set<int64_t>(ids->begin(), ids->end());
    }
    return std::nullopt;
  });
}

// The members' libraries would go to _to_member_id; the address book only forgets the members.
Answer remove_member(const Call& call) {
  const auto to = id_of(call, "_to_member_id");
  if (!to) return to.error();
  std::set<int64_t> removed;
  // Ids are only collected here, because erasing while for_members walks the vector would move the
  // members it still refers to. If the lookup fails, removed stays empty and nobody is erased.
  Answer answer = for_members(call, [&](ContactMember& m) {
    removed.insert(m.member_id);
    return std::optional<Answer>();
  });
  // for_members has released the lock by now, so it is taken again for the erase.
  std::lock_guard lock(call.state.personal.mu);
  std::erase_if(call.state.personal.members, [&](const ContactMember& m) { return removed.contains(m.member_id); });
  return answer;
}

Answer change_membership(const Call& call, bool join) {
  const auto group = id_of(call, "group_id");
  if (!group) return group.error();
  {
    // The existence check runs in its own scope so the lock is free again before for_members takes
    // it.
    std::lock_guard lock(call.state.personal.mu);
    if (group_by_id(call.state.personal, *group) == nullptr) return error_answer(code::kNotFound, "group not found");
  }
  return for_members(call, [&](ContactMember& m) {
    if (join) {
      // Joining twice or leaving a department the member is not in changes nothing, since std::set
      // insert and erase ignore these cases.
      m.groups.insert(*group);
    } else {
      m.groups.erase(*group);
    }
    return std::optional<Answer>();
  });
}

}  // namespace

void add_contact_routes(RouteTable& table) {
  table["/m-api/1/contact/root_group"] = root_group;
  table["/m-api/1/contact/group_list"] = group_list;
  table["/m-api/1/contact/search_group"] = search_group;
  table["/m-api/1/contact/group_member_list"] = group_member_list;
  table["/m-api/1/contact/member_info"] = member_info;
  table["/m-api/1/contact/member_groups"] = member_groups;
  table["/m-api/1/contact/add_group"] = add_group;
  table["/m-api/1/contact/update_group"] = update_group;
  table["/m-api/1/contact/del_group"] = del_group;
  table["/m-api/1/contact/add_member"] = add_member;
  table["/m-api/1/contact/update_member"] = update_member;
  table["/m-api/1/contact/remove_member"] = remove_member;
  // Both membership routes share change_membership, and each lambda fixes the join flag.
  table["/m-api/1/contact/add_group_member"] = [](const Call& call) { return change_membership(call, true); };
  table["/m-api/1/contact/remove_group_member"] = [](const Call& call) { return change_membership(call, false); };
}

}  // namespace lvc::emulator
