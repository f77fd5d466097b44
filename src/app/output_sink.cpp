/*
 * Points a command's standard output at the file named by the global --output flag.
 * configureOutputSink trims and checks the path, creates missing parent directories, and opens the
 * file, truncating it. It then makes an OutputFile the command's writer and keeps it in the run
 * context under kOutputFileContextKey. closeOutputSink must run after the command: it takes that
 * entry out, restores the earlier writer and closes the descriptor. When nothing is stored, it
 * does nothing.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/output_sink.hpp"
#include "errors/error.hpp"
#include "output/output.hpp"

namespace lvc::app {

namespace {

std::string trim(const std::string& value) {
  auto first = value.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return "";
  auto last = value.find_last_not_of(" \t\n\r\f\v");
  // Whitespace-only input gives "". For "  a b \n", first is 2 and last is 4, so the result is "a
  // b".
  return value.substr(first, last - first + 1);
}

// The text of a failed system call, as "<op> <path>: <reason>".
std::string systemError(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

Err internalError(const std::string& message, const std::string& cause) {
  return errors::NewInternal(message + ": " + cause);
}

// The file that stands in for a command's standard output; closed at the latest when the run context goes.
class OutputFile {
 public:
  // Takes ownership of fd. previous is the writer to restore and is not owned.
  OutputFile(std::string path, int fd, io::Writer* previous)
      : path_(std::move(path)), fd_(fd), writer_(fd), previous_(previous) {}
  ~OutputFile() {
    // Closes the descriptor only when close() never ran, so a context dropped without
    // closeOutputSink still releases it.
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  io::Writer& writer() { return writer_; }
  io::Writer* previous() const { return previous_; }
  Status close() {
    int fd = fd_;
    // fd_ becomes -1 before the call, so the destructor never closes the descriptor a second time,
    // even when this close fails.
    fd_ = -1;
    if (::close(fd) != 0) return internalError("关闭输出文件失败", systemError("close", path_, errno));
    return nullptr;
  }

 private:
  std::string path_;
  int fd_;
  io::FdWriter writer_;
  io::Writer* previous_;
};

// Every missing directory on the way to dir, each made with permission 0755 (less the umask).
Status makeDirectories(const std::filesystem::path& dir) {
  // An empty path (the file name had no directory part) leaves nothing to create.
  if (dir.empty()) return nullptr;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    // A path that exists but is no directory is reported as ENOTDIR.
    return plainError(systemError("mkdir", dir.string(), ENOTDIR));
  }
  // Parents are made first. For "a/b", the call recurses to "a" and then to "", which returns, and
  // mkdir runs for "a" and then for "a/b". The parent_path() != dir test ends the recursion at a
  // root, whose parent is itself.
  if (dir.has_parent_path() && dir.parent_path() != dir) LVC_TRY(makeDirectories(dir.parent_path()));
  // EEXIST is accepted because the directory can appear between the stat and the mkdir.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return plainError(systemError("mkdir", dir.string(), errno));
  return nullptr;
}

// A command's own "output" flag (a download target, say) is not the global one and redirects nothing.
bool hasOwnOutputFlag(const cli::Command& cmd) {
  // The flags are compared as objects, so the two lookups count as different even when only one of
  // them finds a flag.
  return cmd.lookupFlag("output") != output::rootPersistentFlags(cmd).lookup("output");
}

}  // namespace

Status validateOptionalPath(const std::string& label, const std::string& path) {
  std::string trimmed = trim(path);
  // A blank path counts as not given and passes.
  if (trimmed.empty()) return nullptr;
  Err unsafe = errors::SafePath(trimmed);
  if (!unsafe) return nullptr;
  return errors::NewValidation(label + " 包含不安全的路径: " + unsafe->text());
}

Status configureOutputSink(cli::Command& cmd) {
  if (hasOwnOutputFlag(cmd)) return nullptr;
  const cli::Flag* flag = cmd.lookupFlag("output");
  // A missing or non-string output flag is an internal error, not a usage error.
  if (flag == nullptr || flag->kind() != cli::FlagKind::String) return errors::NewInternal("读取 output 参数失败");
  std::string path = trim(flag->stringValue());
  if (path.empty()) return nullptr;
  LVC_TRY(validateOptionalPath("--output", path));
  if (Err err = makeDirectories(std::filesystem::path(path).parent_path())) {
    return internalError("创建输出目录失败", err->text());
  }
  // O_TRUNC empties an existing file before the command has written anything. New files get 0666
  // less the umask.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return internalError("创建输出文件失败", systemError("open", path, errno));
  // std::any holds only copyable values and OutputFile cannot be copied, so the context keeps a
  // shared_ptr. The file lives until closeOutputSink runs or the context goes.
  auto file = std::make_shared<OutputFile>(path, fd, &cmd.out());
  cmd.setOut(&file->writer());
  cmd.context()->values[kOutputFileContextKey] = file;
  return nullptr;
}

Status closeOutputSink(cli::Command& cmd) {
  auto ctx = cmd.context();
  auto it = ctx->values.find(kOutputFileContextKey);
  if (it == ctx->values.end()) return nullptr;
  // A value of another type under the key makes the pointer cast return null; the entry is then
  // left in place and ignored.
  auto* file = std::any_cast<std::shared_ptr<OutputFile>>(&it->second);
  if (file == nullptr) return nullptr;
  // The local copy keeps the file alive after erase drops the context's reference.
  std::shared_ptr<OutputFile> owned = *file;
  ctx->values.erase(it);
  // The earlier writer goes back before the close, so the command no longer refers to a closed
  // descriptor.
  cmd.setOut(owned->previous());
  return owned->close();
}

}  // namespace lvc::app
