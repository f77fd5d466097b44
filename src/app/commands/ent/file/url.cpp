// ent file preview-url, export-url and cedit-url: addresses that show, export or co-edit a library file.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {
namespace {

// Neither flag is marked required, so nothing here makes sure one of them is present; cedit-url
// only says so in the usage texts it passes.
void declareTarget(ServiceOptions& o, const char* pathUsage = "文件路径", const char* hashUsage = "文件hash") {
  o.send.text("fullpath", "", pathUsage).path(cmdkit::PathForm::MSYSRepaired);
  o.send.text("hash", "", hashUsage);
}

// Used by preview-url and export-url; cedit-url declares no watermark flags.
void declareWatermark(ServiceOptions& o) {
  o.send.toggle("watermark", "是否启用水印");
  o.send.text("wm-content", "", "水印内容");
}

}  // namespace

// Besides the target and watermark flags, preview-url adds viewer and annotation flags, all
// optional and passed on to the operation.
std::unique_ptr<cli::Command> newEntFilePreviewURLCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("preview-url", "文件预览链接");
  declareTarget(*o);
  declareWatermark(*o);
  auto& f = o->send;
  f.text("member-name", "", "成员名称");
  f.toggle("thumbnail", "是否缩略图");
  f.text("annotation", "", "批注");
  f.text("annotation-mode", "", "批注模式");
  f.text("op-id", "", "操作者ID");
  f.text("out-id", "", "外部ID");
  f.text("account", "", "帐号");
  runWith(*cmd, o, passOn(LibraryFileOp::GetPreviewURL));
  return std::move(cmd);
}

// export-url takes only the target and watermark flags.
std::unique_ptr<cli::Command> newEntFileExportURLCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("export-url", "获取文件导出链接");
  declareTarget(*o);
  declareWatermark(*o);
  runWith(*cmd, o, passOn(LibraryFileOp::GetExportURL));
  return std::move(cmd);
}

// cedit-url names the operator by op-id, out-id or account, none of them required, and opens
// read-only only when the toggle is given.
std::unique_ptr<cli::Command> newEntFileCeditURLCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("cedit-url", "文件协同编辑链接");
  declareTarget(*o, "文件路径, 需传 fullpath 或 hash 其中一个", "文件唯一标识, 需传 fullpath 或 hash 其中一个");
  auto& f = o->send;
  f.toggle("readonly", "1表示只读打开, 默认允许编辑");
  // Shadows the global request time-out: here it is the link's lifetime, sent as typed.
  f.text("timeout", "", "编辑链接过期时间, 单位秒, 默认 3600");
  f.text("op-id", "", "操作人ID, 可以用 out-id 或 account 代替");
  f.text("out-id", "", "操作人外部系统帐号ID");
  f.text("account", "", "操作人外部系统帐号");
  runWith(*cmd, o, passOn(LibraryFileOp::GetCeditURL));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
