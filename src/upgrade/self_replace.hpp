#pragma once
// Putting a new program in place of the running one without ever leaving a broken program behind: the
// new bytes go to a temporary file beside the program, are flushed, and are renamed over it in one step.
#include <string>

#include "errors/err.hpp"

namespace lvc::upgrade {

// Creates ~/.lvc, ~/.lvc/data, ~/.lvc/data/backups, ~/.lvc/cache and ~/.lvc/cache/downloads (0700)
// under home when missing; what exists stays as it is.
Status ensureUpgradeDirectories(const std::string& home);
// ~/.lvc/cache/downloads under home (relative when home is empty).
std::string downloadCacheDir(const std::string& home);

// The running program's file, links resolved; "无法获取当前二进制路径: …" when unknown.
Result<std::string> currentBinaryPath();

inline constexpr const char* kUpgradeTempSuffix = ".upgrade-tmp";
inline constexpr const char* kRollbackTempSuffix = ".rollback-tmp";

// Removes the side files an earlier replacement or rollback may have left beside the program
// (<program>.old, <program>.upgrade-tmp, <program>.rollback-tmp). Failures are ignored.
void cleanupStaleFiles(const std::string& program);

// Copies source to path with mode and flushes it: "复制文件失败: …" on failure, with nothing left at path.
Status copyFileSynced(const std::string& source, const std::string& path, unsigned mode);
// Flushes the directory that holds path, so a rename in it survives a crash.
void syncParentDir(const std::string& path);

// Replaces program with a copy of newFile (mode 0755): written to program + tempSuffix, flushed and
// renamed over the program. When the directory cannot take the temporary file, fails with
// "程序目录不可写: …"; on any failure the program is untouched and the temporary file removed.
Status replaceExecutable(const std::string& newFile, const std::string& program, const char* tempSuffix);

}  // namespace lvc::upgrade
