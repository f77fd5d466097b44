#include "app/transfer/tree_transfer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "app/transfer/transfers.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "json/writer.hpp"
#include "text/text.hpp"
#include "velora/transfers/upload.hpp"
#include "velora/transport/retry.hpp"

namespace lvc::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

constexpr int kMaxJobs = 64;
constexpr int kMaxRetries = 10;
constexpr std::size_t kMaxNameBytes = 255;

// More than one file failed, the summary already printed: exit code 1 and one line on standard error.
class SomeFilesFailed final : public ErrorNode {
 public:
  explicit SomeFilesFailed(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }
  std::optional<int> ownExitCode() const override { return 1; }
  std::optional<std::string> rawStderr() const override { return text_; }

 private:
  std::string text_;
};

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder + "/" + name;
}

// The remote root with one leading "/" and no trailing one; "" for the library's root.
std::string remoteRootOf(const std::string& given) {
  std::string root = cmdkit::slashPrefixed(given);
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string remotePathOf(const std::string& root, const std::string& relative) { return root + "/" + relative; }

// A remote name that can be a local one: no separator, NUL, "." or "..", and not too long.
std::optional<std::string> badLocalName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "名称不能作为本地文件名: " + name;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    return "名称含有本地文件名不允许的字符";
  }
  if (name.size() > kMaxNameBytes) return "名称超过本地文件名的长度上限";
  return std::nullopt;
}

struct LocalEntry {
  std::string relative;
  std::int64_t size = 0;
};

struct Ignored {
  std::string relative;
  std::string reason;
};

struct LocalTree {
  std::vector<std::string> folders;
  std::vector<LocalEntry> files;
  std::vector<Ignored> ignored;
};

// The local tree under root, links and special files listed apart and never followed.
Result<LocalTree> walkLocal(const fs::path& root) {
  LocalTree tree;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(root).generic_string();
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(status)) {
      tree.ignored.push_back({relative, "符号链接，未跟随"});
    } else if (fs::is_directory(status)) {
      tree.folders.push_back(relative);
    } else if (fs::is_regular_file(status)) {
      tree.files.push_back({relative, static_cast<std::int64_t>(it->file_size(ec))});
    } else {
      tree.ignored.push_back({relative, "特殊文件，未上传"});
    }
  }
  if (ec) return fail(errors::newValidation(fmt::format("读取本地目录失败: {}: {}", root.string(), ec.message())));
  std::ranges::sort(tree.folders);
  std::ranges::sort(tree.files, {}, &LocalEntry::relative);
  return tree;
}

struct RemoteIndex {
  std::set<std::string> folders;
  std::map<std::string, RemoteEntry> files;
  std::vector<Ignored> badNames;  // remote entries that cannot be local ones
};

// The remote tree under root, folder by folder; `within`, when given, limits the descent to those folders.
Status indexRemote(RemoteTree& tree, const std::string& root, const std::set<std::string>* within, RemoteIndex& index) {
  std::deque<std::string> pending{""};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.front());
    pending.pop_front();
    auto entries = tree.list(folder.empty() ? (root.empty() ? "/" : root) : remotePathOf(root, folder));
    if (!entries) return entries.error();
    for (auto& entry : *entries) {
      const std::string relative = joinPath(folder, entry.name);
      if (auto bad = badLocalName(entry.name)) {
        index.badNames.push_back({relative, *bad});
      } else if (entry.folder) {
        index.folders.insert(relative);
        if (!within || within->contains(relative)) pending.push_back(relative);
      } else {
        index.files[relative] = std::move(entry);
      }
    }
  }
  return nullptr;
}

// One file of the job: what it is and, when the other side may hold it already, what is there.
struct Item {
  std::string relative;
  std::int64_t size = 0;
  std::optional<RemoteEntry> remote;  // the remote file of that name (upload) or the remote file itself
};

enum class Outcome { Sent, Instant, Skipped, Failed, Planned };

// What the job has done so far; shared by the workers.
class Tally {
 public:
  Tally(Session& s, const TreeJob& job, const char* sentEvent, const ProgressMeter& meter, std::int64_t files,
        std::int64_t bytes)
      : s_(s), sentEvent_(sentEvent), meter_(meter), report_(meter.report()), filesTotal_(files), bytesTotal_(bytes) {
    if (job.events == "-") events_ = &s.err();
  }
  Status openEvents(const std::string& path) {
    if (path.empty() || path == "-") return nullptr;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errors::newValidation(fmt::format("无法写入事件文件 {}: {}", path, std::strerror(errno)));
    eventsFd_ = fd;
    eventsFile_ = std::make_unique<io::FdWriter>(fd);
    events_ = eventsFile_.get();
    return nullptr;
  }
  ~Tally() {
    if (eventsFd_ >= 0) ::close(eventsFd_);
  }
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;

  // Bytes of a file moved so far: the meter sees the sum over all files.
  velora::TransferProgress progressOf() {
    auto last = std::make_shared<std::int64_t>(0);
    return [this, last](std::int64_t done, std::int64_t) {
      std::lock_guard lock(mu_);
      bytesDone_ += done - *last;
      *last = done;
      report_(bytesDone_, bytesTotal_);
    };
  }

  void record(const std::string& relative, Outcome outcome, std::int64_t size, const std::string& sha1,
              const Err& error = nullptr, const std::string& reason = {}) {
    std::lock_guard lock(mu_);
    ordered_json event{{"event", outcome == Outcome::Sent ? sentEvent_ : eventName(outcome)},
                       {"path", relative},
                       {"bytes", size}};
    if (!sha1.empty()) event["sha1"] = sha1;
    if (!reason.empty()) event["reason"] = reason;
    switch (outcome) {
      case Outcome::Sent: ++sent_; bytesMoved_ += size; break;
      case Outcome::Instant: ++instant_; break;
      case Outcome::Skipped: ++skipped_; break;
      case Outcome::Planned: ++sent_; break;  // what a dry run would move
      case Outcome::Failed:
        event["error"] = errorRecord(error);
        failures_.push_back({{"path", relative}, {"error", errorRecord(error)}});
        break;
    }
    // What was not moved byte by byte counts as done all the same.
    if (outcome == Outcome::Skipped || outcome == Outcome::Instant || outcome == Outcome::Planned) bytesDone_ += size;
    ++filesDone_;
    if (events_ && outcome != Outcome::Planned) (void)events_->write(json::encode(event, {.indent = 0}));
    meter_.countFiles(filesDone_, filesTotal_);
    report_(bytesDone_, bytesTotal_);
  }

  void plan(const std::string& action, const std::string& relative) {
    std::lock_guard lock(mu_);
    plan_.push_back({{"action", action}, {"path", relative}});
  }

  ordered_json summary(const std::string& direction, const std::string& local, const std::string& remote,
                       double seconds) const {
    std::lock_guard lock(mu_);
    ordered_json doc{{"direction", direction}, {"local", local}, {"remote", remote.empty() ? "/" : remote},
                     {"files", sent_ + instant_ + skipped_ + static_cast<std::int64_t>(failures_.size())},
                     {"transferred", sent_}, {"instant", instant_}, {"skipped", skipped_},
                     {"failed", failures_.size()}, {"bytes", bytesMoved_}, {"seconds", seconds},
                     {"failures", failures_}};
    if (s_.dryRun()) doc["plan"] = plan_;
    return doc;
  }
  std::size_t failed() const {
    std::lock_guard lock(mu_);
    return failures_.size();
  }

 private:
  static const char* eventName(Outcome outcome) {
    switch (outcome) {
      case Outcome::Sent: return "sent";  // named by direction
      case Outcome::Instant: return "instant";
      case Outcome::Skipped: return "skipped";
      case Outcome::Failed: return "failed";
      case Outcome::Planned: return "planned";
    }
    return "";
  }
  static ordered_json errorRecord(const Err& e) {
    const auto* record = findError<errors::Error>(e);
    return {{"category", record ? record->category : errors::kInternal},
            {"code", errors::exitCode(e)},
            {"message", errorText(e)}};
  }

  Session& s_;
  const char* sentEvent_;
  mutable std::mutex mu_;
  const ProgressMeter& meter_;
  velora::TransferProgress report_;
  io::Writer* events_ = nullptr;
  int eventsFd_ = -1;
  std::unique_ptr<io::Writer> eventsFile_;
  std::int64_t filesTotal_, bytesTotal_;
  std::int64_t filesDone_ = 0, bytesDone_ = 0, bytesMoved_ = 0;
  std::int64_t sent_ = 0, instant_ = 0, skipped_ = 0;
  ordered_json failures_ = ordered_json::array();
  ordered_json plan_ = ordered_json::array();
};

// Runs work on every item with up to jobs threads; a cancelled run starts no further item.
void forEachInParallel(Session& s, int jobs, std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i; !s.cancelled() && (i = next.fetch_add(1)) < count;) work(i);
  };
  const auto threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), count);
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
}

bool worthAnotherTry(const Err& e) {
  if (velora::isTransient(e)) return true;
  const auto* record = findError<errors::Error>(e);
  return record && record->retryable;
}

// Tries again what failed for a passing reason, with the waits the retry policy gives.
template <class T>
Result<T> withFileRetries(Session& s, int retries, const std::function<Result<T>()>& attempt) {
  const velora::RetryPolicy policy{.attempts = retries};
  for (int retry = 1;; ++retry) {
    auto result = attempt();
    if (result || retry > retries || !worthAnotherTry(result.error())) return result;
    if (!velora::sleepUnlessCancelled(velora::retryWait(policy, retry), s.cancelProbe())) return result;
  }
}

// The SHA-1 of a local file, or empty when it cannot be read (then it is sent or fetched anew).
std::string localSha1(Session& s, const std::string& path) {
  auto fingerprint = velora::computeFileSHA1(path, s.cancelProbe());
  return fingerprint ? fingerprint->sha1 : std::string();
}

bool sameSha1(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

Status finishJob(Session& s, const Tally& tally, const std::string& direction, const std::string& local,
                 const std::string& remote, Clock::time_point started, const ProgressMeter& meter) {
  meter.finish();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  LVC_TRY(s.print(tally.summary(direction, local, remote, std::round(seconds * 1000) / 1000)));
  if (s.cancelled()) return errors::newAPI("context canceled");
  if (const auto failed = tally.failed(); failed > 0) {
    return std::make_shared<const SomeFilesFailed>(fmt::format("{} 个文件传输失败，详见输出的 failures", failed));
  }
  return nullptr;
}

Result<fs::path> absoluteFolder(const std::string& given) {
  if (given.empty()) return fail(errors::newValidation("请提供 --local（本地目录）"));
  std::error_code ec;
  fs::path path = fs::absolute(cmdkit::expandHomePath(given), ec);
  if (ec) return fail(errors::newValidation("解析本地路径失败: " + ec.message()));
  return path.lexically_normal();
}

// --- uploads ---

void uploadItem(Session& s, RemoteTree& tree, const TreeJob& job, const fs::path& root, const std::string& remoteRoot,
                const Item& item, Tally& tally) {
  const std::string local = (root / item.relative).string();
  // Hashed once: to compare with what is there and to register the upload.
  auto fingerprint = velora::computeFileSHA1(local, s.cancelProbe());
  if (!fingerprint) return tally.record(item.relative, Outcome::Failed, item.size, {}, fingerprint.error());
  const std::string& sha1 = fingerprint->sha1;
  if (item.remote && item.remote->size == fingerprint->size && sameSha1(sha1, item.remote->sha1)) {
    return tally.record(item.relative, Outcome::Skipped, fingerprint->size, sha1);
  }
  if (s.dryRun()) {
    tally.plan("upload", item.relative);
    return tally.record(item.relative, Outcome::Planned, fingerprint->size, sha1);
  }
  auto instant = tree.upload(local, *fingerprint, remotePathOf(remoteRoot, item.relative), job.chunkSize,
                             tally.progressOf());
  if (!instant) return tally.record(item.relative, Outcome::Failed, fingerprint->size, sha1, instant.error());
  tally.record(item.relative, *instant ? Outcome::Instant : Outcome::Sent, fingerprint->size, sha1);
}

// The remote root, made when it is not there yet (nothing to compare then).
Status indexUploadTarget(Session& s, RemoteTree& tree, const std::string& remoteRoot, const LocalTree& local,
                         RemoteIndex& index) {
  const std::set<std::string> within(local.folders.begin(), local.folders.end());
  Err listed = indexRemote(tree, remoteRoot, &within, index);
  if (!listed) return nullptr;
  if (remoteRoot.empty() || s.dryRun()) return listed;
  if (tree.makeFolder(remoteRoot)) return listed;
  index = {};
  return nullptr;
}

}  // namespace

void declareTreeJobFlags(cli::Command& cmd, TreeJob& job) {
  auto& f = cmd.localFlags();
  f.string("local", "", "本地目录（必需）", &job.local).required();
  f.string("fullpath", "", "库中的目录路径（默认库的根目录）", &job.remote);
  f.integer("jobs", 8, "同时传输的文件数 (1-64)", &job.jobs);
  f.integer("retries", 4, "每个请求失败后的重试次数 (0-10)", &job.retries);
  f.string("events", "", "每个文件一行 JSON 事件写入此文件，- 为标准错误", &job.events);
  f.int64("chunk-size", velora::kDefaultChunkSize, "分块大小（字节），默认 4MB", &job.chunkSize);
}

Status prepareTreeJob(Session& s, const TreeJob& job) {
  if (job.jobs < 1 || job.jobs > kMaxJobs) return errors::newValidation(fmt::format("--jobs 必须在 1 到 {} 之间", kMaxJobs));
  if (job.retries < 0 || job.retries > kMaxRetries) {
    return errors::newValidation(fmt::format("--retries 必须在 0 到 {} 之间", kMaxRetries));
  }
  s.setRetries({.attempts = job.retries});
  s.readInDryRun();
  return nullptr;
}

namespace {

// Listings are read in pages of this many entries.
constexpr std::int64_t kPageSize = 500;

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
  for (std::int64_t start = 0;; start += kPageSize) {
    auto answer = page(start, kPageSize);
    if (!answer) return fail(answer.error());
    auto entries = remoteEntriesOf(*answer);
    const auto count = answer->value("count", std::int64_t{0});
    std::ranges::move(entries, std::back_inserter(all));
    if (entries.empty() || start + kPageSize >= count) return all;
  }
}

Status uploadTree(Session& s, RemoteTree& tree, const TreeJob& job) {
  const auto started = Clock::now();
  auto root = absoluteFolder(job.local);
  if (!root) return root.error();
  std::error_code ec;
  if (!fs::is_directory(*root, ec)) return errors::newValidation("本地目录不存在: " + root->string());
  auto local = walkLocal(*root);
  if (!local) return local.error();
  const std::string remoteRoot = remoteRootOf(job.remote);
  if (!remoteRoot.empty()) LVC_TRY(cmdkit::validateFullpath(remoteRoot));
  RemoteIndex remote;
  LVC_TRY(indexUploadTarget(s, tree, remoteRoot, *local, remote));

  std::int64_t bytes = 0;
  for (const auto& file : local->files) bytes += file.size;
  ProgressMeter meter(s.err(), TransferKind::Upload);
  Tally tally(s, job, "uploaded", meter, static_cast<std::int64_t>(local->files.size() + local->ignored.size()), bytes);
  LVC_TRY(tally.openEvents(job.events));
  for (const auto& ignored : local->ignored) tally.record(ignored.relative, Outcome::Skipped, 0, {}, nullptr, ignored.reason);
  // Parents before children: the sorted order has every folder after its parent.
  for (const auto& folder : local->folders) {
    if (remote.folders.contains(folder)) continue;
    if (s.dryRun()) {
      tally.plan("create-folder", folder);
      continue;
    }
    if (Err e = tree.makeFolder(remotePathOf(remoteRoot, folder))) tally.record(folder, Outcome::Failed, 0, {}, e);
  }
  std::vector<Item> items;
  for (const auto& file : local->files) {
    auto there = remote.files.find(file.relative);
    items.push_back({file.relative, file.size,
                     there == remote.files.end() ? std::nullopt : std::optional<RemoteEntry>(there->second)});
  }
  forEachInParallel(s, job.jobs, items.size(),
                    [&](std::size_t i) { uploadItem(s, tree, job, *root, remoteRoot, items[i], tally); });
  return finishJob(s, tally, "upload", root->string(), remoteRoot, started, meter);
}

// --- downloads ---

namespace {

// A folder of the local tree: made when missing; one that is a link or not a folder is refused, so
// nothing is written outside the root through it.
Status ensureLocalFolder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return nullptr;
  const int made = errno;
  struct stat st {};
  if (made == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  if (made == EEXIST) return errors::newValidation("本地路径已存在且不是目录: " + path.string());
  return errors::newAPI(fmt::format("创建本地目录失败: {}: {}", path.string(), std::strerror(made)));
}

// Some folder above relative could not be used: nothing goes below it.
bool underBadFolder(const std::string& relative, const std::set<std::string>& bad) {
  for (fs::path p = fs::path(relative).parent_path(); !p.empty(); p = p.parent_path()) {
    if (bad.contains(p.generic_string())) return true;
  }
  return false;
}

// The local file of that name holds this content already.
bool holdsContent(Session& s, const fs::path& path, const RemoteEntry& remote) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != remote.size) return false;
  return !remote.sha1.empty() && sameSha1(localSha1(s, path.string()), remote.sha1);
}

void downloadItem(Session& s, RemoteTree& tree, const TreeJob& job, const fs::path& root, const std::string& remoteRoot,
                  const Item& item, Tally& tally) {
  const fs::path target = root / fs::path(item.relative);
  const RemoteEntry& remote = *item.remote;
  if (holdsContent(s, target, remote)) return tally.record(item.relative, Outcome::Skipped, item.size, remote.sha1);
  if (s.dryRun()) {
    tally.plan("download", item.relative);
    return tally.record(item.relative, Outcome::Planned, item.size, remote.sha1);
  }
  auto progress = tally.progressOf();
  auto saved = withFileRetries<velora::SavedDownload>(s, job.retries, [&]() -> Result<velora::SavedDownload> {
    auto source = tree.downloadSource(remotePathOf(remoteRoot, item.relative));
    if (!source) return fail(source.error());
    if (source->content.sha1.empty()) source->content.sha1 = remote.sha1;
    if (source->content.size < 0) source->content.size = remote.size;
    return velora::downloadToFile(s.transferOptions(), source->address, target.string(), source->content,
                                  cmdkit::generateUniquePath, {.progress = progress},
                                  velora::ExistingTarget::Replace);
  });
  if (!saved) return tally.record(item.relative, Outcome::Failed, item.size, remote.sha1, saved.error());
  tally.record(item.relative, Outcome::Sent, saved->bytes, remote.sha1);
}

}  // namespace

Status downloadTree(Session& s, RemoteTree& tree, const TreeJob& job) {
  const auto started = Clock::now();
  auto root = absoluteFolder(job.local);
  if (!root) return root.error();
  const std::string remoteRoot = remoteRootOf(job.remote);
  if (!remoteRoot.empty()) LVC_TRY(cmdkit::validateFullpath(remoteRoot));
  RemoteIndex remote;
  LVC_TRY(indexRemote(tree, remoteRoot, nullptr, remote));

  std::int64_t bytes = 0;
  for (const auto& [relative, file] : remote.files) bytes += file.size;
  ProgressMeter meter(s.err(), TransferKind::Download);
  Tally tally(s, job, "downloaded", meter, static_cast<std::int64_t>(remote.files.size()), bytes);
  LVC_TRY(tally.openEvents(job.events));
  for (const auto& bad : remote.badNames) tally.record(bad.relative, Outcome::Failed, 0, {}, errors::newValidation(bad.reason));
  std::set<std::string> badFolders;
  if (!s.dryRun()) {
    std::error_code ec;
    fs::create_directories(*root, ec);
    if (ec) return errors::newAPI(fmt::format("创建本地目录失败: {}: {}", root->string(), ec.message()));
    for (const auto& folder : remote.folders) {
      if (underBadFolder(folder, badFolders)) {
        badFolders.insert(folder);
        continue;
      }
      if (Err e = ensureLocalFolder(*root / fs::path(folder))) {
        tally.record(folder, Outcome::Failed, 0, {}, e);
        badFolders.insert(folder);
      }
    }
  } else {
    for (const auto& folder : remote.folders) {
      if (!fs::is_directory(*root / fs::path(folder))) tally.plan("create-folder", folder);
    }
  }
  std::vector<Item> items;
  for (const auto& [relative, file] : remote.files) {
    if (underBadFolder(relative, badFolders)) {
      tally.record(relative, Outcome::Failed, file.size, file.sha1,
                   errors::newValidation("所在本地目录无法使用: " + fs::path(relative).parent_path().generic_string()));
      continue;
    }
    items.push_back({relative, file.size, file});
  }
  forEachInParallel(s, job.jobs, items.size(),
                    [&](std::size_t i) { downloadItem(s, tree, job, *root, remoteRoot, items[i], tally); });
  return finishJob(s, tally, "download", root->string(), remoteRoot, started, meter);
}

}  // namespace lvc::app
