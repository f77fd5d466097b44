// ent file link, link-close and links: shared links of library files.
#include <limits>

#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {
namespace {

// Holds the startline flag itself so that runLink can check its parsed value. It points into the
// command's own flag set, which newEntFileLinkCommand fills in.
struct LinkOptions : ServiceOptions {
  const cli::Flag* startline = nullptr;
};

// The start time is checked before the client: a bad link never costs a binding.
Status runLink(Session& s, const LinkOptions& o) {
  // The allowed range is 1 to the int64 maximum. For example, --startline -5 fails here, before
  // openAndCall runs.
  LVC_TRY(cmdkit::checkIntFlagInRange(*o.startline, 1, std::numeric_limits<std::int64_t>::max()));
  return openAndCall(s, LibraryFileOp::CreateFileLink, o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileLinkCommand() {
  auto [cmd, o] = newServiceCommand<LinkOptions>("link", "获取文件外链");
  auto& f = o->send;
  f.text("fullpath", "", "文件完整路径 (必需)").path(cmdkit::PathForm::MSYSRepaired).required();
  f.int64("deadline", 0, "到期时间戳, 默认48小时后").nonZero();
  f.text("auth", "preview", "权限: preview(仅预览)/download(预览+下载)/upload(预览+下载+文件夹上传), 默认preview");
  f.text("password", "", "访问密码");
  o->startline = &f.int64("startline", 0, "生效时间戳, 不传则立即生效").nonZero().flag();
  f.toggle("keep", "不随文件修改更新外链 (不添加此参数则随文件更新)");
  f.integer("access-limit", 0, "访问次数限制，不传则不限制").nonZero();
  // op-id is declared here as an int64 rather than through declareOperator, so it must parse as a
  // number before anything is sent.
  f.int64("op-id", 0, "操作人ID, 个人库默认是库拥有人ID, 如果操作人不是朔匣用户, 可以用op-name代替").nonZero();
  f.text("wm-content", "", "自定义水印内容");
  f.text("op-name", "", "操作人名称, 如果指定了op-id, 就不需要op-name");
  runWith(*cmd, o, runLink);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileLinkCloseCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("link-close", "关闭文件外链");
  o->send.text("code", "", "外链code");
  o->send.text("fullpath", "", "文件路径").path(cmdkit::PathForm::MSYSRepaired);
  declareOperator(*o);
  // Neither code nor fullpath is required; whichever are given are passed on to CloseFileLink as
  // they are.
  runWith(*cmd, o, passOn(LibraryFileOp::CloseFileLink));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileLinksCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("links", "获取开启外链的文件列表");
  // Only 1 and 0 are described in the help, but no range check runs on --file.
  o->send.integer("file", 0, "1仅返回文件, 0返回全部, 默认0").nonZero();
  runWith(*cmd, o, passOn(LibraryFileOp::GetFileLinks));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
