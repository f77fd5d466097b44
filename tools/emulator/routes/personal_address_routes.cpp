// Personal API: addresses that open, preview, edit or download a file, and image search.
#include <nlohmann/json.hpp>

#include "emulator/routes/downloads.hpp"
#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// The file the call names; folders have no content to address.
std::expected<Node, Answer> file_of(const Call& call) {
  auto target = library_of(call);
  if (!target) return std::unexpected(target.error());
  auto node = node_of(call, *target->tree);
  if (!node) return node;
  if (node->dir) return std::unexpected(error_answer(code::kBadParam, "not a file: " + node->fullpath));
  return node;
}

// Both the open address and the download address; they differ only in how the client reads them.
Answer open_url(const Call& call) {
  auto node = file_of(call);
  if (!node) return node.error();
  return json_answer({{"hash", node->hash},
                      {"filehash", node->filehash},
                      {"filesize", node->filesize},
                      {"lock", node->locked ? 1 : 0},
                      {"uris", json::array({download_url(call.state, node->filehash)})}});
}

Answer preview_url(const Call& call) {
  if (call.text("hash").empty()) return error_answer(code::kBadParam, "hash required");
  auto node = file_of(call);
  if (!node) return node.error();
  return json_answer({{"url", download_url(call.state, node->filehash)}});
}

// Relative, as the service gives it: the client puts the API host in front.
Answer cedit_url(const Call& call) {
  auto node = file_of(call);
  if (!node) return node.error();
  const char* mode = call.text("edit") == "1" ? "edit" : "view";
  return json_answer({{"url", "/edit/" + node->hash + "?mode=" + mode}});
}

Answer image_search(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  return json_answer({{"count", 0}, {"list", json::array()}});
}

}  // namespace

void add_personal_address_routes(RouteTable& table) {
  table["/m-api/2/file/open"] = open_url;
  table["/m-api/2/file/preview_url"] = preview_url;
  table["/m-api/2/file/cedit_url"] = cedit_url;
  table["/m-api/2/file/image_search"] = image_search;
}

}  // namespace lvc::emulator
