// file set-remind, get-remind, del-remind and get-reminds: expiry reminders on files.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "text/text.hpp"

namespace lvc::app::file {
namespace {

using velora::PersonalOp;

// Options for set-remind. expire and timer are sent and also kept for checks; fileProps comes from
// a local flag and is sent only as the built data parameter.
struct SetRemindOptions : FileOptions {
  std::string expire, timer;
  std::vector<std::string> fileProps;
};

// isExpire comes from a local flag and is added to the request only when it is non-zero.
struct RemindsOptions : FileOptions {
  int isExpire = 0;
};

// The names --file-props accepts. The error message lists them in this order.
const std::vector<std::string> kFileProps = {"fullpath",   "last_dateline",   "last_member_id",
                                             "filesize",   "create_dateline", "create_member_id"};

// Rejects at the first unknown name. Otherwise it writes compact JSON and keeps duplicates; for
// example, fullpath and filesize give {"file":["fullpath","filesize"],"metadata":{}}.
Result<std::string> buildRemindData(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (std::find(kFileProps.begin(), kFileProps.end(), name) == kFileProps.end()) {
      std::string allowed;
      // Joins the allowed names with a comma and a space, with no leading separator.
      for (const auto& p : kFileProps) allowed += (allowed.empty() ? "" : ", ") + p;
      return fail(errors::newValidation("--file-props 的值 " + cmdkit::quote(name) + " 不合法，允许值: " + allowed));
    }
  }
  nlohmann::ordered_json doc = {{"file", names}, {"metadata", nlohmann::ordered_json::object()}};
  return doc.dump();
}

// A base-10 64-bit integer above 0, with an optional sign and nothing around it.
bool isPositiveInteger(std::string_view value) {
  const auto number = text::parseInt64(value);
  // Zero, negative numbers and text that does not parse all fail. For example, "-3" parses but is
  // rejected by the > 0 test.
  return number && *number > 0;
}

Status runSetRemind(Session& s, const SetRemindOptions& o) {
  velora::ParamMap params = o.send.values();
  // fullpath is always sent, so at() finds the key; an empty path is rejected here.
  if (params.at("fullpath").empty()) return errors::newValidation("请提供 --fullpath 文件路径");
  if (!isPositiveInteger(o.expire)) return errors::newValidation("--expire 必须是大于 0 的时间戳");
  if (Err e = cmdkit::validateRemindTimer(o.timer)) return e;
  // With no --file-props, no data parameter is sent at all.
  if (!o.fileProps.empty()) {
    auto data = buildRemindData(o.fileProps);
    if (!data) return data.error();
    params["data"] = *data;
  }
  return callAndPrint(s, o, PersonalOp::SetFileRemindV2, params);
}

Status runGetReminds(Session& s, const RemindsOptions& o) {
  velora::ParamMap params = o.send.values();
  if (o.isExpire != 0) params["is_expire"] = std::to_string(o.isExpire);  // -1 is a filter too
  // Unlike the other leaves, the options are not passed to the call, so the library flags play no
  // part here; this matches the hidden mount-id flag below.
  return callPersonalAndPrint(s, PersonalOp::GetFileReminds, params);
}

}  // namespace

std::unique_ptr<cli::Command> newFileSetRemindCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<SetRemindOptions>(lib, "set-remind", "设置文件到期提醒");
  auto& f = o->send;
  f.text("fullpath", "", "文件路径").path(cmdkit::PathForm::MSYSRepaired).always().required();
  f.text("expire", "", "到期时间戳(秒级)", &o->expire).always().required();
  f.text("timer", "", "定时提醒, 格式: day-9,11-30;week-3,7-14,17-00;month-1,11,21-10,16-00", &o->timer);
  // Each set-remind call replaces the whole reminder list, as the help says.
  f.text("reminder", "", "被提醒人(,隔开的member_id)，每次设置都会覆盖").always().required();
  f.text("machine", "", "操作机器");
  cmd->localFlags().stringList("file-props", {},
                               "文件属性字段, 可多个(逗号分隔): fullpath,last_dateline,last_member_id,filesize,"
                               "create_dateline,create_member_id",
                               &o->fileProps);
  f.text("remark", "", "备注说明");
  runWith(*cmd, o, runSetRemind);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFileDelRemindCommand(const LibraryRef& lib) {
  // del-remind and get-remind take only a path, so both use newPathOnlyCommand and differ only in
  // name, help and operation.
  return newPathOnlyCommand(lib, "del-remind", "删除文件提醒", "文件完整路径 (必需)", PersonalOp::DelFileRemindV2);
}

std::unique_ptr<cli::Command> newFileGetRemindCommand(const LibraryRef& lib) {
  return newPathOnlyCommand(lib, "get-remind", "获取文件到期提醒", "文件完整路径 (必需)", PersonalOp::GetFileRemind);
}

std::unique_ptr<cli::Command> newFileGetRemindsCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<RemindsOptions>(lib, "get-reminds", "获取文件到期提醒列表");
  cmd->localFlags().integer("is-expire", 0, "是否过期: -1未过期, 1已过期", &o->isExpire);
  // start and size are not marked always here, unlike in search and ls.
  o->send.integer("start", 0, "开始位置");
  o->send.integer("size", 20, "返回条数");
  cmd->localFlags().integer("mount-id", 0, "").hide();  // replaces the group's flag: reminders span libraries
  runWith(*cmd, o, runGetReminds);
  return std::move(cmd);
}

}  // namespace lvc::app::file
