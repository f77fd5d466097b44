// ent file set-metadata and del-metadata: named metadata of library files.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {
namespace {

// These are the fields both metadata commands send: the file by fullpath or hash, neither of them
// required, and the required key.
void declareKeyOf(ServiceOptions& o) {
  o.send.text("fullpath", "", "文件路径").path(cmdkit::PathForm::MSYSRepaired);
  o.send.text("hash", "", "文件hash");
  o.send.text("key", "", "元数据key (必需)").required();
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileSetMetadataCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("set-metadata", "添加或修改元数据");
  declareKeyOf(*o);
  // key and metadata are both required, so set-metadata fails when either is missing.
  o->send.text("metadata", "", "元数据内容 (必需)").required();
  o->send.text("display", "", "显示名称");
  runWith(*cmd, o, passOn(LibraryFileOp::SetMetadata));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileDelMetadataCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("del-metadata", "删除元数据");
  declareKeyOf(*o);
  // Neither metadata command declares operator flags; this one sends only the shared fields.
  runWith(*cmd, o, passOn(LibraryFileOp::DelMetadata));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
