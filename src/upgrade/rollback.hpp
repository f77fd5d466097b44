#pragma once
// Dated copies of the program made before each upgrade, kept to the newest few, and the restore of one.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"

namespace lvc::upgrade {

struct BackupInfo {
  std::string path;        // the set's directory
  std::string binaryPath;  // the copied program; empty when the set has no readable info.json
  std::string version;     // without "v"
  std::chrono::system_clock::time_point createdAt;
  std::int64_t size = 0;
};

// "1.2.3" from "v1.2.3-20250301-142530": the text after "v" up to the first "-" followed by a digit;
// "unknown" for a name that does not start with "v" or is just "v".
std::string parseVersionFromBackupName(std::string_view name);
// RFC 3339 in the local zone with nanoseconds, e.g. 2025-03-01T14:25:30.123456789+08:00.
std::string formatBackupTime(std::chrono::system_clock::time_point t);
// Back from formatBackupTime's form (any fraction, "Z" or an offset); false when it is not one.
bool parseBackupTime(std::string_view text, std::chrono::system_clock::time_point& out);

class RollbackManager {
 public:
  static constexpr int kMaxBackups = 5;
  // Sets below home/.lvc/data/backups ("." for an unknown home).
  explicit RollbackManager(const std::string& home);

  const std::string& backupDir() const { return backupDir_; }

  // Copies program into a new set v<version>-<local stamp>/binary/<program's name> with its mode and
  // writes the set's info.json; the set's path.
  Result<std::string> backup(const std::string& program, std::string_view version) const;
  // Newest first; no backup directory is an empty list.
  Result<std::vector<BackupInfo>> listBackups() const;
  // Swaps the set's copy in for program through program.rollback-tmp.
  Status rollbackTo(const BackupInfo& set, const std::string& program) const;
  // Removes all but the newest keep sets (below 1: kMaxBackups); removal failures are ignored.
  Status cleanup(int keep) const;

 private:
  std::string backupDir_;
};

}  // namespace lvc::upgrade
