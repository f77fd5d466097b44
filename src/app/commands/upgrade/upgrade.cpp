// upgrade: check for, list, install and roll back releases of the program itself.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>

#include "app/commands/command_kit.hpp"
#include "app/commands/upgrade/upgrade_common.hpp"
#include "app/run/root_command.hpp"
#include "output/output.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"
#include "upgrade/changelog.hpp"
#include "upgrade/rollback.hpp"
#include "upgrade/self_replace.hpp"
#include "upgrade/versions.hpp"

namespace lvc::app {
namespace {

using namespace upgradecmd;

// The number of releases --list shows unless --all is given; --all passes 0, which means no cap.
constexpr int kListLimit = 10;
// At most this many changelog entries per release appear in JSON output.
constexpr int kJSONChangelogEntries = 10;

// Bound to the flags; runUpgradeCommand checks list, then rollback, then check, so --list wins
// when several are given.
struct UpgradeOptions {
  bool check = false;
  bool list = false;
  bool all = false;
  std::string version;
  bool rollback = false;
  bool force = false;
};

// JSON only when --format was given as json; this command does not follow the global default.
bool wantsJSON(cli::Command& cmd) {
  // Both conditions are needed: the flag must have been changed, and its trimmed, lower-cased
  // value must be "json", so " JSON " counts; any other value gives text.
  return cmd.flagChanged("format") && text::lower(text::trim(cmd.flagString("format"))) == "json";
}

// Members in byte order (the record is a map), HTML characters escaped as everything printed outside the
// printer is.
Status writeJSONSorted(cli::Command& cmd, const nlohmann::json& doc) {
  // Writes straight to the command's output rather than through the session printer.
  return output::writeHTMLEscapedJSON(cmd.out(), output::Payload(doc));
}

nlohmann::json changelogJSON(const std::string& notes) {
  auto entries = upgrade::parseChangelogEntries(notes, kJSONChangelogEntries);
  // An empty entry list becomes JSON null rather than [].
  return entries.empty() ? nlohmann::json(nullptr) : nlohmann::json(entries);
}

// In JSON mode the progress line is suppressed, so the output holds only the document.
Status runUpgradeCheck(cli::Command& cmd, bool json) {
  const Style s;
  if (!json) print(cmd, fmt::format("  {}\n", s.faint("检查更新...")));
  auto release = upgrade::Client(sessionOf(cmd).gate()).fetchLatestRelease();
  if (!release) return wrapError("检查更新失败", release.error());
  // cmp < 0 means the running version is older: running 1.0.5 against a latest 1.0.7 needs an
  // upgrade, while an equal or newer version prints up to date.
  const int cmp = upgrade::compareVersions(currentVersion(), release->version);
  if (json) {
    // The running version is normalised by displayVersion, while the latest always gets a v in
    // front of release->version.
    const nlohmann::json doc = {{"changelog", changelogJSON(release->changelog)},
                                {"current_version", displayVersion(currentVersion())},
                                {"latest_version", "v" + release->version},
                                {"needs_upgrade", cmp < 0},
                                {"prerelease", release->prerelease},
                                {"release_date", release->date},
                                {"release_url", release->htmlURL}};
    return writeJSONSorted(cmd, doc);
  }
  if (cmp >= 0) {
    print(cmd, fmt::format("\n  {} 已是最新版本 {}\n", s.boldGreen("✔"), s.bold(displayVersion(currentVersion()))));
    return nullptr;
  }
  std::string text = "\n" + availableLines(s, *release);
  // Text mode lists up to five changelog entries, fewer than JSON's ten.
  const auto notes = upgrade::parseChangelogEntries(release->changelog, 5);
  if (!notes.empty()) {
    text += fmt::format("  {}\n", s.bold("更新内容:"));
    for (const auto& note : notes) text += fmt::format("    {} {}\n", s.green("•"), note);
  }
  text += fmt::format("\n  {}\n", s.faint("运行 lvc upgrade 进行升级"));
  print(cmd, text);
  return nullptr;
}

std::string listRow(const Style& s, const upgrade::VersionEntry& v, bool installed) {
  // Pads "v" plus the version to 12 columns to line up under the header, so 1.0.7 becomes "v1.0.7"
  // followed by six spaces.
  const std::string version = fmt::format("v{:<11}", v.version);
  const std::string type = v.prerelease ? s.yellow("pre-release") : s.green("stable");
  // Two changelog entries are cut down to 40 by truncateChangelogForList.
  const auto notes = upgrade::parseChangelogEntries(v.changelog, 2);
  return fmt::format("  {} {:<12} {:<23} {}{}\n", installed ? s.boldGreen(version) : version, v.date, type,
                     s.faint(upgrade::truncateChangelogForList(notes, 40)), installed ? s.cyan(" ← 已安装") : "");
}

Status runUpgradeList(cli::Command& cmd, bool json, int limit) {
  const Style s;
  if (!json) print(cmd, fmt::format("  {}\n", s.faint("获取版本列表...")));
  auto releases = upgrade::Client(sessionOf(cmd).gate()).fetchAllReleases();
  if (!releases) return wrapError("获取版本列表失败", releases.error());
  const int total = static_cast<int>(releases->size());
  // A limit of 0 (from --all), or one not below the count, shows everything; a limit of 10 with 25
  // releases shows 10 and marks the list truncated.
  const bool truncated = limit > 0 && limit < total;
  const int shown = truncated ? limit : total;
  // Compared against each release's version without the v, to mark the installed one.
  const std::string installedVersion = upgrade::stripV(currentVersion());
  if (json) {
    // Entries follow the order the client returned, at most shown of them.
    nlohmann::json versions = nlohmann::json::array();
    for (int i = 0; i < shown; ++i) {
      const auto& v = (*releases)[i];
      versions.push_back({{"changelog", changelogJSON(v.changelog)}, {"date", v.date},
                          {"installed", v.version == installedVersion}, {"prerelease", v.prerelease},
                          {"version", "v" + v.version}});
    }
    // shown and truncated are added only when the list was cut.
    nlohmann::json doc = {{"current_version", displayVersion(currentVersion())}, {"versions", versions}, {"total", total}};
    if (truncated) {
      doc["shown"] = limit;
      doc["truncated"] = true;
    }
    return writeJSONSorted(cmd, doc);
  }
  // An empty list in text mode prints a warning and succeeds; JSON mode has already returned with
  // an empty versions array.
  if (total == 0) {
    print(cmd, fmt::format("  {}\n", s.yellow("未找到任何版本")));
    return nullptr;
  }
  std::string dashes;
  for (int i = 0; i < 70; ++i) dashes += "─";
  std::string text = fmt::format("\n  {}\n  {}\n", s.bold(fmt::format("{:<12} {:<12} {:<12} {}", "VERSION", "DATE", "TYPE", "CHANGELOG")),
                                 s.faint(dashes));
  for (int i = 0; i < shown; ++i) text += listRow(s, (*releases)[i], (*releases)[i].version == installedVersion);
  text += fmt::format("\n  {} {}\n", s.bold("当前版本:"), s.boldGreen(displayVersion(currentVersion())));
  if (truncated) {
    text += fmt::format("  {}\n", s.faint(fmt::format("显示最近 {} 个版本（共 {} 个），使用 --list --all 查看全部", limit, total)));
  }
  text += fmt::format("  {}\n", s.faint("提示: 使用 lvc upgrade --version v1.0.7 安装指定版本"));
  print(cmd, text);
  return nullptr;
}

// Formats the time as local time to the minute, as YYYY-MM-DD HH:MM; the 32-byte buffer fits the
// 16 characters.
std::string localMinute(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// Rolls back to the first set listBackups returns. Having no set is an error, and a declined
// prompt returns success with nothing changed.
Status runUpgradeRollback(cli::Command& cmd, bool yes) {
  const Style s;
  const upgrade::RollbackManager manager(platform::homeDir());
  auto sets = manager.listBackups();
  if (!sets) return wrapError("获取备份列表失败", sets.error());
  if (sets->empty()) return plainError("没有可用的备份，无法回滚");
  const upgrade::BackupInfo& target = sets->front();
  const std::string current = displayVersion(currentVersion());
  const std::string shown = displayVersion(target.version);
  print(cmd, fmt::format("\n  当前版本:  {}\n  回滚目标:  {}  {}\n", s.bold(current), s.cyan(shown),
                         s.faint("(" + localMinute(target.createdAt) + ")")));
  if (!yes) {
    auto go = askToGoOn(cmd, fmt::format("\n是否回滚到 {}?", s.bold(shown)), AskOn::output);
    if (!go || !*go) return go ? nullptr : go.error();
  }
  print(cmd, "  回滚中...");
  // The binary path is looked up only after confirmation; each failure message starts with a
  // newline to close the open "回滚中..." line.
  auto program = upgrade::currentBinaryPath();
  if (!program) return wrapError("\n回滚失败", program.error());
  if (Err e = manager.rollbackTo(target, *program)) return wrapError("\n回滚失败", e);
  print(cmd, fmt::format(" {}\n\n  {}\n  {} 已回滚  {} {} {}\n  {}\n\n  {}\n", s.green("✓"), s.rule(), s.boldGreen("✔"),
                         s.faint(current), s.bold("→"), s.boldGreen(shown), s.rule(), s.faint("运行 lvc version 验证当前版本")));
  return nullptr;
}

// Mode precedence is --list, then --rollback, then --check, then install; --all, --version and
// --force matter only to their own mode.
Status runUpgradeCommand(cli::Command& cmd, const UpgradeOptions& o) {
  if (o.list) return runUpgradeList(cmd, wantsJSON(cmd), o.all ? 0 : kListLimit);
  if (o.rollback) return runUpgradeRollback(cmd, cmd.flagBool("yes"));
  if (o.check) return runUpgradeCheck(cmd, wantsJSON(cmd));
  // Install takes --version, --force and --yes together in one request.
  return runUpgrade(cmd, {o.version, o.force, cmd.flagBool("yes")});
}

}  // namespace

std::unique_ptr<cli::Command> newUpgradeCommand() {
  auto [cmd, o] = cli::commandWith<UpgradeOptions>("upgrade", "升级 lvc CLI 到最新版本");
  cmd->longHelp =
      "检查并升级 lvc CLI 到最新版本。\n\n自动下载匹配当前平台的二进制文件，通过 SHA256 校验后原子替换。\n"
      "升级前会自动备份当前版本，可通过 --rollback 回滚。";
  cmd->example =
      "  lvc upgrade                    # 交互式升级到最新版本\n"
      "  lvc upgrade --check            # 仅检查是否有新版本\n"
      "  lvc upgrade --list             # 列出最近版本\n"
      "  lvc upgrade --list --all       # 列出所有版本\n"
      "  lvc upgrade --version v1.0.5   # 升级到指定版本\n"
      "  lvc upgrade --rollback         # 回滚到上一版本\n"
      "  lvc upgrade -y                 # 跳过确认直接升级";
  // Marked hidden; it still has its own run function, set below.
  cmd->hidden = true;
  cmd->args = cli::noArgs();
  auto& flags = cmd->localFlags();
  flags.boolean("check", false, "仅检查是否有新版本", &o->check);
  flags.boolean("list", false, "列出可用版本", &o->list);
  flags.boolean("all", false, "与 --list 搭配，显示所有版本", &o->all);
  flags.string("version", "", "升级到指定版本", &o->version);
  flags.boolean("rollback", false, "回滚到上一版本", &o->rollback);
  flags.boolean("force", false, "强制重新安装当前版本", &o->force);
  // --yes is read by name at run time, because it is not declared among these local flags.
  cmd->run = [o](cli::Command& self, const cli::Args&) { return runUpgradeCommand(self, *o); };
  return std::move(cmd);
}

}  // namespace lvc::app
