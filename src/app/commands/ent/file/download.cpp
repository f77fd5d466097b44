// ent file download (alias download-url): the download addresses of a library file, or with --output
// the file itself.
#include <nlohmann/json.hpp>

#include "app/commands/ent/file/ent_file_commands.hpp"
#include "app/report/output_entry.hpp"
#include "app/transfer/transfers.hpp"
#include "cmdkit/cmdkit.hpp"
#include "velora/api/enterprise_operations.hpp"

namespace lvc::app::entfile {
namespace {

struct DownloadOptions : ServiceOptions {
  LibraryRef library;
  std::string output;
};

Status runDownload(Session& s, const DownloadOptions& o) {
  auto client = s.orgClient();
  if (!client) return client.error();
  velora::ParamMap params = o.send.values();
  if (o.library->mountId > 0) params["mount_id"] = std::to_string(o.library->mountId);
  auto answer = velora::callLibraryFile(*client, velora::LibraryFileOp::GetDownloadURL, params);
  if (!answer) return answer.error();
  const std::string address = firstDownloadAddress(*answer, "urls");
  // Without a place to save it, or without an address, the answer is the result.
  if (o.output.empty() || address.empty()) return s.print(*answer);
  auto fullpath = params.find("fullpath");
  const auto remote = remoteFileOf(*answer, fullpath == params.end() ? std::string() : fullpath->second);
  return downloadFile(s, address, o.output, remote);
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileDownloadCommand(const LibraryRef& lib) {
  auto [cmd, o] = newServiceCommand<DownloadOptions>("download", "获取文件下载链接或直接下载文件");
  cmd->aliases = {"download-url"};
  o->library = lib;
  auto& f = o->send;
  f.text("fullpath", "", "文件路径").path(cmdkit::PathForm::MSYSRepaired);
  f.text("hash", "", "文件hash");
  f.text("filehash", "", "文件内容hash");
  f.integer("open", 0, "是否直接打开: 1打开, 0不打开").oneOrZero();
  f.text("filename", "", "文件名");
  f.text("net", "", "网络类型");
  declareOperator(*o);
  // Shadows the global --output: here it names the file to save, not where results go.
  cmd->localFlags().string("output", "", "下载文件保存路径（指定后直接下载文件）", &o->output);
  runWith(*cmd, o, runDownload);
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
