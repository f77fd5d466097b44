// Personal API: folder permissions of members, departments and external members.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "emulator/routes/permission_grants.hpp"
#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// The page size member_permissions uses when `size` is absent.
constexpr int64_t kDefaultPageSize = 20;

FolderAccess access_of(const Call& call, const Node& folder) {
  // A copy is returned so callers read it after the lock is released; operator[] leaves an empty
  // entry for a folder never set.
  return call.state.notes.with([&](Notes& n) { return n.access[folder.hash]; });
}

// An id as the service writes it: a positive number, or its decimal text.
std::optional<int64_t> id_of(const json& value) {
  // Integers must be positive; a string is parsed, so "12" gives 12, while "0", "-3" and "x" give
  // nothing.
  if (value.is_number_integer()) return value.get<int64_t>() > 0 ? std::optional(value.get<int64_t>()) : std::nullopt;
  if (!value.is_string()) return std::nullopt;
  const auto id = parse_int(value.get<std::string>());
  return id && *id > 0 ? id : std::nullopt;
}

}  // namespace

const std::vector<std::string>& inherited_permissions() {
  // Built once and returned by reference. Ids with no explicit grant are reported with this list.
  static const std::vector<std::string> names{"file_list", "file_preview", "file_download", "file_upload",
                                              "file_edit", "file_delete",  "file_link"};
  return names;
}

Grants& grants_of(const Call& call, FolderAccess& access) {
  // `is_out` wins when both `is_out` and `is_group` are "1"; with neither, member grants are used.
  if (call.text("is_out") == "1") return access.outs;
  if (call.text("is_group") == "1") return access.groups;
  return access.members;
}

std::expected<Grants, Answer> grants_param(const Call& call, const std::string& name) {
  // With exceptions off, malformed text parses to a discarded value that is not an object. It is
  // therefore refused the same way as an empty object.
  const json doc = json::parse(call.text(name), nullptr, false);
  const Answer bad = error_answer(code::kBadParam, "permission must map ids to lists of names");
  if (!doc.is_object() || doc.empty()) return std::unexpected(bad);
  Grants out;
  for (const auto& [key, names] : doc.items()) {
    // Object keys are strings and go through id_of's string branch. The first bad key or value
    // rejects the whole map, so nothing is partly applied.
    const auto id = id_of(key);
    if (!id || !names.is_array() ||
        !std::all_of(names.begin(), names.end(), [](const json& n) { return n.is_string(); })) {
      return std::unexpected(bad);
    }
    out[*id] = names.get<std::vector<std::string>>();
  }
  return out;
}

namespace {

// `permission`: [<id>, ...].
std::expected<std::vector<int64_t>, Answer> ids_param(const Call& call) {
  // As grants_param, but for a non-empty array of positive ids; one bad id rejects the whole list.
  const json doc = json::parse(call.text("permission"), nullptr, false);
  const Answer bad = error_answer(code::kBadParam, "permission must be a list of ids");
  if (!doc.is_array() || doc.empty()) return std::unexpected(bad);
  std::vector<int64_t> out;
  for (const auto& value : doc) {
    const auto id = id_of(value);
    if (!id) return std::unexpected(bad);
    out.push_back(*id);
  }
  return out;
}

json entry(int64_t id, const std::string& name, const Grants& grants) {
  auto it = grants.find(id);
  // is_set is 1 only for an explicit grant; otherwise the inherited list is shown with 0.
  return json{{"member_id", id},
              {"member_name", name},
              {"permissions", it == grants.end() ? inherited_permissions() : it->second},
              {"is_set", it == grants.end() ? 0 : 1}};
}

// Library members (or, with is_out, the external members given permissions) whose name holds `keyword`.
Answer member_permissions(const Call& call) {
  auto found = locate_folder(call);
  if (!found) return found.error();
  auto page = page_of(call, kDefaultPageSize);
  if (!page) return page.error();
  const FolderAccess access = access_of(call, found->node);
  std::vector<json> rows;
  if (call.text("is_out") == "1") {
    // External rows come only from ids that hold grants, named from the id itself.
    for (const auto& [id, names] : access.outs) {
      rows.push_back(entry(id, "external " + std::to_string(id), access.outs));
    }
  } else {
    const Library* lib = call.state.config.library_by_mount(found->target.mount_id);
    for (const auto& m : call.state.config.members_of(*lib)) {
      rows.push_back(entry(m.member_id, m.member_name, access.members));
    }
  }
  // The keyword filter runs before paging, so `count` is the number of matches. An empty keyword
  // matches every row, since searching for an empty sequence finds it at the start.
  std::erase_if(rows, [&](const json& r) { return !contains_nocase(r.at("member_name"), call.text("keyword")); });
  // For example, 45 rows with start 40 and size 20 give rows 40 to 44.
  const auto [first, last] = page_range(rows.size(), *page);
  json list = json::array();
  for (auto i = first; i < last; ++i) list.push_back(rows[i]);
  return json_answer({{"count", rows.size()}, {"inherit", access.inherit ? 1 : 0}, {"list", list}});
}

Answer group_permissions(const Call& call) {
  auto found = locate_folder(call);
  if (!found) return found.error();
  const FolderAccess access = access_of(call, found->node);
  json list = json::array();
  for (const auto& [id, names] : access.groups) {
    // Departments appear only if they hold an explicit grant, named from their id.
    list.push_back({{"group_id", id}, {"name", "department " + std::to_string(id)}, {"permissions", names}});
  }
  return json_answer({{"inherit", access.inherit ? 1 : 0}, {"list", list}});
}

Answer set_permission(const Call& call) {
  auto found = locate_folder(call);
  if (!found) return found.error();
  auto grants = grants_param(call, "permission");
  if (!grants) return grants.error();
  call.state.notes.with([&](Notes& n) {
    Grants& into = grants_of(call, n.access[found->node.hash]);
    // Each id's list is replaced whole; the parsed grants are local, so their names can be moved.
    for (auto& [id, names] : *grants) into[id] = std::move(names);
  });
  return json_answer(json::object());
}

Answer set_inherit(const Call& call) {
  auto found = locate_folder(call);
  if (!found) return found.error();
  const std::string inherit = call.text("inherit");
  // Only "0" or "1" is accepted; anything else is rejected.
  if (inherit != "0" && inherit != "1") return error_answer(code::kBadParam, "inherit must be 0 or 1");
  call.state.notes.with([&](Notes& n) { n.access[found->node.hash].inherit = inherit == "1"; });
  return json_answer(json::object());
}

// The named ids go back to what the folder inherits.
Answer reset_permission(const Call& call) {
  auto found = locate_folder(call);
  if (!found) return found.error();
  auto ids = ids_param(call);
  if (!ids) return ids.error();
  call.state.notes.with([&](Notes& n) {
    Grants& grants = grants_of(call, n.access[found->node.hash]);
    // Only the kind chosen by `is_out`/`is_group` is touched; ids without a grant are ignored.
    for (const auto id : *ids) grants.erase(id);
  });
  return json_answer(json::object());
}

Answer reset_all(const Call& call) {
  auto found = locate_folder(call);
  if (!found) return found.error();
  // Clears one kind of grant only; the inherit flag and the other kinds stay.
  call.state.notes.with([&](Notes& n) { grants_of(call, n.access[found->node.hash]).clear(); });
  return json_answer(json::object());
}

}  // namespace

void add_permission_routes(RouteTable& table) {
  table["/m-api/1/file/get_member_permissions"] = member_permissions;
  table["/m-api/1/file/get_group_permissions"] = group_permissions;
  table["/m-api/1/file/set_permission"] = set_permission;
  table["/m-api/1/file/set_permission_inherit"] = set_inherit;
  table["/m-api/1/file/reset_permission"] = reset_permission;
  table["/m-api/1/file/reset_all_permission"] = reset_all;
}

}  // namespace lvc::emulator
