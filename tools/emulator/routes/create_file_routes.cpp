// Registration of an upload, personal and library: an instant upload when the content store already
// holds the SHA-1 with that size, else a pending upload that the upload server completes.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

namespace {

// Accepts exactly 40 characters of digits and lower-case a–f. Upper-case hex is rejected.
bool is_sha1_hex(const std::string& text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
         });
}

// The upload server shares the emulator's listener; some services name it without a scheme.
std::string upload_server(const State& state) {
  const std::string& base = state.base_url;
  const auto scheme_end = base.find("://");
  if (!state.config.upload_server_without_scheme || scheme_end == std::string::npos) return base;
  return base.substr(scheme_end + 3);
}

// Checks the path, hash and size, then chooses the instant or pending registration. The answer's
// state field is 1 when the file is already in place and 0 when content must still be uploaded.
Answer register_upload(const Call& call, FileTree& tree, int64_t mount_id, const Member& by) {
  auto path = path_of(call);
  if (!path) return path.error();
  if (path->empty()) return error_answer(code::kBadParam, "fullpath required");
  const std::string filehash = call.text("filehash");
  const auto filesize = call.number("filesize", -1);
  if (!is_sha1_hex(filehash)) return error_answer(code::kBadParam, "filehash must be 40 lower-case hex digits");
  if (!filesize || *filesize < 0) return error_answer(code::kBadParam, "filesize required");
  const bool overwrite = call.text("overwrite") == "1";
  const auto stored = call.state.store.find(filehash);
  // Both hash and size must match. The same hash stored with a different size goes the pending
  // route.
  if (stored && stored->size == *filesize) {
    auto node = tree.put_file({*path, filehash, *filesize, overwrite, {}}, by);
    if (!node) return tree_error(node.error());
    return json_answer(
        {{"hash", node->hash}, {"fullpath", node->fullpath}, {"state", 1}, {"server", upload_server(call.state)}});
  }
  // Only the path is reserved here. The expectation records the mount, path, hash, size, overwrite
  // flag and member, so the upload server can later create the file with the same owner and
  // options.
  auto hash = tree.reserve_file(*path, overwrite);
  if (!hash) return tree_error(hash.error());
  call.state.uploads.expect({*hash, mount_id, *path, filehash, *filesize, overwrite, by});
  return json_answer({{"hash", *hash}, {"fullpath", *path}, {"state", 0}, {"server", upload_server(call.state)}});
}

Answer personal_create_file(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  return register_upload(call, *target->tree, target->mount_id, *call.caller.member);
}

// Library calls act as kOpenApi on the tree found by the caller's library mount id.
Answer library_create_file(const Call& call) {
  const int64_t mount_id = call.caller.library->mount_id;
  return register_upload(call, *call.state.trees.by_mount(mount_id), mount_id, kOpenApi);
}

}  // namespace

void add_create_file_routes(RouteTable& table) {
  table["/m-api/2/file/create_file"] = personal_create_file;
  table["/m-open/1/file/create_file"] = library_create_file;
}

}  // namespace lvc::emulator
