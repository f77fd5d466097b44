// file create-file: uploads a local file in parts after its fingerprint (instant when the service holds it).
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/commands/file/file_commands.hpp"
#include "app/transfer/transfers.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::app::file {
namespace {

namespace fs = std::filesystem;

// These are read as plain flags. chunkSize starts at the library default, the same value the
// chunk-size flag uses as its default.
struct CreateFileOptions : FileOptions {
  std::string file, fullpath;
  bool overwrite = false;
  std::int64_t chunkSize = velora::kDefaultChunkSize;
};

Result<std::string> absoluteLocalPath(const std::string& flagValue) {
  std::error_code ec;
  // ~ is expanded before the path is made absolute, so "~/a.txt" resolves under the home folder; a
  // failure inside absolute is wrapped together with the system message.
  fs::path abs = fs::absolute(cmdkit::expandHomePath(flagValue), ec);
  if (ec) return fail(wrapError("解析文件路径失败", plainError(ec.message())));
  return abs.string();
}

Status runCreateFile(Session& s, const CreateFileOptions& o) {
  // Checked even though the flag is required, so a --file given as an empty string still stops
  // here with a clear message.
  if (o.file.empty()) return errors::newValidation("请提供 --file（本地文件路径）");
  auto local = absoluteLocalPath(o.file);
  if (!local) return local.error();
  std::error_code ec;
  const auto status = fs::status(*local, ec);
  // Any stat error counts as a missing file. Only existence is tested here, so a directory also
  // passes this check.
  if (ec || !fs::exists(status)) return errors::newValidation("本地文件不存在: " + *local);
  std::string target = cmdkit::slashPrefixed(o.fullpath);
  if (target.empty()) target = "/" + fs::path(*local).filename().string();
  if (Err e = cmdkit::validateFullpath(target)) return e;
  // The session is opened only after every local check has passed, so bad input never reaches the
  // service.
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // Overwrite travels to the upload as "1" or "0".
  velora::ParamMap extra{{"overwrite", o.overwrite ? "1" : "0"}};
  // uploadAndReport runs the upload through this callback with a progress sink. The lambda
  // captures locals by reference, which holds only because it runs within this call.
  return uploadAndReport(s, *local, [&](const velora::TransferProgress& progress) {
    return velora::uploadFile(personal->client, o.mountId(), *local, target, o.chunkSize, personal->secret, extra,
                              progress);
  });
}

}  // namespace

std::unique_ptr<cli::Command> newFileCreateFileCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<CreateFileOptions>(lib, "create-file", "上传文件（支持分块上传）");
  cmd->longHelp =
      "上传本地文件到维络朔匣（用户 API）。\n\n当指定 --file 时，自动计算 SHA1 哈希和文件大小，完整执行分块上传流程：\n"
      "  create_file → upload_init → upload_part(s) → upload_finish\n\n"
      "create_file 调用签名时自动排除 filehash / filesize（协议要求）。\n"
      "upload_init 通过 x-vl-token 请求头传递 access_token（无需 org_client_id）。";
  auto& f = cmd->localFlags();
  f.string("file", "", "本地文件路径（必需）", &o->file).required();
  f.string("fullpath", "", "库中的目标路径（默认取本地文件名）", &o->fullpath);
  f.boolean("overwrite", false, "覆盖已存在的同名文件", &o->overwrite);
  f.int64("chunk-size", velora::kDefaultChunkSize, "分块大小（字节），默认 4MB", &o->chunkSize);
  runWith(*cmd, o, runCreateFile);
  return std::move(cmd);
}

}  // namespace lvc::app::file
