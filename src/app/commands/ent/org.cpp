// ent org: libraries of the enterprise (create, change, find, authorise, destroy, log), and the group
// that holds them with their members and departments.
#include <algorithm>
#include <string_view>

#include "app/commands/ent/ent_commands.hpp"
#include "app/commands/ent/ent_common.hpp"
#include "cmdkit/cmdkit.hpp"
#include "cmdkit/text_parts.hpp"
#include "errors/error.hpp"

namespace lvc::app::ent {
namespace {

// name is bound so runCreate can reject a blank value before any client is made.
struct CreateOptions : ServiceOptions {
  std::string name;
};

// Written by --size, which runSearch checks.
struct SearchOptions : ServiceOptions {
  int size = 0;
};

// title is bound so runBind can reject a blank value.
struct BindOptions : ServiceOptions {
  std::string title;
};

// act holds the raw comma-separated list for checkLogActs; start and size feed the paging check.
struct LogOptions : ServiceOptions {
  std::string act;
  int start = 0, size = 0;
};

// The only accepted --act codes, compared as exact strings, so "01" or " 1" do not match "1"; the
// error message in checkLogActs lists the same values and must be kept in step.
constexpr std::string_view kLogActs[] = {"0",  "1",  "2",  "3",  "4",    "5",    "6",    "12",
                                         "13", "20", "21", "1014", "1015", "1016", "1017", "1018"};

// The blank check comes before entClient here, whereas runSearch and runLog take the client first.
Status runCreate(Session& s, const CreateOptions& o) {
  LVC_TRY(checkNotBlank("name", o.name));
  velora::Client client = s.entClient();
  return callAndPrint(s, client, EnterpriseOp::CreateOrg, o.send.values());
}

// Only size is checked; search declares no start flag.
Status runSearch(Session& s, const SearchOptions& o) {
  velora::Client client = s.entClient();
  LVC_TRY(checkSize(o.size));
  return callAndPrint(s, client, EnterpriseOp::SearchOrg, o.send.values());
}

Status runBind(Session& s, const BindOptions& o) {
  LVC_TRY(checkNotBlank("title", o.title));
  velora::Client client = s.entClient();
  return callAndPrint(s, client, EnterpriseOp::BindOrg, o.send.values());
}

// Each comma-separated element exactly one allowed code: " 2" after a comma is not 2.
Status checkLogActs(const std::string& acts) {
  if (acts.empty()) return nullptr;
  for (std::string_view act : cmdkit::splitAll(acts, ',')) {
    // Stops at the first unknown element and quotes it in the error.
    if (std::ranges::find(kLogActs, act) == std::end(kLogActs)) {
      return errors::newValidation("--act 包含无效值 " + cmdkit::quote(act) +
                                   ", 允许值: 0,1,2,3,4,5,6,12,13,20,21,1014,1015,1016,1017,1018");
    }
  }
  return nullptr;
}

// Paging is checked before the act codes, so when both are wrong the paging error is reported.
Status runLog(Session& s, const LogOptions& o) {
  velora::Client client = s.entClient();
  LVC_TRY(checkStartThenSize(o.start, o.size));
  LVC_TRY(checkLogActs(o.act));
  return callAndPrint(s, client, EnterpriseOp::GetOrgLog, o.send.values());
}

// The four ways of naming a member whose personal library is meant.
void declareMemberKeys(ServiceOptions& o) {
  // None is marked required, so naming no member at all is not caught here.
  o.send.text("member-id", "", "成员ID");
  o.send.text("out-id", "", "成员外部系统唯一ID");
  o.send.text("account", "", "成员外部系统登录帐号");
  o.send.text("email", "", "登录邮箱");
}

}  // namespace

// capacity defaults to -1, no limit per its help; the name, logo, capacity and storage point go
// out under the keys set with as.
std::unique_ptr<cli::Command> newEntOrgCreateCommand() {
  auto [cmd, o] = newServiceCommand<CreateOptions>("create", "创建库");
  auto& f = o->send;
  f.text("name", "", "库名称 (必需)", &o->name).as("org_name").required();
  f.text("logo", "", "库图标URL").as("org_logo");
  f.int64("capacity", -1, "库空间上限(字节), -1表示不限制").as("org_capacity");
  f.text("storage-point", "", "库归属存储点名称").as("storage_point_name");
  f.text("out-id", "", "库外部ID");
  runWith(*cmd, o, runCreate);
  return std::move(cmd);
}

// Here capacity is text, so an empty value can mean no limit, where create uses an int64 with -1.
std::unique_ptr<cli::Command> newEntOrgSetCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("set", "修改库");
  auto& f = o->send;
  f.text("org-id", "", "库ID");
  f.text("mount-id", "", "库空间ID");
  f.text("name", "", "库名称").as("org_name");
  f.text("logo", "", "库图标URL").as("org_logo");
  f.text("capacity", "", "库空间上限(字节), 空字符串表示不设置上限").as("org_capacity");
  runWith(*cmd, o, passOn(EnterpriseOp::SetOrg));
  return std::move(cmd);
}

// The library may be named by id, mount id or external id, none of them required.
std::unique_ptr<cli::Command> newEntOrgInfoCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("info", "库信息");
  o->send.text("org-id", "", "库ID");
  o->send.text("mount-id", "", "库空间ID");
  o->send.text("out-id", "", "库外部ID");
  runWith(*cmd, o, passOn(EnterpriseOp::GetOrgInfo));
  return std::move(cmd);
}

// size defaults to 10; per their help, name matches exactly and prefix loosely.
std::unique_ptr<cli::Command> newEntOrgSearchCommand() {
  auto [cmd, o] = newServiceCommand<SearchOptions>("search", "搜索库");
  o->send.text("name", "", "库名称, 精确匹配");
  o->send.text("prefix", "", "库名称前缀, 模糊匹配");
  o->send.integer("size", 10, "返回条数, 不超过1000", &o->size).always();
  runWith(*cmd, o, runSearch);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntOrgInfoByMemberCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("info-by-member", "个人文件库信息");
  declareMemberKeys(*o);
  runWith(*cmd, o, passOn(EnterpriseOp::GetOrgInfoByMember));
  return std::move(cmd);
}

// set-by-member adds a required capacity to the four member keys.
std::unique_ptr<cli::Command> newEntOrgSetByMemberCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("set-by-member", "设置个人文件库");
  declareMemberKeys(*o);
  o->send.text("capacity", "", "库空间(字节)(必需)").required();
  runWith(*cmd, o, passOn(EnterpriseOp::SetOrgByMember));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntOrgListCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("list", "获取库列表");
  // Only 0, 1 or 2 are allowed; anything else is rejected with this message instead of a generic
  // one.
  o->send.text("type", "", "1非个人文件库, 2个人文件库, 默认0所有")
      .allowed({"0", "1", "2"})
      .flag()
      .rejectedWith(cmdkit::rejectedAsInvalid("--type 必须是 0(所有)、1(非个人文件库) 或 2(个人文件库)"));
  o->send.text("member-id", "", "只返回该成员参与的库");
  runWith(*cmd, o, passOn(EnterpriseOp::GetOrgList));
  return std::move(cmd);
}

// title is required and always sent; org-id and mount-id are optional.
std::unique_ptr<cli::Command> newEntOrgBindCommand() {
  auto [cmd, o] = newServiceCommand<BindOptions>("bind", "获取库授权");
  o->send.text("org-id", "", "库ID");
  o->send.text("mount-id", "", "库空间ID");
  o->send.text("title", "", "对接库文件的应用或系统名称 (必需)", &o->title).always().required();
  runWith(*cmd, o, runBind);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntOrgUnbindCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("unbind", "取消库授权");
  o->send.text("org-client-id", "", "库授权client_id (必需)").always().required();
  runWith(*cmd, o, passOn(EnterpriseOp::UnbindOrg));
  return std::move(cmd);
}

// destroy takes org-id and org-client-id, neither required, and is wrapped by
// confirmBeforeRunning.
std::unique_ptr<cli::Command> newEntOrgDestroyCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("destroy", "删除库");
  o->send.text("org-id", "", "库ID");
  o->send.text("org-client-id", "", "库授权client_id");
  runWith(*cmd, o, passOn(EnterpriseOp::DestroyOrg));
  return confirmBeforeRunning(std::move(cmd));
}

// The act list is checked by runLog against kLogActs; its help lists the same codes.
std::unique_ptr<cli::Command> newEntOrgLogCommand() {
  auto [cmd, o] = newServiceCommand<LogOptions>("log", "库日志");
  auto& f = o->send;
  f.text("org-id", "", "库ID");
  f.text("mount-id", "", "库空间ID");
  f.text("act", "",
         "过滤操作类型, 多个用逗号分隔: 0删除, 1创建/上传, 2重命名, 3编辑, 4移动, 5还原已删除项, 6版本还原, 12锁定, "
         "13解锁, 20下载, 21预览, 1014生成外链, 1015访问外链, 1016外链下载, 1017外链存库, 1018外链上传",
         &o->act);
  f.text("orderby", "", "排序: asc顺序, desc倒序(默认)");
  f.text("start-dateline", "", "开始时间, Unix时间戳(秒)");
  f.text("end-dateline", "", "结束时间, Unix时间戳(秒)");
  f.integer("start", 0, "开始位置", &o->start).always();
  f.integer("size", 100, "获取日志条数, 最多1000", &o->size).always();
  runWith(*cmd, o, runLog);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntOrgCommand() {
  auto cmd = newEntSubgroup("org", "库操作");
  // The text names VELORA_CLIENT_ID and VELORA_CLIENT_SECRET, but no code here reads them.
  cmd->longHelp =
      "库操作，包括创建库、修改库、库信息、库列表、库授权、库成员管理、库部门管理等。\n需要设置环境变量 "
      "VELORA_CLIENT_ID 和 VELORA_CLIENT_SECRET";
  // The library commands and the membership and department commands are added in this one list, in
  // this order.
  for (auto make : {newEntOrgCreateCommand, newEntOrgSetCommand, newEntOrgInfoCommand, newEntOrgSearchCommand,
                    newEntOrgInfoByMemberCommand, newEntOrgSetByMemberCommand, newEntOrgListCommand,
                    newEntOrgBindCommand, newEntOrgUnbindCommand, newEntOrgMembersCommand, newEntOrgMemberCommand,
                    newEntOrgSetOwnerCommand, newEntOrgAddMemberCommand, newEntOrgSetMemberRoleCommand,
                    newEntOrgDelMemberCommand, newEntOrgGroupsCommand, newEntOrgAddGroupCommand,
                    newEntOrgDelGroupCommand, newEntOrgSetGroupRoleCommand, newEntOrgDestroyCommand,
                    newEntOrgLogCommand}) {
    cmd->addCommand(make());
  }
  return cmd;
}

}  // namespace lvc::app::ent
