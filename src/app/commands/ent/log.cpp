// ent log: the administration log.
#include "app/commands/ent/ent_commands.hpp"
#include "app/commands/ent/ent_common.hpp"
#include "text/text.hpp"
#include "errors/error.hpp"

namespace lvc::app::ent {
namespace {

// type stays text so checkLogType can parse and range-check it itself; start and size feed the
// paging check.
struct LogOptions : ServiceOptions {
  std::string type;
  int start = 0, size = 0;
};

// An empty type passes (nullptr is success); otherwise it must parse as an integer from 1 to 9, so
// "0", "10" or "x" fail.
Status checkLogType(const std::string& type) {
  if (type.empty()) return nullptr;
  auto value = text::parseInt64(type);
  if (!value || *value < 1 || *value > 9) return errors::newValidation("--type 必须是1~9的整数");
  return nullptr;
}

// Paging is checked before the type, so when both are wrong the paging error is the one reported.
Status runLog(Session& s, const LogOptions& o) {
  velora::Client client = s.entClient();
  LVC_TRY(checkStartThenSize(o.start, o.size));
  LVC_TRY(checkLogType(o.type));
  return callAndPrint(s, client, EnterpriseOp::GetEntLog, o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newEntLogCommand() {
  auto [cmd, o] = newServiceCommand<LogOptions>("log", "管理日志");
  auto& f = o->send;
  f.text("type", "",
         "日志类型: 1子管理员, 2成员信息, 3企业设置, 4组织架构, 5角色, 6成员设备, 7存储点, 8文件库, 9开发授权",
         &o->type);
  f.text("orderby", "", "排序: asc顺序, desc倒序(默认)");
  f.text("start-dateline", "", "开始时间, Unix时间戳(秒), 获取操作时间 >= 该值的日志");
  f.text("end-dateline", "", "结束时间, Unix时间戳(秒), 获取操作时间 < 该值的日志");
  f.integer("start", 0, "开始位置", &o->start).always();
  f.integer("size", 100, "获取日志条数, 最多1000", &o->size).always();
  runWith(*cmd, o, runLog);
  return std::move(cmd);
}

}  // namespace lvc::app::ent
