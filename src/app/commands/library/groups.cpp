// library groups, add-group, update-group, remove-group and search-group: the departments a library is
// shared with.
#include <nlohmann/json.hpp>

#include "app/commands/command_kit.hpp"
#include "app/commands/library/library_commands.hpp"

namespace lvc::app::library {
namespace {

using velora::PersonalOp;

// Options for groups. org-id and with-info are read into these fields, not into send, and
// runGroups hands them to getLibraryGroups directly.
struct GroupsOptions : ServiceOptions {
  std::string orgId;
  bool withInfo = false;
};

// Options for search-group. org-id and keyword reach searchLibraryGroup only through these fields.
struct SearchOptions : ServiceOptions {
  std::string orgId, keyword;
};

Status runGroups(Session& s, const GroupsOptions& o) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // Calls getLibraryGroups with the personal client and secret, and prints its result.
  return printResult(s, velora::getLibraryGroups(personal->client, o.orgId, o.withInfo, personal->secret));
}

Status runSearch(Session& s, const SearchOptions& o) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  return printResult(s, velora::searchLibraryGroup(personal->client, o.orgId, o.keyword, personal->secret));
}

// --ent-id, --org-id and --group-id, all required and always sent.
void declareGroupRef(ServiceOptions& o) {
  o.send.text("ent-id", "", "企业ID (必需)").always().required();
  o.send.text("org-id", "", "库ID (必需)").always().required();
  o.send.text("group-id", "", "部门ID (必需)").always().required();
}

// add-group and update-group: the same flags, another operation.
std::unique_ptr<cli::Command> newGroupRoleCommand(const char* use, const char* shortHelp, PersonalOp op) {
  auto [cmd, o] = newServiceCommand<ServiceOptions>(use, shortHelp);
  declareGroupRef(*o);
  // role-id is what sets add-group and update-group apart from remove-group, which declares the
  // same references without it.
  o->send.text("role-id", "", "角色ID (必需)").always().required();
  runWith(*cmd, o, passOnPersonal(op));
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newLibraryGroupsCommand() {
  auto [cmd, o] = newServiceCommand<GroupsOptions>("groups", "获取库部门列表");
  // Local flags, not send flags, so their values reach the request only through runGroups.
  cmd->localFlags().string("org-id", "", "库ID (必需)", &o->orgId).required();
  cmd->localFlags().boolean("with-info", false, "返回详细信息", &o->withInfo);
  runWith(*cmd, o, runGroups);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newLibraryGroupAddCommand() {
  // add-group and update-group take identical flags and differ only in the operation they call.
  return newGroupRoleCommand("add-group", "添加库部门", PersonalOp::AddLibraryGroup);
}

std::unique_ptr<cli::Command> newLibraryGroupUpdateCommand() {
  return newGroupRoleCommand("update-group", "更新库部门", PersonalOp::UpdateLibraryGroup);
}

std::unique_ptr<cli::Command> newLibraryGroupRemoveCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("remove-group", "移除库部门");
  declareGroupRef(*o);
  // remove-group declares the same three ids as add-group but no role.
  runWith(*cmd, o, passOnPersonal(PersonalOp::RemoveLibraryGroup));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newLibraryGroupSearchCommand() {
  auto [cmd, o] = newServiceCommand<SearchOptions>("search-group", "搜索库部门");
  cmd->localFlags().string("org-id", "", "库ID (必需)", &o->orgId).required();
  cmd->localFlags().string("keyword", "", "搜索关键字 (必需)", &o->keyword).required();
  // Both flags are required, so the search always has a library and a keyword.
  runWith(*cmd, o, runSearch);
  return std::move(cmd);
}

}  // namespace lvc::app::library
