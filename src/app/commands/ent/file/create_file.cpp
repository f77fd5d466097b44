// ent file create-file: uploads a local file into the library in parts after its fingerprint, or with
// no local file only registers one the caller describes.
#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands/ent/file/ent_file_commands.hpp"
#include "app/transfer/transfers.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "text/quote.hpp"
#include "text/text.hpp"
#include "velora/api/enterprise_operations.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::app::entfile {
namespace {

namespace fs = std::filesystem;

struct CreateFileOptions : ServiceOptions {
  LibraryRef library;
  std::string fullpath, file, filehash, filesize;
  std::int64_t chunkSize = velora::kDefaultChunkSize;
};

// Why a size is not a decimal 64-bit integer, in the words number parsers use.
std::string sizeParseError(const std::string& size) {
  std::string_view digits = size;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const bool allDigits = !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
  return fmt::format("parsing {}: {}", text::quote(size), allDigits ? "value out of range" : "invalid syntax");
}

// The parameters both modes send: the library id (0 included), the operator and overwrite.
velora::ParamMap commonParams(const CreateFileOptions& o) {
  velora::ParamMap params = o.send.values();
  params["mount_id"] = std::to_string(o.library->mountId);
  return params;
}

Status runUpload(Session& s, velora::OrgClient& client, const CreateFileOptions& o, std::string target) {
  std::error_code ec;
  const fs::path local = fs::absolute(o.file, ec);
  if (ec) return wrapError("解析文件路径失败", plainError(ec.message()));
  if (!fs::exists(fs::status(local, ec))) return errors::newValidation("本地文件不存在: " + local.string());
  if (target.empty()) target = "/" + local.filename().string();
  LVC_TRY(cmdkit::validateFullpath(target));
  return uploadAndReport(s, local.string(), [&](const velora::TransferProgress& progress) {
    return velora::uploadFile(client, local.string(), target, o.chunkSize, commonParams(o), progress);
  });
}

// Registration only: the caller vouches for the content's hash and size.
Status runRegistration(Session& s, velora::OrgClient& client, const CreateFileOptions& o,
                       const std::string& target) {
  if (target.empty()) {
    return errors::newValidation("请提供 --file（本地文件路径）或同时提供 --fullpath / --filehash / --filesize");
  }
  LVC_TRY(cmdkit::validateFullpath(target));
  if (o.filehash.empty() || o.filesize.empty()) {
    return errors::newValidation("API 模式下 --filehash 和 --filesize 为必需参数（或改用 --file 自动计算）");
  }
  if (!text::parseInt64(o.filesize)) return errors::newValidation("--filesize 必须为整数: " + sizeParseError(o.filesize));
  velora::ParamMap params = commonParams(o);
  params["fullpath"] = target;
  params["filehash"] = o.filehash;
  params["filesize"] = o.filesize;
  return callAndPrint(s, client, LibraryFileOp::CreateFile, params);
}

Status runCreateFile(Session& s, const CreateFileOptions& o) {
  auto client = s.orgClient();
  if (!client) return client.error();
  const std::string target = cmdkit::normalizeMSYSPath(o.fullpath);
  return o.file.empty() ? runRegistration(s, *client, o, target) : runUpload(s, *client, o, target);
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileCreateFileCommand(const LibraryRef& lib) {
  auto [cmd, o] = newServiceCommand<CreateFileOptions>("create-file", "上传文件（支持分块上传）");
  cmd->longHelp =
      "上传本地文件到维络朔匣。\n\n当指定 --file 时，自动计算 SHA1 哈希和文件大小，完整执行分块上传流程：\n"
      "  create_file → upload_init → upload_part(s) → upload_finish\n\n"
      "当省略 --file 时，退化为仅调用 create_file API（需手动提供 --filehash 和 --filesize）。";
  o->library = lib;
  auto& local = cmd->localFlags();
  local.string("fullpath", "", "库中的目标文件路径（上传模式下默认取本地文件名）", &o->fullpath);
  local.string("file", "", "本地文件路径（指定后自动计算哈希并执行分块上传）", &o->file);
  local.int64("chunk-size", velora::kDefaultChunkSize, "分块大小（字节），默认 4MB", &o->chunkSize);
  local.string("filehash", "", "文件 SHA1 哈希（--file 省略时必需）", &o->filehash);
  local.string("filesize", "", "文件字节大小（--file 省略时必需）", &o->filesize);
  declareOperator(*o, "操作者 ID", "操作者名称");
  o->send.integer("overwrite", 0, "是否覆盖同名文件: 1覆盖, 0不覆盖").oneOrZero();
  runWith(*cmd, o, runCreateFile);
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
