// cache status: where the cache lives, how many files it holds and their size, and how many file hashes
// the hash cache remembers.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/commands/cache/cache_commands.hpp"
#include "app/commands/cache/cache_common.hpp"
#include "app/commands/command_kit.hpp"
#include "errors/error.hpp"
#include "hashcache/maintenance.hpp"
#include "output/output.hpp"

namespace lvc::app::cache {
namespace {

struct StatusOptions {
  bool json = false;
};

Status runStatus(Session& s, const StatusOptions& o) {
  const std::string root = cacheRoot();
  auto stats = cacheDirectoryStats(root);
  if (!stats) return errors::newInternal("读取缓存状态失败: " + errorText(stats.error()), {errors::withCause(stats.error())});
  const auto hashes = hashcache::hashCacheStats(root);
  if (o.json) {
    // Members in name order, as every map this program prints.
    output::Payload doc = {{"bytes", stats->bytes},
                           {"cache_root", root},
                           {"files", stats->files},
                           {"hash_cache_bytes", hashes.bytes},
                           {"hash_cache_entries", hashes.entries},
                           {"kind", "cache_status"}};
    return output::writeJSON(s.out(), doc);
  }
  return s.out().write(fmt::format("缓存目录: {}\n文件数:   {}   大小: {} 字节\n哈希缓存: {} 条   大小: {} 字节\n", root,
                                   stats->files, stats->bytes, hashes.entries, hashes.bytes));
}

}  // namespace

std::unique_ptr<cli::Command> newCacheStatusCommand() {
  auto [cmd, o] = cli::commandWith<StatusOptions>("status", "查看缓存状态");
  cmd->args = cli::noArgs();
  cmd->localFlags().boolean("json", false, "Emit cache status as JSON", &o->json);
  runWith(*cmd, o, runStatus);
  return std::move(cmd);
}

}  // namespace lvc::app::cache
