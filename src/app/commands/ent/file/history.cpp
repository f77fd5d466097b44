// ent file history: the versions of a library file.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {
namespace {

struct HistoryOptions : ServiceOptions {
  int start = 0, size = 0;
};

// Unlike ls, these messages leave the value out.
Status runHistory(Session& s, const HistoryOptions& o) {
  auto client = s.orgClient();
  if (!client) return client.error();
  if (o.start < 0) return plainError("--start 必须是0或正整数");
  if (o.size <= 0) return plainError("--size 必须是大于0的整数");
  return callAndPrint(s, *client, LibraryFileOp::GetFileHistory, o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileHistoryCommand() {
  auto [cmd, o] = newServiceCommand<HistoryOptions>("history", "获取文件历史");
  auto& f = o->send;
  f.text("fullpath", "", "文件路径 (必需)").path(cmdkit::PathForm::MSYSRepaired).required();
  f.integer("start", 0, "开始位置", &o->start).always();
  f.integer("size", 20, "返回条数", &o->size).always();
  runWith(*cmd, o, runHistory);
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
