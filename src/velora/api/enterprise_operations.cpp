#include "velora/api/enterprise_operations.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "velora/api/api_error.hpp"
#include "velora/api/enterprise_records.hpp"
#include "velora/api/personal_records.hpp"

namespace lvc::velora {
namespace {

using Spec = const json::RecordSpec*;

// Operations without a result of their own answer APIResponse.
Operation noArgs(const char* name, const char* path, Shape shape = Shape::ApiResponse, Spec record = nullptr) {
  return {name, path, Method::Post, {}, false, false, shape, record};
}

Operation named(const char* name, const char* path, const char* param, Shape shape = Shape::ApiResponse,
                Spec record = nullptr) {
  return {name, path, Method::Post, {param}, false, false, shape, record};
}

Operation options(const char* name, const char* path, Shape shape = Shape::ApiResponse, Spec record = nullptr) {
  return {name, path, Method::Post, {}, false, true, shape, record};
}

Operation record(const char* name, const char* path, const json::RecordSpec& spec) {
  return options(name, path, Shape::Record, &spec);
}

Operation action(const char* name, const char* path) { return options(name, path, Shape::Object); }

std::vector<Operation> administrationRows(const EnterpriseRecords& r) {
  return {
      noArgs("GetClientOAuth", "/m-open/1/ent/get_client_oauth", Shape::Record, &r.ClientOAuthResponse),
      noArgs("DelClientOAuth", "/m-open/1/ent/del_client_oauth"),
      noArgs("GetRoles", "/m-open/1/ent/get_roles", Shape::RecordList, &r.RoleInfo),
      record("GetEntLog", "/m-open/1/ent/log", r.EntLogResponse),
      record("GetMembers", "/m-open/1/ent/get_members", r.MemberListResponse),
      record("GetMember", "/m-open/1/ent/get_member", r.MemberDetailResponse),
      record("AddMember", "/m-open/1/ent/add_member", r.SyncMemberResponse),
      record("SetMember", "/m-open/1/ent/set_member", r.SyncMemberResponse),
      named("DelMember", "/m-open/1/ent/del_member", "members"),
      named("DelMemberGroup", "/m-open/1/ent/del_member_group", "members"),
      noArgs("GetGroups", "/m-open/1/ent/get_groups", Shape::RecordList, &r.GroupInfo),
      record("GetGroupMembers", "/m-open/1/ent/get_group_members", r.GroupMemberListResponse),
      record("AddGroup", "/m-open/1/ent/add_group", r.AddGroupResponse),
      options("SetGroup", "/m-open/1/ent/set_group"),
      named("DelGroup", "/m-open/1/ent/del_group", "groups"),
      options("AddGroupMember", "/m-open/1/ent/add_group_member"),
      options("DelGroupMember", "/m-open/1/ent/del_group_member"),
      record("AddSyncMember", "/m-open/1/ent/add_sync_member", r.SyncMemberResponse),
      named("DelSyncMember", "/m-open/1/ent/del_sync_member", "members"),
      options("AddSyncGroup", "/m-open/1/ent/add_sync_group"),
      named("DelSyncGroup", "/m-open/1/ent/del_sync_group", "groups"),
      options("AddSyncGroupMember", "/m-open/1/ent/add_sync_group_member"),
      options("DelSyncGroupMember", "/m-open/1/ent/del_sync_group_member"),
      named("DelSyncMemberGroup", "/m-open/1/ent/del_sync_member_group", "members"),
      options("AddSyncAdmin", "/m-open/1/ent/add_sync_admin"),
      options("GetMemberByOutID", "/m-open/1/ent/get_member_by_out_id", Shape::RecordMap, &r.MemberInfo),
      options("GetGroupByOutID", "/m-open/1/ent/get_group_by_out_id", Shape::RecordMap, &r.GroupInfo),
  };
}

std::vector<Operation> libraryManagementRows(const EnterpriseRecords& r) {
  return {
      record("CreateOrg", "/m-open/1/org/create", r.EntOrgCreateResponse),
      options("SetOrg", "/m-open/1/org/set"),
      record("GetOrgInfo", "/m-open/1/org/info", r.EntOrgInfoResponse),
      record("SearchOrg", "/m-open/1/org/search", r.EntOrgSearchResponse),
      record("GetOrgInfoByMember", "/m-open/1/org/info_by_member", r.EntOrgInfoResponse),
      options("SetOrgByMember", "/m-open/1/org/set_by_member"),
      record("GetOrgList", "/m-open/1/org/ls", r.EntOrgListResponse),
      record("BindOrg", "/m-open/1/org/bind", r.EntOrgBindResponse),
      named("UnbindOrg", "/m-open/1/org/unbind", "org_client_id"),
      record("GetOrgMembers", "/m-open/1/org/get_members", r.EntOrgMembersResponse),
      options("GetOrgMember", "/m-open/1/org/get_member", Shape::RecordMap, &r.EntOrgMemberInfo),
      options("SetOrgOwner", "/m-open/1/org/set_owner"),
      options("AddOrgMember", "/m-open/1/org/add_member"),
      options("SetOrgMemberRole", "/m-open/1/org/set_member_role"),
      options("DelOrgMember", "/m-open/1/org/del_member"),
      named("GetOrgGroups", "/m-open/1/org/get_groups", "org_id", Shape::RecordList, &r.EntOrgGroupInfo),
      options("AddOrgGroup", "/m-open/1/org/add_group"),
      options("DelOrgGroup", "/m-open/1/org/del_group"),
      options("SetOrgGroupRole", "/m-open/1/org/set_group_role"),
      options("DestroyOrg", "/m-open/1/org/destroy"),
      record("GetOrgLog", "/m-open/1/org/log", r.EntOrgLogResponse),
  };
}

std::vector<Operation> libraryFileRows(const EnterpriseRecords& r) {
  return {
      record("GetFileList", "/m-open/1/file/ls", r.EntFileListResponse),
      record("SearchFiles", "/m-open/1/file/search", r.EntFileListResponse),
      record("GetFileInfo", "/m-open/1/file/info", r.FileInfoResponse),
      record("GetFileUpdates", "/m-open/1/file/updates", r.EntFileUpdateResponse),
      record("GetFileUpdatesCount", "/m-open/1/file/updates_count", r.EntFileUpdatesCountResponse),
      record("GetDownloadURL", "/m-open/1/file/download_url", r.DownloadURLResponse),
      record("GetPreviewURL", "/m-open/1/file/preview_url", r.PreviewURLResponse),
      record("GetExportURL", "/m-open/1/file/preview_download_url", r.ExportURLResponse),
      record("GetCeditURL", "/m-open/1/file/cedit_url", r.CeditURLResponse),
      record("CreateFolder", "/m-open/1/file/create_folder", r.EntFileCreateFolderResponse),
      record("CreateFile", "/m-open/1/file/create_file", r.EntFileCreateFileResponse),
      record("GetUploadServers", "/m-open/1/file/upload_servers", r.UploadServersResponse),
      record("CopyFile", "/m-open/1/file/copy", r.EntFileCopyResponse),
      options("MultiCopyFile", "/m-open/1/file/mcopy", Shape::RecordList, &r.EntFileCopyResponse),
      record("MoveFile", "/m-open/1/file/move", r.EntFileCopyResponse),
      record("GetRecycleList", "/m-open/1/file/recycle", recycleResponseSpec()),
      record("GetFileHistory", "/m-open/1/file/history", r.EntFileHistoryResponse),
      record("CreateFileLink", "/m-open/1/file/link", r.EntFileLinkResponse),
      options("GetFileLinks", "/m-open/1/file/links", Shape::RecordList, &r.EntFileLinksResponse),
      record("GetAllPermission", "/m-open/1/file/get_all_permission", r.EntFilePermissionResponse),
      record("GetFilePermission", "/m-open/1/file/get_permission", r.EntFilePermissionResponse),
      record("GetStat", "/m-open/1/file/stat", r.EntFileStatResponse),
      record("GetQueueStatus", "/m-open/1/file/queue_status", r.EntFileQueueStatusResponse),
      action("DeleteFile", "/m-open/1/file/del"),
      action("DeleteCompletely", "/m-open/1/file/del_completely"),
      action("RecoverFiles", "/m-open/1/file/recover"),
      action("LockFile", "/m-open/1/file/lock"),
      action("CloseFileLink", "/m-open/1/file/link_close"),
      action("SetFilePermission", "/m-open/1/file/file_permission"),
      action("SetPermissionInherit", "/m-open/1/file/set_permission_inherit"),
      action("ResetPermission", "/m-open/1/file/reset_permission"),
      action("AddTag", "/m-open/1/file/add_tag"),
      action("DelTag", "/m-open/1/file/del_tag"),
      action("SetMetadata", "/m-open/1/file/set_metadata"),
      action("DelMetadata", "/m-open/1/file/del_metadata"),
  };
}

const Operation* findRow(const std::vector<Operation>& rows, std::string_view name) {
  auto it = std::ranges::find_if(rows, [&](const Operation& op) { return name == op.name; });
  return it == rows.end() ? nullptr : &*it;
}

const Operation& row(const std::vector<Operation>& rows, std::string_view name) { return *findRow(rows, name); }

Err parseFailure(const std::string& problem, const std::string& body) {
  return plainError("failed to parse response: " + problem + ", body: " + body);
}

// Library members carry role_ids as tolerant integers: in the list of the list answer, or as every value
// of the key-to-member answer (whose keys are the service's own, so "list" may be one of them).
Result<nlohmann::ordered_json> withRoleIds(Result<nlohmann::ordered_json> decoded, const Operation& op,
                                           const std::string& body) {
  if (!decoded) return decoded;
  auto& members = op.shape == Shape::RecordMap ? *decoded : (*decoded)["list"];
  for (auto& member : members) {
    if (Err e = normalizeRoleIds(member)) return fail(parseFailure(errorText(e), body));
  }
  return decoded;
}

Result<nlohmann::ordered_json> sendEnterprise(Client& client, const Operation& op, const ParamMap& named,
                                              const ParamMap& options) {
  auto body = client.doSignedRequest(op.path, buildOperationParams(op, named, options));
  if (!body) return fail(body.error());
  auto decoded = interpretBody(op, *body);
  const std::string_view name = op.name;
  if (name == "GetOrgMembers" || name == "GetOrgMember") return withRoleIds(std::move(decoded), op, *body);
  return decoded;
}

Result<nlohmann::ordered_json> filePermissionFromBody(const std::string& body) {
  if (Err e = checkAPIError(body)) return fail(e);
  const auto& spec = enterpriseRecords().EntFilePermissionResponse;
  auto record = json::decodeRecord(spec, body);
  if (record) return std::move(*record);
  // Some answers are the bare list of the caller's own permissions.
  auto list = json::decodeValue({"permissions", json::FieldKind::TextList}, body);
  if (!list) return fail(parseFailure(record.error(), body));
  auto wrapped = json::decodeRecordValue(spec, nlohmann::ordered_json{{"members", {{"permissions", *list}}}});
  if (!wrapped) return fail(parseFailure(wrapped.error(), body));
  return std::move(*wrapped);
}

}  // namespace

const std::vector<Operation>& enterpriseOperations() {
  static const std::vector<Operation> rows = [] {
    auto all = administrationRows(enterpriseRecords());
    auto orgs = libraryManagementRows(enterpriseRecords());
    all.insert(all.end(), orgs.begin(), orgs.end());
    return all;
  }();
  return rows;
}

const std::vector<Operation>& libraryFileOperations() {
  static const std::vector<Operation> rows = libraryFileRows(enterpriseRecords());
  return rows;
}

const Operation* enterpriseOperation(std::string_view name) { return findRow(enterpriseOperations(), name); }

const Operation* libraryFileOperation(std::string_view name) { return findRow(libraryFileOperations(), name); }

Result<nlohmann::ordered_json> callEnterprise(Client& client, const Operation& op, const ParamMap& named,
                                              const ParamMap& options) {
  if (std::string_view(op.name) == "GetClientOAuth") return getClientOAuth(client);
  return sendEnterprise(client, op, named, options);
}

Result<nlohmann::ordered_json> callLibraryFile(OrgClient& client, const Operation& op, const ParamMap& options) {
  if (op.shape == Shape::Object) return client.doOrgAction(op.path, options);
  if (std::string_view(op.name) == "GetFilePermission") return getFilePermission(client, options);
  return callOrg(client, op, {}, options);
}

Result<nlohmann::ordered_json> getClientOAuth(Client& client) {
  auto res = sendEnterprise(client, row(enterpriseOperations(), "GetClientOAuth"), {}, {});
  if (!res) return res;
  if ((*res)["result"] != 1) return fail(plainError("获取授权失败: " + (*res).value("msg", std::string())));
  return res;
}

Result<nlohmann::ordered_json> getFilePermission(OrgClient& client, const ParamMap& options) {
  const Operation& op = row(libraryFileOperations(), "GetFilePermission");
  auto body = client.doOrgSignedRequest(op.path, buildOperationParams(op, {}, options));
  if (!body) return fail(body.error());
  return filePermissionFromBody(*body);
}

}  // namespace lvc::velora
