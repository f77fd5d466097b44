// favorite add and remove: one file in or out of a favourites folder.
#include "app/commands/command_kit.hpp"
#include "app/commands/favorite/favorite_commands.hpp"
#include "errors/error.hpp"

namespace lvc::app::favorite {
namespace {

struct FavoriteFileOptions : ServiceOptions {
  int mountId = 0;
  std::string fullpath;
};

// The path travels as typed; a negative library id is the service's to judge.
std::unique_ptr<cli::Command> newFavoriteFileCommand(const char* use, const char* shortHelp, velora::PersonalOp op) {
  auto [cmd, o] = newServiceCommand<FavoriteFileOptions>(use, shortHelp);
  o->send.integer("mount-id", 0, "文件库ID (必需)", &o->mountId).always().required();
  o->send.text("fullpath", "", "文件路径 (必需)", &o->fullpath).always().required();
  o->send.integer("fav-id", -1, "收藏夹ID，-1表示默认收藏夹").always();
  runWith(*cmd, o, [op](Session& s, const FavoriteFileOptions& opts) -> Status {
    if (opts.mountId == 0) return errors::newValidation("mount-id 无效");
    if (Err e = requireText(opts.fullpath, "fullpath 不能为空")) return e;
    return callPersonalAndPrint(s, op, opts.send.values());
  });
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newFavoriteAddCommand() {
  return newFavoriteFileCommand("add", "添加文件到收藏夹", velora::PersonalOp::AddToFavorites);
}

std::unique_ptr<cli::Command> newFavoriteRemoveCommand() {
  return newFavoriteFileCommand("remove", "从收藏夹移除文件", velora::PersonalOp::RemoveFromFavorites);
}

}  // namespace lvc::app::favorite
