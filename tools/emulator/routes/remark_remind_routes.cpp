// Personal API: comments on files and folders, and expiry reminders.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "emulator/routes/personal_call.hpp"
#include "emulator/state/tree_paths.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Default page length for a node's comment list.
constexpr int64_t kDefaultCommentPage = 100;
// Default page length for the caller's reminder list.
constexpr int64_t kDefaultRemindPage = 20;
// These request fields are copied verbatim into every reminder and echoed back by remind_item.
// "reminder" is also checked by member_list and read by concerns, which expects it to be present.
const std::vector<std::string> kRemindFields{"reminder", "timer", "machine", "data", "remark"};

// page_range clamps the requested window to the vector size. count is the number of all items, not
// the page length.
template <typename T>
json page_of_items(const std::vector<T>& all, std::pair<int64_t, int64_t> page, auto render) {
  const auto [first, last] = page_range(all.size(), page);
  json list = json::array();
  for (auto i = first; i < last; ++i) list.push_back(render(all[i]));
  return json{{"count", all.size()}, {"list", list}};
}

Answer add_remark(const Call& call) {
  auto found = locate(call);
  if (!found) return found.error();
  if (call.text("message").empty()) return error_answer(code::kBadParam, "message required");
  // notes.with runs the lambda on the shared Notes and returns its value. The id is read and
  // incremented in the same call, so ids rise by one per comment. Comments are kept per node hash.
  const int64_t id = call.state.notes.with([&](Notes& n) {
    n.comments[found->node.hash].push_back(
        {n.next_comment_id, call.text("message"), *call.caller.member, now_seconds()});
    return n.next_comment_id++;
  });
  return json_answer({{"id", id}});
}

Answer remarks(const Call& call) {
  auto found = locate(call);
  if (!found) return found.error();
  auto page = page_of(call, kDefaultCommentPage);
  if (!page) return page.error();
  // The list is copied out inside with. operator[] leaves an empty entry behind for a node that
  // had no comments.
  const auto all = call.state.notes.with([&](Notes& n) { return n.comments[found->node.hash]; });
  return json_answer(page_of_items(all, *page, [](const Comment& c) {
    return json{{"id", c.id},
                {"message", c.message},
                {"member_id", c.by.member_id},
                {"member_name", c.by.member_name},
                {"dateline", c.dateline}};
  }));
}

// A comma list of member ids, at least one.
bool member_list(const std::string& text) {
  // Every piece must parse as a positive integer. "3,5" passes, while "", "3,,5" and "3,0" all
  // fail.
  for (size_t start = 0;;) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const auto id = parse_int(std::string_view(text).substr(start, comma - start));
    if (!id || *id <= 0) return false;
    if (comma == text.size()) return true;
    start = comma + 1;
  }
}

Answer set_remind(const Call& call) {
  auto found = locate(call);
  if (!found) return found.error();
  const auto expire = parse_int(call.text("expire"));
  if (!expire || *expire <= 0) return error_answer(code::kBadParam, "expire must be a positive timestamp");
  if (!member_list(call.text("reminder"))) return error_answer(code::kBadParam, "reminder must list member ids");
  // The mount id is kept so that list_reminds can find the node's tree later.
  Reminder r{found->target.mount_id, *expire, {}, *call.caller.member, now_seconds()};
  for (const auto& name : kRemindFields) r.fields[name] = call.text(name);
  call.state.notes.with([&](Notes& n) { n.reminders[found->node.hash] = r; });  // a new reminder replaces the old
  return json_answer(json::object());
}

Answer del_remind(const Call& call) {
  auto found = locate(call);
  if (!found) return found.error();
  call.state.notes.with([&](Notes& n) { n.reminders.erase(found->node.hash); });
  return json_answer(json::object());
}

// Renders one reminder with its node. is_expire is worked out at render time against the current
// clock, and the copied request fields are added after the fixed keys.
json remind_item(const Node& node, const Reminder& r) {
  json out{{"mount_id", r.mount_id},
           {"hash", node.hash},
           {"fullpath", node.fullpath},
           {"filename", node.filename()},
           {"dir", node.dir ? 1 : 0},
           {"expire", r.expire},
           {"is_expire", r.expire <= now_seconds() ? 1 : 0},
           {"member_id", r.by.member_id},
           {"member_name", r.by.member_name},
           {"dateline", r.dateline}};
  for (const auto& [name, value] : r.fields) out[name] = value;
  return out;
}

// The node's reminder, or an empty object when it has none.
Answer get_remind(const Call& call) {
  auto found = locate(call);
  if (!found) return found.error();
  const auto r = call.state.notes.with([&](Notes& n) {
    auto it = n.reminders.find(found->node.hash);
    return it == n.reminders.end() ? std::optional<Reminder>() : it->second;
  });
  return json_answer(r ? remind_item(found->node, *r) : json::object());
}

// The list is wrapped in commas so that whole ids are matched. For reminder "3,12" and member 12,
// ",3,12," contains ",12,", while member 2 does not match.
bool concerns(const Reminder& r, const Member& member) {
  if (r.by.member_id == member.member_id) return true;
  const std::string list = "," + r.fields.at("reminder") + ",";
  return list.find("," + std::to_string(member.member_id) + ",") != std::string::npos;
}

// Reminders the caller set or is reminded by, across libraries, soonest first. `is_expire`: 1 expired,
// -1 not yet, 0 or absent both.
Answer list_reminds(const Call& call) {
  // The default of 0 means no expiry filter; an unparseable value gives an empty optional and is
  // rejected.
  const auto is_expire = call.number("is_expire", 0);
  if (!is_expire || *is_expire < -1 || *is_expire > 1) return error_answer(code::kBadParam, "invalid is_expire");
  auto page = page_of(call, kDefaultRemindPage);
  if (!page) return page.error();
  // A snapshot of every reminder is copied under with; the trees are then searched outside it.
  const auto all = call.state.notes.with([](Notes& n) { return n.reminders; });
  std::vector<std::pair<Node, Reminder>> hits;
  for (const auto& [hash, r] : all) {
    const bool expired = r.expire <= now_seconds();
    if (!concerns(r, *call.caller.member) || (*is_expire != 0 && expired != (*is_expire == 1))) continue;
    FileTree* tree = call.state.trees.by_mount(r.mount_id);
    // A reminder whose mount has no tree is treated like one whose node is not found.
    auto node = tree ? tree->find_by_hash(hash) : std::unexpected(not_found(hash));
    if (node) hits.emplace_back(*node, r);  // a deleted file's reminder is not listed
  }
  // stable_sort keeps the map's order among reminders with equal expiry.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return a.second.expire < b.second.expire; });
  return json_answer(page_of_items(hits, *page, [](const auto& hit) { return remind_item(hit.first, hit.second); }));
}

}  // namespace

// Registers the comment and reminder handlers under their service paths.
void add_remark_remind_routes(RouteTable& table) {
  table["/m-api/2/file/add_remark"] = add_remark;
  table["/m-api/2/file/remark"] = remarks;
  table["/m-api/2/file/set_fileremind"] = set_remind;
  table["/m-api/2/file/del_fileremind"] = del_remind;
  table["/m-api/2/file/get_fileremind"] = get_remind;
  table["/m-api/2/file/get_filereminds"] = list_reminds;
}

}  // namespace lvc::emulator
