/*
 * Reports single-file uploads and downloads to the user. It provides a progress meter that prints
 * at most one line per half second, reads a remote file's name, size and SHA-1 from a service
 * answer, and writes a download either to the given path or into the folder that path names.
 * uploadAndReport runs the caller's upload with a meter on the command's error stream and then
 * prints the answer as JSON. downloadFile resolves the target, creates its parent folders and
 * hands the address and expected content to velora::DownloadToFile. Each meter keeps its own
 * last-report time and byte count, shared by every copy of its callback.
 */
#include "app/transfers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/output_entry.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"
#include "velora/http_client.hpp"

namespace lvc::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The shortest gap between two progress lines: the meter drops calls that arrive sooner, except an
// upload's last call.
constexpr auto kReportInterval = std::chrono::milliseconds(500);

// A download whose total is unknown (zero or negative) shows only bytes done and speed. Otherwise
// a percentage is shown, and an upload with a zero total shows 100%. Example: 25 MiB done of 100
// MiB gives 25.0%.
std::string progressLine(TransferKind kind, std::int64_t done, std::int64_t total, std::int64_t speed) {
  if (kind == TransferKind::Download && total <= 0) {
    return fmt::format("已下载: {}  速度: {}/s\n", cmdkit::formatSize(done), cmdkit::formatSize(speed));
  }
  const double percent = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100 : 100.0;
  return fmt::format("{}: {} / {} ({:.1f}%) 速度: {}/s\n", kind == TransferKind::Upload ? "上传进度" : "下载进度",
                     cmdkit::formatSize(done), cmdkit::formatSize(total), percent, cmdkit::formatSize(speed));
}

// The base name of a remote path, or empty when it names no file.
std::string baseName(const std::string& path) {
  // With no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is the name.
  // A path ending in '/' gives an empty name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  // "." and ".." name folders, not files, so they count as no name.
  return name == "." || name == ".." ? std::string() : name;
}

std::string textMember(const nlohmann::ordered_json& answer, const char* name) {
  auto it = answer.find(name);
  return it != answer.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole number or a text of digits, as the service writes sizes; -1 for anything else.
std::int64_t sizeMember(const nlohmann::ordered_json& answer, const char* name) {
  auto it = answer.find(name);
  if (it == answer.end()) return -1;
  // A negative number, a non-integer or a text that does not parse all give -1. Examples: "1024"
  // gives 1024, "-5" gives -1, 3.5 gives -1.
  std::optional<std::int64_t> size;
  if (it->is_number_integer()) size = it->get<std::int64_t>();
  if (it->is_string()) size = text::parseInt64(it->get_ref<const std::string&>());
  return size && *size >= 0 ? *size : -1;
}

// stat follows symbolic links, so a link to a folder counts as a folder. Any stat failure, such as
// a missing path, counts as not a folder.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file to write: the output path itself, or the remote name inside the folder it names.
Result<std::string> targetPath(const std::string& outputPath, const RemoteFile& remote) {
  std::error_code ec;
  fs::path output = fs::absolute(outputPath, ec);
  if (ec) return fail(wrapError("解析输出路径失败", plainError(ec.message())));
  // A trailing slash forces the folder reading even when that folder does not exist yet. Example:
  // "out/" with remote name "a.txt" gives <absolute>/out/a.txt, while "out.txt" that is not a
  // folder is returned as it is.
  if (!outputPath.ends_with('/') && !isDirectory(output.string())) return output.string();
  // A folder target needs a file name to put inside it; without one the output path cannot be
  // completed.
  if (remote.name.empty()) return fail(errors::NewValidation("--output 是目录，但无法确定远程文件名，请给出完整的文件路径"));
  return (output / remote.name).string();
}

}  // namespace

// The state sits behind a shared_ptr so that copies of the returned callback share one clock and
// one byte count. messages is captured by reference, so the writer must outlive the meter.
velora::TransferProgress progressMeter(io::Writer& messages, TransferKind kind) {
  struct State {
    Clock::time_point last = Clock::now();
    std::int64_t lastDone = 0;
  };
  auto state = std::make_shared<State>();
  return [&messages, kind, state](std::int64_t done, std::int64_t total) {
    const auto now = Clock::now();
    const auto elapsed = now - state->last;
    // An upload's final call is reported even inside the interval, so the last line shows the full
    // size; downloads get no such forced line.
    const bool lastPart = kind == TransferKind::Upload && done >= total;
    if (elapsed < kReportInterval && !lastPart) return;
    // The 1 ms floor keeps the division finite when two calls land on the same clock tick.
    // Example: 5 MiB more in 0.5 s gives 10 MiB/s.
    const double seconds = std::max(std::chrono::duration<double>(elapsed).count(), 1e-3);
    const auto speed = static_cast<std::int64_t>(static_cast<double>(done - state->lastDone) / seconds);
    state->last = now;
    state->lastDone = done;
    (void)messages.write(progressLine(kind, done, total, speed));
  };
}

Status uploadAndReport(cli::Command& cmd, const std::string& localPath, const UploadRun& upload) {
  (void)cmd.err().write("正在计算文件哈希: " + localPath + "\n");
  auto result = upload(progressMeter(cmd.err(), TransferKind::Upload));
  if (!result) return wrapError("上传失败", result.error());
  // Only "state" equal to 1 marks an instant upload; a missing or other value is reported as a
  // normal upload.
  const bool instant = result->value("state", 0) == 1;
  (void)cmd.err().write(fmt::format("上传完成 ({}): {}\n", instant ? "秒传（哈希命中）" : "已上传",
                                    result->value("fullpath", "")));
  return outputJSON(cmd, *result);
}

// The name comes from the first of three sources that yields a usable base name: the requested
// path, then the answer's "fullpath", then its "filename". Example: remotePath "docs/" gives an
// empty name, so "fullpath" is tried next.
RemoteFile remoteFileOf(const nlohmann::ordered_json& answer, const std::string& remotePath) {
  RemoteFile remote;
  for (const std::string& path : {remotePath, textMember(answer, "fullpath"), textMember(answer, "filename")}) {
    remote.name = baseName(path);
    if (!remote.name.empty()) break;
  }
  // The size is -1 when the answer holds no usable size, and the SHA-1 is empty when absent.
  remote.content.size = sizeMember(answer, "filesize");
  remote.content.sha1 = textMember(answer, "filehash");
  return remote;
}

Status downloadFile(cli::Command& cmd, const std::string& address, const std::string& outputPath,
                    const RemoteFile& remote) {
  // The name is numbered only when the file is in place: parallel runs then count from the same name.
  auto target = targetPath(outputPath, remote);
  if (!target) return target.error();
  // Parent folders are created with mode 0755 before the transfer starts, so a nested output path
  // works.
  if (Err e = platform::makeDirs(fs::path(*target).parent_path().string(), 0755)) {
    return wrapError("创建输出目录失败", e);
  }
  io::Writer& messages = cmd.err();
  (void)messages.write("开始下载: " + velora::displayAddress(address) + "\n");
  velora::DownloadEvents events{
      .started =
          [&messages](std::int64_t length) {
            if (length > 0) (void)messages.write(fmt::format("文件大小: {}\n", cmdkit::formatSize(length)));
          },
      .progress = progressMeter(messages, TransferKind::Download)};
  // The message printed afterwards uses saved->path, the file actually written, which may differ
  // from target.
  auto saved = velora::DownloadToFile(address, *target, remote.content, cmdkit::generateUniquePath, events);
  if (!saved) return saved.error();
  (void)messages.write(fmt::format("下载完成: {} ({})\n", saved->path, cmdkit::formatSize(saved->bytes)));
  // A null Err is success.
  return nullptr;
}

}  // namespace lvc::app
