// file add-lifecycle, del-lifecycle and get-lifecycle: clean-up rules on folders.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "text/text.hpp"

namespace lvc::app::file {
namespace {

using velora::PersonalOp;

// type is bound to its flag for the rule check only. rule lives on the command's local flags, so
// its raw value is never sent; its lowercase form is added to the parameters instead.
struct LifecycleOptions : FileOptions {
  std::string type, rule;
};

Status runAddLifecycle(Session& s, const LifecycleOptions& o) {
  velora::ParamMap params = o.send.values();
  // Present because the fullpath flag is marked always(); at() would throw otherwise.
  const std::string& path = params.at("fullpath");
  if (path == "/") return errors::newValidation("--fullpath 不支持根目录");
  // Only folder paths pass: "/docs/" is accepted, while "/docs/a.txt" and an empty path are
  // rejected.
  if (path.empty() || !path.ends_with('/')) {
    return errors::newValidation("--fullpath 必须是文件夹路径(以 / 结尾)，不能是文件路径: " + path);
  }
  // Lowercased before checking and sending: "Day-7" becomes "day-7".
  const std::string rule = text::lower(o.rule);
  if (Err e = cmdkit::validateLifecycleRule(o.type, rule)) return e;
  params["rule"] = rule;
  return callAndPrint(s, o, PersonalOp::AddLifecycleV2, params);
}

}  // namespace

std::unique_ptr<cli::Command> newFileAddLifecycleCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<LifecycleOptions>(lib, "add-lifecycle", "设置文件生命周期");
  auto& f = o->send;
  // Repaired with the MSYS path form instead of being slash-prefixed, and sent even when empty.
  f.text("fullpath", "", "文件路径 (必需)").path(cmdkit::PathForm::MSYSRepaired).always().required();
  f.text("type", "", "类型: daysago自动清理, expire到期清理, time定时清理 (必需)", &o->type).always().required();
  cmd->localFlags()
      .string("rule", "", "规则: daysago时为天数, expire时为日期, time时为频率(格式 day-N/week-N/month-N) (必需)",
              &o->rule)
      .required();
  f.toggle("retainfolder", "保留文件夹结构");
  f.toggle("destroy", "彻底删除 (不添加此参数则移入回收站)");
  runWith(*cmd, o, runAddLifecycle);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFileDelLifecycleCommand(const LibraryRef& lib) {
  return newPathOnlyCommand(lib, "del-lifecycle", "删除文件生命周期", "文件夹完整路径 (必需)",
                            PersonalOp::DelLifecycleV2);
}

std::unique_ptr<cli::Command> newFileGetLifecycleCommand(const LibraryRef& lib) {
  return newPathOnlyCommand(lib, "get-lifecycle", "获取文件生命周期", "文件完整路径 (必需)",
                            PersonalOp::GetLifecycleV2);
}

}  // namespace lvc::app::file
