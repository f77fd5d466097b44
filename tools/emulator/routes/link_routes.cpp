// Personal API: shared links to files and folders.
#include <nlohmann/json.hpp>

#include <set>

#include "emulator/state/link_store.hpp"
#include "emulator/routes/personal_call.hpp"
#include "emulator/state/tree_paths.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Each auth string has one character each for preview, download and upload, in that order, as
// property_of splits it.
const std::set<std::string> kAuths{"100", "110", "111", "101", "001"};
// Accepted scopes; scope 3 also requires authems, as checked below.
const std::set<std::string> kScopes{"0", "1", "3"};

// apply_options erases options set to empty, so a stored option is never empty and "" here means
// unset.
std::string option(const Link& link, const std::string& name, const std::string& fallback = "") {
  auto it = link.options.find(name);
  return it == link.options.end() ? fallback : it->second;
}

// Zero, negative numbers and text that parse_int rejects all fail.
bool positive_number(const std::string& text) {
  const auto n = parse_int(text);
  return n && *n > 0;
}

// The rules the service holds a link's options to, once the new ones are merged in.
std::optional<Answer> check_options(const Link& link) {
  // An unset auth counts as "100" and an unset scope as "0" in these checks.
  const std::string auth = option(link, "auth", "100");
  const std::string scope = option(link, "scope", "0");
  if (!kAuths.contains(auth)) return error_answer(code::kBadParam, "invalid auth: " + auth);
  if (!kScopes.contains(scope)) return error_answer(code::kBadParam, "invalid scope: " + scope);
  for (const char* name : {"startline", "access_limit"}) {
    const std::string value = option(link, name);
    // Empty means unset; anything else must be a positive integer, so "0" or "abc" is refused.
    if (!value.empty() && !positive_number(value)) {
      return error_answer(code::kBadParam, std::string("invalid ") + name + ": " + value);
    }
  }
  if (scope == "3" && option(link, "authems").empty()) return error_answer(code::kBadParam, "authems required");
  // Only a scope given as 0 rules out editing: a link sent without a scope may allow it.
  if (option(link, "scope") == "0" && option(link, "edit") == "1") {
    return error_answer(code::kBadParam, "anonymous links cannot allow editing");
  }
  return std::nullopt;
}

// Link options of the call: a value replaces the link's, an empty value clears it.
std::optional<Answer> apply_options(const Call& call, Link& link) {
  // Only names from link_option_names are read from the call; other parameters are ignored.
  for (const auto& name : link_option_names()) {
    auto it = call.params.find(name);
    if (it == call.params.end()) continue;
    if (it->second.empty()) {
      link.options.erase(name);
    } else {
      link.options[name] = it->second;
    }
  }
  // The deadline is recomputed only when the call names it, from the merged option and the current
  // time; otherwise the stored deadline stands.
  if (call.params.contains("deadline")) {
    const auto deadline = link_deadline(option(link, "deadline"), now_seconds());
    if (!deadline) return error_answer(code::kBadParam, "invalid deadline: " + option(link, "deadline"));
    link.deadline = *deadline;
  }
  // The checks run on the merged link, so an error can come from an option set by an earlier call.
  // Callers drop the link on error, so nothing is stored.
  return check_options(link);
}

std::string link_url(const State& state, const Link& link) { return state.base_url + "/l/" + link.code; }
std::string qr_url(const State& state, const Link& link) { return state.base_url + "/qr/" + link.code; }

// Whole days the link lives, rounded up; -1 for a link that never expires.
int64_t days_of(const Link& link) {
  if (link.deadline < 0) return -1;
  // Rounds up: 90000 seconds gives (90000 + 86399) / 86400 = 2 days. A deadline before dateline
  // clamps to 0.
  return std::max<int64_t>(0, (link.deadline - link.dateline + 86399) / 86400);
}

json property_of(const Link& link) {
  const std::string auth = option(link, "auth", "100");
  // auth "110" gives preview "1", download "1" and upload "0".
  json p{{"scope", option(link, "scope", "0")},
         {"preview", auth.substr(0, 1)},
         {"download", auth.substr(1, 1)},
         {"upload", auth.substr(2, 1)},
         {"password", option(link, "password")},
         {"day", days_of(link)}};
  // Text options appear only when set.
  for (const char* name : {"emails", "content", "edit"}) {
    if (!option(link, name).empty()) p[name] = option(link, name);
  }
  for (const char* name : {"startline", "access_limit"}) {
    // Numeric options appear, as numbers, only when they parse.
    if (const auto n = parse_int(option(link, name))) p[name] = *n;
  }
  return p;
}

// The node's path now, which a rename or move may have changed since the link was made.
std::string current_path(State& state, const Link& link) {
  FileTree* tree = state.trees.by_mount(link.mount_id);
  // Falls back to the path stored at creation when the library's tree or the node can no longer be
  // found.
  if (tree == nullptr) return link.fullpath;
  auto node = tree->find_by_hash(link.hash);
  return node ? node->fullpath : link.fullpath;
}

json link_item(State& state, const Link& link) {
  const Library* lib = state.config.library_by_mount(link.mount_id);
  // A mount with no configured library falls back to the configuration's ent_id.
  const int64_t ent_id = lib ? state.config.ent_of(*lib) : state.config.ent_id;
  const std::string path = current_path(state, link);
  // Ids and times go out as strings, and the visit and download counts are fixed at 0. The
  // filename is the text after the last '/': "a/b.txt" gives "b.txt", and with no slash rfind's
  // npos + 1 wraps to 0, which gives the whole path.
  return json{{"url", link_url(state, link)},
              {"qr_url", qr_url(state, link)},
              {"mount_id", std::to_string(link.mount_id)},
              {"ent_id", std::to_string(ent_id)},
              {"hash", link.hash},
              {"type", link.dir ? "folder" : "file"},
              {"setting_url", ""},
              {"code", link.code},
              {"member_id", std::to_string(link.owner.member_id)},
              {"member_name", link.owner.member_name},
              {"visit_count", 0},
              {"download_count", 0},
              {"deadline", std::to_string(link.deadline)},
              {"dateline", std::to_string(link.dateline)},
              {"property", property_of(link)},
              {"fullpath", path},
              {"filename", path.substr(path.rfind('/') + 1)},
              {"dir", link.dir ? 1 : 0},
              {"auth", option(link, "auth", "100")},
              {"state", link.open ? 1 : 0}};
}

std::expected<Link, Answer> link_of(const Call& call) {
  const std::string code = call.text("code");
  if (code.empty()) return std::unexpected(error_answer(code::kBadParam, "code required"));
  // The link is returned as a copy; a change takes effect only once it is written back with
  // links.put.
  auto link = call.state.links.find(code);
  if (!link) return std::unexpected(error_answer(code::kNotFound, "link not found: " + code));
  return *link;
}

Answer create_link(const Call& call) {
  auto found = locate(call);
  if (!found) return found.error();
  // The code starts empty and the link starts open, with deadline -1, which days_of reports as
  // never expiring.
  Link link{"",
            found->target.mount_id,
            found->node.hash,
            found->node.fullpath,
            found->node.dir,
            *call.caller.member,
            now_seconds(),
            true,
            -1,
            {}};
  // Options are checked before the link is stored, so a bad option creates no link.
  if (auto bad = apply_options(call, link)) return *bad;
  // add's result carries the code that the answer reports.
  link = call.state.links.add(link);
  return json_answer({{"code", link.code}, {"link", link_url(call.state, link)}, {"qr_url", qr_url(call.state, link)}});
}

// `state`: absent only open links, 1 open, 0 closed, -1 all. The caller's links are `owner`, the others' `other`.
Answer list_links(const Call& call) {
  auto found = locate(call);
  if (!found) return found.error();
  const std::string state = call.text("state");
  if (!state.empty() && state != "1" && state != "0" && state != "-1") {
    return error_answer(code::kBadParam, "invalid state: " + state);
  }
  json owner = json::array();
  json other = json::array();
  for (const auto& link : call.state.links.of_node(found->node.hash)) {
    // An absent state or "1" keeps open links only, "0" keeps closed ones and "-1" keeps all. For
    // "1" the test is link.open != true, which skips closed links.
    if (state != "-1" && link.open != (state != "0")) continue;
    (link.owner == *call.caller.member ? owner : other).push_back(link_item(call.state, link));
  }
  return json_answer({{"owner", owner}, {"other", other}});
}

Answer update_link(const Call& call) {
  auto link = link_of(call);
  if (!link) return link.error();
  // A closed link cannot be updated, even though closing one again is allowed.
  if (!link->open) return error_answer(code::kBadParam, "link is closed: " + link->code);
  if (auto bad = apply_options(call, *link)) return *bad;
  // put stores the whole modified copy in place of the stored link.
  call.state.links.put(*link);
  return json_answer(link_item(call.state, *link));
}

// Closing a closed link again is no error.
Answer close_link(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto link = link_of(call);
  if (!link) return link.error();
  // A link from another library is answered exactly like an unknown code.
  if (link->mount_id != target->mount_id) return error_answer(code::kNotFound, "link not found: " + link->code);
  link->open = false;
  call.state.links.put(*link);
  return json_answer(json::object());
}

Answer link_detail(const Call& call) {
  auto link = link_of(call);
  if (!link) return link.error();
  // Unlike close_link, detail does not check which library the caller names.
  return json_answer(link_item(call.state, *link));
}

}  // namespace

void add_link_routes(RouteTable& table) {
  table["/m-api/1/file/create_file_link"] = create_link;
  table["/m-api/1/file/file_link_list"] = list_links;
  table["/m-api/1/file/update_file_link"] = update_link;
  table["/m-api/1/file/close_file_link"] = close_link;
  table["/m-api/1/file/file_link_detail"] = link_detail;
}

}  // namespace lvc::emulator
