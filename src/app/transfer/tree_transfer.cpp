/*
 * Copies a folder tree between a local directory and a remote library, in either direction.
 * uploadTree and downloadTree each list the remote root first, then walk folders breadth-first on
 * the calling thread. Every file the filter takes goes into a bounded queue that a pool of worker
 * threads drains, and each worker skips, plans or transfers its file and records the outcome in
 * the shared Tally. Target folders are made lazily, parents first, through LocalFolders or
 * RemoteFolders. Mirror removals run only after the queue is closed and the workers joined, and
 * finishJob then prints the summary and turns cancellation or failures into the exit status.
 */
#include "app/transfer/tree_transfer.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/transfer/path_filter.hpp"
#include "app/transfer/tree_tally.hpp"
#include "cache/store.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "hashcache/hash_cache.hpp"
#include "text/text.hpp"
#include "velora/transport/retry.hpp"

namespace lvc::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

// prepareTreeJob holds --jobs and --retries within these bounds.
constexpr int kMaxJobs = 64;
constexpr int kMaxRetries = 10;
// badLocalName refuses remote names longer than this many bytes.
constexpr std::size_t kMaxNameBytes = 255;
// Listings are read in pages of this many entries.
constexpr std::int64_t kPageSize = 500;

// Some files failed (or a mirror would remove too much), the summary already printed: exit code 1 and
// one line on standard error.
class JobFailed final : public ErrorNode {
 public:
  // The summary has already gone to standard output, so this error sets exit code 1 and its text
  // goes to standard error as it stands.
  explicit JobFailed(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }
  std::optional<int> ownExitCode() const override { return 1; }
  std::optional<std::string> rawStderr() const override { return text_; }

 private:
  std::string text_;
};

// The root folder is "", so top-level names get no leading slash: joinPath("", "a") is "a" and
// joinPath("a", "b") is "a/b".
std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// "a/b/c" gives "a/b" and "c" gives "", the root, which both folder sets treat as always present.
std::string parentOf(const std::string& relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// The remote root with one leading "/" and no trailing one; "" for the library's root.
std::string remoteRootOf(const std::string& given) {
  std::string root = cmdkit::slashPrefixed(given);
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

// Root "" with relative "" gives "/", and root "/a" with "b/c" gives "/a/b/c".
std::string remotePathOf(const std::string& root, const std::string& relative) {
  if (relative.empty()) return root.empty() ? "/" : root;
  return root + "/" + relative;
}

// A remote name that can be a local one: no separator, NUL, "." or "..", and not too long.
std::optional<std::string> badLocalName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "名称不能作为本地文件名: " + name;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    return "名称含有本地文件名不允许的字符";
  }
  if (name.size() > kMaxNameBytes) return "名称超过本地文件名的长度上限";
  return std::nullopt;
}

bool sameSha1(const std::string& a, const std::string& b) {
  // Compared without regard to case; an empty hash never matches, so a remote file without a hash
  // is never taken as the same.
  return !a.empty() && a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

bool worthAnotherTry(const Err& e) {
  if (velora::isTransient(e)) return true;
  const auto* record = findError<errors::Error>(e);
  return record && record->retryable;
}

// Tries again what failed for a passing reason, with the waits the retry policy gives.
template <class T>
Result<T> withFileRetries(Session& s, int retries, const std::function<Result<T>()>& attempt) {
  // retry starts at 1, so retries=4 allows five attempts. The loop stops on success, on an error
  // that is not worth another try, or when the wait is cut short by cancellation, and in each case
  // returns the last result.
  const velora::RetryPolicy policy{.attempts = retries};
  for (int retry = 1;; ++retry) {
    auto result = attempt();
    if (result || retry > retries || !worthAnotherTry(result.error())) return result;
    if (!velora::sleepUnlessCancelled(velora::retryWait(policy, retry), s.cancelProbe())) return result;
  }
}

// --- the local side ---

struct LocalEntry {
  enum Kind { File, Folder, Link, Special } kind = File;
  std::string name;
  std::int64_t size = 0;
};

// One local folder's entries, links and special files told apart and never followed.
Result<std::vector<LocalEntry>> readLocalFolder(const fs::path& folder) {
  std::vector<LocalEntry> entries;
  std::error_code ec;
  // The first error ends the loop and the whole folder is reported as failed.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    LocalEntry e{.name = it->path().filename().string()};
    // symlink_status describes the link itself, so links are never followed into other trees.
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(status)) {
      e.kind = LocalEntry::Link;
    } else if (fs::is_directory(status)) {
      e.kind = LocalEntry::Folder;
    } else if (fs::is_regular_file(status)) {
      e.size = static_cast<std::int64_t>(it->file_size(ec));
      if (ec) break;
    } else {
      e.kind = LocalEntry::Special;
    }
    entries.push_back(std::move(e));
  }
  if (ec) return fail(errors::newAPI(fmt::format("读取本地目录失败: {}: {}", folder.string(), ec.message())));
  // Sorting by name keeps the walk, the queue order and the event lines stable from run to run.
  std::ranges::sort(entries, {}, &LocalEntry::name);
  return entries;
}

// The local folders under the root made or found so far; one that is a link or not a folder is refused,
// so nothing is written outside the root through it.
class LocalFolders {
 public:
  explicit LocalFolders(fs::path root) : root_(std::move(root)) {}
  Status ensure(const std::string& relative) {
    std::lock_guard lock(mu_);
    return ensureLocked(relative);
  }

 private:
  Status ensureLocked(const std::string& relative) {
    // Recursing on the parent first makes every missing ancestor before the child; made_ makes
    // each folder cost one check per job.
    if (relative.empty() || made_.contains(relative)) return nullptr;
    LVC_TRY(ensureLocked(parentOf(relative)));
    const fs::path path = root_ / fs::path(relative);
    // Mode 0777 lets the umask decide the final permissions; EEXIST is accepted only when lstat
    // shows a real directory, so a link standing where a folder should be is refused.
    if (::mkdir(path.c_str(), 0777) != 0) {
      const int why = errno;
      struct stat st {};
      if (why != EEXIST) return errors::newAPI(fmt::format("创建本地目录失败: {}: {}", path.string(), std::strerror(why)));
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return errors::newValidation("本地路径已存在且不是目录: " + path.string());
      }
    }
    made_.insert(relative);
    return nullptr;
  }

  fs::path root_;
  std::mutex mu_;
  std::set<std::string> made_;
};

// The remote folders known to be there; a missing one is made (its parents first) when a file needs it.
class RemoteFolders {
 public:
  RemoteFolders(RemoteTree& tree, std::string root) : tree_(tree), root_(std::move(root)) {}
  void known(const std::string& relative) {
    std::lock_guard lock(mu_);
    there_.insert(relative);
  }
  Status ensure(const std::string& relative) {
    std::lock_guard lock(mu_);
    return ensureLocked(relative);
  }

 private:
  Status ensureLocked(const std::string& relative) {
    // The remote root "" and folders seen in listings through known are never made again.
    if (relative.empty() || there_.contains(relative)) return nullptr;
    LVC_TRY(ensureLocked(parentOf(relative)));
    LVC_TRY(tree_.makeFolder(remotePathOf(root_, relative)));
    there_.insert(relative);
    return nullptr;
  }

  RemoteTree& tree_;
  std::string root_;
  std::mutex mu_;
  std::set<std::string> there_;
};

// --- the work between the walk and the workers ---

// One file of the job: what it is and, when the other side may hold it already, what is there.
struct Item {
  std::string relative;
  std::int64_t size = 0;
  std::optional<RemoteEntry> remote;  // the remote file of that name (upload) or the remote file itself
};

// Files waiting for a worker; the walk waits while it is full, so memory stays with what is in flight.
class WorkQueue {
 public:
  explicit WorkQueue(std::size_t capacity) : capacity_(capacity) {}
  // Blocks the walk while the queue is full; capacity is four items per job.
  void push(Item item) {
    std::unique_lock lock(mu_);
    roomLeft_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(item));
    ready_.notify_one();
  }
  // After close, items still queued are handed out; nullopt comes only once the queue is both
  // closed and empty, which is what ends each worker.
  std::optional<Item> pop() {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return std::nullopt;
    Item item = std::move(items_.front());
    items_.pop_front();
    roomLeft_.notify_one();
    return item;
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable ready_, roomLeft_;
  std::deque<Item> items_;
  bool closed_ = false;
};

// Workers taking files from the queue until it is closed and empty; a cancelled run skips what is left.
class Workers {
 public:
  Workers(Session& s, int jobs, WorkQueue& queue, std::function<void(const Item&)> work) {
    for (int i = 0; i < jobs; ++i) {
      // work is copied into each thread, while the session and queue are shared by reference and
      // must outlive the threads.
      threads_.emplace_back([&s, &queue, work] {
        while (auto item = queue.pop()) {
          // A cancelled run keeps popping without working, so the walk never stays blocked on a
          // full queue.
          if (!s.cancelled()) work(*item);
        }
      });
    }
  }
  // Destroying the jthreads joins each one, so this returns only after every worker has finished
  // its last item.
  void join() { threads_.clear(); }

 private:
  std::vector<std::jthread> threads_;
};

// What a mirror removes once every transfer succeeded: kept up to one past the limit, then only counted.
class Removals {
 public:
  explicit Removals(const TreeJob& job) : limit_(job.maxDelete) {}
  void add(const std::string& relative, bool folder) {
    // At most limit+1 paths are kept, since going past the limit deletes nothing: with limit 100
    // and 150 candidates, 101 are stored, count is 150 and tooMany is true.
    if (static_cast<int>(paths_.size()) <= limit_) paths_.push_back({relative, folder});
    ++count_;
  }
  bool tooMany() const { return count_ > limit_; }
  std::int64_t count() const { return count_; }
  const std::vector<std::pair<std::string, bool>>& paths() const { return paths_; }

 private:
  int limit_;
  std::int64_t count_ = 0;
  std::vector<std::pair<std::string, bool>> paths_;
};

// The parts every job has: its flags, the filter, the tally and its workers.
struct Job {
  Session& s;
  RemoteTree& tree;
  const TreeJob& flags;
  PathFilter filter;
  fs::path local;
  std::string remoteRoot;
  Tally& tally;
  hashcache::HashCache& hashes;  // a file unchanged since it was hashed is not read again
  Removals removals;
  // This initializer reads flags, so queue must stay declared after flags.
  WorkQueue queue{static_cast<std::size_t>(flags.jobs) * 4};
};

Status runRemovals(Job& job, const std::function<Status(const std::string&, bool)>& remove) {
  // Checks run in this order: nothing to do, then any failure removes nothing, then going past the
  // limit fails the job with nothing removed.
  if (!job.flags.mirror || job.removals.count() == 0) return nullptr;
  if (job.tally.failed() > 0) return nullptr;  // a run with failures removes nothing
  if (job.removals.tooMany()) {
    return std::make_shared<const JobFailed>(fmt::format("将删除 {} 项，超过 --max-delete {}，未删除任何文件",
                                                         job.removals.count(), job.flags.maxDelete));
  }
  for (const auto& [relative, folder] : job.removals.paths()) {
    if (job.s.cancelled()) break;
    // A dry run only plans each deletion; cancellation stops the loop partway.
    if (job.s.dryRun()) {
      job.tally.plan("delete", relative);
      continue;
    }
    // A failed removal is recorded as a failed file, which finishJob later turns into the job's
    // error.
    if (Err e = remove(relative, folder)) {
      job.tally.record(relative, Outcome::Failed, 0, {}, e);
    } else {
      job.tally.record(relative, Outcome::Deleted, 0, {});
    }
  }
  return nullptr;
}

Status finishJob(Job& job, const std::string& direction, Clock::time_point started, const ProgressMeter& meter,
                 const Status& removals) {
  // The meter's redrawn line is closed before the summary is printed, so the two do not mix on a
  // terminal.
  meter.finish();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  // Seconds are rounded to milliseconds: 1.23456 becomes 1.235.
  LVC_TRY(job.s.print(job.tally.summary(direction, job.local.string(), job.remoteRoot, std::round(seconds * 1000) / 1000)));
  // Cancellation takes precedence over a removals error, which takes precedence over failed files.
  if (job.s.cancelled()) return errors::newAPI("context canceled");
  if (removals) return removals;
  if (const auto failed = job.tally.failed(); failed > 0) {
    return std::make_shared<const JobFailed>(fmt::format("{} 个文件传输失败，详见输出的 failures", failed));
  }
  return nullptr;
}

Result<fs::path> absoluteFolder(const std::string& given) {
  if (given.empty()) return fail(errors::newValidation("请提供 --local（本地目录）"));
  std::error_code ec;
  // A leading "~" is expanded, then the path is made absolute and normalized, so "a/../b" ends in
  // "b"; the folder need not exist yet.
  fs::path path = fs::absolute(cmdkit::expandHomePath(given), ec);
  if (ec) return fail(errors::newValidation("解析本地路径失败: " + ec.message()));
  return path.lexically_normal();
}

// A folder takes part when nothing is filtered or its own path is taken; one that is not taken is made
// only when a file inside needs it.
bool folderTakesPart(const PathFilter& filter, const std::string& relative) {
  return filter.empty() || filter.takes(relative);
}

// --- uploads ---

void uploadItem(Job& job, RemoteFolders& folders, const Item& item) {
  Session& s = job.s;
  // The file is hashed once, through the cache, and the result serves both the comparison and the
  // upload.
  const std::string local = (job.local / item.relative).string();
  // Hashed once: to compare with what is there and to register the upload.
  auto fingerprint = hashcache::fingerprintWithCache(job.hashes, local, s.cancelProbe());
  if (!fingerprint) return job.tally.record(item.relative, Outcome::Failed, item.size, {}, fingerprint.error());
  const std::string& sha1 = fingerprint->sha1;
  // A file is skipped only when the remote entry of that name is a file with the same size and
  // hash.
  if (item.remote && item.remote->size == fingerprint->size && sameSha1(sha1, item.remote->sha1)) {
    return job.tally.record(item.relative, Outcome::Skipped, fingerprint->size, sha1);
  }
  if (s.dryRun()) {
    job.tally.plan("upload", item.relative);
    return job.tally.record(item.relative, Outcome::Planned, fingerprint->size, sha1);
  }
  // The parent folder is made only now that a file needs it, which is how folders the filter does
  // not take come to exist.
  if (Err e = folders.ensure(parentOf(item.relative))) {
    return job.tally.record(item.relative, Outcome::Failed, fingerprint->size, sha1, e);
  }
  auto instant = job.tree.upload(local, *fingerprint, remotePathOf(job.remoteRoot, item.relative),
                                 job.flags.chunkSize, job.tally.progressOf());
  if (!instant) return job.tally.record(item.relative, Outcome::Failed, fingerprint->size, sha1, instant.error());
  // A true result from upload is recorded as Instant and a false one as Sent.
  job.tally.record(item.relative, *instant ? Outcome::Instant : Outcome::Sent, fingerprint->size, sha1);
}

struct PendingFolder {
  std::string relative;
  // False means the remote folder was not there, so no listing is fetched and every file in it
  // counts as new.
  bool remotelyThere = false;
};

// One local folder against its remote counterpart: files to the queue, subfolders to pending, what
// only the remote side has to the removals.
void walkUploadFolder(Job& job, RemoteFolders& folders, const PendingFolder& folder,
                      std::optional<std::vector<RemoteEntry>> listing, std::deque<PendingFolder>& pending) {
  auto local = readLocalFolder(job.local / folder.relative);
  if (!local) return job.tally.record(folder.relative, Outcome::Failed, 0, {}, local.error());
  // The root's listing is passed in; other folders are listed here only when the remote side had
  // them.
  if (!listing && folder.remotelyThere) {
    auto listed = job.tree.list(remotePathOf(job.remoteRoot, folder.relative));
    if (!listed) return job.tally.record(folder.relative, Outcome::Failed, 0, {}, listed.error());
    listing = std::move(*listed);
  }
  std::map<std::string, RemoteEntry> remote;
  for (auto& entry : listing.value_or(std::vector<RemoteEntry>{})) remote[entry.name] = std::move(entry);
  std::set<std::string> names;
  for (const auto& e : *local) {
    const std::string relative = joinPath(folder.relative, e.name);
    names.insert(e.name);
    const auto there = remote.find(e.name);
    // Links and special files are recorded only when the filter takes them; they still enter
    // names, so a remote entry of the same name is not queued for removal.
    if (e.kind == LocalEntry::Link || e.kind == LocalEntry::Special) {
      if (job.filter.takes(relative)) {
        job.tally.record(relative, Outcome::Skipped, 0, {}, nullptr,
                         e.kind == LocalEntry::Link ? "符号链接，未跟随" : "特殊文件，未上传");
      }
    } else if (e.kind == LocalEntry::Folder) {
      const bool remotelyThere = there != remote.end() && there->second.folder;
      if (remotelyThere) folders.known(relative);
      if (!remotelyThere && folderTakesPart(job.filter, relative)) {
        if (job.s.dryRun()) {
          job.tally.plan("create-folder", relative);
        } else if (Err err = folders.ensure(relative)) {
          job.tally.record(relative, Outcome::Failed, 0, {}, err);
        }
      }
      // Every folder is walked even when the filter does not take it, so matching files deeper
      // down are still found.
      pending.push_back({relative, remotelyThere});
    } else if (job.filter.takes(relative)) {
      // found comes before push so the meter's total includes a file before any of its bytes are
      // reported.
      job.tally.found(e.size);
      // A remote folder with the file's name gives no entry to compare, so the file is uploaded.
      const bool remoteFile = there != remote.end() && !there->second.folder;
      job.queue.push({relative, e.size, remoteFile ? std::optional<RemoteEntry>(there->second) : std::nullopt});
    }
  }
  if (!job.flags.mirror) return;
  for (const auto& [name, entry] : remote) {
    const std::string relative = joinPath(folder.relative, name);
    // With --delete, remote entries that have no local counterpart and are taken by the filter
    // become candidates for removal.
    if (!names.contains(name) && job.filter.takes(relative)) job.removals.add(relative, entry.folder);
  }
}

// The remote root's listing; a root that is not there is made (nothing to compare then).
Result<std::optional<std::vector<RemoteEntry>>> rootListing(Job& job) {
  auto listed = job.tree.list(remotePathOf(job.remoteRoot, ""));
  if (listed) return std::optional(std::move(*listed));
  // A missing library root, or any failure in a dry run, is returned as the listing error;
  // otherwise the root is made, and if that fails, the original listing error is returned.
  if (job.remoteRoot.empty() || job.s.dryRun()) return fail(listed.error());
  if (job.tree.makeFolder(job.remoteRoot)) return fail(listed.error());
  // An empty optional tells walkUploadFolder that nothing remote exists to compare.
  return std::optional<std::vector<RemoteEntry>>();
}

// --- downloads ---

// The local file of that name holds this content already.
bool holdsContent(Job& job, const fs::path& path, const RemoteEntry& remote) {
  struct stat st {};
  // The cheap checks come first: the target must be a regular file, not a link, with exactly the
  // remote size, before any hashing is done.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != remote.size) return false;
  // With no remote hash, the content cannot be proven the same, so the file is downloaded again.
  if (remote.sha1.empty()) return false;
  auto fingerprint = hashcache::fingerprintWithCache(job.hashes, path.string(), job.s.cancelProbe());
  return fingerprint && sameSha1(fingerprint->sha1, remote.sha1);
}

void downloadItem(Job& job, LocalFolders& folders, const Item& item) {
  Session& s = job.s;
  const fs::path target = job.local / fs::path(item.relative);
  const RemoteEntry& remote = *item.remote;
  if (holdsContent(job, target, remote)) return job.tally.record(item.relative, Outcome::Skipped, item.size, remote.sha1);
  if (s.dryRun()) {
    job.tally.plan("download", item.relative);
    return job.tally.record(item.relative, Outcome::Planned, item.size, remote.sha1);
  }
  if (Err e = folders.ensure(parentOf(item.relative))) {
    return job.tally.record(item.relative, Outcome::Failed, item.size, remote.sha1, e);
  }
  // Made once outside the retries, so every attempt reports through the same per-file counter.
  auto progress = job.tally.progressOf();
  auto saved = withFileRetries<velora::SavedDownload>(s, job.flags.retries, [&]() -> Result<velora::SavedDownload> {
    auto source = job.tree.downloadSource(remotePathOf(job.remoteRoot, item.relative));
    if (!source) return fail(source.error());
    // Hash and size missing from the download source are filled in from the listing; a negative
    // size means unknown.
    if (source->content.sha1.empty()) source->content.sha1 = remote.sha1;
    if (source->content.size < 0) source->content.size = remote.size;
    // The download is allowed to replace an existing target, because holdsContent has already
    // ruled out an identical file.
    return velora::downloadToFile(s.transferOptions(), source->address, target.string(), source->content,
                                  cmdkit::generateUniquePath, {.progress = progress}, velora::ExistingTarget::Replace);
  });
  if (!saved) return job.tally.record(item.relative, Outcome::Failed, item.size, remote.sha1, saved.error());
  // The recorded size is the number of bytes actually saved, not the size from the listing.
  job.tally.record(item.relative, Outcome::Sent, saved->bytes, remote.sha1);
}

// One remote folder against its local counterpart: files to the queue, subfolders to pending, what only
// the local side has to the removals.
void walkDownloadFolder(Job& job, LocalFolders& folders, const std::string& folder,
                        std::optional<std::vector<RemoteEntry>> listing, std::deque<std::string>& pending) {
  // The root's listing is passed in; every other folder is listed here.
  if (!listing) {
    auto listed = job.tree.list(remotePathOf(job.remoteRoot, folder));
    if (!listed) return job.tally.record(folder, Outcome::Failed, 0, {}, listed.error());
    listing = std::move(*listed);
  }
  // A folder the filter takes is made locally even when it holds no files, so matching empty
  // folders are recreated.
  if (!job.s.dryRun() && !folder.empty() && folderTakesPart(job.filter, folder)) {
    if (Err e = folders.ensure(folder)) return job.tally.record(folder, Outcome::Failed, 0, {}, e);
  }
  std::set<std::string> names;
  for (const auto& entry : *listing) {
    const std::string relative = joinPath(folder, entry.name);
    // A name that cannot be a local file name fails only when the filter takes it, and it is left
    // out of names.
    if (auto bad = badLocalName(entry.name)) {
      if (job.filter.takes(relative)) job.tally.record(relative, Outcome::Failed, entry.size, {}, errors::newValidation(*bad));
      continue;
    }
    names.insert(entry.name);
    if (entry.folder) {
      // A dry run plans a folder only when it is absent locally.
      if (job.s.dryRun() && folderTakesPart(job.filter, relative) && !fs::is_directory(job.local / relative)) {
        job.tally.plan("create-folder", relative);
      }
      pending.push_back(relative);
    } else if (job.filter.takes(relative)) {
      job.tally.found(entry.size);
      job.queue.push({relative, entry.size, entry});
    }
  }
  if (!job.flags.mirror) return;
  std::error_code ec;
  // symlink_status means a link standing as the local folder is not listed, so nothing behind it
  // is removed.
  if (!fs::is_directory(fs::symlink_status(job.local / folder, ec))) return;
  auto local = readLocalFolder(job.local / folder);
  if (!local) return job.tally.record(folder, Outcome::Failed, 0, {}, local.error());
  for (const auto& e : *local) {
    const std::string relative = joinPath(folder, e.name);
    // A part file of a download in progress is not an extra file.
    if (!names.contains(e.name) && job.filter.takes(relative) && !e.name.ends_with(".part") &&
        !e.name.ends_with(".part.info")) {
      job.removals.add(relative, e.kind == LocalEntry::Folder);
    }
  }
}

}  // namespace

// Defaults are 8 jobs, 4 retries, the library root and at most 100 deletions.
void declareTreeJobFlags(cli::Command& cmd, TreeJob& job) {
  auto& f = cmd.localFlags();
  f.string("local", "", "本地目录（必需）", &job.local).required();
  f.string("fullpath", "", "库中的目录路径（默认库的根目录）", &job.remote);
  f.integer("jobs", 8, "同时传输的文件数 (1-64)", &job.jobs);
  f.integer("retries", 4, "每个请求失败后的重试次数 (0-10)", &job.retries);
  f.string("events", "", "每个文件一行 JSON 事件写入此文件，- 为标准错误", &job.events);
  f.int64("chunk-size", velora::kDefaultChunkSize, "分块大小（字节），默认 4MB", &job.chunkSize);
  f.boolean("delete", false, "删除目标中源没有的文件和目录（库中的进回收站），全部传输成功后进行", &job.mirror);
  f.integer("max-delete", 100, "将删除的项超过此数时不删除任何项并失败", &job.maxDelete);
  f.stringList("include", {}, "只传输匹配的路径 (* ? ** [...]，可重复，逗号分隔)", &job.includes);
  f.stringList("exclude", {}, "不传输匹配的路径 (* ? ** [...]，可重复，逗号分隔)", &job.excludes);
}

Status prepareTreeJob(Session& s, const TreeJob& job) {
  if (job.jobs < 1 || job.jobs > kMaxJobs) return errors::newValidation(fmt::format("--jobs 必须在 1 到 {} 之间", kMaxJobs));
  if (job.retries < 0 || job.retries > kMaxRetries) {
    return errors::newValidation(fmt::format("--retries 必须在 0 到 {} 之间", kMaxRetries));
  }
  if (job.maxDelete < 0) return errors::newValidation("--max-delete 不能为负数");
  // The filter is built here only to reject bad patterns early; uploadTree and downloadTree
  // dereference their own copy and rely on this check having run first.
  if (auto filter = PathFilter::make(job.includes, job.excludes); !filter) return filter.error();
  s.setRetries({.attempts = job.retries});
  s.readInDryRun();
  return nullptr;
}

namespace {

// Items that are not objects are skipped. The name comes from "filename", else the base name of
// "fullpath". "dir" may be a number or a boolean, and "filesize" may be an integer or text, where
// text that does not parse gives -1.
std::vector<RemoteEntry> remoteEntriesOf(const ordered_json& answer) {
  std::vector<RemoteEntry> entries;
  auto list = answer.find("list");
  if (list == answer.end() || !list->is_array()) return entries;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    RemoteEntry entry;
    entry.name = item.value("filename", std::string());
    if (entry.name.empty()) entry.name = fs::path(item.value("fullpath", std::string())).filename().string();
    const auto dir = item.find("dir");
    entry.folder = dir != item.end() && ((dir->is_number() && dir->get<double>() != 0) || (dir->is_boolean() && dir->get<bool>()));
    const auto size = item.find("filesize");
    if (size != item.end() && size->is_number_integer()) entry.size = size->get<std::int64_t>();
    if (size != item.end() && size->is_string()) entry.size = text::parseInt64(size->get<std::string>()).value_or(-1);
    entry.sha1 = item.value("filehash", std::string());
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

Result<std::vector<RemoteEntry>> listAllPages(const ListingPage& page) {
  std::vector<RemoteEntry> all;
  // Pages are read from 0 in steps of kPageSize: with count 1200, starts 0, 500 and 1000 are read,
  // and reading stops because 1500 ≥ 1200. A missing count reads as 0, so only one page is read.
  for (std::int64_t start = 0;; start += kPageSize) {
    auto answer = page(start, kPageSize);
    if (!answer) return fail(answer.error());
    auto entries = remoteEntriesOf(*answer);
    const auto count = answer->value("count", std::int64_t{0});
    std::ranges::move(entries, std::back_inserter(all));
    // An empty page also ends the loop, even when count promises more.
    if (entries.empty() || start + kPageSize >= count) return all;
  }
}

Status uploadTree(Session& s, RemoteTree& tree, const TreeJob& flags) {
  const auto started = Clock::now();
  auto root = absoluteFolder(flags.local);
  if (!root) return root.error();
  std::error_code ec;
  // Unlike a download, an upload needs the local folder to exist before anything is done.
  if (!fs::is_directory(*root, ec)) return errors::newValidation("本地目录不存在: " + root->string());
  const std::string remoteRoot = remoteRootOf(flags.remote);
  if (!remoteRoot.empty()) LVC_TRY(cmdkit::validateFullpath(remoteRoot));
  ProgressMeter meter(s.err(), TransferKind::Upload);
  Tally tally(s, "uploaded", meter);
  LVC_TRY(tally.openEvents(flags.events));
  hashcache::HashCache hashes(cache::cacheStoreFromEnv().Root, s.err());
  Job job{s,     tree,  flags, *PathFilter::make(flags.includes, flags.excludes), *root, remoteRoot,
          tally, hashes, Removals(flags)};
  // The root is listed, or made, before the workers start, so no upload can target a missing root.
  auto listing = rootListing(job);
  if (!listing) return listing.error();

  RemoteFolders folders(tree, remoteRoot);
  // Workers start before the walk so the bounded queue drains while it fills.
  Workers workers(s, flags.jobs, job.queue, [&](const Item& item) { uploadItem(job, folders, item); });
  std::deque<PendingFolder> pending;
  const bool rootThere = listing->has_value();
  walkUploadFolder(job, folders, {"", rootThere}, std::move(*listing), pending);
  // Cancellation stops the walk; files already queued are drained without being worked.
  while (!pending.empty() && !s.cancelled()) {
    const PendingFolder folder = std::move(pending.front());
    pending.pop_front();
    walkUploadFolder(job, folders, folder, std::nullopt, pending);
  }
  job.queue.close();
  workers.join();
  // tree.remove is given the remote path alone, whether the entry is a file or a folder.
  Status removals = runRemovals(job, [&](const std::string& relative, bool) {
    return tree.remove(remotePathOf(remoteRoot, relative));
  });
  return finishJob(job, "upload", started, meter, removals);
}

Status downloadTree(Session& s, RemoteTree& tree, const TreeJob& flags) {
  const auto started = Clock::now();
  auto root = absoluteFolder(flags.local);
  if (!root) return root.error();
  const std::string remoteRoot = remoteRootOf(flags.remote);
  if (!remoteRoot.empty()) LVC_TRY(cmdkit::validateFullpath(remoteRoot));
  ProgressMeter meter(s.err(), TransferKind::Download);
  Tally tally(s, "downloaded", meter);
  LVC_TRY(tally.openEvents(flags.events));
  hashcache::HashCache hashes(cache::cacheStoreFromEnv().Root, s.err());
  Job job{s,     tree,  flags, *PathFilter::make(flags.includes, flags.excludes), *root, remoteRoot,
          tally, hashes, Removals(flags)};
  // The remote root must be there before anything local is made.
  auto listing = tree.list(remotePathOf(remoteRoot, ""));
  if (!listing) return listing.error();
  // A dry run creates no local root; folder checks then see it as missing.
  if (!s.dryRun()) {
    std::error_code ec;
    fs::create_directories(*root, ec);
    if (ec) return errors::newAPI(fmt::format("创建本地目录失败: {}: {}", root->string(), ec.message()));
  }

  LocalFolders folders(*root);
  Workers workers(s, flags.jobs, job.queue, [&](const Item& item) { downloadItem(job, folders, item); });
  std::deque<std::string> pending;
  walkDownloadFolder(job, folders, "", std::move(*listing), pending);
  while (!pending.empty() && !s.cancelled()) {
    const std::string folder = std::move(pending.front());
    pending.pop_front();
    walkDownloadFolder(job, folders, folder, std::nullopt, pending);
  }
  job.queue.close();
  workers.join();
  Status removals = runRemovals(job, [&](const std::string& relative, bool folder) -> Status {
    std::error_code ec;
    const fs::path path = *root / fs::path(relative);
    if (folder) {
      // A folder is removed with everything inside it, and a file on its own.
      fs::remove_all(path, ec);
    } else {
      fs::remove(path, ec);
    }
    if (ec) return errors::newAPI(fmt::format("删除本地文件失败: {}: {}", path.string(), ec.message()));
    return nullptr;
  });
  return finishJob(job, "download", started, meter, removals);
}

}  // namespace lvc::app
