// Library file API: search, the change feed, addresses, copies and moves, the recycle bin, versions,
// upload servers, statistics and the batch queue, on the tree of the library whose credentials signed
// the call. Writes act for the operator the call names, else for the integration.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "emulator/routes/downloads.hpp"
#include "emulator/routes/org_call.hpp"
#include "emulator/state/tree_paths.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Default page sizes: search and recycle use 100, history uses 20.
constexpr int64_t kDefaultPageSize = 100;
constexpr int64_t kDefaultHistorySize = 20;

// `range` is a half-open [first, second) index pair such as page_range returns, and second must
// not exceed nodes.size().
json entries(const std::vector<Node>& nodes, std::pair<size_t, size_t> range) {
  json list = json::array();
  for (size_t i = range.first; i < range.second; ++i) list.push_back(library_entry(nodes[i]));
  return list;
}

// `scope`: a JSON list of filename, tag and content (content is not indexed here); default name and tag.
std::expected<std::set<std::string>, Answer> scope_of(const Call& call) {
  // No scope means filename and tag are both searched.
  if (call.text("scope").empty()) return std::set<std::string>{"filename", "tag"};
  // Parsing with exceptions off yields a discarded value on bad JSON. That value is not an array,
  // so it is refused with the same answer as an empty list.
  const json doc = json::parse(call.text("scope"), nullptr, false);
  const Answer bad = error_answer(code::kBadParam, "invalid scope: " + call.text("scope"));
  if (!doc.is_array() || doc.empty()) return std::unexpected(bad);
  std::set<std::string> scope;
  for (const auto& item : doc) {
    // "content" is accepted, but no branch below reads it, so a scope of ["content"] alone matches
    // nothing.
    if (!item.is_string() || !std::set<std::string>{"filename", "tag", "content"}.contains(item.get<std::string>())) {
      return std::unexpected(bad);
    }
    scope.insert(item.get<std::string>());
  }
  return scope;
}

Answer search(const Call& call) {
  const std::string keywords = call.text("keywords");
  if (keywords.empty()) return error_answer(code::kBadParam, "keywords required");
  auto folder = path_of(call, "path");
  if (!folder) return folder.error();
  auto scope = scope_of(call);
  if (!scope) return scope.error();
  auto page = page_of(call, kDefaultPageSize);
  if (!page) return page.error();
  std::vector<Node> hits;
  // Walks the entries tree search returns for an empty query and filters here by folder, then by
  // case-insensitive substring in the file name or keywords.
  for (const auto& node : org_target(call).tree->search("", 0, 0).entries) {
    if (!folder->empty() && !is_inside(node.fullpath, *folder)) continue;
    if ((scope->contains("filename") && contains_nocase(node.filename(), keywords)) ||
        (scope->contains("tag") && contains_nocase(node.keywords, keywords))) {
      hits.push_back(node);
    }
  }
  // count is the total number of hits; list holds only the requested page of them.
  return json_answer({{"count", hits.size()}, {"list", entries(hits, page_range(hits.size(), *page))}});
}

// Changes after `fetch_dateline` (milliseconds): newest first without deletions, or with `mode`
// compare oldest first with them. `fetch_dateline` of the answer is the newest change seen.
Answer updates(const Call& call) {
  // fetch_dateline defaults to 0, and a negative or unparsable value is refused. mode may only be
  // empty or "compare", and dir only empty, "0" or "1".
  const auto from = call.number("fetch_dateline", 0);
  const std::string mode = call.text("mode");
  const std::string dir = call.text("dir");
  if (!from || *from < 0 || (!mode.empty() && mode != "compare") || (!dir.empty() && dir != "0" && dir != "1")) {
    return error_answer(code::kBadParam, "invalid fetch_dateline, mode or dir");
  }
  // Starts one millisecond after fetch_dateline, so a change stamped exactly at the previous
  // answer's value is not sent again.
  auto changes = org_target(call).tree->changes(*from + 1, now_millis());
  if (mode == "compare") std::reverse(changes.begin(), changes.end());
  // The answer's dateline is the newest stamp over every change in range, including deletions and
  // dir-filtered ones that are not listed. With no changes it echoes the input.
  int64_t latest = *from;
  json list = json::array();
  for (const auto& change : changes) {
    latest = std::max(latest, change.datelinems);
    if (change.act == Act::Delete && mode != "compare") continue;
    // dir "1" keeps only folders, and "0" keeps only files.
    if (!dir.empty() && change.node.dir != (dir == "1")) continue;
    list.push_back(library_entry(change.node));
  }
  return json_answer({{"fetch_dateline", latest}, {"list", list}});
}

Answer updates_count(const Call& call) {
  // Both default to -1 so that a missing value fails the check below. begin is passed as-is here,
  // unlike updates, which starts one past its dateline.
  const auto begin = call.number("begin_dateline", -1);
  const auto end = call.number("end_dateline", -1);
  if (!begin || !end || *begin < 0 || *end < *begin) {
    return error_answer(code::kBadParam, "begin_dateline and end_dateline required");
  }
  const bool with_deleted = call.text("showdel") == "1";
  int64_t count = 0;
  for (const auto& change : org_target(call).tree->changes(*begin, *end)) {
    // The bool adds 1 for each counted change. Deletions count only with showdel=1.
    count += with_deleted || change.act != Act::Delete;
  }
  return json_answer({{"count", count}});
}

Answer download_address(const Call& call) {
  auto file = org_file(call);
  if (!file) return file.error();
  return json_answer({{"urls", json::array({download_url(call.state, file->filehash)})}});
}

Answer preview_url(const Call& call) {
  auto file = org_file(call);
  if (!file) return file.error();
  const std::string url = download_url(call.state, file->filehash);
  json out{{"url", url}};
  // The thumbnail, when asked for, is the same download address.
  if (call.text("thumbnail") == "1") out["thumbnail"] = url;
  return json_answer(out);
}

Answer export_url(const Call& call) {
  auto file = org_file(call);
  if (!file) return file.error();
  // path is the download prefix joined to the content hash. watermark is normalised to "1" or "0".
  return json_answer({{"url", download_url(call.state, file->filehash)},
                      {"path", std::string(kDownloadPrefix) + file->filehash},
                      {"query", {{"watermark", call.text("watermark") == "1" ? "1" : "0"}}},
                      {"export_msg", {{"filename", file->filename()}, {"wm", call.text("wm_content")}}}});
}

Answer cedit_url(const Call& call) {
  auto file = org_file(call);
  if (!file) return file.error();
  // readonly "1" gives view mode, and any other value gives edit. The address uses the node hash,
  // not the content hash.
  const char* mode = call.text("readonly") == "1" ? "view" : "edit";
  return json_answer({{"url", call.state.base_url + "/edit/" + file->hash + "?mode=" + mode}});
}

// The upload server shares the emulator's listener.
Answer upload_servers(const Call& call) {
  // timeout must be 2 or more, and a missing timeout defaults to 0 and is refused. The upload key
  // echoes rand.
  const auto timeout = call.number("timeout", 0);
  if (!timeout || *timeout <= 1) return error_answer(code::kBadParam, "timeout must be above 1");
  if (call.text("rand").empty()) return error_answer(code::kBadParam, "rand required");
  return json_answer({{"m-upload", json::array({call.state.base_url})}, {"key", "emu-upload-" + call.text("rand")}});
}

json copy_record(const Node& node) { return {{"hash", node.hash}, {"fullpath", node.fullpath}}; }

// `fullpath` is where the copy lands, under its own name.
Answer copy(const Call& call) {
  auto from = required_path(call, "from_fullpath");
  if (!from) return from.error();
  auto to = required_path(call, "fullpath");
  if (!to) return to.error();
  FileTree& tree = *org_target(call).tree;
  const std::string overwrite = call.text("overwrite");
  // The parent of `fullpath` is the target folder and its last name is the copy's name. Copying
  // /a/x.doc to /b/y.doc puts y.doc in /b. Only overwrite "1" replaces an existing node.
  auto node = tree.copy_to(tree, *from, parent_of(*to), overwrite == "1", operator_of(call), base_name(*to));
  return node ? json_answer(copy_record(*node)) : tree_error(node.error());
}

// Each source into the target folder at the same place of `paths`, or all into a single one.
Answer multi_copy(const Call& call) {
  auto sources = path_list(call, "from_fullpaths");
  if (!sources) return sources.error();
  auto folders = path_list(call, "paths");
  if (!folders) return folders.error();
  // Three sources with paths "/d" all go to /d; with "/d1|/d2" there must be exactly two sources,
  // paired in order.
  if (folders->size() != 1 && folders->size() != sources->size()) {
    return error_answer(code::kBadParam, "paths must name one folder or one per source");
  }
  FileTree& tree = *org_target(call).tree;
  json list = json::array();
  for (size_t i = 0; i < sources->size(); ++i) {
    const std::string& folder = (*folders)[folders->size() == 1 ? 0 : i];
    // Never overwrites. The loop answers the first failed copy without undoing the copies already
    // made.
    auto node = tree.copy_to(tree, (*sources)[i], folder, false, operator_of(call));
    if (!node) return tree_error(node.error());
    list.push_back(copy_record(*node));
  }
  return json_answer(list);
}

// `dest_fullpath` is where the node goes, under its own name.
Answer move(const Call& call) {
  auto from = required_path(call, "fullpath");
  if (!from) return from.error();
  auto to = required_path(call, "dest_fullpath");
  if (!to) return to.error();
  FileTree& tree = *org_target(call).tree;
  // As copy: the destination's parent is the folder and its last name is the new name.
  auto node = tree.move_to(tree, *from, parent_of(*to), operator_of(call), base_name(*to));
  return node ? json_answer(copy_record(*node)) : tree_error(node.error());
}

// Whether a node carries any of the ";"-separated tags.
bool tagged(const Node& node, const std::string& tags) {
  const auto mine = tag_set(node.keywords);
  // Matches on any shared tag; an empty tag list never matches.
  return std::ranges::any_of(tag_set(tags), [&](const std::string& tag) { return mine.contains(tag); });
}

// What `del` removes: the path, or every node with one of the tags (below `path` when given).
std::expected<std::vector<std::string>, Answer> deletion_targets(const Call& call, FileTree& tree) {
  // A non-empty fullpath wins, and tag and path are then ignored.
  if (!call.text("fullpath").empty()) {
    auto path = required_path(call, "fullpath");
    if (!path) return std::unexpected(path.error());
    return std::vector<std::string>{*path};
  }
  if (call.text("tag").empty()) return std::unexpected(error_answer(code::kBadParam, "fullpath or tag required"));
  auto folder = path_of(call, "path");
  if (!folder) return std::unexpected(folder.error());
  std::vector<std::string> out;
  for (const auto& node : tree.search("", 0, 0).entries) {
    const bool below = folder->empty() || is_inside(node.fullpath, *folder);
    if (below && tagged(node, call.text("tag"))) out.push_back(node.fullpath);
  }
  // A folder that goes takes its contents along.
  const auto taken = out;
  // Drops every path lying inside another listed one, so tagged /a and /a/b leave only /a. `taken`
  // is a copy because erase_if changes `out` while the predicate still compares against the full
  // list.
  std::erase_if(out, [&](const std::string& p) {
    return std::ranges::any_of(taken, [&](const std::string& q) { return is_inside(p, q); });
  });
  return out;
}

Answer remove(const Call& call) {
  FileTree& tree = *org_target(call).tree;
  auto targets = deletion_targets(call, tree);
  if (!targets) return targets.error();
  const bool destroy = call.text("destroy") == "1";
  for (const auto& path : *targets) {
    auto removed = tree.remove(path, operator_of(call));
    // With destroy=1 a removed path is then purged. Processing stops at the first failure, leaving
    // earlier paths already handled.
    if (removed && destroy) removed = tree.purge(path);
    if (!removed) return tree_error(removed.error());
  }
  return json_answer(json::object());
}

// Batches finish at once; the queue remembers the paths they worked on.
Answer delete_completely(const Call& call) {
  auto paths = path_list(call, "fullpaths");
  if (!paths) return paths.error();
  FileTree& tree = *org_target(call).tree;
  for (const auto& path : *paths) {
    if (auto purged = tree.purge(path); !purged) return tree_error(purged.error());
  }
  // The id is "q-" plus a counter kept in the emulator state. The raw fullpaths text is stored,
  // not the cleaned list.
  const std::string id = "q-" + std::to_string(call.state.next_queue_id++);
  call.state.notes.with([&](Notes& n) { n.queued_paths[id] = call.text("fullpaths"); });
  return json_answer({{"queue_id", id}});
}

Answer queue_status(const Call& call) {
  const std::string id = call.text("queue_id");
  if (id.empty()) return error_answer(code::kBadParam, "queue_id required");
  auto paths = call.state.notes.with([&](Notes& n) -> std::optional<std::string> {
    auto it = n.queued_paths.find(id);
    return it == n.queued_paths.end() ? std::nullopt : std::optional(it->second);
  });
  if (!paths) return error_answer(code::kNotFound, "queue not found: " + id);
  // Every batch already ran when it was queued, so status 2 is answered with all three times set
  // to the moment of this status call.
  const int64_t now = now_seconds();
  return json_answer(
      {{"status", 2}, {"fullpath", *paths}, {"add_dateline", now}, {"start_dateline", now}, {"finish_dateline", now}});
}

Answer recycle(const Call& call) {
  auto page = page_of(call, kDefaultPageSize);
  if (!page) return page.error();
  const std::string keyword = call.text("keyword");
  std::vector<Node> binned;
  // Filters the bin by a case-insensitive substring of the file name before paging, so count
  // reflects the filter.
  for (const auto& node : org_target(call).tree->bin(0, 0).entries) {
    if (contains_nocase(node.filename(), keyword)) binned.push_back(node);
  }
  return json_answer({{"count", binned.size()}, {"list", entries(binned, page_range(binned.size(), *page))}});
}

Answer recover(const Call& call) {
  auto paths = path_list(call, "fullpaths");
  if (!paths) return paths.error();
  FileTree& tree = *org_target(call).tree;
  for (const auto& path : *paths) {
    if (auto back = tree.recover(path, operator_of(call)); !back) return tree_error(back.error());
  }
  return json_answer(json::object());
}

Answer history(const Call& call) {
  auto node = org_node(call);
  if (!node) return node.error();
  auto page = page_of(call, kDefaultHistorySize);
  if (!page) return page.error();
  const Target target = org_target(call);
  auto versions = target.tree->history(node->fullpath);
  if (!versions) return tree_error(versions.error());
  const auto [first, last] = page_range(versions->size(), *page);
  json list = json::array();
  for (size_t i = first; i < last; ++i) {
    // Each version item also carries the calling library's place, taken from its mount id.
    list.push_back(history_item(*node, (*versions)[i], place_of(call, target.mount_id)));
  }
  return json_answer({{"count", versions->size()}, {"list", list}});
}

Answer stat(const Call& call) {
  const Target target = org_target(call);
  auto totals = target.tree->totals("");
  if (!totals) return tree_error(totals.error());
  int64_t binned = 0;
  // size_recycle sums the file sizes of binned entries. capacity is always answered as 0.
  for (const auto& node : target.tree->bin(0, 0).entries) binned += node.filesize;
  const Library& lib = *call.caller.library;
  return json_answer({{"org_id", lib.org_id},
                      {"org_name", lib.name},
                      {"mount_id", lib.mount_id},
                      {"capacity", 0},
                      {"size", totals->bytes},
                      {"size_recycle", binned},
                      {"count_file", totals->files},
                      {"storage_point", "emulator"}});
}

}  // namespace

void add_org_file_routes(RouteTable& table) {
  table["/m-open/1/file/search"] = search;
  table["/m-open/1/file/updates"] = updates;
  table["/m-open/1/file/updates_count"] = updates_count;
  table["/m-open/1/file/download_url"] = download_address;
  table["/m-open/1/file/preview_url"] = preview_url;
  // preview_download_url is served by export_url and del by remove; each other path maps to the
  // handler with its own name.
  table["/m-open/1/file/preview_download_url"] = export_url;
  table["/m-open/1/file/cedit_url"] = cedit_url;
  table["/m-open/1/file/upload_servers"] = upload_servers;
  table["/m-open/1/file/copy"] = copy;
  table["/m-open/1/file/mcopy"] = multi_copy;
  table["/m-open/1/file/move"] = move;
  table["/m-open/1/file/del"] = remove;
  table["/m-open/1/file/del_completely"] = delete_completely;
  table["/m-open/1/file/queue_status"] = queue_status;
  table["/m-open/1/file/recycle"] = recycle;
  table["/m-open/1/file/recover"] = recover;
  table["/m-open/1/file/history"] = history;
  table["/m-open/1/file/stat"] = stat;
}

}  // namespace lvc::emulator
