// Library file API: shared links, locks, folder permissions, tags and metadata, on the tree of the
// library whose credentials signed the call. Links and permissions hang on the node, as in the personal
// API, so either API sees what the other set.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "emulator/state/link_store.hpp"
#include "emulator/routes/org_call.hpp"
#include "emulator/routes/permission_grants.hpp"
#include "emulator/state/tree_paths.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Links made without `deadline` get now plus 48 × 3600 = 172800 seconds, so a link created at
// now=1000 gets deadline 173800.
constexpr int64_t kDefaultLinkLifetime = 48 * 3600;
// The only values `auth` may take; create_link rejects anything else with kBadParam.
const std::set<std::string> kLinkAuths{"preview", "download", "upload"};

std::string link_url(const State& state, const Link& link) { return state.base_url + "/l/" + link.code; }

// An absent option reads as empty. create_link stores only non-empty options, so empty here means
// the link has no such option.
std::string option(const Link& link, const std::string& name) {
  auto it = link.options.find(name);
  return it == link.options.end() ? std::string() : it->second;
}

// `deadline` (Unix seconds, default 48 hours from now), `auth`, `startline` and `access_limit` as the
// service checks them; the other options are kept as sent.
Answer create_link(const Call& call) {
  // The node is resolved before any parameter is checked, so a bad path is reported ahead of a bad
  // deadline or auth.
  auto node = org_node(call);
  if (!node) return node.error();
  const int64_t now = now_seconds();
  // An unparsable deadline comes back empty and is rejected below. Only zero or negative values
  // are refused, so a positive deadline already in the past is accepted.
  const auto deadline = call.number("deadline", now + kDefaultLinkLifetime);
  // Only an `auth` parameter that is present overrides "preview". An `auth` sent as empty text is
  // therefore checked as "" and rejected by the next test.
  const std::string auth = call.params.contains("auth") ? call.text("auth") : "preview";
  if (!deadline || *deadline <= 0) return error_answer(code::kBadParam, "invalid deadline: " + call.text("deadline"));
  if (!kLinkAuths.contains(auth)) return error_answer(code::kBadParam, "invalid auth: " + auth);
  // These two are only validated here. Each defaults to 1 so an absent one passes; access_limit=0
  // answers "invalid access_limit: 0". When set, they are stored below as the text that was sent.
  for (const char* name : {"startline", "access_limit"}) {
    const auto n = call.number(name, 1);
    if (!n || *n <= 0) return error_answer(code::kBadParam, std::string("invalid ") + name + ": " + call.text(name));
  }
  Params options{{"auth", auth}};
  // Only non-empty values are kept, all as text; `auth` is always present in the options.
  // `password`, `keep` and `wm_content` are stored without any check.
  for (const char* name : {"password", "startline", "keep", "access_limit", "wm_content"}) {
    if (!call.text(name).empty()) options[name] = call.text(name);
  }
  Link link{"", org_target(call).mount_id, node->hash, node->fullpath, node->dir, operator_of(call), now, true,
            *deadline, options};
  // The link is built with an empty code, and add returns the stored link. The local copy must be
  // replaced so the answer carries the code the store gave it.
  link = call.state.links.add(link);
  return json_answer({{"link", link_url(call.state, link)}, {"code", link.code}});
}

// By `code`, or every open link of the node at `fullpath`. Closing a closed link again is no error.
Answer close_link(const Call& call) {
  // Links found by `code` must belong to the calling library's mount; a link from another library
  // answers not-found, just as if it did not exist.
  const Target target = org_target(call);
  std::vector<Link> links;
  if (!call.text("code").empty()) {
    auto link = call.state.links.find(call.text("code"));
    if (!link || link->mount_id != target.mount_id) return error_answer(code::kNotFound, "link not found: " + call.text("code"));
    links.push_back(*link);
  } else if (!call.text("fullpath").empty()) {
    auto node = org_node(call);
    if (!node) return node.error();
    // All links of the node are taken, open or closed. A node with no links therefore succeeds
    // with nothing changed.
    links = call.state.links.of_node(node->hash);
  } else {
    return error_answer(code::kBadParam, "code or fullpath required");
  }
  // `links` holds copies, so each changed link is written back with put; without it the store
  // would keep the link open.
  for (auto& link : links) {
    link.open = false;
    call.state.links.put(link);
  }
  return json_answer(json::object());
}

// Open links of the library whose node is still there; `file`=1 leaves folders out.
Answer list_links(const Call& call) {
  const Target target = org_target(call);
  const bool files_only = call.text("file") == "1";
  json list = json::array();
  // The node is looked up by hash in the current tree, so a link whose node has been removed is
  // skipped. `file` must be exactly "1" to drop folders.
  for (const auto& link : call.state.links.of_library(target.mount_id)) {
    auto node = target.tree->find_by_hash(link.hash);
    if (!link.open || !node || (files_only && node->dir)) continue;
    list.push_back({{"filename", node->filename()},
                    {"filesize", node->filesize},
                    {"link", link_url(call.state, link)},
                    {"deadline", link.deadline},
                    {"password", !option(link, "password").empty()}});
  }
  return json_answer(list);
}

Answer lock(const Call& call) {
  auto path = required_path(call, "fullpath");
  if (!path) return path.error();
  // Any value other than the two words, including an absent one, is rejected before the tree is
  // touched. The caller from operator_of goes with the change to set_lock.
  const std::string action = call.text("lock");
  if (action != "lock" && action != "unlock") return error_answer(code::kBadParam, "lock must be lock or unlock");
  auto node = org_target(call).tree->set_lock(*path, action == "lock", operator_of(call));
  return node ? json_answer(json::object()) : tree_error(node.error());
}

// Changes the folder's access under the notes' lock.
template <typename F>
Answer with_access(const Call& call, F&& change) {
  auto folder = org_folder(call);
  if (!folder) return folder.error();
  // access[hash] inserts an empty FolderAccess for a folder never set, so even all_permissions
  // leaves an entry behind. The answer is built inside the callback and returned through with.
  return call.state.notes.with([&](Notes& n) { return change(n.access[folder->hash]); });
}

Answer set_inherit(const Call& call) {
  return with_access(call, [&](FolderAccess& access) {
    // Any value other than "1", an absent one included, turns inheritance off rather than being
    // rejected.
    access.inherit = call.text("inherit") == "1";
    return json_answer(json::object());
  });
}

json grants_json(const Grants& grants) {
  json out = json::object();
  // JSON object keys are strings, so each id is written as decimal text; {7: ["file_list"]}
  // becomes {"7": ["file_list"]}.
  for (const auto& [id, names] : grants) out[std::to_string(id)] = names;
  return out;
}

Answer all_permissions(const Call& call) {
  return with_access(call, [](FolderAccess& access) {
    // Only explicit grants are listed, and external members' grants are not reported here.
    return json_answer({{"members", grants_json(access.members)}, {"groups", grants_json(access.groups)}});
  });
}

Answer set_permission(const Call& call) {
  // The JSON is parsed before the folder is looked up, so malformed permissions are reported ahead
  // of a bad path.
  auto grants = grants_param(call, "permissions");
  if (!grants) return grants.error();
  return with_access(call, [&](FolderAccess& access) {
    Grants& into = grants_of(call, access);
    // grants_of picks external members, departments or members by `is_out`/`is_group`. Each id
    // sent replaces its whole list; ids not sent keep their grants.
    for (auto& [id, names] : *grants) into[id] = names;
    return json_answer(json::object());
  });
}

// `members` and `groups`: comma lists of ids that go back to what the folder inherits.
Answer reset_permission(const Call& call) {
  std::vector<int64_t> members, groups;
  // An empty parameter is skipped, so sending neither list resets nothing and still succeeds. Text
  // made only of commas, such as ",", answers "members required".
  for (auto [name, into] : {std::pair{"members", &members}, std::pair{"groups", &groups}}) {
    if (call.text(name).empty()) continue;
    auto ids = ids_of(call, name);
    if (!ids) return ids.error();
    *into = std::move(*ids);
  }
  return with_access(call, [&](FolderAccess& access) {
    // Erasing an id that has no grant does nothing; external members' grants are never touched
    // here.
    for (const auto id : members) access.members.erase(id);
    for (const auto id : groups) access.groups.erase(id);
    return json_answer(json::object());
  });
}

// What a member may do at a path: the grants of the folder it is in (or is), else the inherited list.
Answer member_permission(const Call& call) {
  auto node = org_node(call);
  if (!node) return node.error();
  // An absent member_id defaults to 0, and 0 is accepted, so the answer is then for member 0.
  const auto member = call.number("member_id", 0);
  if (!member) return error_answer(code::kBadParam, "invalid member_id");
  std::string folder = node->hash;
  if (!node->dir) {
    auto parent = org_target(call).tree->find(parent_of(node->fullpath));
    // A file uses its parent folder's grants. If the parent is not found, the empty string becomes
    // the access key.
    folder = parent ? parent->hash : std::string();
  }
  // The grants are copied out under the lock and searched afterwards; the lookup also inserts an
  // empty entry for an unset folder.
  const Grants grants = call.state.notes.with([&](Notes& n) { return n.access[folder].members; });
  auto it = grants.find(*member);
  const std::string key = std::to_string(*member);
  // The one member is keyed by its decimal id, and `groups` is always an empty object.
  return json_answer(
      {{"members", {{key, it == grants.end() ? inherited_permissions() : it->second}}}, {"groups", json::object()}});
}

std::string tag_text(const std::set<std::string>& tags) {
  std::string out;
  // A std::set iterates sorted and without duplicates, so {"b","a"} joins as "a;b".
  for (const auto& tag : tags) out += (out.empty() ? "" : ";") + tag;
  return out;
}

// `tag`: ";"-separated tags added to or taken from the node's.
Answer change_tags(const Call& call, bool add) {
  auto node = org_node(call);
  if (!node) return node.error();
  if (call.text("tag").empty()) return error_answer(code::kBadParam, "tag required");
  // Both sides are sets, so adding a tag already present or deleting one that is absent leaves the
  // tag text unchanged.
  auto tags = tag_set(node->keywords);
  for (const auto& tag : tag_set(call.text("tag"))) {
    if (add) {
      tags.insert(tag);
    } else {
      tags.erase(tag);
    }
  }
  // The whole keyword text is rewritten in sorted order, even when no tag changed.
  auto tagged = org_target(call).tree->set_keywords(node->fullpath, tag_text(tags), operator_of(call));
  return tagged ? json_answer(json::object()) : tree_error(tagged.error());
}

Answer add_tag(const Call& call) { return change_tags(call, true); }
Answer del_tag(const Call& call) { return change_tags(call, false); }

Answer set_metadata(const Call& call) {
  auto node = org_node(call);
  if (!node) return node.error();
  // `display` may be empty; key and metadata may not.
  if (call.text("key").empty() || call.text("metadata").empty()) {
    return error_answer(code::kBadParam, "key and metadata required");
  }
  call.state.notes.with([&](Notes& n) {
    // Setting a key the node already carries overwrites both its value and its display.
    n.metadata[node->hash][call.text("key")] = {call.text("metadata"), call.text("display")};
  });
  return json_answer(json::object());
}

// Removing a key the node does not carry is 40400.
Answer del_metadata(const Call& call) {
  auto node = org_node(call);
  if (!node) return node.error();
  const std::string key = call.text("key");
  // erase gives the count removed. operator[] still leaves an empty map for a node that had no
  // metadata.
  const bool removed = call.state.notes.with([&](Notes& n) { return n.metadata[node->hash].erase(key) > 0; });
  return removed ? json_answer(json::object()) : error_answer(code::kNotFound, "metadata not found: " + key);
}

}  // namespace

void add_org_file_settings_routes(RouteTable& table) {
  // Assigning through [] replaces any handler already registered at a path.
  table["/m-open/1/file/link"] = create_link;
  table["/m-open/1/file/link_close"] = close_link;
  table["/m-open/1/file/links"] = list_links;
  table["/m-open/1/file/lock"] = lock;
  table["/m-open/1/file/set_permission_inherit"] = set_inherit;
  table["/m-open/1/file/get_all_permission"] = all_permissions;
  table["/m-open/1/file/file_permission"] = set_permission;
  table["/m-open/1/file/reset_permission"] = reset_permission;
  table["/m-open/1/file/get_permission"] = member_permission;
  table["/m-open/1/file/add_tag"] = add_tag;
  table["/m-open/1/file/del_tag"] = del_tag;
  table["/m-open/1/file/set_metadata"] = set_metadata;
  table["/m-open/1/file/del_metadata"] = del_metadata;
}

}  // namespace lvc::emulator
