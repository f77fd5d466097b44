// ent file upload-servers: where the library's uploads go.
#include "app/commands/ent/file/ent_file_commands.hpp"

namespace lvc::app::entfile {
namespace {

struct UploadServersOptions : ServiceOptions {
  int timeout = 0;
};

Status runUploadServers(Session& s, const UploadServersOptions& o) {
  auto client = s.orgClient();
  if (!client) return client.error();
  if (o.timeout <= 1) return plainError("--timeout 必须为大于1的数");
  return callAndPrint(s, *client, LibraryFileOp::GetUploadServers, o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileUploadServersCommand() {
  auto [cmd, o] = newServiceCommand<UploadServersOptions>("upload-servers", "获取上传服务器");
  // Shadows the global request time-out: here it is a parameter of the service.
  o->send.integer("timeout", 300, "超时时间(秒)，必须大于1", &o->timeout).always();
  o->send.text("rand", "", "随机数 (必需)").required();
  runWith(*cmd, o, runUploadServers);
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
