// cache clean: deletes the cache's files (with --stale only those older than a day); folders stay. The hash
// cache goes whole, or with --stale loses the entries whose file is gone or changed: its entries do not age,
// each is checked against its file when used.
#include <fmt/format.h>

#include "app/commands/cache/cache_commands.hpp"
#include "app/commands/cache/cache_common.hpp"
#include "app/commands/command_kit.hpp"
#include "auth/org_bind_cache.hpp"
#include "errors/error.hpp"
#include "hashcache/maintenance.hpp"

namespace lvc::app::cache {
namespace {

struct CleanOptions {
  bool stale = false;
};

Status runClean(Session& s, const CleanOptions& o) {
  auto removed = cleanCacheFiles(cacheRoot(), o.stale);
  if (!removed) return errors::newInternal("清理缓存失败: " + errorText(removed.error()), {errors::withCause(removed.error())});
  if (o.stale) {
    hashcache::forgetStaleHashes(cacheRoot());
  } else {
    auto hashFiles = hashcache::removeHashCache(cacheRoot());
    if (!hashFiles) return errors::newInternal("清理缓存失败: " + errorText(hashFiles.error()), {errors::withCause(hashFiles.error())});
    *removed += *hashFiles;
    // Library bindings are a cache too: a full clean forgets them (--stale leaves them to their hour).
    if (Err e = auth::deleteOrgBindCache(s.configDir())) {
      return errors::newInternal("清理库授权缓存失败: " + errorText(e), {errors::withCause(e)});
    }
  }
  return s.out().write(fmt::format("[OK] 缓存清理完成：已删除 {} 个文件\n", *removed));
}

}  // namespace

std::unique_ptr<cli::Command> newCacheCleanCommand() {
  auto [cmd, o] = cli::commandWith<CleanOptions>("clean", "清理缓存");
  cmd->args = cli::noArgs();
  cmd->localFlags().boolean("stale", false, "Only remove stale cache entries", &o->stale);
  runWith(*cmd, o, runClean);
  return std::move(cmd);
}

}  // namespace lvc::app::cache
