#include "recovery/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>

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
// Far beyond any record the program writes (a command line is one); a longer line is not one of ours.
constexpr std::size_t kMaxRecordBytes = 1 << 20;
// The newest part of the event log that is read: some thousands of failures, more than a month holds.
constexpr std::size_t kMaxEventsBytes = 16 << 20;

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

bool hasCode(const Err& err, int code) {
  const auto* f = findError<FileError>(err);
  return f != nullptr && f->code == code;
}

bool isNotFound(const Err& err) { return hasCode(err, ENOENT); }
bool isTooLarge(const Err& err) { return hasCode(err, EFBIG); }

// Closes a descriptor on every way out.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  OpenFile& operator=(OpenFile&&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Anyone may put something else in the store's place: a link is never followed (nor created through),
// a FIFO never blocks the open, and only a regular file is used.
Result<OpenFile> openRegular(const std::string& path, int flags, struct stat& st) {
  OpenFile file(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (file.fd() < 0) return fail(fileError("open", path));
  if (::fstat(file.fd(), &st) != 0) return fail(fileError("stat", path));
  if (!S_ISREG(st.st_mode)) return fail(plainError("open " + path + ": not a regular file"));
  return file;
}

// The snapshot file whole; one larger than any record is refused ("File too large").
Result<std::string> readRecordFile(const std::string& path) {
  struct stat st {};
  auto file = openRegular(path, O_RDONLY, st);
  if (!file) return fail(file.error());
  if (static_cast<std::size_t>(st.st_size) > kMaxRecordBytes) return fail(fileError("read", path, EFBIG));
  std::string data(static_cast<std::size_t>(st.st_size) + 1, '\0');
  const std::ptrdiff_t n = platform::readFull(file->fd(), data);
  if (n < 0) return fail(fileError("read", path));
  if (static_cast<std::size_t>(n) > kMaxRecordBytes) return fail(fileError("read", path, EFBIG));
  data.resize(static_cast<std::size_t>(n));
  return data;
}

// Cuts what it is fed into lines, dropping those longer than a record; visit answers false to stop.
class LineSplitter {
 public:
  explicit LineSplitter(const std::function<bool(std::string_view)>& visit, bool startsMidLine)
      : visit_(visit), skipping_(startsMidLine) {}

  // False once visit asked to stop.
  bool feed(std::string_view chunk) {
    while (!chunk.empty()) {
      const size_t end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      if (!skipping_ && line_.size() + piece.size() > kMaxRecordBytes) skipping_ = true;
      if (!skipping_) line_.append(piece);
      if (end == std::string_view::npos) return true;
      chunk.remove_prefix(end + 1);
      if (!finishLine()) return false;
    }
    return true;
  }
  // The last line, when the text does not end with a line end.
  void finish() {
    if (!skipping_ && !line_.empty()) (void)visit_(line_);
  }

 private:
  bool finishLine() {
    const bool wanted = !skipping_;
    skipping_ = false;
    const bool more = !wanted || visit_(line_);
    line_.clear();
    return more;
  }

  const std::function<bool(std::string_view)>& visit_;
  std::string line_;
  bool skipping_;
};

// Hands visit the lines of the newest kMaxEventsBytes of the event log, leaving out lines longer than
// a record and the older part of the log; the read stops early when visit answers false.
Status forEachEventLine(const std::string& path, const std::function<bool(std::string_view)>& visit) {
  struct stat st {};
  auto file = openRegular(path, O_RDONLY, st);
  if (!file) return file.error();
  const int fd = file->fd();
  const auto size = static_cast<std::size_t>(st.st_size);
  // Read from the byte before the window: when it ends a line, the window starts with a whole one.
  const std::size_t from = size > kMaxEventsBytes ? size - kMaxEventsBytes - 1 : 0;
  if (from > 0 && ::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) return fileError("seek", path);
  LineSplitter lines(visit, from > 0);
  // Lines appended while this reads are left for the next reader: the read ends where the log did.
  std::size_t left = size - from;
  std::string buffer(std::min<std::size_t>(left, 1 << 16), '\0');
  while (left > 0) {
    const ssize_t n = ::read(fd, buffer.data(), std::min(left, buffer.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fileError("read", path);
    if (n == 0) break;
    left -= static_cast<std::size_t>(n);
    if (!lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return nullptr;
  }
  lines.finish();
  return nullptr;
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fileError("remove", path);
  return nullptr;
}

// One write call per line, so appends from several processes never interleave within a line.
Status appendLine(const std::string& path, const std::string& line) {
  struct stat st {};
  auto file = openRegular(path, O_WRONLY | O_APPEND | O_CREAT, st);
  if (!file) return file.error();
  std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(file->fd(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fileError("write", path);
    done += static_cast<size_t>(n);
  }
  return nullptr;
}

// A record the readers would skip is not written at all.
Result<std::string> encodedRecord(const auto& record) {
  std::string text = encodeCompact(record);
  if (text.size() > kMaxRecordBytes) return fail(plainError("recovery record too large to keep"));
  return text;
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
  auto content = readRecordFile(path);
  if (!content && isNotFound(content.error())) return nullptr;
  // One too large to be a record is judged by its age, as one that does not decode.
  if (!content && !isTooLarge(content.error())) return content.error();
  if (content) {
    if (auto snapshot = decodeText<LastError>(*content)) {
      return recordedBefore(snapshot->recordedAt, cutoff) ? removeFile(path) : nullptr;
    }
  }
  Err statErr;
  auto mtime = modificationTime(path, statErr);
  if (statErr) return statErr;
  return mtime && *mtime < cutoff ? removeFile(path) : nullptr;
}

Status Store::pruneEvents(Clock::time_point cutoff) const {
  std::string path = eventsPath();
  std::string kept;
  Err err = forEachEventLine(path, [&](std::string_view raw) {
    std::string_view line = text::trim(raw);
    if (line.empty()) return true;
    auto event = decodeText<RecoveryEvent>(line);
    if (!(event && recordedBefore(event->recordedAt, cutoff))) kept.append(line).push_back('\n');
    return true;
  });
  if (err) return isNotFound(err) ? nullptr : err;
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
  auto content = readRecordFile(lastErrorPath());
  if (!content) return fail(content.error());
  auto snapshot = decodeText<LastError>(*content);
  if (!snapshot) return fail(plainError(snapshot.error()));
  return std::move(*snapshot);
}

Result<LastError> Store::loadErrorByEvent(const std::string& eventId) const {
  if (disabled()) return fail(plainError("recovery store disabled"));
  if (eventId.empty()) return fail(plainError("event id is required"));
  if (Err e = pruneExpiredArtifacts(Clock::now())) return fail(e);
  std::optional<LastError> found;
  Err err = forEachEventLine(eventsPath(), [&](std::string_view line) {
    if (text::isBlank(line)) return true;
    auto event = decodeText<RecoveryEvent>(line);
    if (!event || event->eventId != eventId || event->phase != kPhaseCaptured || !event->context) return true;
    found = LastError{event->eventId, event->recordedAt, *event->context, event->replay.value_or(Replay{})};
    return false;
  });
  if (err && !isNotFound(err)) return fail(err);
  if (found) return std::move(*found);
  if (auto last = loadLastError(); last && last->eventId == eventId) return std::move(*last);
  return fail(plainError("未找到 event_id=" + eventId + " 对应的失败快照"));
}

Status Store::save(RecoveryEvent event) const {
  if (disabled()) return nullptr;
  event.recordedAt = formatRecordedAt(Clock::now());
  auto line = encodedRecord(event);
  if (!line) return line.error();
  LVC_TRY(platform::makeDirs(dir(), 0700));
  auto lock = lockStore(lockPath());
  if (!lock) return lock.error();
  LVC_TRY(pruneLocked(Clock::now()));
  return appendLine(eventsPath(), *line);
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
  RecoveryEvent event{.eventId = snapshot.eventId,
                      .phase = kPhaseCaptured,
                      .recordedAt = snapshot.recordedAt,
                      .context = snapshot.context,
                      .replay = snapshot.replay};
  auto record = encodedRecord(snapshot);
  if (!record) return record.error();
  auto line = encodedRecord(event);
  if (!line) return line.error();
  LVC_TRY(platform::makeDirs(dir(), 0700));
  auto lock = lockStore(lockPath());
  if (!lock) return lock.error();
  LVC_TRY(pruneLocked(Clock::now()));
  // Written through a fresh temporary and a rename: a link in its place is replaced, never followed.
  LVC_TRY(platform::replaceFile(lastErrorPath(), *record, 0600));
  return appendLine(eventsPath(), *line);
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
