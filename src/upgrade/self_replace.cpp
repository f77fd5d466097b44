/*
 * Replaces the running program's file and copies files with their contents forced to disk.
 * replaceExecutable and copyFileSynced both open the destination without following links. Both
 * copy through copyInto, which reads the source in 64 KiB blocks, fsyncs and then sets the mode,
 * and both remove the half-written file on failure. replaceExecutable then renames its temporary
 * file over the program and syncs the directory. The other functions create home's .lvc folders,
 * name the download cache, find the current binary and delete files left over from earlier runs.
 */
#include "upgrade/self_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/platform.hpp"
#include "platform/secure_files.hpp"

namespace lvc::upgrade {
namespace {

namespace fs = std::filesystem;

Err systemError(const std::string& what) { return plainError(what + ": " + std::strerror(errno)); }

// Closes the descriptor on every way out.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The loop is needed because write may accept fewer bytes than asked. EINTR retries, and a
// zero-byte write counts as failure, so the loop cannot spin.
Status writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return systemError("写入失败");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return nullptr;
}

// Copies everything from in to out and flushes out to the disk.
Status copyContent(int in, int out) {
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const std::ptrdiff_t n = platform::readFull(in, buffer);
    if (n < 0) return systemError("读取失败");
    if (n == 0) break;
    LVC_TRY(writeAll(out, buffer.data(), static_cast<std::size_t>(n)));
  }
  // The data is flushed before any rename, so the renamed path never names a file whose contents
  // are still only cached.
  if (::fsync(out) != 0) return systemError("刷新失败");
  return nullptr;
}

Status copyInto(const std::string& source, int out, unsigned mode) {
  FileDescriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return systemError(source);
  LVC_TRY(copyContent(in.fd, out));
  // The mode is set explicitly: the umask must not take the execute bits away.
  if (::fchmod(out, mode) != 0) return systemError("设置权限失败");
  return nullptr;
}

}  // namespace

Status ensureUpgradeDirectories(const std::string& home) {
  const fs::path root = fs::path(home) / ".lvc";
  for (const fs::path& dir : {root, root / "data", root / "data" / "backups", root / "cache", root / "cache" / "downloads"}) {
    std::error_code ec;
    // symlink_status does not follow links, so anything already there is left as it is, including
    // a link or a plain file.
    if (fs::symlink_status(dir, ec).type() != fs::file_type::not_found && !ec) continue;
    // Only a missing path is created; any other lookup error stops the loop.
    if (ec && ec != std::errc::no_such_file_or_directory) return plainError(dir.string() + ": " + ec.message());
    LVC_TRY(platform::makeDirs(dir.string(), 0700));
  }
  return nullptr;
}

std::string downloadCacheDir(const std::string& home) {
  return (fs::path(home) / ".lvc" / "cache" / "downloads").string();
}

Result<std::string> currentBinaryPath() {
  std::string path = platform::executablePath();
  // An empty result from executablePath becomes an error naming /proc/self/exe.
  if (path.empty()) return fail(wrapError("无法获取当前二进制路径", plainError("/proc/self/exe")));
  return path;
}

void cleanupStaleFiles(const std::string& program) {
  if (program.empty()) return;
  // Results are not checked, since a leftover that is missing is the normal case.
  for (const char* suffix : {".old", kUpgradeTempSuffix, kRollbackTempSuffix}) ::unlink((program + suffix).c_str());
}

Status copyFileSynced(const std::string& source, const std::string& path, unsigned mode) {
  // O_NOFOLLOW refuses a symlink at path, and O_TRUNC drops old content. mode applies only when
  // the file is newly created, which is why copyInto sets it again.
  FileDescriptor out{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode)};
  if (out.fd < 0) return wrapError("复制文件失败", systemError(path));
  if (Err failed = copyInto(source, out.fd, mode)) {
    ::unlink(path.c_str());
    return wrapError("复制文件失败", failed);
  }
  return nullptr;
}

// Syncing the directory makes the rename itself durable. Open or sync failures are ignored.
void syncParentDir(const std::string& path) {
  std::string dir = fs::path(path).parent_path().string();
  // A bare file name has an empty parent, which means the current directory.
  if (dir.empty()) dir = ".";
  FileDescriptor d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

Status replaceExecutable(const std::string& newFile, const std::string& program, const char* tempSuffix) {
  // Beside the program, so the rename stays on one file system and is atomic: the program's path
  // holds the old file or the whole new one, never a partly written one.
  const std::string temp = program + tempSuffix;
  // The file is created 0700 and only becomes 0755 through copyInto after the full copy.
  FileDescriptor out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700)};
  if (out.fd < 0) return wrapError("程序目录不可写", systemError(temp));
  Err failed = copyInto(newFile, out.fd, 0755);
  // The rename runs only after a complete, synced copy.
  if (!failed && ::rename(temp.c_str(), program.c_str()) != 0) failed = systemError("重命名失败");
  if (failed) {
    ::unlink(temp.c_str());
    return wrapError("替换失败", failed);
  }
  syncParentDir(program);
  return nullptr;
}

}  // namespace lvc::upgrade
