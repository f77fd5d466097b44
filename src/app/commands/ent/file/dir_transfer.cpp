// ent file upload-dir and ent file download-dir: whole folders between the disk and the library, with
// the library's own credentials.
#include <nlohmann/json.hpp>

#include "app/commands/ent/file/ent_file_commands.hpp"
#include "app/transfer/transfers.hpp"
#include "app/transfer/tree_transfer.hpp"
#include "errors/error.hpp"
#include "velora/api/enterprise_operations.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::app::entfile {
namespace {

// These are the options of the two folder commands. library is the group's shared library object,
// read when the command runs. job holds the tree flags that declareTreeJobFlags binds.
struct DirOptions : ServiceOptions {
  LibraryRef library;
  TreeJob job;
};

// This is a RemoteTree over one library. Each operation goes through callLibraryFile with the
// library client, and adds mount_id when one was given, so uploadTree and downloadTree deal only
// in paths.
class LibraryTree final : public RemoteTree {
 public:
  LibraryTree(velora::OrgClient client, std::int64_t mountId) : client_(std::move(client)), mountId_(mountId) {}

  Result<std::vector<RemoteEntry>> list(const std::string& folder) override {
    // listAllPages supplies start and size for each page, and each page is one GetFileList call on
    // the same folder.
    return listAllPages([&](std::int64_t start, std::int64_t size) {
      return call(velora::LibraryFileOp::GetFileList, {{"fullpath", folder}, {"start", std::to_string(start)}, {"size", std::to_string(size)}});
    });
  }

  Status makeFolder(const std::string& folder) override {
    auto made = call(velora::LibraryFileOp::CreateFolder, {{"fullpath", folder}});
    return made ? nullptr : made.error();
  }

  Result<bool> upload(const std::string& localPath, const velora::FileFingerprint& fingerprint,
                      const std::string& remotePath, std::int64_t chunkSize,
                      const velora::TransferProgress& progress) override {
    auto result = velora::uploadFile(client_, localPath, remotePath, chunkSize, withLibrary({{"overwrite", "1"}}),
                                     progress, &fingerprint);
    if (!result) return fail(result.error());
    // A successful call alone is not enough. The result is true only when the answer's state is 1,
    // and a missing state counts as 0, which gives false.
    return result->value("state", 0) == 1;
  }

  Status remove(const std::string& remotePath) override {
    // With destroy=0 the removed file goes to the recycle bin, as with del without --destroy.
    auto removed = call(velora::LibraryFileOp::DeleteFile, {{"fullpath", remotePath}, {"destroy", "0"}});
    return removed ? nullptr : removed.error();
  }

  Result<DownloadSource> downloadSource(const std::string& remotePath) override {
    auto answer = call(velora::LibraryFileOp::GetDownloadURL, {{"fullpath", remotePath}});
    if (!answer) return fail(answer.error());
    // An empty address means no URL came back. Here that is an API error, whereas download prints
    // the answer instead.
    std::string address = firstDownloadAddress(*answer, "urls");
    if (address.empty()) return fail(errors::newAPI("响应中未找到下载地址"));
    return DownloadSource{std::move(address), remoteFileOf(*answer, remotePath).content};
  }

 private:
  velora::ParamMap withLibrary(velora::ParamMap params) const {
    // A mountId of 0, the --mount-id default, or below sends no mount_id at all.
    if (mountId_ > 0) params["mount_id"] = std::to_string(mountId_);
    return params;
  }
  Result<nlohmann::ordered_json> call(velora::LibraryFileOp op, const velora::ParamMap& params) {
    return velora::callLibraryFile(client_, op, withLibrary(params));
  }

  velora::OrgClient client_;
  std::int64_t mountId_;
};

// The transfer is fixed as a template argument, so one function of the run signature serves both
// upload-dir and download-dir.
template <Status (*transfer)(Session&, RemoteTree&, const TreeJob&)>
Status runTree(Session& s, const DirOptions& o) {
  // The job is prepared first, so its failure ends the command before the library client is
  // obtained.
  LVC_TRY(prepareTreeJob(s, o.job));
  auto client = s.orgClient();
  if (!client) return client.error();
  // mountId is read here, at run time, after the group's persistent flags have been parsed into
  // the shared library object.
  LibraryTree tree(std::move(*client), o.library->mountId);
  return transfer(s, tree, o.job);
}

// The two folder commands differ only in name, help and run. lib is copied into the options so
// that each run reads the group's current mount id.
std::unique_ptr<cli::Command> newDirCommand(const LibraryRef& lib, const char* use, const char* shortHelp,
                                            Status (*run)(Session&, const DirOptions&)) {
  auto [cmd, o] = newServiceCommand<DirOptions>(use, shortHelp);
  o->library = lib;
  declareTreeJobFlags(*cmd, o->job);
  runWith(*cmd, o, run);
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileUploadDirCommand(const LibraryRef& lib) {
  return newDirCommand(lib, "upload-dir", "上传整个本地目录到库", runTree<uploadTree>);
}

std::unique_ptr<cli::Command> newEntFileDownloadDirCommand(const LibraryRef& lib) {
  return newDirCommand(lib, "download-dir", "下载库中的整个目录", runTree<downloadTree>);
}

}  // namespace lvc::app::entfile
