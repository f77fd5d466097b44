/*
 * Keeps dated backup sets of the program below home/.lvc/data/backups and restores from them.
 * backup copies the program into a new set directory with its mode, then writes an info.json
 * holding the paths, version, local creation time and size. listBackups reads each set's
 * info.json; when that fails, it describes the set from the directory name and modification time,
 * and it sorts the sets newest first. rollbackTo swaps a set's copy in through replaceExecutable,
 * and cleanup relies on the same ordering to drop all but the newest sets. formatBackupTime and
 * parseBackupTime give the time's text form inside info.json.
 */
#include "upgrade/rollback.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/platform.hpp"
#include "platform/secure_files.hpp"
#include "upgrade/self_replace.hpp"

namespace lvc::upgrade {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Cap on the bytes read from one info.json (1 MiB).
constexpr std::size_t kInfoLimit = 1 << 20;

// localtime_r fills this local tm rather than a shared static one, and the tm_gmtoff it sets gives
// the zone offset later.
std::tm localTime(Clock::time_point t) {
  const std::time_t secs = Clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  return tm;
}

// Second-resolution stamp for set names: year, month and day, a dash, then hour, minute and
// second, all zero-padded.
std::string setStamp(Clock::time_point t) {
  const std::tm tm = localTime(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

using json::FieldKind;

const json::RecordSpec kBackupInfoSpec{"BackupInfo",
                                       {{"path", FieldKind::Text},
                                        {"binaryPath", FieldKind::Text},
                                        {"version", FieldKind::Text},
                                        {"createdAt", FieldKind::Text},
                                        {"size", FieldKind::Int64}}};

// This is best effort, since a failed write is discarded. Such a set is later listed from its
// directory instead. The file is written atomically, mode 0644, with a two-space indent.
void saveBackupInfo(const BackupInfo& info) {
  const nlohmann::ordered_json doc = {{"path", info.path},
                                      {"binaryPath", info.binaryPath},
                                      {"version", info.version},
                                      {"createdAt", formatBackupTime(info.createdAt)},
                                      {"size", info.size}};
  (void)platform::writeFileAtomic((fs::path(info.path) / "info.json").string(),
                                  json::encode(doc, {.indent = 2, .trailingNewline = true}), 0644);
}

// False when the file is missing, does not decode or holds no readable creation time.
bool loadBackupInfo(const fs::path& dir, BackupInfo& info) {
  // At most kInfoLimit bytes are read. info.path is then taken from the file's own "path" field,
  // not from dir.
  auto text = platform::readFileLimited((dir / "info.json").string(), kInfoLimit);
  if (!text) return false;
  const auto record = json::decodeRecord(kBackupInfoSpec, *text);
  if (!record) return false;
  info.path = record->value("path", "");
  info.binaryPath = record->value("binaryPath", "");
  info.version = record->value("version", "");
  info.size = record->value("size", std::int64_t{0});
  // An unreadable createdAt fails the whole load, so listBackups falls back to
  // describeFromDirectory.
  return parseBackupTime(record->value("createdAt", ""), info.createdAt);
}

// A set without readable metadata, described by its directory.
bool describeFromDirectory(const fs::directory_entry& entry, BackupInfo& info) {
  struct stat st {};
  if (::stat(entry.path().c_str(), &st) != 0) return false;
  // Reset first, so no field from a failed loadBackupInfo survives. binaryPath stays empty, which
  // makes rollbackTo look in the set's binary folder.
  info = BackupInfo{};
  info.path = entry.path().string();
  info.version = parseVersionFromBackupName(entry.path().filename().string());
  // The directory's modification time, to the nanosecond, is used as the creation time.
  info.createdAt = Clock::from_time_t(st.st_mtim.tv_sec) +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return true;
}

}  // namespace

std::string parseVersionFromBackupName(std::string_view name) {
  if (name.size() <= 1 || name.front() != 'v') return "unknown";
  const std::string_view rest = name.substr(1);
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
    // A dash followed by a digit marks the stamp, so "v1.2.0-beta-" plus a stamp gives
    // "1.2.0-beta", and a name with no such dash gives everything after "v".
    if (rest[i] == '-' && std::isdigit(static_cast<unsigned char>(rest[i + 1]))) return std::string(rest.substr(0, i));
  }
  return std::string(rest);
}

std::string formatBackupTime(Clock::time_point t) {
  const std::tm tm = localTime(t);
  // The fraction of the second, printed as nine digits.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() % 1000000000;
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  // tm_gmtoff is the local offset east of UTC in seconds. E.g. 19800 gives 330 minutes, printed as
  // +05:30.
  const long offset = tm.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{}.{:09d}{}{:02d}:{:02d}", date, nanos < 0 ? nanos + 1000000000 : nanos,
                     offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

bool parseBackupTime(std::string_view text, Clock::time_point& out) {
  std::tm tm{};
  int consumed = 0;
  const std::string s(text);
  // %n records how many characters the date and time used, so the fraction and offset are read
  // from there on.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6) {
    return false;
  }
  std::string_view rest = text.substr(static_cast<std::size_t>(consumed));
  long long nanos = 0;
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) {
      // Only the first nine digits count; any further digits are consumed and dropped.
      if (digits++ < 9) nanos = nanos * 10 + (rest.front() - '0');
      rest.remove_prefix(1);
    }
    // Padding to nine digits makes ".5" mean 500000000 ns.
    for (; digits < 9; ++digits) nanos *= 10;
  }
  long offset = 0;
  if (rest == "Z") {
    offset = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    int h = 0, m = 0;
    if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &h, &m) != 2) return false;
    offset = (rest[0] == '-' ? -1 : 1) * (h * 3600L + m * 60L);
  } else {
    return false;
  }
  // sscanf stored calendar values, so tm_year and tm_mon are moved to struct tm's bases before
  // timegm.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads tm as UTC, so subtracting the offset turns the written wall time into the true
  // instant. E.g. 10:00 at +08:00 becomes 02:00 UTC.
  const std::time_t utc = ::timegm(&tm) - offset;
  out = Clock::from_time_t(utc) + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanos));
  return true;
}

RollbackManager::RollbackManager(const std::string& home)
    : backupDir_((fs::path(home.empty() ? "." : home) / ".lvc" / "data" / "backups").string()) {}

Result<std::string> RollbackManager::backup(const std::string& program, std::string_view version) const {
  struct stat st {};
  // The program is stat'ed first for the mode and size recorded in the set.
  if (::stat(program.c_str(), &st) != 0) {
    return fail(wrapError("无法读取当前二进制信息", plainError(program + ": " + std::strerror(errno))));
  }
  if (Err e = platform::makeDirs(backupDir_, 0700)) return fail(wrapError("创建备份目录失败", e));
  const Clock::time_point now = Clock::now();
  // Every directory of the set is made with mode 0700.
  const fs::path set = fs::path(backupDir_) / fmt::format("v{}-{}", version, setStamp(now));
  if (Err e = platform::makeDirs(set.string(), 0700)) return fail(wrapError("创建备份集目录失败", e));
  if (Err e = platform::makeDirs((set / "binary").string(), 0700)) return fail(wrapError("创建二进制备份目录失败", e));
  const std::string copy = (set / "binary" / fs::path(program).filename()).string();
  // Only the permission bits of the program's mode are carried over. On failure, copyFileSynced
  // removes the partial copy, but the set directories already made remain.
  if (Err e = copyFileSynced(program, copy, st.st_mode & 07777)) return fail(wrapError("备份二进制失败", e));
  // info.json is written last, and a failure there is not reported.
  saveBackupInfo({set.string(), copy, std::string(version), now, static_cast<std::int64_t>(st.st_size)});
  return set.string();
}

Result<std::vector<BackupInfo>> RollbackManager::listBackups() const {
  std::vector<BackupInfo> sets;
  std::error_code ec;
  fs::directory_iterator it(backupDir_, ec);
  // A missing backup directory means no backups yet, not an error.
  if (ec == std::errc::no_such_file_or_directory) return sets;
  if (ec) return fail(wrapError("读取备份目录失败", plainError(backupDir_ + ": " + ec.message())));
  for (const auto& entry : it) {
    // Entries that are not directories, or whose type cannot be read, are skipped.
    if (!entry.is_directory(ec)) continue;
    BackupInfo info;
    // A set is dropped only when both its info.json and a stat of its directory fail.
    if (loadBackupInfo(entry.path(), info) || describeFromDirectory(entry, info)) sets.push_back(std::move(info));
  }
  // Newest first, so cleanup can keep a prefix of this list.
  std::sort(sets.begin(), sets.end(), [](const BackupInfo& a, const BackupInfo& b) { return a.createdAt > b.createdAt; });
  return sets;
}

Status RollbackManager::rollbackTo(const BackupInfo& set, const std::string& program) const {
  std::string source = set.binaryPath;
  if (source.empty()) {
    // Sets hold the copy under the program's own name; older ones may only have lvc.exe.
    const fs::path binary = fs::path(set.path) / "binary";
    source = (binary / fs::path(program).filename()).string();
    if (!fs::exists(source)) source = (binary / "lvc.exe").string();
  }
  std::error_code ec;
  // is_regular_file follows links, and it reports an unreadable path as not a file, which gives
  // the not-found message.
  if (!fs::is_regular_file(source, ec)) return plainError(fmt::format("备份文件不存在: {}", source));
  // The temporary file beside program carries kRollbackTempSuffix, which cleanupStaleFiles deletes
  // if a run leaves it behind.
  if (Err e = replaceExecutable(source, program, kRollbackTempSuffix)) return wrapError("恢复二进制失败", e);
  return nullptr;
}

Status RollbackManager::cleanup(int keep) const {
  auto sets = listBackups();
  if (!sets) return sets.error();
  // A keep of 0 or below means kMaxBackups. E.g. keep 2 with 7 sets removes indexes 2 to 6, the
  // five oldest.
  const std::size_t n = static_cast<std::size_t>(keep < 1 ? kMaxBackups : keep);
  for (std::size_t i = n; i < sets->size(); ++i) {
    std::error_code ec;
    // Errors go into ec and are ignored, so one set that cannot be deleted does not stop the rest.
    fs::remove_all((*sets)[i].path, ec);
  }
  return nullptr;
}

}  // namespace lvc::upgrade
