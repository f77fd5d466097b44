/*
 * Turns tree nodes, versions and changes into the JSON objects the emulated service returns. Each
 * function reads a Node, plus a Version or Change and a Place for history and feed records, and
 * builds a fresh json value without keeping any state. Each info function starts from its matching
 * entry function and then adds or removes fields, so a field changed in an entry also changes in
 * the info. Flags go out as 0/1 integers, except "del", which is a JSON boolean.
 */
#include "emulator/state/file_records.hpp"

#include <nlohmann/json.hpp>

namespace lvc::emulator {

using nlohmann::json;

json personal_entry(const Node& n, int64_t mount_id) {
  // Unlike the library entry, this entry carries the mount id, both member ids and the lock flag,
  // and its thumbnail is always an empty string.
  return json{{"hash", n.hash},
              {"mount_id", mount_id},
              {"dir", n.dir ? 1 : 0},
              {"fullpath", n.fullpath},
              {"filename", n.filename()},
              {"filehash", n.filehash},
              {"filesize", n.filesize},
              {"create_member_id", n.creator.member_id},
              {"create_member_name", n.creator.member_name},
              {"create_dateline", n.create_dateline},
              {"last_member_id", n.last_editor.member_id},
              {"last_member_name", n.last_editor.member_name},
              {"last_dateline", n.last_dateline},
              {"thumbnail", ""},
              {"lock", n.locked ? 1 : 0}};
}

json personal_info(const Node& n, int64_t mount_id) {
  json out = personal_entry(n, mount_id);
  out["preview"] = "";
  // Property is always present here. It is an empty object when the node has no keywords,
  // otherwise {"tag": keywords} holding the raw ";"-separated string.
  out["property"] = n.keywords.empty() ? json::object() : json{{"tag", n.keywords}};
  return out;
}

json library_entry(const Node& n) {
  json out{{"hash", n.hash},
           {"dir", n.dir ? 1 : 0},
           {"fullpath", n.fullpath},
           {"filename", n.filename()},
           {"filehash", n.filehash},
           {"filesize", n.filesize},
           {"create_member_name", n.creator.member_name},
           {"create_dateline", n.create_dateline},
           {"last_member_name", n.last_editor.member_name},
           {"last_dateline", n.last_dateline}};
  // Library records leave property out entirely when there are no keywords, unlike personal_info.
  if (!n.keywords.empty()) out["property"] = {{"tag", n.keywords}};
  return out;
}

json library_info(const Node& n) {
  json out = library_entry(n);
  // make_node never sets a filehash, so a folder's info has no filehash key, and neither does a
  // file written with an empty one.
  if (n.filehash.empty()) out.erase("filehash");
  return out;
}

// Every history item is reported as a file (dir 0). Dateline is the millisecond stamp cut to whole
// seconds, so 12999 ms gives 12.
json history_item(const Node& n, const Version& v, const Place& place) {
  return json{{"hid", v.hid},
              {"ent_id", place.ent_id},
              {"mount_id", place.mount_id},
              {"dir", 0},
              {"fullpath", n.fullpath},
              {"filename", n.filename()},
              {"type", 0},
              {"act", static_cast<int>(v.act)},
              {"hash", n.hash},
              {"filehash", v.filehash},
              {"filesize", v.filesize},
              {"version", v.version},
              {"member_id", v.by.member_id},
              {"dateline", v.datelinems / 1000},
              {"datelinems", v.datelinems},
              {"del", false},
              {"act_name", act_name(v.act)},
              {"member_name", v.by.member_name},
              {"display_name", v.by.member_name},
              {"org_name", place.org_name},
              {"storage_point", "emulator"}};
}

namespace {

// The _id joins the node hash and the change time, e.g. "ab12:1500". ent_id is a string here but a
// number in history items, and del is true only for a Delete.
json update_item(const Change& c, const Place& place) {
  const Node& n = c.node;
  return json{{"_id", n.hash + ":" + std::to_string(c.datelinems)},
              {"ent_id", std::to_string(place.ent_id)},
              {"mount_id", place.mount_id},
              {"storage_point", "emulator"},
              {"type", 0},
              {"act", static_cast<int>(c.act)},
              {"hash", n.hash},
              {"dir", n.dir ? 1 : 0},
              {"fullpath", n.fullpath},
              {"filename", n.filename()},
              {"filehash", n.filehash},
              {"filesize", n.filesize},
              {"member_id", c.by.member_id},
              {"dateline", c.datelinems / 1000},
              {"datelinems", c.datelinems},
              {"del", c.act == Act::Delete},
              {"act_member_id", c.by.member_id},
              {"org_name", place.org_name},
              {"member_name", c.by.member_name},
              {"act_name", act_name(c.act)}};
}

}  // namespace

// The single change becomes a single group, so every count is 1 and the from and to times are both
// the change's own time.
json update_record(const Change& c, const Place& place) {
  const json group{{"list", json::array({update_item(c, place)})},
                   {"fullpath", json::array({c.node.fullpath})},
                   {"fullpath_count", 1},
                   {"count", 1},
                   {"to_datelinems", c.datelinems},
                   {"from_datelinems", c.datelinems},
                   {"name", c.by.member_name},
                   {"act", static_cast<int>(c.act)}};
  return json{{"to_datelinems", c.datelinems},
              {"from_datelinems", c.datelinems},
              {"act_member_id", c.by.member_id},
              {"act_count", 1},
              {"list_count", 1},
              {"info", json::array({group})}};
}

}  // namespace lvc::emulator
