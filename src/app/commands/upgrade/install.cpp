// The upgrade itself: backup, download, checksum, unpack and trial run, replacement.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "app/commands/upgrade/upgrade_common.hpp"
#include "platform/platform.hpp"
#include "platform/secure_files.hpp"
#include "upgrade/download.hpp"
#include "upgrade/extract.hpp"
#include "upgrade/rollback.hpp"
#include "upgrade/self_replace.hpp"
#include "upgrade/trial_run.hpp"
#include "upgrade/verify.hpp"
#include "upgrade/versions.hpp"

namespace lvc::app::upgradecmd {
namespace {

namespace fs = std::filesystem;
// The total shown in each [n/5] label; it must match the five step labels used below (backup,
// download, verify, unpack, replace).
constexpr int kSteps = 5;

// A directory made with mkdtemp and removed, with everything in it, on every way out.
class TempDir {
 public:
  // Tries a directory under the download cache first and falls back to the system temp directory.
  // mkdtemp rewrites the XXXXXX in place, so the string then holds the real path. The error
  // reports only the fallback path and the errno of the second attempt.
  static Result<TempDir> make(const std::string& home) {
    std::string primary = upgrade::downloadCacheDir(home) + "/upgrade-XXXXXX";
    if (::mkdtemp(primary.data()) != nullptr) return TempDir(primary);
    std::error_code ec;
    // If temp_directory_path fails, ec is set and an empty path comes back, so the fallback is the
    // relative name and mkdtemp works in the current directory.
    std::string fallback = (fs::temp_directory_path(ec) / "lvc-upgrade-XXXXXX").string();
    if (::mkdtemp(fallback.data()) != nullptr) return TempDir(fallback);
    return fail(wrapError("创建临时目录失败", plainError(fallback + ": " + std::strerror(errno))));
  }
  // The move empties the source's path, so only the moved-to object removes the directory; move
  // assignment is deleted.
  TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempDir& operator=(TempDir&&) = delete;
  ~TempDir() {
    std::error_code ec;
    // Removal errors go into ec and are ignored, so the destructor never throws.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string join(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

struct Run {
  cli::Command& cmd;
  Style s;
  // For step 2 this yields "[2/5]" in bold.
  std::string label(int step) const { return s.bold(fmt::format("[{}/{}]", step, kSteps)); }
};

// An empty request fetches the latest release; otherwise the tag is fetched as typed and shown
// with exactly one leading v.
Result<upgrade::ReleaseInfo> fetchRelease(Run& run, const std::string& requested) {
  if (requested.empty()) {
    auto latest = upgrade::Client(sessionOf(run.cmd).gate()).fetchLatestRelease();
    if (!latest) return fail(wrapError("检查更新失败", latest.error()));
    return latest;
  }
  print(run.cmd, fmt::format("  指定版本: {}\n", run.s.cyan("v" + upgrade::stripV(requested))));
  auto release = upgrade::Client(sessionOf(run.cmd).gate()).fetchReleaseByTag(requested);
  if (!release) return fail(wrapError(fmt::format("获取版本 {} 信息失败", requested), release.error()));
  return release;
}

void backupStep(Run& run, const upgrade::RollbackManager& manager, const std::string& program) {
  print(run.cmd, fmt::format("  {} 备份当前版本...", run.label(1)));
  // A failed backup is only shown as a warning with its error text, and the upgrade carries on
  // without it.
  auto set = manager.backup(program, upgrade::stripV(currentVersion()));
  print(run.cmd, set ? fmt::format(" {}\n", run.s.green("✓"))
                     : fmt::format(" {} {}\n", run.s.yellow("⚠"), errorText(set.error())));
}

// The release's checksum file, or empty: its absence leaves the asset digest to vouch for the archive.
std::string checksumText(const upgrade::ReleaseInfo& release, const TempDir& temp) {
  // 1 << 20 is 1 MiB; the download limit is the smaller of this and the asset limit for the listed
  // size.
  constexpr std::int64_t kChecksumFileLimit = 1 << 20;
  const upgrade::GitHubAsset* sums = upgrade::findChecksumsAsset(release.assets);
  if (sums == nullptr) return {};
  const std::string path = temp.join(upgrade::kChecksumsAssetName);
  // A failed download or read is not an error here; it yields empty text, just as a release with
  // no checksum asset does.
  if (!upgrade::download(sums->browserDownloadURL, path, std::min(upgrade::assetLimit(sums->size), kChecksumFileLimit))) {
    return {};
  }
  auto text = platform::readFileLimited(path, kChecksumFileLimit);
  return text ? *text : std::string();
}

Result<std::string> downloadStep(Run& run, const upgrade::GitHubAsset& asset, const TempDir& temp) {
  const std::string line = fmt::format("  {} 下载 {}", run.label(2), run.s.cyan(asset.name));
  print(run.cmd, line);
  const auto started = std::chrono::steady_clock::now();
  const std::string archive = temp.join(asset.name);
  auto context = run.cmd.context();
  // The download stops when the command context reports cancellation; each progress update starts
  // with \r to overwrite the same line.
  auto size = upgrade::downloadWithProgress(
      [context] { return context->cancelled(); }, asset.browserDownloadURL, archive, upgrade::assetLimit(asset.size),
      [&run, &asset](std::int64_t, std::int64_t, double percent) {
        print(run.cmd, fmt::format("\r  {} 下载 {} [{}] {:5.1f}%", run.label(2), run.s.cyan(asset.name),
                                   run.s.cyan(upgrade::progressBar(percent)), percent));
      });
  if (!size) {
    // Ends the partly drawn progress line before the error is returned.
    print(run.cmd, "\n");
    return fail(wrapError("下载二进制失败", size.error()));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // 100 spaces blank the progress line before the plain step line is redrawn with its tick; the
  // size is shown in MiB, so 10485760 bytes prints as 10.0MB.
  print(run.cmd, fmt::format("\r{}\r{} {} {}\n", std::string(100, ' '), line, run.s.green("✓"),
                             run.s.faint(fmt::format("({:.1f}MB, {:.1f}s)", static_cast<double>(*size) / 1024 / 1024, seconds))));
  return archive;
}

Status verifyStep(Run& run, const std::string& archive, const upgrade::GitHubAsset& asset, const std::string& sums) {
  print(run.cmd, fmt::format("  {} 校验 {}...", run.label(3), asset.name));
  if (Err failed = upgrade::verifyArchive(archive, asset.name, asset.digest, sums)) {
    print(run.cmd, fmt::format(" {}\n", run.s.red("✗")));
    return failed;
  }
  print(run.cmd, fmt::format(" {}\n", run.s.green("✓")));
  return nullptr;
}

// Extracts into temp/extracted, finds the binary there and checks it with validateNewBinary
// against the release version, writing to the command's output. Each failure first ends the open
// step line.
Result<std::string> unpackStep(Run& run, const std::string& archive, const TempDir& temp, const std::string& version) {
  print(run.cmd, fmt::format("  {} 解压并验证...", run.label(4)));
  const std::string extracted = temp.join("extracted");
  if (Err e = upgrade::extractProgram(archive, extracted)) {
    print(run.cmd, "\n");
    return fail(wrapError("解压失败", e));
  }
  const std::string binary = upgrade::findBinaryInDir(extracted);
  if (binary.empty()) {
    print(run.cmd, "\n");
    return fail(plainError("在解压目录中未找到 lvc 二进制文件"));
  }
  if (Err e = upgrade::validateNewBinary(binary, version, run.cmd.out())) {
    print(run.cmd, "\n");
    return fail(wrapError("验证失败", e));
  }
  print(run.cmd, fmt::format(" {}\n", run.s.green("✓")));
  return binary;
}

Status replaceStep(Run& run, const std::string& binary, const std::string& program) {
  print(run.cmd, fmt::format("  {} 替换并安装...", run.label(5)));
  // On failure the red cross closes the step line before the wrapped error is returned.
  if (Err e = upgrade::replaceExecutable(binary, program, upgrade::kUpgradeTempSuffix)) {
    print(run.cmd, fmt::format(" {}\n", run.s.red("✗")));
    return wrapError("替换二进制失败", e);
  }
  print(run.cmd, fmt::format(" {}\n", run.s.green("✓")));
  return nullptr;
}

void finished(Run& run, const std::string& version) {
  const Style& s = run.s;
  print(run.cmd, fmt::format("\n  {}\n  {} 升级完成  {} {} {}\n  {}\n\n  {}\n  {}\n", s.rule(), s.boldGreen("✔"),
                             s.faint(displayVersion(currentVersion())), s.bold("→"), s.boldGreen("v" + version), s.rule(),
                             s.faint("运行 lvc version 验证当前版本"), s.faint("如遇问题，运行 lvc upgrade --rollback 回滚")));
}

// Steps 2 to 5, once the backup is made.
Status installBackedUp(Run& run, const upgrade::ReleaseInfo& release, const upgrade::GitHubAsset& asset,
                       const TempDir& temp, const std::string& program) {
  // The checksum file is fetched before the archive, into the same temp directory.
  const std::string sums = checksumText(release, temp);
  auto archive = downloadStep(run, asset, temp);
  if (!archive) return archive.error();
  // Order matters: the archive is checked before it is unpacked and its binary is run.
  LVC_TRY(verifyStep(run, *archive, asset, sums));
  auto binary = unpackStep(run, *archive, temp, release.version);
  if (!binary) return binary.error();
  return replaceStep(run, *binary, program);
}

// The platform's asset is found and the temp directory made before anything is printed or backed
// up, so a missing asset ends the run with no backup set.
Status install(Run& run, const upgrade::ReleaseInfo& release, const std::string& home, const std::string& program) {
  auto asset = upgrade::findBinaryAsset(release.assets);
  if (!asset) return asset.error();
  auto temp = TempDir::make(home);
  if (!temp) return temp.error();
  print(run.cmd, "\n");
  const upgrade::RollbackManager manager(home);
  backupStep(run, manager, program);
  const Status installed = installBackedUp(run, release, *asset, *temp, program);
  // Every attempt makes a backup set, so every attempt trims them: failed ones would pile up otherwise.
  (void)manager.cleanup(upgrade::RollbackManager::kMaxBackups);
  // The cleanup result is discarded and only the install status decides the outcome; the success
  // banner prints only after cleanup.
  if (installed) return installed;
  finished(run, release.version);
  return nullptr;
}

}  // namespace

// Directory setup, stale-file cleanup, release lookup, the version check and confirmation all come
// before install. Without --force, a release that is not newer than the running version ends with
// the up-to-date message and success.
Status runUpgrade(cli::Command& cmd, const InstallRequest& request) {
  Run run{cmd, Style()};
  print(cmd, fmt::format("  {}\n", run.s.faint("检查更新...")));
  const std::string home = platform::homeDir();
  if (Err e = upgrade::ensureUpgradeDirectories(home)) return wrapError("初始化目录结构失败", e);
  auto program = upgrade::currentBinaryPath();
  if (!program) return program.error();
  upgrade::cleanupStaleFiles(*program);
  auto release = fetchRelease(run, request.version);
  if (!release) return release.error();
  if (!request.force && upgrade::compareVersions(currentVersion(), release->version) >= 0) {
    print(cmd, fmt::format("\n  {} 已是最新版本 {}\n", run.s.boldGreen("✔"), run.s.bold(displayVersion(currentVersion()))));
    return nullptr;
  }
  print(cmd, "\n" + availableLines(run.s, *release));
  if (!request.yes) {
    auto go = askToGoOn(cmd, "\n是否升级?", AskOn::output);
    // A declined prompt returns success with nothing installed; only a prompt that fails returns
    // an error.
    if (!go || !*go) return go ? nullptr : go.error();
  }
  return install(run, *release, home, *program);
}

}  // namespace lvc::app::upgradecmd
