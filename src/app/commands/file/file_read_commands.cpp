// Commands that read: listings, information, addresses, search and status.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/commands/file/file_commands.hpp"
#include "app/commands/file/file_common.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "velora/signing.hpp"

namespace lvc::app::file {
namespace {

using velora::ParamMap;
using velora::PersonalOp;

// The only values runList accepts for --order; getStringFlagInSet checks the flag against this
// list.
const std::vector<std::string> kListOrders = {"filename asc",       "filename desc", "last_dateline asc",
                                              "last_dateline desc", "filesize asc",  "filesize desc"};

// The service may answer entries of other libraries; only this library's are shown.
void keepMountEntries(nlohmann::ordered_json& listing, std::int64_t mount) {
  auto it = listing.find("list");
  // A listing without a "list" array is left as it is, including its count.
  if (it == listing.end() || !it->is_array()) return;
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  for (auto& entry : *it) {
    auto id = entry.find("mount_id");
    // An entry is kept only when its mount_id is a number equal to this library's id. Entries with
    // no mount_id or a non-numeric one are dropped.
    if (id != entry.end() && id->is_number() && id->get<std::int64_t>() == mount) kept.push_back(std::move(entry));
  }
  // count is rewritten to match what is kept. For example, 5 entries with 3 from this mount give
  // count 3.
  listing["count"] = kept.size();
  *it = std::move(kept);
}

Status runList(cli::Command& cmd, const cli::Args&) {
  auto order = cmdkit::getStringFlagInSet(cmd, "order", kListOrders);
  if (!order) return order.error();
  // fullpath, start and size are always present in params; the path is slash-prefixed first.
  ParamMap params{{"fullpath", cmdkit::slashPrefixed(cmd.flagString("fullpath"))},
                  {"start", std::to_string(cmd.flagInt64("start"))},
                  {"size", std::to_string(cmd.flagInt64("size"))}};
  putText(params, "order", *order);
  putPositive(params, "dir", cmd.flagInt64("dir"));
  auto personal = openPersonal();
  if (!personal) return personal.error();
  // Sent even when empty: the root of the library is the empty path.
  auto fixed = velora::mountParams(mountId(cmd));
  fixed["fullpath"] = params["fullpath"];
  auto listing = velora::callPersonal(personal->client, PersonalOp::GetFileList, fixed, params, personal->secret);
  if (!listing) return listing.error();
  // The filter runs on the decoded JSON before output.
  keepMountEntries(*listing, mountId(cmd));
  return outputJSON(cmd, *listing);
}

// Every parameter of info is optional; only what putText, putSwitch and putPositive add reaches
// the service.
Status runInfo(cli::Command& cmd, const cli::Args&) {
  ParamMap params;
  putText(params, "fullpath", cmdkit::slashPrefixed(cmd.flagString("fullpath")));
  putText(params, "hash", cmd.flagString("hash"));
  putText(params, "hid", cmd.flagString("hid"));
  putText(params, "ignores", cmd.flagString("ignores"));
  putSwitch(params, cmd, "open", "open");
  putSwitch(params, cmd, "nop", "nop");
  putSwitch(params, cmd, "stat", "stat");
  putPositive(params, "wf_id", cmd.flagInt64("wf-id"));
  putPositive(params, "wf_approve_id", cmd.flagInt64("wf-approve-id"));
  return callAndPrint(cmd, PersonalOp::GetFileInfo, params);
}

Status runPreviewURL(cli::Command& cmd, const cli::Args&) {
  ParamMap params;
  // Each flag name becomes its key by swapping dashes for underscores, for example "member-name"
  // becomes "member_name".
  for (const char* flag : {"hash", "filename", "member-name", "dialog-id", "message-id"}) {
    std::string key(flag);
    std::replace(key.begin(), key.end(), '-', '_');
    putText(params, key, cmd.flagString(flag));
  }
  putSwitch(params, cmd, "watermark", "watermark");
  return callAndPrint(cmd, PersonalOp::GetPreviewURL, params);
}

Status runHistory(cli::Command& cmd, const cli::Args&) {
  ParamMap params{{"start", std::to_string(cmd.flagInt64("start"))}, {"size", std::to_string(cmd.flagInt64("size"))}};
  putText(params, "fullpath", cmdkit::slashPrefixed(cmd.flagString("fullpath")));
  putText(params, "hash", cmd.flagString("hash"));
  return callAndPrint(cmd, PersonalOp::GetFileHistoryV2, params);
}

Status runRecycle(cli::Command& cmd, const cli::Args&) {
  ParamMap params{{"start", std::to_string(cmd.flagInt64("start"))}, {"size", std::to_string(cmd.flagInt64("size"))}};
  return callAndPrint(cmd, PersonalOp::GetRecycleList, params);
}

Status runUpdates(cli::Command& cmd, const cli::Args&) {
  // The mount id is checked before the client is opened, because GetFileUpdates takes it directly
  // instead of through the mount parameters.
  if (mountId(cmd) <= 0) return plainError("--mount-id 必须为正整数");
  // The time window and size are always sent; from and to are required flags.
  ParamMap params{{"from_datelinems", std::to_string(cmd.flagInt64("from-datelinems"))},
                  {"to_datelinems", std::to_string(cmd.flagInt64("to-datelinems"))},
                  {"size", std::to_string(cmd.flagInt64("size"))}};
  // An explicit --act 0 is a filter of its own.
  if (cmd.flagChanged("act")) params["act"] = std::to_string(cmd.flagInt64("act"));
  putPositive(params, "act_member_id", cmd.flagInt64("act-member-id"));
  auto personal = openPersonal();
  if (!personal) return personal.error();
  // This call goes through GetFileUpdates instead of callPersonal, with the mount id as its own
  // argument.
  return printResult(cmd, velora::GetFileUpdates(personal->client, mountId(cmd), params, personal->secret));
}

Status runAttribute(cli::Command& cmd, const cli::Args&) {
  // attr runs its path through slashConverted, while open-url below uses slashPrefixed.
  return callAndPrint(cmd, PersonalOp::GetFileAttributeV2, {},
                      {{"fullpath", cmdkit::slashConverted(cmd.flagString("fullpath"))}});
}

Status runOpenURL(cli::Command& cmd, const cli::Args&) {
  return callAndPrint(cmd, PersonalOp::GetFileOpenURLV2, {},
                      {{"fullpath", cmdkit::slashPrefixed(cmd.flagString("fullpath"))}});
}

// A relative editing address becomes absolute, then a sign-in link that opens it.
Status signInEditURL(nlohmann::ordered_json& result, const Personal& personal) {
  auto url = result.find("url");
  // A result with no url, a non-string url or an empty url is left unchanged and counts as
  // success.
  if (url == result.end() || !url->is_string() || url->get<std::string>().empty()) return nullptr;
  std::string target = url->get<std::string>();
  // The "http" prefix also covers https. Anything else is taken as relative and prefixed with the
  // API host, so "/edit?id=1" becomes host + "/edit?id=1".
  if (!target.starts_with("http")) target = velora::GetAPIHost() + target;
  // The sign-in link is built from the client's access token and the personal secret; a failure
  // here is the command's error.
  auto link = velora::BuildSSOURL(personal.client.AccessToken, target, personal.secret);
  if (!link) return link.error();
  *url = *link;
  return nullptr;
}

Status runCEditURL(cli::Command& cmd, const cli::Args&) {
  ParamMap params{{"fullpath", cmdkit::slashConverted(cmd.flagString("fullpath"))}};
  putSwitch(params, cmd, "edit", "edit");
  auto personal = openPersonal();
  if (!personal) return personal.error();
  // Only the mount parameters go in the fixed set; the path and the edit switch travel in params.
  auto result = velora::callPersonal(personal->client, PersonalOp::GetCEditURLV2, velora::mountParams(mountId(cmd)),
                                     params, personal->secret);
  if (!result) return result.error();
  // If signing fails, nothing is printed.
  if (Err e = signInEditURL(*result, *personal)) return e;
  return outputJSON(cmd, *result);
}

Status runSearch(cli::Command& cmd, const cli::Args&) {
  // keyword, start and size are all sent in the always map.
  return callAndPrint(cmd, PersonalOp::SearchFileV2, {},
                      {{"keyword", cmd.flagString("keyword")},
                       {"start", std::to_string(cmd.flagInt64("start"))},
                       {"size", std::to_string(cmd.flagInt64("size"))}});
}

Status runExist(cli::Command& cmd, const cli::Args&) {
  ParamMap params;
  putText(params, "fullpath", cmdkit::slashPrefixed(cmd.flagString("fullpath")));
  putText(params, "hash", cmd.flagString("hash"));
  return callAndPrint(cmd, PersonalOp::CheckFileExist, params);
}

Status runQueue(cli::Command& cmd, const cli::Args&) {
  // queue_id is always sent, taken from the required flag as typed (comma-separated ids are passed
  // through).
  ParamMap params{{"queue_id", cmd.flagString("queue-id")}};
  putText(params, "type", cmd.flagString("type"));
  auto personal = openPersonal();
  if (!personal) return personal.error();
  return printResult(cmd, velora::GetQueueStatus(personal->client, mountId(cmd), params, personal->secret));
}

// The default page size differs by command: 100 for ls and recycle, 50 for history, 20 for search.
void pagingFlags(cli::Command& cmd, int defaultSize) {
  cmd.localFlags().integer("start", 0, "开始位置");
  cmd.localFlags().integer("size", defaultSize, "返回条数");
}

}  // namespace

std::unique_ptr<cli::Command> newFileListCommand() {
  auto cmd = newCommand("ls", "文件列表", runList);
  auto& f = cmd->localFlags();
  f.string("fullpath", "", "文件夹路径，空字符串表示根目录");
  f.string("order", "", "排序方式: filename asc|desc, last_dateline asc|desc, filesize asc|desc");
  // dir is handed to putPositive, so 0 is never sent.
  f.integer("dir", 0, "1只返回文件夹, 0都返回");
  pagingFlags(*cmd, 100);
  return cmd;
}

std::unique_ptr<cli::Command> newFileInfoCommand() {
  auto cmd = newCommand("info", "获取文件（夹）信息", runInfo);
  auto& f = cmd->localFlags();
  f.string("fullpath", "", "文件的路径");
  f.string("hash", "", "路径hash");
  f.boolean("open", false, "是否打开该文件(默认false)");
  f.string("hid", "", "版本ID");
  f.boolean("nop", false, "不包含库权限, 只返回文件夹上设置的权限 (不添加此参数则包含库权限)");
  f.boolean("stat", false, "记录下载日志 (不添加此参数则不记录)");
  f.string("ignores", "", "忽略哪些返回信息(,隔开) (tag,favorite,property,permission,lock,url,preview,thumbnail)");
  f.integer("wf-id", 0, "流程ID(流程审批提交前)");
  f.integer("wf-approve-id", 0, "流程审批ID(流程审批提交后)");
  return cmd;
}

std::unique_ptr<cli::Command> newFilePreviewURLCommand() {
  auto cmd = newCommand("preview-url", "获取文件预览地址", runPreviewURL);
  cmd->longHelp = "获取文件预览地址。\n注意: 该接口会记录预览日志";
  auto& f = cmd->localFlags();
  f.string("hash", "", "文件唯一标识 (必需)").required();
  f.string("filename", "", "强制指定文件名");
  f.boolean("watermark", false, "是否显示水印(默认不显示)");
  f.string("member-name", "", "显示水印时,指定水印上的预览者身份");
  f.string("dialog-id", "", "会话ID");
  f.string("message-id", "", "消息ID");
  return cmd;
}

std::unique_ptr<cli::Command> newFileHistoryCommand() {
  auto cmd = newCommand("history", "获取文件历史", runHistory);
  cmd->localFlags().string("fullpath", "", "文件路径");
  cmd->localFlags().string("hash", "", "文件唯一标识");
  pagingFlags(*cmd, 50);
  return cmd;
}

std::unique_ptr<cli::Command> newFileRecycleCommand() {
  auto cmd = newCommand("recycle", "回收站列表", runRecycle);
  pagingFlags(*cmd, 100);
  return cmd;
}

std::unique_ptr<cli::Command> newFileUpdatesCommand() {
  auto cmd = newCommand("updates", "文件最近更新列表", runUpdates);
  auto& f = cmd->localFlags();
  f.int64("from-datelinems", 0, "开始毫秒 (必需)").required();
  f.int64("to-datelinems", 0, "结束毫秒 (必需)").required();
  f.integer("size", 20, "数据长度");
  // The default of 0 is sent only when --act was given explicitly, as runUpdates checks
  // flagChanged.
  f.integer("act", 0, "操作类型");
  f.integer("act-member-id", 0, "操作人ID");
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2AttributeCommand() {
  auto cmd = newCommand("attr", "获取文件夹额外属性", runAttribute);
  cmd->localFlags().string("fullpath", "", "文件完整路径 (必需)").required();
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2OpenURLCommand() {
  auto cmd = newCommand("open-url", "获取文件打开URL", runOpenURL);
  cmd->localFlags().string("fullpath", "", "文件完整路径 (必需)").required();
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2CEditURLCommand() {
  auto cmd = newCommand("cedit-url", "获取协同编辑链接", runCEditURL);
  cmd->localFlags().string("fullpath", "", "文件完整路径 (必需)").required();
  cmd->localFlags().boolean("edit", false, "编辑模式 (不添加此参数则为预览)");
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2SearchV2Command() {
  auto cmd = newCommand("search", "搜索文件", runSearch);
  cmd->localFlags().string("keyword", "", "搜索关键字 (必需)").required();
  pagingFlags(*cmd, 20);
  return cmd;
}

std::unique_ptr<cli::Command> newFileV2ExistCommand() {
  auto cmd = newCommand("exist", "文件是否存在", runExist);
  cmd->localFlags().string("fullpath", "", "文件路径");
  cmd->localFlags().string("hash", "", "文件唯一标识");
  return cmd;
}

std::unique_ptr<cli::Command> newFileQueueCommand() {
  auto cmd = newCommand("queue", "检测文件执行队列状态", runQueue);
  cmd->localFlags().string("queue-id", "", "队列ID,多个以逗号隔开").required();
  cmd->localFlags().string("type", "", "队列类型：不传：文件批处理；metadata：元数据批处理；zip：压缩包批处理");
  return cmd;
}

}  // namespace lvc::app::file
