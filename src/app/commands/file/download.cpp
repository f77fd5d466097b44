// file download: the download address of a file, or with --output the file itself.
#include <nlohmann/json.hpp>

#include "app/commands/file/file_commands.hpp"
#include "app/report/output_entry.hpp"
#include "app/transfer/transfers.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::app::file {
namespace {

struct DownloadOptions : FileOptions {
  std::string output;
};

Status runDownload(Session& s, const DownloadOptions& o) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  const velora::ParamMap params = o.send.values();
  auto answer = callInLibrary(*personal, o, velora::PersonalOp::GetFileURL, params);
  if (!answer) return answer.error();
  // Without --output only the answer is printed and nothing is downloaded.
  if (o.output.empty()) return s.print(*answer);
  const std::string address = firstDownloadAddress(*answer, "uris");
  if (address.empty()) return errors::newAPI("响应中未找到下载地址");
  // fullpath is absent when the file is named only by hash, and in that case an empty path goes to
  // remoteFileOf.
  auto fullpath = params.find("fullpath");
  const auto remote = remoteFileOf(*answer, fullpath == params.end() ? std::string() : fullpath->second);
  // ~ in --output is expanded before downloadFile writes the file there.
  return downloadFile(s, address, cmdkit::expandHomePath(o.output), remote);
}

}  // namespace

std::unique_ptr<cli::Command> newFileDownloadCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<DownloadOptions>(lib, "download", "获取文件地址并下载");
  // Neither hash nor fullpath is required, so which one to send is left to the user.
  o->send.text("hash", "", "文件唯一标识");
  o->send.text("fullpath", "", "文件完整路径");
  // output is a plain flag, so it is never sent with the GetFileURL parameters.
  cmd->localFlags().string("output", "", "下载文件保存路径（指定后直接下载文件）", &o->output);
  runWith(*cmd, o, runDownload);
  return std::move(cmd);
}

}  // namespace lvc::app::file
