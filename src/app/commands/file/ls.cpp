// file ls: one page of a folder, kept to this library's entries.
#include <nlohmann/json.hpp>

#include "app/output_entry.hpp"
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {
namespace {

const std::vector<std::string> kListOrders = {"filename asc",       "filename desc", "last_dateline asc",
                                              "last_dateline desc", "filesize asc",  "filesize desc"};

struct ListOptions : FileOptions {
  const cli::Flag* order = nullptr;
};

// The service may answer entries of other libraries; only this library's are shown. The count is
// written after the list: adding a member may move the others, and the record leaves an empty count out.
void keepMountEntries(nlohmann::ordered_json& listing, std::int64_t mount) {
  auto it = listing.find("list");
  if (it == listing.end() || !it->is_array()) return;
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  for (auto& entry : *it) {
    auto id = entry.find("mount_id");
    if (id != entry.end() && id->is_number() && id->get<std::int64_t>() == mount) kept.push_back(std::move(entry));
  }
  const std::size_t count = kept.size();
  *it = std::move(kept);
  if (count == 0) {
    listing.erase("count");
  } else {
    listing["count"] = count;
  }
}

Status runList(cli::Command& cmd, const ListOptions& o) {
  if (auto order = cmdkit::getStringFlagInSet(*o.order); !order) return order.error();
  auto personal = openPersonal();
  if (!personal) return personal.error();
  auto listing = callInLibrary(*personal, o, velora::PersonalOp::GetFileList, o.send.values());
  if (!listing) return listing.error();
  keepMountEntries(*listing, o.mountId());
  return outputJSON(cmd, std::move(*listing));
}

}  // namespace

std::unique_ptr<cli::Command> newFileListCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<ListOptions>(lib, "ls", "文件列表");
  // Sent even when empty: the root of the library is the empty path.
  o->send.text("fullpath", "", "文件夹路径，空字符串表示根目录").path(cmdkit::PathForm::SlashPrefixed).always();
  o->order = &o->send.text("order", "", "排序方式: filename asc|desc, last_dateline asc|desc, filesize asc|desc")
                  .flag()
                  .allowed(kListOrders);
  o->send.integer("dir", 0, "1只返回文件夹, 0都返回");
  o->send.integer("start", 0, "开始位置").always();
  o->send.integer("size", 100, "返回条数").always();
  runWith(*cmd, o, runList);
  return std::move(cmd);
}

}  // namespace lvc::app::file
