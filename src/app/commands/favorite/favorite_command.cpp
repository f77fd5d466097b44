/*
 * Builds the favorite command group and attaches the add, remove and list subcommands in that
 * order. The group does no work itself and only carries help text, which points at lvc auth login.
 */
#include "app/commands/command_kit.hpp"
#include "app/commands/favorite/favorite_commands.hpp"
#include "app/run/root_command.hpp"

namespace lvc::app {

std::unique_ptr<cli::Command> newFavoriteCommand() {
  auto cmd = newCommandGroup("favorite", "收藏管理",
                             "收藏管理，包括添加收藏、取消收藏、获取收藏列表等。\n需要先登录获取 access_token: lvc auth login");
  cmd->addCommand(favorite::newFavoriteAddCommand());
  cmd->addCommand(favorite::newFavoriteRemoveCommand());
  cmd->addCommand(favorite::newFavoriteListCommand());
  return cmd;
}

}  // namespace lvc::app
