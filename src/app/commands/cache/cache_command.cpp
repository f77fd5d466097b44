/*
 * Builds the cache group and adds its status and clean subcommands, in that order.
 */
#include "app/commands/cache/cache_commands.hpp"
#include "app/commands/command_kit.hpp"
#include "app/run/root_command.hpp"

namespace lvc::app {

std::unique_ptr<cli::Command> newCacheCommand() {
  auto cmd = newPlaceholderParent("cache", "缓存管理");
  cmd->addCommand(cache::newCacheStatusCommand());
  cmd->addCommand(cache::newCacheCleanCommand());
  return cmd;
}

}  // namespace lvc::app
