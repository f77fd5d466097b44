#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <random>
#include <utility>

#include "app/report/output_sink.hpp"
#include "app/run/root_command.hpp"
#include "errors/error.hpp"
#include "output/output.hpp"
#include "text/text.hpp"

namespace lvc::app {

namespace {

// The text of a failed system call, as "<op> <path>: <reason>".
std::string systemError(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

Err internalError(const std::string& message, const std::string& cause) {
  return errors::newInternal(message + ": " + cause);
}

// The file that stands in for a command's standard output: a temporary file beside the target that
// takes the target's place only when the command succeeded. Dropped unpublished (a failed or cancelled
// run), it is removed and the previous file stays as it was. A target that is no file to replace (a
// device, a pipe) is written directly, with no temporary file (temp empty).
class OutputFile {
 public:
  OutputFile(std::string path, std::string temp, int fd, io::Writer* previous)
      : path_(std::move(path)), temp_(std::move(temp)), fd_(fd), writer_(fd), previous_(previous) {}
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!published_ && !temp_.empty()) ::unlink(temp_.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  io::Writer& writer() { return writer_; }
  io::Writer* previous() const { return previous_; }
  // Renaming replaces the name itself: a link there is replaced, never written through.
  Status publish() {
    const int fd = std::exchange(fd_, -1);
    if (temp_.empty()) {
      if (::close(fd) != 0) return internalError("关闭输出文件失败", systemError("close", path_, errno));
      published_ = true;
      return nullptr;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      return internalError("关闭输出文件失败", systemError("close", path_, errno));
    }
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
      return internalError("关闭输出文件失败", systemError("rename", path_, errno));
    }
    published_ = true;
    return nullptr;
  }

 private:
  std::string path_;
  std::string temp_;
  int fd_;
  io::FdWriter writer_;
  io::Writer* previous_;
  bool published_ = false;
};

// A fresh file beside path, created exclusively; it takes the mode of the regular file it will
// replace, else 0666 less the umask.
Result<std::pair<int, std::string>> createTempBeside(const std::string& path) {
  struct stat st {};
  const bool replacing = ::lstat(path.c_str(), &st) == 0;
  if (replacing && S_ISDIR(st.st_mode)) return fail(internalError("创建输出文件失败", systemError("open", path, EISDIR)));
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = path + fmt::format(".{:08x}.tmp", random());
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(internalError("创建输出文件失败", systemError("open", temp, errno)));
    if (replacing && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
    return std::pair{fd, temp};
  }
  return fail(internalError("创建输出文件失败", "no free temporary name beside " + path));
}

// Every missing directory on the way to dir, each made with permission 0755 (less the umask).
Status makeDirectories(const std::filesystem::path& dir) {
  if (dir.empty()) return nullptr;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    return plainError(systemError("mkdir", dir.string(), ENOTDIR));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) LVC_TRY(makeDirectories(dir.parent_path()));
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return plainError(systemError("mkdir", dir.string(), errno));
  return nullptr;
}

// A command's own "output" flag (a download target, say) is not the global one and redirects nothing.
bool hasOwnOutputFlag(const cli::Command& cmd) {
  return cmd.lookupFlag("output") != globalFlagSet(cmd).lookup("output");
}

// Where the output goes: a temporary file that replaces path once the command succeeded or, when path
// names something other than a file (a device such as /dev/null, a pipe), path itself, written through.
// Replacing a device node with a file would break it for everyone else.
Result<std::pair<int, std::string>> openOutput(const std::string& path) {
  struct stat st {};
  const bool special = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!special) return createTempBeside(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(internalError("创建输出文件失败", systemError("open", path, errno)));
  return std::pair{fd, std::string()};
}

}  // namespace

Status validateOptionalPath(const std::string& label, const std::string& path) {
  std::string trimmed(text::trim(path));
  if (trimmed.empty()) return nullptr;
  Err unsafe = errors::safePath(trimmed);
  if (!unsafe) return nullptr;
  return errors::newValidation(label + " 包含不安全的路径: " + unsafe->text());
}

Status configureOutputSink(cli::Command& cmd, Session& session) {
  if (hasOwnOutputFlag(cmd)) return nullptr;
  std::string path(text::trim(session.flags().Output));
  if (path.empty()) return nullptr;
  LVC_TRY(validateOptionalPath("--output", path));
  if (Err err = makeDirectories(std::filesystem::path(path).parent_path())) {
    return internalError("创建输出目录失败", err->text());
  }
  auto temp = openOutput(path);
  if (!temp) return temp.error();
  auto file = std::make_shared<OutputFile>(path, temp->second, temp->first, &cmd.out());
  cmd.setOut(&file->writer());
  session.printer().out = &file->writer();
  cmd.context()->values[kOutputFileContextKey] = file;
  return nullptr;
}

Status closeOutputSink(cli::Command& cmd) {
  auto ctx = cmd.context();
  auto it = ctx->values.find(kOutputFileContextKey);
  if (it == ctx->values.end()) return nullptr;
  auto* file = std::any_cast<std::shared_ptr<OutputFile>>(&it->second);
  if (file == nullptr) return nullptr;
  std::shared_ptr<OutputFile> owned = *file;
  ctx->values.erase(it);
  cmd.setOut(owned->previous());
  return owned->publish();
}

}  // namespace lvc::app
