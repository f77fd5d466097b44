#include "recovery/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/file_lock.hpp"
#include "platform/platform.hpp"
#include "platform/secure_files.hpp"
#include "recovery/records_json.hpp"
#include "text/rfc3339.hpp"
#include "text/text.hpp"

namespace lvc::recovery {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStoreDir = "recovery";
constexpr const char* kLastErrorFile = "last_error.json";
constexpr const char* kEventsFile = "recovery_events.jsonl";
constexpr const char* kLockFile = "recovery_events.lock";

// A failed file-system call, worded as the system reports it: "<op> <path>: <reason>".
class FileError final : public ErrorNode {
 public:
  FileError(std::string op, std::string path, int code) : code(code), op_(std::move(op)), path_(std::move(path)) {}
  std::string text() const override { return op_ + " " + path_ + ": " + std::strerror(code); }
  int code;

 private:
  std::string op_, path_;
};

Err fileError(const char* op, const std::string& path, int code = errno) {
  return std::make_shared<FileError>(op, path, code);
}

bool isNotFound(const Err& err) {
  const auto* f = findError<FileError>(err);
  return f != nullptr && f->code == ENOENT;
}

Result<std::string> readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fileError("open", path));
  std::string data;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Err e = fileError("read", path);
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fileError("remove", path);
  return nullptr;
}

// One write call per line, so appends from several processes never interleave within a line.
Status appendLine(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fileError("open", path);
  std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Err e = fileError("write", path);
      ::close(fd);
      return e;
    }
    done += static_cast<size_t>(n);
  }
  (void)::close(fd);
  return nullptr;
}

std::optional<Clock::time_point> modificationTime(const std::string& path, Err& err) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) err = fileError("lstat", path);
    return std::nullopt;
  }
  auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since));
}

bool recordedBefore(const std::string& recordedAt, Clock::time_point cutoff) {
  auto t = parseRecordedAt(recordedAt);
  return t && *t < cutoff;
}

bool dirExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<platform::FileLock> lockStore(const std::string& path) { return platform::acquireFileLock(path); }

std::mutex g_slotMu;
std::optional<LastError> g_slot;

}  // namespace

std::string formatRecordedAt(Clock::time_point t) {
  return text::formatLocalRfc3339(text::toInstant(std::chrono::time_point_cast<std::chrono::nanoseconds>(t)));
}

std::optional<Clock::time_point> parseRecordedAt(std::string_view textValue) {
  std::string_view trimmed = text::trim(textValue, " ");
  if (trimmed.empty()) return std::nullopt;
  auto instant = text::parseRfc3339(trimmed);
  if (!instant) return std::nullopt;
  // Beyond what the clock holds (about 1678 to 2262) a time is clamped, so it never wraps into the past.
  constexpr auto kMax = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
  if (instant->seconds > kMax) return Clock::time_point::max();
  if (instant->seconds < -kMax) return Clock::time_point::min();
  auto since = std::chrono::seconds(instant->seconds) + std::chrono::nanoseconds(instant->nanos);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since));
}

std::string Store::dir() const { return (fs::path(root_) / kStoreDir).string(); }
std::string Store::lastErrorPath() const { return (fs::path(dir()) / kLastErrorFile).string(); }
std::string Store::eventsPath() const { return (fs::path(dir()) / kEventsFile).string(); }
std::string Store::lockPath() const { return (fs::path(dir()) / kLockFile).string(); }

Status Store::pruneExpiredArtifacts(Clock::time_point now) const {
  // Nothing was ever stored without the directory, and the lock file lives in it.
  if (disabled() || !dirExists(dir())) return nullptr;
  auto lock = lockStore(lockPath());
  if (!lock) return lock.error();
  return pruneLocked(now);
}

Status Store::pruneLocked(Clock::time_point now) const {
  Clock::time_point cutoff = now - kRetention;
  LVC_TRY(pruneLastError(cutoff));
  LVC_TRY(pruneEvents(cutoff));
  return pruneOtherArtifacts(cutoff);
}

Status Store::pruneLastError(Clock::time_point cutoff) const {
  std::string path = lastErrorPath();
  auto content = readWhole(path);
  if (!content) return isNotFound(content.error()) ? nullptr : content.error();
  if (auto snapshot = decodeText<LastError>(*content)) {
    return recordedBefore(snapshot->recordedAt, cutoff) ? removeFile(path) : nullptr;
  }
  Err statErr;
  auto mtime = modificationTime(path, statErr);
  if (statErr) return statErr;
  return mtime && *mtime < cutoff ? removeFile(path) : nullptr;
}

Status Store::pruneEvents(Clock::time_point cutoff) const {
  std::string path = eventsPath();
  auto content = readWhole(path);
  if (!content) return isNotFound(content.error()) ? nullptr : content.error();
  std::string_view all = text::trimRight(*content, "\n");
  std::string kept;
  size_t start = 0;
  while (start <= all.size() && !all.empty()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = text::trim(all.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    auto event = decodeText<RecoveryEvent>(line);
    if (event && recordedBefore(event->recordedAt, cutoff)) continue;
    kept.append(line).push_back('\n');
  }
  if (kept.empty()) return removeFile(path);
  return platform::replaceFile(path, kept, 0600);
}

Status Store::pruneOtherArtifacts(Clock::time_point cutoff) const {
  std::error_code ec;
  fs::directory_iterator it(dir(), ec);
  if (ec) return ec == std::errc::no_such_file_or_directory ? nullptr : fileError("open", dir(), ec.value());
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (name == kLastErrorFile || name == kEventsFile || name == kLockFile) continue;
    Err statErr;
    auto mtime = modificationTime(entry.path().string(), statErr);
    if (statErr) return statErr;
    if (!mtime || *mtime >= cutoff) continue;
    fs::remove_all(entry.path(), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fileError("remove", entry.path().string(), ec.value());
  }
  return nullptr;
}

Result<LastError> Store::loadLastError() const {
  if (disabled()) return fail(plainError("recovery store disabled"));
  if (Err e = pruneExpiredArtifacts(Clock::now())) return fail(e);
  auto content = readWhole(lastErrorPath());
  if (!content) return fail(content.error());
  auto snapshot = decodeText<LastError>(*content);
  if (!snapshot) return fail(plainError(snapshot.error()));
  return std::move(*snapshot);
}

Result<LastError> Store::loadErrorByEvent(const std::string& eventId) const {
  if (disabled()) return fail(plainError("recovery store disabled"));
  if (eventId.empty()) return fail(plainError("event id is required"));
  if (Err e = pruneExpiredArtifacts(Clock::now())) return fail(e);
  auto content = readWhole(eventsPath());
  if (!content && !isNotFound(content.error())) return fail(content.error());
  std::string_view all = content ? std::string_view(*content) : std::string_view();
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    start = end + 1;
    if (text::isBlank(line)) continue;
    auto event = decodeText<RecoveryEvent>(line);
    if (!event || event->eventId != eventId || event->phase != kPhaseCaptured || !event->context) continue;
    return LastError{event->eventId, event->recordedAt, *event->context, event->replay.value_or(Replay{})};
  }
  if (auto last = loadLastError(); last && last->eventId == eventId) return std::move(*last);
  return fail(plainError("未找到 event_id=" + eventId + " 对应的失败快照"));
}

Status Store::save(RecoveryEvent event) const {
  if (disabled()) return nullptr;
  event.recordedAt = formatRecordedAt(Clock::now());
  LVC_TRY(platform::makeDirs(dir(), 0700));
  auto lock = lockStore(lockPath());
  if (!lock) return lock.error();
  LVC_TRY(pruneLocked(Clock::now()));
  return appendLine(eventsPath(), encodeCompact(event));
}

Status Store::savePlan(const std::string& eventId, const RecoveryPlan& plan) const {
  return save({.eventId = eventId, .phase = kPhasePlanned, .plan = plan});
}

Status Store::saveAnalysis(const std::string& eventId, const RecoveryPlan& plan, const RecoveryBundle& bundle) const {
  return save({.eventId = eventId, .phase = kPhaseAnalyzed, .plan = plan, .bundle = bundle});
}

Status Store::finalize(const std::string& eventId, const std::string& outcome,
                       const std::optional<RecoveryExecution>& execution) const {
  return save({.eventId = eventId, .phase = kPhaseFinalized, .execution = execution, .outcome = outcome});
}

Status Store::saveCapture(const LastError& snapshot) const {
  if (disabled()) return nullptr;
  LVC_TRY(platform::makeDirs(dir(), 0700));
  auto lock = lockStore(lockPath());
  if (!lock) return lock.error();
  LVC_TRY(pruneLocked(Clock::now()));
  LVC_TRY(platform::replaceFile(lastErrorPath(), encodeCompact(snapshot), 0600));
  RecoveryEvent event{.eventId = snapshot.eventId,
                      .phase = kPhaseCaptured,
                      .recordedAt = snapshot.recordedAt,
                      .context = snapshot.context,
                      .replay = snapshot.replay};
  return appendLine(eventsPath(), encodeCompact(event));
}

void resetRuntimeState() {
  std::lock_guard lock(g_slotMu);
  g_slot.reset();
}

void setLatestCapture(const LastError& snapshot) {
  std::lock_guard lock(g_slotMu);
  g_slot = snapshot;
}

std::optional<LastError> latestCapture() {
  std::lock_guard lock(g_slotMu);
  return g_slot;
}

bool isEmptyReplay(const Replay& replay) {
  return replay.serverId.empty() && replay.toolName.empty() && replay.operationKind.empty() &&
         replay.redactedCommand.empty() && (replay.toolArgs.is_null() || replay.toolArgs.empty()) &&
         items(replay.redactedArgv).empty();
}

}  // namespace lvc::recovery
