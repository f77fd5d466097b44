// Comments with member mentions, expiry reminders and lifecycle rules on files and folders.
#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/app.hpp"
#include "app/commands/file/file_commands.hpp"
#include "app/commands/file/file_common.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::app::file {
namespace {

using velora::ParamMap;
using velora::PersonalOp;

// The characters that may come before an "@" that starts a mention and that end the mention's
// name.
bool isMentionBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using MentionResolver = std::function<std::optional<std::string>(const std::string& name)>;

// "@name" after a blank (or at the start) becomes "[@ id=<id>]@name[/@]" when the resolver knows the
// name; existing markup is left alone because its "@" follows a bracket.
std::string resolveMentions(const std::string& text, const MentionResolver& resolve) {
  // Worked example: with bob resolving to "7", "hi @bob x" becomes "hi [@ id=7]@bob[/@] x". "a@b"
  // is copied unchanged because its "@" follows a letter.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool starts = text[i] == '@' && (i == 0 || isMentionBreak(text[i - 1]));
    if (!starts) {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && !isMentionBreak(text[end])) ++end;
    const std::string name = text.substr(i + 1, end - i - 1);
    // A lone "@" or an "@" followed by a blank has an empty name and is never looked up.
    auto id = name.empty() ? std::nullopt : resolve(name);
    if (!id) {
      // If a name is unknown, only the "@" is copied here; the name's characters follow one by one
      // on later turns of the loop.
      out += text[i++];
      continue;
    }
    out += "[@ id=" + *id + "]@" + name + "[/@]";
    i = end;
  }
  return out;
}

Status validateRemarkMessage(const std::string& message) {
  // Matches one complete mention with a non-empty id. Those mentions are removed, and any leftover
  // "[@" or "[/@]" means broken markup; for example "[@ id=]@x[/@]" fails because its id is empty.
  static const std::regex kMention(R"(\[@ id=[^\]]+\]@[^\[]*\[/@\])");
  const std::string rest = std::regex_replace(message, kMention, "");
  if (rest.find("[@") != std::string::npos || rest.find("[/@]") != std::string::npos) {
    return plainError("--message 提及格式不正确，正确格式如: [@ id=all]@所有人[/@] 或 [@ id=1234567]@1122[/@]");
  }
  return nullptr;
}

// Everyone by name, else the library member whose name matches exactly; each lookup is one search.
MentionResolver memberResolver(Personal& personal, std::int64_t mount) {
  // The resolver holds personal by reference, so it must not outlive the Personal it was made
  // from.
  return [&personal, mount](const std::string& name) -> std::optional<std::string> {
    std::string lower = name;
    // The lowercasing is ASCII-only, so "ALL" and "All" both mean everyone.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "所有人" || lower == "all") return std::string("all");
    auto found = velora::SearchLibraryMembersByKeyword(personal.client, mount, name, personal.secret);
    // A failed search leaves the mention as plain text instead of failing the command.
    if (!found) return std::nullopt;
    auto list = found->find("list");
    if (list == found->end() || !list->is_array()) return std::nullopt;
    for (const auto& member : *list) {
      // The match must be exact on member_name, because a keyword search can return several
      // similar names.
      if (member.value("member_name", "") == name && member.contains("member_id")) {
        // A numeric id is turned into text with dump(), so 1234 becomes "1234".
        return member["member_id"].is_string() ? member["member_id"].get<std::string>()
                                               : member["member_id"].dump();
      }
    }
    return std::nullopt;
  };
}

Status runAddComment(cli::Command& cmd, const cli::Args&) {
  const std::string path = cmdkit::normalizeMSYSPath(cmd.flagString("fullpath"));
  auto personal = openPersonal();
  if (!personal) return personal.error();
  // The client is opened before mentions are resolved, because each lookup is a search call.
  // Resolution comes before validation so that converted mentions pass the markup check.
  const std::string message = resolveMentions(cmd.flagString("message"), memberResolver(*personal, mountId(cmd)));
  if (Err e = validateRemarkMessage(message)) return e;
  // The path and message go in the fixed set together with the mount parameters; the second map is
  // empty.
  ParamMap fixed = velora::mountParams(mountId(cmd));
  fixed["fullpath"] = path;
  fixed["message"] = message;
  return printResult(cmd,
                     velora::callPersonal(personal->client, PersonalOp::AddFileRemarkV2, fixed, {}, personal->secret));
}

// The operations that take only the (normalised) path.
Status runPathOnly(cli::Command& cmd, PersonalOp op) {
  // The normalised path goes into the always map, so it is sent even when empty.
  return callAndPrint(cmd, op, {}, {{"fullpath", cmdkit::normalizeMSYSPath(cmd.flagString("fullpath"))}});
}

// The only names --file-props accepts; buildRemindData rejects anything else.
const std::vector<std::string> kFileProps = {"fullpath",   "last_dateline",   "last_member_id",
                                             "filesize",   "create_dateline", "create_member_id"};

Result<std::string> buildRemindData(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (std::find(kFileProps.begin(), kFileProps.end(), name) == kFileProps.end()) {
      std::string allowed;
      // Builds the allowed names as one comma-separated list for the error message.
      for (const auto& p : kFileProps) allowed += (allowed.empty() ? "" : ", ") + p;
      return fail(errors::NewValidation("--file-props 的值 " + cmdkit::quote(name) + " 不合法，允许值: " + allowed));
    }
  }
  // For --file-props filesize this gives {"file":["filesize"],"metadata":{}}, sent as the data
  // parameter.
  nlohmann::ordered_json doc = {{"file", names}, {"metadata", nlohmann::ordered_json::object()}};
  return doc.dump();
}

// A base-10 64-bit integer above 0, with an optional sign and nothing around it.
bool isPositiveInteger(std::string_view text) {
  // One leading "+" is stripped, because from_chars does not accept it. "+12" passes. "-5", "++5",
  // " 12", "12s", "" and values that overflow int64 all fail.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value > 0;
}

Status runSetRemind(cli::Command& cmd, const cli::Args&) {
  const std::string path = cmdkit::normalizeMSYSPath(cmd.flagString("fullpath"));
  // The path is checked after normalisation, so a value that normalises to empty is rejected too.
  if (path.empty()) return errors::NewValidation("请提供 --fullpath 文件路径");
  const std::string expire = cmd.flagString("expire");
  // expire is validated as text and then sent exactly as typed.
  if (!isPositiveInteger(expire)) return errors::NewValidation("--expire 必须是大于 0 的时间戳");
  const std::string timer = cmd.flagString("timer");
  if (Err e = cmdkit::ValidateRemindTimer(timer)) return e;
  ParamMap params;
  putText(params, "timer", timer);
  putText(params, "machine", cmd.flagString("machine"));
  // data is sent only when at least one file property was listed.
  if (const auto props = cmd.flagList("file-props"); !props.empty()) {
    auto data = buildRemindData(props);
    if (!data) return data.error();
    params["data"] = *data;
  }
  putText(params, "remark", cmd.flagString("remark"));
  // fullpath, reminder and expire are always sent; reminder replaces the previous list each time.
  return callAndPrint(cmd, PersonalOp::SetFileRemindV2, params,
                      {{"fullpath", path}, {"reminder", cmd.flagString("reminder")}, {"expire", expire}});
}

Status runGetReminds(cli::Command& cmd, const cli::Args&) {
  ParamMap params;
  // is-expire is sent only when non-zero, so both -1 and 1 reach the service.
  if (const auto isExpire = cmd.flagInt64("is-expire"); isExpire != 0) params["is_expire"] = std::to_string(isExpire);
  putPositive(params, "start", cmd.flagInt64("start"));
  putPositive(params, "size", cmd.flagInt64("size"));
  auto personal = openPersonal();
  if (!personal) return personal.error();
  // The fixed set is empty, with no mount parameters, because reminders span libraries.
  return printResult(cmd,
                     velora::callPersonal(personal->client, PersonalOp::GetFileReminds, {}, params, personal->secret));
}

Status runAddLifecycle(cli::Command& cmd, const cli::Args&) {
  const std::string path = cmdkit::normalizeMSYSPath(cmd.flagString("fullpath"));
  // The root gets its own message before the folder check, which it would otherwise pass.
  if (path == "/") return errors::NewValidation("--fullpath 不支持根目录");
  // A folder path must end in "/"; an empty path fails the same check.
  if (path.empty() || !path.ends_with('/')) {
    return errors::NewValidation("--fullpath 必须是文件夹路径(以 / 结尾)，不能是文件路径: " + path);
  }
  const std::string type = cmd.flagString("type");
  std::string rule = cmd.flagString("rule");
  // The rule is lowercased before validation and sent lowercased, while type is sent as typed.
  std::transform(rule.begin(), rule.end(), rule.begin(), [](unsigned char c) { return std::tolower(c); });
  if (Err e = cmdkit::ValidateLifecycleRule(type, rule)) return e;
  ParamMap params;
  putSwitch(params, cmd, "retainfolder", "retainfolder");
  putSwitch(params, cmd, "destroy", "destroy");
  // type, rule and fullpath go in the always map; the two switches go through putSwitch.
  return callAndPrint(cmd, PersonalOp::AddLifecycleV2, params, {{"type", type}, {"rule", rule}, {"fullpath", path}});
}

std::unique_ptr<cli::Command> newPathCommand(const char* use, const char* shortHelp, const char* usage, PersonalOp op) {
  // op is captured by value, so each generated command keeps its own operation.
  auto cmd = newCommand(use, shortHelp, [op](cli::Command& c, const cli::Args&) { return runPathOnly(c, op); });
  cmd->localFlags().string("fullpath", "", usage).required();
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newFileV2AddCommentCommand() {
  auto cmd = newCommand("add-comment", "添加文件评论", runAddComment);
  cmd->localFlags().string("fullpath", "", "文件完整路径 (必需)").required();
  cmd->localFlags()
      .string("message", "",
              "评论内容 (必需)，提及须写成 [@ id=<id>]@<名称>[/@]，例如 [@ id=all]@所有人[/@] 或 [@ id=1234567]@1122[/@]；"
              "也支持输入 @成员 自动转换")
      .required();
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2GetCommentCommand() {
  return newPathCommand("get-comment", "获取文件评论", "文件完整路径 (必需)", PersonalOp::GetFileRemarkV2);
}

std::unique_ptr<cli::Command> newFileV2SetRemindCommand() {
  auto cmd = newCommand("set-remind", "设置文件到期提醒", runSetRemind);
  auto& f = cmd->localFlags();
  f.string("fullpath", "", "文件路径").required();
  f.string("expire", "", "到期时间戳(秒级)").required();
  f.string("timer", "", "定时提醒, 格式: day-9,11-30;week-3,7-14,17-00;month-1,11,21-10,16-00");
  f.string("reminder", "", "被提醒人(,隔开的member_id)，每次设置都会覆盖").required();
  f.string("machine", "", "操作机器");
  f.stringList("file-props", {},
               "文件属性字段, 可多个(逗号分隔): fullpath,last_dateline,last_member_id,filesize,create_dateline,"
               "create_member_id");
  f.string("remark", "", "备注说明");
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2DelRemindCommand() {
  return newPathCommand("del-remind", "删除文件提醒", "文件完整路径 (必需)", PersonalOp::DelFileRemindV2);
}

std::unique_ptr<cli::Command> newFileV2GetRemindCommand() {
  return newPathCommand("get-remind", "获取文件到期提醒", "文件完整路径 (必需)", PersonalOp::GetFileRemind);
}

std::unique_ptr<cli::Command> newFileV2GetRemindsCommand() {
  auto cmd = newCommand("get-reminds", "获取文件到期提醒列表", runGetReminds);
  auto& f = cmd->localFlags();
  f.integer("is-expire", 0, "是否过期: -1未过期, 1已过期");
  f.integer("start", 0, "开始位置");
  f.integer("size", 20, "返回条数");
  f.integer("mount-id", 0, "").hide();  // replaces the group's flag: reminders span libraries
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2AddLifecycleCommand() {
  auto cmd = newCommand("add-lifecycle", "设置文件生命周期", runAddLifecycle);
  auto& f = cmd->localFlags();
  f.string("fullpath", "", "文件路径 (必需)").required();
  f.string("type", "", "类型: daysago自动清理, expire到期清理, time定时清理 (必需)").required();
  f.string("rule", "", "规则: daysago时为天数, expire时为日期, time时为频率(格式 day-N/week-N/month-N) (必需)").required();
  f.boolean("retainfolder", false, "保留文件夹结构");
  f.boolean("destroy", false, "彻底删除 (不添加此参数则移入回收站)");
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2DelLifecycleCommand() {
  return newPathCommand("del-lifecycle", "删除文件生命周期", "文件夹完整路径 (必需)", PersonalOp::DelLifecycleV2);
}

std::unique_ptr<cli::Command> newFileV2GetLifecycleCommand() {
  return newPathCommand("get-lifecycle", "获取文件生命周期", "文件完整路径 (必需)", PersonalOp::GetLifecycleV2);
}

}  // namespace lvc::app::file
