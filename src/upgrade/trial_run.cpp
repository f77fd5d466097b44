/*
 * Checks an unpacked program before it is installed: it must be a regular, non-empty file, is made
 * executable, and must answer "version" within the limit. A version string missing from its output
 * only adds a notice and never fails the check.
 */
#include "upgrade/trial_run.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "upgrade/child_process.hpp"

namespace lvc::upgrade {

Status validateNewBinary(const std::string& path, std::string_view expectedVersion, io::Writer& notices,
                         std::chrono::milliseconds limit) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link, even one pointing at a valid program, fails
  // the S_ISREG test below.
  if (::lstat(path.c_str(), &info) != 0) return wrapError("文件不存在", plainError(path + ": " + std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return wrapError("文件不存在", plainError(path + ": not a regular file"));
  if (info.st_size == 0) return plainError("文件为空");
  if (::chmod(path.c_str(), 0755) != 0) {
    return wrapError("设置执行权限失败", plainError(path + ": " + std::strerror(errno)));
  }
  auto run = runWithLimit(path, {"version"}, limit);
  if (!run) return wrapError("二进制无法执行", run.error());
  if (run->output.find(expectedVersion) == std::string::npos) {
    (void)notices.write(fmt::format("\n  注意: 版本输出中未包含 {}", expectedVersion));
  }
  return nullptr;
}

}  // namespace lvc::upgrade
