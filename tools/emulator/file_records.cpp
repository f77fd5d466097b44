/*
 * Builds the JSON records that the two file APIs return for a tree Node. Personal records carry
 * the mount id and member ids, while library records carry member names only. The info variants
 * extend the listing entry: personal adds empty preview and property fields, and library drops
 * filehash when it is empty.
 */
#include "emulator/file_records.hpp"

#include <nlohmann/json.hpp>

namespace lvc::emulator {

using nlohmann::json;

json personal_entry(const Node& n, int64_t mount_id) {
  // dir is sent as 1 or 0; thumbnail and lock are fixed values.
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
              {"lock", 0}};
}

json personal_info(const Node& n, int64_t mount_id) {
  json out = personal_entry(n, mount_id);
  out["preview"] = "";
  out["property"] = json::object();
  return out;
}

json library_entry(const Node& n) {
  return json{{"hash", n.hash},
              {"dir", n.dir ? 1 : 0},
              {"fullpath", n.fullpath},
              {"filename", n.filename()},
              {"filehash", n.filehash},
              {"filesize", n.filesize},
              {"create_member_name", n.creator.member_name},
              {"create_dateline", n.create_dateline},
              {"last_member_name", n.last_editor.member_name},
              {"last_dateline", n.last_dateline}};
}

json library_info(const Node& n) {
  json out = library_entry(n);
  // A node with an empty filehash, such as any folder, gets no filehash key at all in its library
  // info.
  if (n.filehash.empty()) out.erase("filehash");
  return out;
}

}  // namespace lvc::emulator
