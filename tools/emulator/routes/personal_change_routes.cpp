// Personal API: copying, moving, deleting, the recycle bin, versions, locks, tags, the change feed and
// the batch queue.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Default page length for the recycle bin and the version history when the call gives no size;
// page_of receives it.
constexpr int64_t kDefaultPageSize = 100;
// Default cap on change-feed records in updates when size is absent.
constexpr int64_t kDefaultUpdatesSize = 20;
// Queue ids are this prefix plus a counter value, so "q-1", "q-2" and so on; queue() strips the
// prefix to get the number back.
constexpr std::string_view kQueuePrefix = "q-";

using PathOp = std::function<std::expected<Node, TreeError>(const std::string& path)>;

// Applies the operation to each named path in order and stops at the first failure.
std::expected<std::vector<Node>, Answer> for_each_path(const Call& call, const PathOp& op) {
  auto paths = paths_of(call);
  if (!paths) return std::unexpected(paths.error());
  std::vector<Node> done;
  for (const auto& path : *paths) {
    auto node = op(path);
    // Paths handled before the failing one stay changed, because nothing is rolled back; the
    // caller sees only the error of the first path that failed.
    if (!node) return std::unexpected(tree_error(node.error()));
    done.push_back(*node);
  }
  return done;
}

// Batch operations finish at once; the queue only remembers that they did.
Answer queued(const Call& call) {
  // The counter is post-incremented, so each answer uses up one value. For example, with
  // next_queue_id at 1 the answer is "q-1" and the counter becomes 2, which is why queue() accepts
  // only numbers below the current counter.
  return json_answer({{"queue_id", std::string(kQueuePrefix) + std::to_string(call.state.next_queue_id++)}});
}

// copy and move share this path. The source library comes from the default mount parameter and the
// destination from target_mount_id, which may name the same library.
Answer transfer(const Call& call, bool copy) {
  auto source = library_of(call);
  if (!source) return source.error();
  auto dest = library_of(call, "target_mount_id");
  if (!dest) return dest.error();
  // The presence check comes before path_of, so a call with no target folder gets this message.
  if (!call.params.contains("target_fullpath")) return error_answer(code::kBadParam, "target_fullpath required");
  auto folder = path_of(call, "target_fullpath");
  if (!folder) return folder.error();
  // An absent value, "0" or "1" is accepted. Only "1" turns overwriting on, and move_to is never
  // given the flag.
  const std::string overwrite = call.text("overwrite");
  if (!overwrite.empty() && overwrite != "0" && overwrite != "1") {
    return error_answer(code::kBadParam, "overwrite must be 0 or 1");
  }
  const Member& by = *call.caller.member;
  auto done = for_each_path(call, [&](const std::string& path) {
    return copy ? source->tree->copy_to(*dest->tree, path, *folder, overwrite == "1", by)
                : source->tree->move_to(*dest->tree, path, *folder, by);
  });
  if (!done) return done.error();
  json list = json::array();
  // Result items give each new node's path and hash, in the order the paths were given.
  for (const auto& node : *done) list.push_back({{"fullpath", node.fullpath}, {"hash", node.hash}});
  return json_answer({{"list", list}});
}

Answer copy(const Call& call) { return transfer(call, true); }
Answer move(const Call& call) { return transfer(call, false); }

Answer remove(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  // The answer is an empty object only when every path succeeded; otherwise it is the first
  // failing path's error.
  auto done = for_each_path(call, [&](const std::string& p) { return target->tree->remove(p, *call.caller.member); });
  return done ? json_answer(json::object()) : done.error();
}

Answer recover(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto done = for_each_path(call, [&](const std::string& p) { return target->tree->recover(p, *call.caller.member); });
  return done ? json_answer(json::object()) : done.error();
}

Answer delete_completely(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  // Unlike remove and recover, purge takes no member. The answer is a queue id even though the
  // purge has already been done.
  auto done = for_each_path(call, [&](const std::string& p) { return target->tree->purge(p); });
  return done ? queued(call) : done.error();
}

Answer clear(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  // clear_bin has no failure result, so once the library resolves, clearing always answers with a
  // new queue id.
  target->tree->clear_bin();
  return queued(call);
}

Answer recycle(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto page = page_of(call, kDefaultPageSize);
  if (!page) return page.error();
  // first is the start offset and second the count, as bin expects them. binned.total is the size
  // of the whole bin, not of this page.
  const Page binned = target->tree->bin(page->first, page->second);
  json list = json::array();
  for (const auto& node : binned.entries) list.push_back(library_entry(node));
  return json_answer({{"count", binned.total}, {"list", list}});
}

Answer history(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto node = node_of(call, *target->tree);
  if (!node) return node.error();
  auto page = page_of(call, kDefaultPageSize);
  if (!page) return page.error();
  // node_of resolves the node first, and history is then asked for by that node's fullpath.
  auto versions = target->tree->history(node->fullpath);
  if (!versions) return tree_error(versions.error());
  const auto total = static_cast<int64_t>(versions->size());
  // Paging is done here on the full version list. Start is clamped to the total, and a size of
  // zero or less means everything from the start. With 5 versions, start 3 and size 10 give items
  // 3 and 4; start 9 gives an empty list, and count is still 5.
  const auto first = std::min(page->first, total);
  const auto last = page->second <= 0 ? total : std::min(total, first + page->second);
  json list = json::array();
  for (auto i = first; i < last; ++i) {
    list.push_back(history_item(*node, (*versions)[static_cast<size_t>(i)], place_of(call, target->mount_id)));
  }
  return json_answer({{"count", total}, {"list", list}});
}

Answer revert(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto path = path_of(call);
  if (!path) return path.error();
  // hid is only checked for being present; revert decides whether it matches anything.
  if (call.text("hid").empty()) return error_answer(code::kBadParam, "hid required");
  auto node = target->tree->revert(*path, call.text("hid"), *call.caller.member);
  if (!node) return tree_error(node.error());
  return json_answer({{"hash", node->hash}, {"fullpath", node->fullpath}, {"filehash", node->filehash},
                      {"filesize", node->filesize}});
}

Answer lock(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto path = path_of(call);
  if (!path) return path.error();
  const std::string action = call.text("lock");
  // The lock parameter carries the action word itself. Anything but exactly "lock" or "unlock",
  // including an absent value, is rejected before the tree is touched.
  if (action != "lock" && action != "unlock") return error_answer(code::kBadParam, "lock must be lock or unlock");
  auto node = target->tree->set_lock(*path, action == "lock", *call.caller.member);
  return node ? json_answer(json::object()) : tree_error(node.error());
}

Answer keyword(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto node = node_of(call, *target->tree);
  if (!node) return node.error();
  // The keywords text is passed through unchanged and may be empty; the tree gives it meaning.
  auto tagged = target->tree->set_keywords(node->fullpath, call.text("keywords"), *call.caller.member);
  return tagged ? json_answer(json::object()) : tree_error(tagged.error());
}

// The service answers an object, not an empty list, when nothing changed.
Answer updates(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  // Absent dates default to -1 so that the < 0 check below rejects them. number() yields an empty
  // optional for unparseable text, which is why all five values are tested together under one
  // message.
  const auto from = call.number("from_datelinems", -1);
  const auto to = call.number("to_datelinems", -1);
  const auto size = call.number("size", kDefaultUpdatesSize);
  const auto act = call.number("act", 0);
  const auto member = call.number("act_member_id", 0);
  if (!from || !to || !size || !act || !member || *from < 0 || *to < 0) {
    return error_answer(code::kBadParam, "from_datelinems and to_datelinems required");
  }
  json list = json::array();
  for (const auto& change : target->tree->changes(*from, *to)) {
    // The size cap counts records already kept and is checked before each change is filtered. A
    // size of zero or less means no cap.
    if (*size > 0 && static_cast<int64_t>(list.size()) >= *size) break;
    // The act filter applies only when act is present in the call, so an explicit act=0 keeps only
    // act 0, while an absent act keeps every kind.
    if (call.params.contains("act") && static_cast<int64_t>(change.act) != *act) continue;
    // Only a positive act_member_id filters by member.
    if (*member > 0 && change.by.member_id != *member) continue;
    list.push_back(update_record(change, place_of(call, target->mount_id)));
  }
  return json_answer(list.empty() ? json::object() : list);
}

// Every queue id handed out names a finished batch (state 2).
Answer queue(const Call& call) {
  const std::string ids = call.text("queue_id");
  if (ids.empty()) return error_answer(code::kBadParam, "queue_id required");
  json list = json::array();
  // The loop runs while i <= size, so an empty piece after a trailing comma is parsed too, and it
  // fails. For "q-1,q-2": the comma is at 3, giving "q-1" with i=4; find then gives npos, so
  // comma=7, giving "q-2" with i=8, and the loop ends.
  for (size_t i = 0; i <= ids.size();) {
    const size_t comma = std::min(ids.find(',', i), ids.size());
    const std::string id = ids.substr(i, comma - i);
    i = comma + 1;
    const std::string number = id.starts_with(kQueuePrefix) ? id.substr(kQueuePrefix.size()) : std::string();
    const auto n = parse_int(number);
    // An id must carry the prefix, and its number must lie from 1 to next_queue_id-1. One bad id
    // fails the whole call with not-found naming that id.
    if (!n || *n < 1 || *n >= call.state.next_queue_id) return error_answer(code::kNotFound, "queue not found: " + id);
    list.push_back({{"queue_id", id}, {"state", 2}});
  }
  return json_answer(list);
}

}  // namespace

// Registers each handler under its exact service path; the table matches on the whole path.
void add_personal_change_routes(RouteTable& table) {
  table["/m-api/1/file/copy"] = copy;
  table["/m-api/1/file/move"] = move;
  table["/m-api/1/file/del"] = remove;
  table["/m-api/1/file/recover"] = recover;
  table["/m-api/1/file/del_completely"] = delete_completely;
  table["/m-api/1/file/clear"] = clear;
  table["/m-api/1/file/recycle"] = recycle;
  table["/m-api/2/file/history"] = history;
  table["/m-api/2/file/revert"] = revert;
  table["/m-api/1/file/lock"] = lock;
  table["/m-api/1/file/keyword"] = keyword;
  table["/m-api/2/updates/file_updates"] = updates;
  table["/m-api/1/file/queue"] = queue;
}

}  // namespace lvc::emulator
