// file ls: one page of a folder, kept to this library's entries.
#include <nlohmann/json.hpp>

#include "app/commands/file/file_commands.hpp"
#include "app/report/output_entry.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {
namespace {

const std::vector<std::string> kListOrders = {"filename asc",       "filename desc", "last_dateline asc",
                                              "last_dateline desc", "filesize asc",  "filesize desc"};

// The service may answer entries of other libraries; only this library's are shown. The count is
// written after the list: adding a member may move the others, and the record leaves an empty count out.
RowEdit mountEntries(std::int64_t mount) {
  return {[mount](const nlohmann::ordered_json& entry) {
            auto id = entry.find("mount_id");
            return id != entry.end() && id->is_number() && id->get<std::int64_t>() == mount;
          },
          [](nlohmann::ordered_json& listing, std::size_t kept) {
            if (kept == 0) {
              listing.erase("count");
            } else {
              listing["count"] = kept;
            }
          }};
}

Status runList(Session& s, const FileOptions& o) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  auto answer = answerInLibrary(*personal, o, velora::PersonalOp::GetFileList, o.send.values());
  if (!answer) return answer.error();
  return outputAnswer(s, *answer, mountEntries(o.mountId()));
}

}  // namespace

std::unique_ptr<cli::Command> newFileListCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "ls", "文件列表");
  // Sent even when empty: the root of the library is the empty path.
  o->send.text("fullpath", "", "文件夹路径，空字符串表示根目录").path(cmdkit::PathForm::SlashPrefixed).always();
  o->send.text("order", "", "排序方式: filename asc|desc, last_dateline asc|desc, filesize asc|desc").allowed(kListOrders);
  o->send.integer("dir", 0, "1只返回文件夹, 0都返回");
  o->send.integer("start", 0, "开始位置").always();
  o->send.integer("size", 100, "返回条数").always();
  runWith(*cmd, o, runList);
  return std::move(cmd);
}

}  // namespace lvc::app::file
