// file upload-dir and file download-dir: whole folders between the disk and the library.
#include <nlohmann/json.hpp>

#include "app/commands/file/file_commands.hpp"
#include "app/transfer/transfers.hpp"
#include "app/transfer/tree_transfer.hpp"
#include "errors/error.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::app::file {
namespace {

// The job holds the values filled by the flags declareTreeJobFlags adds, and prepareTreeJob
// processes it before any session is opened.
struct DirOptions : FileOptions {
  TreeJob job;
};

// Adapts the library's file requests to the RemoteTree interface that uploadTree and downloadTree
// walk. Every request goes through callInLibrary, or through uploadFile with the options' mount
// id.
class PersonalTree final : public RemoteTree {
 public:
  // The tree owns the personal session moved into it but keeps only a reference to the options,
  // which must therefore outlive the tree.
  PersonalTree(Personal personal, const DirOptions& o) : personal_(std::move(personal)), o_(o) {}

  Result<std::vector<RemoteEntry>> list(const std::string& folder) override {
    // listAllPages supplies start and size for each page, and each page is one GetFileList request
    // for the folder.
    return listAllPages([&](std::int64_t start, std::int64_t size) {
      return callInLibrary(personal_, o_, velora::PersonalOp::GetFileList,
                           {{"fullpath", folder}, {"start", std::to_string(start)}, {"size", std::to_string(size)}});
    });
  }

  Status makeFolder(const std::string& folder) override {
    auto made = callInLibrary(personal_, o_, velora::PersonalOp::CreateFolder, {{"fullpath", folder}});
    return made ? nullptr : made.error();
  }

  Result<bool> upload(const std::string& localPath, const velora::FileFingerprint& fingerprint,
                      const std::string& remotePath, std::int64_t chunkSize,
                      const velora::TransferProgress& progress) override {
    // Every upload is sent with overwrite 1, and the fingerprint the caller already has is passed
    // by pointer.
    auto result = velora::uploadFile(personal_.client, o_.mountId(), localPath, remotePath, chunkSize,
                                     personal_.secret, {{"overwrite", "1"}}, progress, &fingerprint);
    if (!result) return fail(result.error());
    // Returns true only when the answer's state is 1; a missing state reads as 0, which gives
    // false.
    return result->value("state", 0) == 1;
  }

  Status remove(const std::string& remotePath) override {
    auto removed = callInLibrary(personal_, o_, velora::PersonalOp::DeleteFile, {{"fullpath", remotePath}});
    return removed ? nullptr : removed.error();
  }

  Result<DownloadSource> downloadSource(const std::string& remotePath) override {
    auto answer = callInLibrary(personal_, o_, velora::PersonalOp::GetFileURL, {{"fullpath", remotePath}});
    if (!answer) return fail(answer.error());
    // Uses the first address under uris. If there is none, an API error is returned instead of a
    // download from an empty address.
    std::string address = firstDownloadAddress(*answer, "uris");
    if (address.empty()) return fail(errors::newAPI("响应中未找到下载地址"));
    // Besides the address, the source carries the content field that remoteFileOf reads from the
    // same answer for this path.
    return DownloadSource{std::move(address), remoteFileOf(*answer, remotePath).content};
  }

 private:
  Personal personal_;
  const DirOptions& o_;
};

// The transfer direction is a template argument, so one runner serves both upload-dir and
// download-dir.
template <Status (*transfer)(Session&, RemoteTree&, const TreeJob&)>
Status runTree(Session& s, const DirOptions& o) {
  // The job is prepared before login, so bad local flags fail without making any request.
  LVC_TRY(prepareTreeJob(s, o.job));
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // The session moves into the tree, and the tree lives on the stack until transfer returns.
  PersonalTree tree(std::move(*personal), o);
  return transfer(s, tree, o.job);
}

std::unique_ptr<cli::Command> newDirCommand(const LibraryRef& lib, const char* use, const char* shortHelp,
                                            const char* longHelp, Status (*run)(Session&, const DirOptions&)) {
  // Both directions share this constructor, which differs only in help text and run function.
  auto [cmd, o] = fileCommand<DirOptions>(lib, use, shortHelp);
  cmd->longHelp = longHelp;
  declareTreeJobFlags(*cmd, o->job);
  runWith(*cmd, o, run);
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newFileUploadDirCommand(const LibraryRef& lib) {
  return newDirCommand(lib, "upload-dir", "上传整个本地目录",
                       "把本地目录下的文件（含子目录和空目录）上传到库中的目录，同时传输多个文件。\n"
                       "库中已有相同内容（大小与 SHA-1 相同）的文件跳过；中断后重新运行只传缺少的文件。\n"
                       "符号链接和特殊文件不跟随、不上传。结果汇总输出到标准输出。",
                       runTree<uploadTree>);
}

std::unique_ptr<cli::Command> newFileDownloadDirCommand(const LibraryRef& lib) {
  return newDirCommand(lib, "download-dir", "下载库中的整个目录",
                       "把库中目录下的文件（含子目录）下载到本地目录，同时传输多个文件。\n"
                       "本地已有相同内容（大小与 SHA-1 相同）的文件跳过；中断的下载从已收到的字节继续。\n"
                       "结果汇总输出到标准输出。",
                       runTree<downloadTree>);
}

}  // namespace lvc::app::file
