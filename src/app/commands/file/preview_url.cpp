// file preview-url: a preview address (the service logs the preview).
#include "app/commands/file/file_commands.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFilePreviewURLCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "preview-url", "获取文件预览地址");
  cmd->longHelp = "获取文件预览地址。\n注意: 该接口会记录预览日志";
  auto& f = o->send;
  // The file is named by hash, not by path, so this leaf declares no fullpath flag.
  f.text("hash", "", "文件唯一标识 (必需)").required();
  f.text("filename", "", "强制指定文件名");
  // Off by default. member-name only matters when this is on, as its help says.
  f.toggle("watermark", "是否显示水印(默认不显示)");
  f.text("member-name", "", "显示水印时,指定水印上的预览者身份");
  f.text("dialog-id", "", "会话ID");
  f.text("message-id", "", "消息ID");
  runWith(*cmd, o, passOn(velora::PersonalOp::GetPreviewURL));
  return std::move(cmd);
}

}  // namespace lvc::app::file
