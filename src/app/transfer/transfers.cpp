/*
 * Reports transfer progress, describes remote files from service answers, and runs downloads to a
 * file, to standard output or to a device. ProgressMeter keeps a shared State: the callback from
 * report() feeds it, and finish() prints a summary when the terminal can redraw. downloadFile
 * chooses the route: "-" streams to stdout, an existing character device or pipe is opened and
 * streamed to, and anything else gets its folders created and goes through velora::downloadToFile.
 * Messages for people go to the session's error writer.
 */
#include "app/transfer/transfers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/report/output_entry.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "platform/platform.hpp"
#include "terminal/terminal.hpp"
#include "text/text.hpp"
#include "validate/sanitize.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Without redraw, a new progress line is printed at most every 500 ms; a redrawing terminal
// rewrites its line every 200 ms.
constexpr auto kReportInterval = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::string progressText(TransferKind kind, std::int64_t done, std::int64_t total, std::int64_t speed) {
  // A download of unknown size (total 0 or less) shows only the bytes and the speed. An upload
  // with total 0 shows 100%.
  if (kind == TransferKind::Download && total <= 0) {
    return fmt::format("已下载: {}  速度: {}/s", cmdkit::formatSize(done), cmdkit::formatSize(speed));
  }
  // For example, done 512 of total 2048 gives 25.0%.
  const double percent = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100 : 100.0;
  return fmt::format("{}: {} / {} ({:.1f}%) 速度: {}/s", kind == TransferKind::Upload ? "上传进度" : "下载进度",
                     cmdkit::formatSize(done), cmdkit::formatSize(total), percent, cmdkit::formatSize(speed));
}

double secondsSince(Clock::time_point from, Clock::time_point to) {
  // The 1 ms floor keeps two reports on the same clock tick from dividing by zero.
  return std::max(std::chrono::duration<double>(to - from).count(), 1e-3);
}

// "1m05s", "42s": short enough for a progress line.
std::string durationText(double seconds) {
  // This rounds to whole seconds: 59.6 gives "1m00s", and 3725 gives "1h02m", with seconds dropped
  // above an hour.
  const auto whole = static_cast<std::int64_t>(seconds + 0.5);
  if (whole >= 3600) return fmt::format("{}h{:02}m", whole / 3600, whole % 3600 / 60);
  if (whole >= 60) return fmt::format("{}m{:02}s", whole / 60, whole % 60);
  return fmt::format("{}s", whole);
}

// The base name of a remote path, or empty when it names no file.
std::string baseName(const std::string& path) {
  // With no '/', npos + 1 wraps to 0 and the whole path is kept. "dir/", "a/." and "a/.." all give
  // an empty name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  return name == "." || name == ".." ? std::string() : name;
}

std::string textMember(const nlohmann::ordered_json& answer, const char* name) {
  auto it = answer.find(name);
  // A member that is missing or is not a string reads as empty.
  return it != answer.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole number or a text of digits, as the service writes sizes; -1 for anything else.
std::int64_t sizeMember(const nlohmann::ordered_json& answer, const char* name) {
  auto it = answer.find(name);
  if (it == answer.end()) return -1;
  std::optional<std::int64_t> size;
  if (it->is_number_integer()) size = it->get<std::int64_t>();
  // "1024" and 1024 both give 1024. A fraction, unparsable text or a negative value gives -1.
  if (it->is_string()) size = text::parseInt64(it->get_ref<const std::string&>());
  return size && *size >= 0 ? *size : -1;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A character device or a pipe (/dev/null, /dev/stdout, a named pipe): written to where it is, never
// beside it under a numbered name.
bool isStreamTarget(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

// The file to write: the output path itself, or the remote name inside the folder it names.
Result<std::string> targetPath(const std::string& outputPath, const RemoteFile& remote) {
  std::error_code ec;
  fs::path output = fs::absolute(outputPath, ec);
  if (ec) return fail(wrapError("解析输出路径失败", plainError(ec.message())));
  // A trailing '/' or an existing directory means a folder. Any other path is the file itself,
  // whether it exists or not. For example, "out/" with remote a.txt gives <absolute>/out/a.txt.
  if (!outputPath.ends_with('/') && !isDirectory(output.string())) return output.string();
  // A folder with no remote name leaves nothing to name the file, so a validation error is
  // returned.
  if (remote.name.empty()) return fail(errors::newValidation("--output 是目录，但无法确定远程文件名，请给出完整的文件路径"));
  return (output / remote.name).string();
}

}  // namespace

// The state is held through a shared_ptr so that the callback from report() can outlive the copy
// of the meter it came from.
struct ProgressMeter::State {
  io::Writer& messages;
  TransferKind kind;
  bool redraw;
  Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  std::int64_t lastDone = 0;
  std::int64_t done = 0;
  bool drawn = false;
  std::string files;  // " 文件: done/total" of a folder transfer

  void report(std::int64_t now_done, std::int64_t total) {
    done = now_done;
    const auto now = Clock::now();
    // The last part of an upload is always printed, even inside the interval, so the final count
    // shows.
    const bool lastPart = kind == TransferKind::Upload && now_done >= total;
    if (now - last < (redraw ? kRedrawInterval : kReportInterval) && !lastPart) return;
    // Speed is the bytes since the previous printed report divided by the time since then.
    const auto speed = static_cast<std::int64_t>(static_cast<double>(now_done - lastDone) / secondsSince(last, now));
    last = now;
    lastDone = now_done;
    if (!redraw) {
      (void)messages.write(progressText(kind, now_done, total, speed) + files + "\n");
      return;
    }
    std::string line = "\r" + progressText(kind, now_done, total, speed) + files;
    // The time left comes from the average over the whole run: 50 MB in 10 s is 5 MB/s, so 100 MB
    // left gives "20s".
    const double average = static_cast<double>(now_done) / secondsSince(start, now);
    if (total > 0 && now_done < total && average > 0) {
      line += "  剩余: " + durationText(static_cast<double>(total - now_done) / average);
    }
    (void)messages.write(line + "\x1b[K");
    drawn = true;
  }

  void finish() {
    // Nothing moved (an instant upload, a failure before the body): nothing to sum up.
    if (!redraw || (done == 0 && !drawn)) return;
    const double seconds = secondsSince(start, Clock::now());
    // The summary's average covers the whole run, from start to now.
    const auto average = static_cast<std::int64_t>(static_cast<double>(done) / seconds);
    (void)messages.write(fmt::format("{}{}: {}，用时 {}，平均速度 {}/s\n", drawn ? "\r\x1b[K" : "",
                                     kind == TransferKind::Upload ? "已上传" : "已下载", cmdkit::formatSize(done),
                                     durationText(seconds), cmdkit::formatSize(average)));
    drawn = false;
  }
};

// Whether to redraw follows the current terminal's canRedraw.
ProgressMeter::ProgressMeter(io::Writer& messages, TransferKind kind)
    : ProgressMeter(messages, kind, terminal::current().canRedraw) {}

ProgressMeter::ProgressMeter(io::Writer& messages, TransferKind kind, bool redraw)
    : state_(std::make_shared<State>(State{.messages = messages, .kind = kind, .redraw = redraw})) {}

velora::TransferProgress ProgressMeter::report() const {
  // The lambda copies the shared_ptr, so every callback feeds the same state.
  return [state = state_](std::int64_t done, std::int64_t total) { state->report(done, total); };
}

void ProgressMeter::finish() const { state_->finish(); }

void ProgressMeter::countFiles(std::int64_t done, std::int64_t total) const {
  // The file count is added to every later progress line.
  state_->files = fmt::format(" 文件: {}/{}", done, total);
}

namespace {

// Says where the download comes from and how big it is, then reports to meter.
velora::DownloadEvents downloadEvents(io::Writer& messages, const std::string& address, const ProgressMeter& meter) {
  (void)messages.write("开始下载: " + validate::sanitizeForTerminal(velora::displayAddress(address)) + "\n");
  return {.started =
              [&messages](std::int64_t length) {
                // The size line is printed only when the service gave a positive length.
                if (length > 0) (void)messages.write(fmt::format("文件大小: {}\n", cmdkit::formatSize(length)));
              },
          .progress = meter.report()};
}

// The bytes go to an open stream as they arrive; what people read stays on standard error.
Status streamDownload(Session& s, const std::string& address, const RemoteFile& remote, int stream,
                      const std::string& shownAs) {
  io::Writer& messages = s.err();
  ProgressMeter meter(messages, TransferKind::Download);
  auto written = velora::downloadToStream(s.transferOptions(), address, stream, shownAs, remote.content,
                                          downloadEvents(messages, address, meter));
  // finish runs before the result is checked, so a failed transfer still ends its progress line.
  meter.finish();
  if (!written) return written.error();
  (void)messages.write(fmt::format("下载完成: {} ({})\n", shownAs, cmdkit::formatSize(*written)));
  return nullptr;
}

Status downloadToDevice(Session& s, const std::string& address, const RemoteFile& remote,
                        const std::string& path) {
  // There is no O_CREAT: the path is already a device or a pipe. Under POSIX, opening a FIFO for
  // writing waits until a reader opens it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return wrapError("创建文件失败", plainError("open " + path + ": " + std::strerror(errno)));
  Status done = streamDownload(s, address, remote, fd, validate::sanitizeForTerminal(path));
  // A close error is reported only when the download itself succeeded; otherwise the download's
  // error is returned.
  if (::close(fd) != 0 && !done) return wrapError("写入文件失败", plainError("close " + path + ": " + std::strerror(errno)));
  return done;
}

}  // namespace

Status uploadAndReport(Session& s, const std::string& localPath, const UploadRun& upload) {
  (void)s.err().write("正在计算文件哈希: " + localPath + "\n");
  ProgressMeter meter(s.err(), TransferKind::Upload);
  auto result = upload(meter.report());
  meter.finish();
  if (!result) return wrapError("上传失败", result.error());
  // A "state" of 1 in the answer is reported as an instant upload through a hash hit; any other
  // value is reported as uploaded.
  const bool instant = result->value("state", 0) == 1;
  (void)s.err().write(fmt::format("上传完成 ({}): {}\n", instant ? "秒传（哈希命中）" : "已上传",
                                  validate::sanitizeForTerminal(result->value("fullpath", ""))));
  // After the notices, the answer itself goes through the session's print, and its status is
  // returned.
  return s.print(*result);
}

std::string firstDownloadAddress(const nlohmann::ordered_json& answer, const char* key) {
  auto list = answer.find(key);
  // The result is empty when the member is missing, is not an array, is empty, or its first entry
  // is not a string.
  if (list == answer.end() || !list->is_array() || list->empty() || !list->front().is_string()) return {};
  return list->front().get<std::string>();
}

RemoteFile remoteFileOf(const nlohmann::ordered_json& answer, const std::string& remotePath) {
  RemoteFile remote;
  // The first of remotePath, fullpath and filename whose base name is usable wins. For example,
  // remotePath "/" gives an empty name, so fullpath is tried next.
  for (const std::string& path : {remotePath, textMember(answer, "fullpath"), textMember(answer, "filename")}) {
    remote.name = baseName(path);
    if (!remote.name.empty()) break;
  }
  // A size of -1 means the answer gave none that could be read.
  remote.content.size = sizeMember(answer, "filesize");
  remote.content.sha1 = textMember(answer, "filehash");
  return remote;
}

Status downloadFile(Session& s, const std::string& address, const std::string& outputPath,
                    const RemoteFile& remote) {
  if (outputPath == "-") return streamDownload(s, address, remote, STDOUT_FILENO, "标准输出");
  // The name is numbered only when the file is in place: parallel runs then count from the same name.
  auto target = targetPath(outputPath, remote);
  if (!target) return target.error();
  // Devices and pipes are written where they are, skipping directory creation and unique naming.
  if (isStreamTarget(*target)) return downloadToDevice(s, address, remote, *target);
  // The parent folders are created with mode 0755 before the download starts.
  if (Err e = platform::makeDirs(fs::path(*target).parent_path().string(), 0755)) {
    return wrapError("创建输出目录失败", e);
  }
  io::Writer& messages = s.err();
  ProgressMeter meter(messages, TransferKind::Download);
  // cmdkit::generateUniquePath is handed to downloadToFile, which decides when to use it. The path
  // in the result is what gets reported.
  auto saved = velora::downloadToFile(s.transferOptions(), address, *target, remote.content, cmdkit::generateUniquePath,
                                      downloadEvents(messages, address, meter));
  meter.finish();
  if (!saved) return saved.error();
  // The name came from the service when --output named a folder: shown without control sequences.
  (void)messages.write(fmt::format("下载完成: {} ({})\n", validate::sanitizeForTerminal(saved->path),
                                   cmdkit::formatSize(saved->bytes)));
  return nullptr;
}

}  // namespace lvc::app
