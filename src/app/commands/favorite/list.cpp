// favorite list: the files of a favourites folder, gathered page by page up to --size.
#include <nlohmann/json.hpp>

#include "app/commands/command_kit.hpp"
#include "app/commands/favorite/favorite_commands.hpp"

namespace lvc::app::favorite {
namespace {

// Plain flag targets rather than send values, so runList passes each one explicitly; the field
// defaults match the flag defaults declared in newFavoriteListCommand.
struct ListOptions : ServiceOptions {
  int favId = -1;
  int start = 0;
  int size = 50;
};

// The personal session is opened first, and a failure returns before any request. On success there
// is one getFavorites call with favId, start and size exactly as given, and its result is printed
// as returned.
Status runList(Session& s, const ListOptions& o) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  return printResult(s, velora::getFavorites(personal->client, o.favId, o.start, o.size, personal->secret));
}

}  // namespace

std::unique_ptr<cli::Command> newFavoriteListCommand() {
  auto [cmd, o] = newServiceCommand<ListOptions>("list", "获取收藏夹文件列表");
  auto& flags = cmd->localFlags();
  flags.integer("fav-id", -1, "收藏夹ID，-1表示默认收藏夹", &o->favId);
  flags.integer("start", 0, "开始位置（翻页需取返回结果的`next_start`，未返回表示已取完）", &o->start);
  flags.integer("size", 50, "返回条数（最小 50）", &o->size);
  runWith(*cmd, o, runList);
  return std::move(cmd);
}

}  // namespace lvc::app::favorite
