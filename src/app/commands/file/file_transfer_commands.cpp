// Commands that move file content: upload, download and search by image.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/app.hpp"
#include "app/commands/file/file_commands.hpp"
#include "app/commands/file/file_common.hpp"
#include "app/download.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "velora/upload.hpp"

namespace lvc::app::file {
namespace {

namespace fs = std::filesystem;
using velora::ParamMap;

// Expands a leading home marker first, then resolves the path against the current directory.
// Nothing checks that the file exists; only a failure of fs::absolute itself is returned, under
// the caller's message.
Result<std::string> absoluteLocalPath(const std::string& flagValue, const char* failure) {
  std::error_code ec;
  fs::path abs = fs::absolute(cmdkit::expandHomePath(flagValue), ec);
  if (ec) return fail(wrapError(failure, plainError(ec.message())));
  return abs.string();
}

// Upload progress lines on standard error, at most one every half second, and one at the end.
velora::UploadProgress progressPrinter(io::Writer& messages) {
  // Only the time of the last printed line and the bytes sent by then matter to the throttle;
  // start only seeds last, so the first interval is measured from the moment the printer is made.
  struct State {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last = start;
    std::int64_t lastSent = 0;
  };
  // The state sits behind a shared pointer so every copy of the returned callback throttles
  // against the same clock. The writer is captured by reference and must outlive the callback.
  auto state = std::make_shared<State>();
  return [&messages, state](std::int64_t sent, std::int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = now - state->last;
    // A call within 500 ms of the last printed line is dropped, unless sent has reached total, so
    // the final call always prints a line.
    if (elapsed < std::chrono::milliseconds(500) && sent < total) return;
    // Clamped to 1 ms so two lines printed at the same instant, such as the final one right after
    // a regular one, never divide by zero.
    const double seconds = std::max(std::chrono::duration<double>(elapsed).count(), 1e-3);
    // The speed covers only the bytes since the last printed line: 2 MB more in 0.5 s gives 4
    // MB/s.
    const auto speed = static_cast<std::int64_t>(static_cast<double>(sent - state->lastSent) / seconds);
    state->last = now;
    state->lastSent = sent;
    // 3 MB of 4 MB gives 75.0%; an unknown or zero total reports 100%.
    const double percent = total > 0 ? static_cast<double>(sent) / static_cast<double>(total) * 100 : 100.0;
    (void)messages.write(fmt::format("上传进度: {} / {} ({:.1f}%) 速度: {}/s\n", cmdkit::formatSize(sent),
                                     cmdkit::formatSize(total), percent, cmdkit::formatSize(speed)));
  };
}

Status runCreateFile(cli::Command& cmd, const cli::Args&) {
  const std::string file = cmd.flagString("file");
  // Checked here as well as by the required flag, so an explicitly empty value is rejected before
  // any path work.
  if (file.empty()) return errors::NewValidation("请提供 --file（本地文件路径）");
  auto local = absoluteLocalPath(file, "解析文件路径失败");
  if (!local) return local.error();
  std::error_code ec;
  const auto status = fs::status(*local, ec);
  // Only existence is tested, and an error from fs::status counts as not existing.
  if (ec || !fs::exists(status)) return errors::NewValidation("本地文件不存在: " + *local);
  // Without --fullpath the target is the local file name under the root: /home/u/a.txt becomes
  // "/a.txt".
  std::string target = cmdkit::slashPrefixed(cmd.flagString("fullpath"));
  if (target.empty()) target = "/" + fs::path(*local).filename().string();
  if (Err e = cmdkit::ValidateFullpath(target)) return e;
  auto personal = openPersonal();
  if (!personal) return personal.error();
  // The boolean flag travels as the text "1" or "0".
  ParamMap extra{{"overwrite", cmd.flagBool("overwrite") ? "1" : "0"}};
  (void)cmd.err().write("正在计算文件哈希: " + *local + "\n");
  // The chunk size comes straight from --chunk-size, and progress lines go to the same error
  // writer as the status messages.
  auto result = velora::UploadFile(personal->client, mountId(cmd), *local, target, cmd.flagInt64("chunk-size"),
                                   personal->secret, extra, progressPrinter(cmd.err()));
  if (!result) return wrapError("上传失败", result.error());
  // A "state" of 1 is reported as an instant upload matched by hash; a missing state counts as 0,
  // an ordinary upload.
  const bool instant = result->value("state", 0) == 1;
  (void)cmd.err().write(fmt::format("上传完成 ({}): {}\n", instant ? "秒传（哈希命中）" : "已上传",
                                    result->value("fullpath", "")));
  // The message above goes to standard error; the service's whole answer is the command's output.
  return outputJSON(cmd, *result);
}

// The first address of "uris", when it is a non-empty text.
std::string firstDownloadAddress(const nlohmann::ordered_json& answer) {
  auto uris = answer.find("uris");
  // An empty result covers a missing "uris", a value that is not an array, an empty array, and a
  // first element that is not a string.
  if (uris == answer.end() || !uris->is_array() || uris->empty()) return {};
  const auto& first = uris->front();
  return first.is_string() ? first.get<std::string>() : std::string();
}

// Without --output this only prints the service's answer. With it, the file at the first returned
// address is saved to that path after home expansion.
Status runDownload(cli::Command& cmd, const cli::Args&) {
  ParamMap params;
  putText(params, "hash", cmd.flagString("hash"));
  putText(params, "fullpath", cmd.flagString("fullpath"));
  auto personal = openPersonal();
  if (!personal) return personal.error();
  auto answer = velora::callPersonal(personal->client, velora::PersonalOp::GetFileURL,
                                     velora::mountParams(mountId(cmd)), params, personal->secret);
  if (!answer) return answer.error();
  const std::string output = cmd.flagString("output");
  if (output.empty()) return outputJSON(cmd, *answer);
  const std::string address = firstDownloadAddress(*answer);
  // Reached when an answer with --output given has no usable first address.
  if (address.empty()) return errors::NewAPI("响应中未找到下载地址");
  return downloadFile(cmd, address, cmdkit::expandHomePath(output));
}

// Accepted inputs are a keyword, a local file, or a library image given by both its library id and
// its hash. A keyword may be combined with either image source, but a file and a library image may
// not be combined with each other.
Status checkImageSearchInputs(const cli::Command& cmd) {
  const bool hasMount = !cmd.flagString("image-mount-id").empty();
  const bool hasHash = !cmd.flagString("image-hash").empty();
  const bool hasFile = !cmd.flagString("file").empty();
  if (cmd.flagString("keyword").empty() && !hasFile && !(hasMount && hasHash)) {
    return errors::NewValidation("必须提供 --keyword、--file 或 --image-mount-id 与 --image-hash 之一");
  }
  // This catches a lone image flag even when --keyword already satisfied the first check, for
  // example --keyword x --image-hash h.
  if (hasMount != hasHash) return errors::NewValidation("--image-mount-id 与 --image-hash 需同时提供");
  if (hasFile && hasMount && hasHash) {
    return errors::NewValidation("--file 与 --image-mount-id/--image-hash 不能同时提供");
  }
  return nullptr;
}

// The whole file is read into memory. An empty file also fails, because inserting no characters
// from the buffer sets failbit on bytes.
Result<std::string> readImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || !bytes) return fail(errors::NewValidation("读取图片文件失败: " + std::string(std::strerror(errno))));
  return bytes.str();
}

Status runImageSearch(cli::Command& cmd, const cli::Args&) {
  if (Err e = checkImageSearchInputs(cmd)) return e;
  ParamMap params;
  // Flag names become parameter keys with dashes turned into underscores: "create-member-id" is
  // sent as "create_member_id".
  for (const char* flag : {"keyword", "ext", "create-member-id", "last-member-id", "image-mount-id", "image-hash"}) {
    std::string key(flag);
    std::replace(key.begin(), key.end(), '-', '_');
    putText(params, key, cmd.flagString(flag));
  }
  putPositive(params, "size", cmd.flagInt64("size"));
  auto personal = openPersonal();
  if (!personal) return personal.error();
  const std::string file = cmd.flagString("file");
  // Without a local file the search is an ordinary call. With one, the image bytes and the bare
  // file name go out through ImageSearchUpload, together with the same parameters.
  if (file.empty()) {
    return printResult(cmd, velora::callPersonal(personal->client, velora::PersonalOp::ImageSearch,
                                                 velora::mountParams(mountId(cmd)), params, personal->secret));
  }
  auto local = absoluteLocalPath(file, "解析图片路径失败");
  if (!local) return local.error();
  // cmdkit::validateImageFile checks the file before any of its bytes are read.
  if (Err e = cmdkit::validateImageFile(*local)) return e;
  auto bytes = readImage(*local);
  if (!bytes) return bytes.error();
  return printResult(cmd, velora::ImageSearchUpload(personal->client, mountId(cmd), params, *bytes,
                                                    fs::path(*local).filename().string(), personal->secret));
}

}  // namespace

std::unique_ptr<cli::Command> newFileCreateFileCommand() {
  auto cmd = newCommand("create-file", "上传文件（支持分块上传）", runCreateFile);
  cmd->longHelp =
      "上传本地文件到维络朔匣（用户 API）。\n\n当指定 --file 时，自动计算 SHA1 哈希和文件大小，完整执行分块上传流程：\n"
      "  create_file → upload_init → upload_part(s) → upload_finish\n\n"
      "create_file 调用签名时自动排除 filehash / filesize（协议要求）。\n"
      "upload_init 通过 x-vl-token 请求头传递 access_token（无需 org_client_id）。";
  auto& f = cmd->localFlags();
  // runCreateFile still rejects an empty value given explicitly.
  f.string("file", "", "本地文件路径（必需）").required();
  f.string("fullpath", "", "库中的目标路径（默认取本地文件名）");
  f.boolean("overwrite", false, "覆盖已存在的同名文件");
  // velora::kDefaultChunkSize is the value used when --chunk-size is not given, and it reaches
  // UploadFile unchanged.
  f.int64("chunk-size", velora::kDefaultChunkSize, "分块大小（字节），默认 4MB");
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2DownloadCommand() {
  auto cmd = newCommand("download", "获取文件地址并下载", runDownload);
  auto& f = cmd->localFlags();
  f.string("hash", "", "文件唯一标识");
  f.string("fullpath", "", "文件完整路径");
  f.string("output", "", "下载文件保存路径（指定后直接下载文件）");
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2ImageSearchCommand() {
  auto cmd = newCommand("image-search", "图片搜索", runImageSearch);
  auto& f = cmd->localFlags();
  f.string("file", "", "本地图片文件路径 (仅支持 jpeg/jpg/png/webp/bmp/tif/tiff，单张最大 20MB)");
  f.string("image-mount-id", "", "库中图片所在库ID (与 --image-hash 一起使用，限制同 --file)");
  f.string("image-hash", "", "库中图片的 hash (与 --image-mount-id 一起使用，限制同 --file)");
  f.string("keyword", "", "搜索关键字");
  f.string("ext", "", "图片扩展名");
  // Defaults to 20; runImageSearch passes it through putPositive.
  f.integer("size", 20, "返回条数");
  f.string("create-member-id", "", "文件创建者的 member_id");
  f.string("last-member-id", "", "文件修改者的 member_id");
  return cmd;
}

}  // namespace lvc::app::file
