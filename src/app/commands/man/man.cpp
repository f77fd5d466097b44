// man (hidden): writes the manual pages of the live command tree, and the agent references, into a folder.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/commands/command_kit.hpp"
#include "app/commands/man/skill_references.hpp"
#include "app/report/output_entry.hpp"
#include "app/run/build_info.hpp"
#include "app/run/root_command.hpp"
#include "cli/manpage.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "platform/platform.hpp"

namespace lvc::app {
namespace {

// Holds --dir, the folder that both the manual pages and the references are written under; it
// defaults to the current folder.
struct ManOptions {
  std::string dir;
};

// Below skills/references/, the paths that recovery bundles name: relative to DIR, they resolve for an
// agent working in DIR.
Result<nlohmann::ordered_json> writeReferences(const std::string& dir) {
  // Creates skills/references under dir, parents included, with mode 0755 before writing any file.
  const std::filesystem::path folder = std::filesystem::path(dir) / "skills" / "references";
  if (Err e = platform::makeDirs(folder.string(), 0755)) return fail(wrapError("创建目录失败", e));
  nlohmann::ordered_json written = nlohmann::ordered_json::array();
  for (const auto& reference : skillReferences()) {
    const std::filesystem::path path = folder / reference.fileName;
    // Each file is written atomically with mode 0644. The first failure ends the loop, and files
    // already written stay on disk.
    if (Err e = platform::writeFileAtomic(path.string(), reference.text, 0644)) {
      return fail(wrapError("写入参考文档失败", e));
    }
    // Records the path relative to dir, for example skills/references/recovery-guide.md, which is
    // what the summary prints.
    written.push_back(("skills/references" / std::filesystem::path(reference.fileName)).string());
  }
  return written;
}

Status runMan(cli::Command& cmd, const ManOptions& o) {
  // A leading ~ in --dir is expanded first, so the printed dir is the expanded path.
  const std::string dir = cmdkit::expandHomePath(o.dir);
  if (Err e = platform::makeDirs(dir, 0755)) return wrapError("创建目录失败", e);
  nlohmann::ordered_json written = nlohmann::ordered_json::array();
  // Starts from the root, not from man, so the pages cover the whole command tree; each page is
  // titled lvc plus buildVersion.
  for (const auto& page : cli::manPages(cmd.root(), std::string("lvc ") + buildVersion)) {
    const std::string path = (std::filesystem::path(dir) / page.fileName).string();
    if (Err e = platform::writeFileAtomic(path, page.text, 0644)) return wrapError("写入手册页失败", e);
    written.push_back(page.fileName);
  }
  // References are written after all pages, so if this fails the pages are already on disk.
  auto references = writeReferences(dir);
  if (!references) return references.error();
  // Prints one object with the folder, the page file names and the reference paths.
  return sessionOf(cmd).print({{"dir", dir}, {"pages", std::move(written)}, {"references", std::move(*references)}});
}

}  // namespace

std::unique_ptr<cli::Command> newManCommand() {
  auto [cmd, o] = cli::commandWith<ManOptions>("man", "生成手册页 (man pages) 与 Agent 参考文档 (skills/references)");
  cmd->hidden = true;
  cmd->example = "  lvc man --dir ./man && man ./man/lvc-file-ls.1\n  lvc man --dir . && cat skills/references/recovery-guide.md";
  // Takes no positional arguments; the folder comes only from --dir.
  cmd->args = cli::noArgs();
  cmd->localFlags().string("dir", ".", "手册页写入的目录", &o->dir);
  cmd->run = [o](cli::Command& self, const cli::Args&) { return runMan(self, *o); };
  return std::move(cmd);
}

}  // namespace lvc::app
