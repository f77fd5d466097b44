/*
 * Builds the enterprise and library-file operation catalogues and sends their requests. Each row
 * pairs an enum value with an Operation made by small builders. These fix the method to Post and
 * set the named parameter, the second flag, the answer shape and the record spec used for
 * decoding. enterpriseOperations joins the administration and library-management rows. Both
 * catalogues are built once in function statics and indexed by the enum's integer value. Requests
 * go out through the signed client or the org client and are decoded by interpretBody. Some
 * operations get extra handling: role_ids normalising, the OAuth result check, or the
 * permission-list fallback.
 */
#include "velora/api/enterprise_operations.hpp"

#include <nlohmann/json.hpp>

#include "velora/api/api_error.hpp"
#include "velora/api/enterprise_records.hpp"
#include "velora/api/personal_records.hpp"

namespace lvc::velora {
namespace {

using Spec = const json::RecordSpec*;

// Operations without a result of their own answer APIResponse.
Operation noArgs(const char* name, const char* path, Shape shape = Shape::ApiResponse, Spec record = nullptr) {
  // No named parameter, both flags false, and by default the ApiResponse shape with no record
  // spec.
  return {name, path, Method::Post, {}, false, false, shape, record};
}

Operation named(const char* name, const char* path, const char* param, Shape shape = Shape::ApiResponse,
                Spec record = nullptr) {
  // The row lists exactly one named parameter, for example "members" for DelMember. Both flags
  // stay false.
  return {name, path, Method::Post, {param}, false, false, shape, record};
}

Operation options(const char* name, const char* path, Shape shape = Shape::ApiResponse, Spec record = nullptr) {
  // Identical to noArgs except that the second flag is true. Every record() and action() row is
  // built through here.
  return {name, path, Method::Post, {}, false, true, shape, record};
}

Operation record(const char* name, const char* path, const json::RecordSpec& spec) {
  // The row keeps the address of spec, so spec must outlive every use of the row.
  return options(name, path, Shape::Record, &spec);
}

// Object rows carry no record spec. callLibraryFile sends them to doOrgAction instead of decoding
// a record.
Operation action(const char* name, const char* path) { return options(name, path, Shape::Object); }

// The GetClientOAuth row is also used directly by getClientOAuth. callEnterprise sends that
// operation there so that its result check applies.
std::vector<CatalogueRow<EnterpriseOp>> administrationRows(const EnterpriseRecords& r) {
  return {
      {EnterpriseOp::GetClientOAuth, noArgs("GetClientOAuth", "/m-open/1/ent/get_client_oauth", Shape::Record, &r.ClientOAuthResponse)},
      {EnterpriseOp::DelClientOAuth, noArgs("DelClientOAuth", "/m-open/1/ent/del_client_oauth")},
      {EnterpriseOp::GetRoles, noArgs("GetRoles", "/m-open/1/ent/get_roles", Shape::RecordList, &r.RoleInfo)},
      {EnterpriseOp::GetEntLog, record("GetEntLog", "/m-open/1/ent/log", r.EntLogResponse)},
      {EnterpriseOp::GetMembers, record("GetMembers", "/m-open/1/ent/get_members", r.MemberListResponse)},
      {EnterpriseOp::GetMember, record("GetMember", "/m-open/1/ent/get_member", r.MemberDetailResponse)},
      {EnterpriseOp::AddMember, record("AddMember", "/m-open/1/ent/add_member", r.SyncMemberResponse)},
      {EnterpriseOp::SetMember, record("SetMember", "/m-open/1/ent/set_member", r.SyncMemberResponse)},
      {EnterpriseOp::DelMember, named("DelMember", "/m-open/1/ent/del_member", "members")},
      {EnterpriseOp::DelMemberGroup, named("DelMemberGroup", "/m-open/1/ent/del_member_group", "members")},
      {EnterpriseOp::GetGroups, noArgs("GetGroups", "/m-open/1/ent/get_groups", Shape::RecordList, &r.GroupInfo)},
      {EnterpriseOp::GetGroupMembers, record("GetGroupMembers", "/m-open/1/ent/get_group_members", r.GroupMemberListResponse)},
      {EnterpriseOp::AddGroup, record("AddGroup", "/m-open/1/ent/add_group", r.AddGroupResponse)},
      {EnterpriseOp::SetGroup, options("SetGroup", "/m-open/1/ent/set_group")},
      {EnterpriseOp::DelGroup, named("DelGroup", "/m-open/1/ent/del_group", "groups")},
      {EnterpriseOp::AddGroupMember, options("AddGroupMember", "/m-open/1/ent/add_group_member")},
      {EnterpriseOp::DelGroupMember, options("DelGroupMember", "/m-open/1/ent/del_group_member")},
      {EnterpriseOp::AddSyncMember, record("AddSyncMember", "/m-open/1/ent/add_sync_member", r.SyncMemberResponse)},
      {EnterpriseOp::DelSyncMember, named("DelSyncMember", "/m-open/1/ent/del_sync_member", "members")},
      {EnterpriseOp::AddSyncGroup, options("AddSyncGroup", "/m-open/1/ent/add_sync_group")},
      {EnterpriseOp::DelSyncGroup, named("DelSyncGroup", "/m-open/1/ent/del_sync_group", "groups")},
      {EnterpriseOp::AddSyncGroupMember, options("AddSyncGroupMember", "/m-open/1/ent/add_sync_group_member")},
      {EnterpriseOp::DelSyncGroupMember, options("DelSyncGroupMember", "/m-open/1/ent/del_sync_group_member")},
      {EnterpriseOp::DelSyncMemberGroup, named("DelSyncMemberGroup", "/m-open/1/ent/del_sync_member_group", "members")},
      {EnterpriseOp::AddSyncAdmin, options("AddSyncAdmin", "/m-open/1/ent/add_sync_admin")},
      {EnterpriseOp::GetMemberByOutID, options("GetMemberByOutID", "/m-open/1/ent/get_member_by_out_id", Shape::RecordMap, &r.MemberInfo)},
      {EnterpriseOp::GetGroupByOutID, options("GetGroupByOutID", "/m-open/1/ent/get_group_by_out_id", Shape::RecordMap, &r.GroupInfo)},
  };
}

// These rows are appended after the administration rows in enterpriseOperations. Both groups are
// looked up through the single EnterpriseOp index.
std::vector<CatalogueRow<EnterpriseOp>> libraryManagementRows(const EnterpriseRecords& r) {
  return {
      {EnterpriseOp::CreateOrg, record("CreateOrg", "/m-open/1/org/create", r.EntOrgCreateResponse)},
      {EnterpriseOp::SetOrg, options("SetOrg", "/m-open/1/org/set")},
      {EnterpriseOp::GetOrgInfo, record("GetOrgInfo", "/m-open/1/org/info", r.EntOrgInfoResponse)},
      {EnterpriseOp::SearchOrg, record("SearchOrg", "/m-open/1/org/search", r.EntOrgSearchResponse)},
      {EnterpriseOp::GetOrgInfoByMember, record("GetOrgInfoByMember", "/m-open/1/org/info_by_member", r.EntOrgInfoResponse)},
      {EnterpriseOp::SetOrgByMember, options("SetOrgByMember", "/m-open/1/org/set_by_member")},
      {EnterpriseOp::GetOrgList, record("GetOrgList", "/m-open/1/org/ls", r.EntOrgListResponse)},
      {EnterpriseOp::BindOrg, record("BindOrg", "/m-open/1/org/bind", r.EntOrgBindResponse)},
      {EnterpriseOp::UnbindOrg, named("UnbindOrg", "/m-open/1/org/unbind", "org_client_id")},
      {EnterpriseOp::GetOrgMembers, record("GetOrgMembers", "/m-open/1/org/get_members", r.EntOrgMembersResponse)},
      {EnterpriseOp::GetOrgMember, options("GetOrgMember", "/m-open/1/org/get_member", Shape::RecordMap, &r.EntOrgMemberInfo)},
      {EnterpriseOp::SetOrgOwner, options("SetOrgOwner", "/m-open/1/org/set_owner")},
      {EnterpriseOp::AddOrgMember, options("AddOrgMember", "/m-open/1/org/add_member")},
      {EnterpriseOp::SetOrgMemberRole, options("SetOrgMemberRole", "/m-open/1/org/set_member_role")},
      {EnterpriseOp::DelOrgMember, options("DelOrgMember", "/m-open/1/org/del_member")},
      {EnterpriseOp::GetOrgGroups, named("GetOrgGroups", "/m-open/1/org/get_groups", "org_id", Shape::RecordList, &r.EntOrgGroupInfo)},
      {EnterpriseOp::AddOrgGroup, options("AddOrgGroup", "/m-open/1/org/add_group")},
      {EnterpriseOp::DelOrgGroup, options("DelOrgGroup", "/m-open/1/org/del_group")},
      {EnterpriseOp::SetOrgGroupRole, options("SetOrgGroupRole", "/m-open/1/org/set_group_role")},
      {EnterpriseOp::DestroyOrg, options("DestroyOrg", "/m-open/1/org/destroy")},
      {EnterpriseOp::GetOrgLog, record("GetOrgLog", "/m-open/1/org/log", r.EntOrgLogResponse)},
  };
}

// Three routes exist for these rows. Object rows go to doOrgAction, GetFilePermission goes to
// getFilePermission, and the rest go to callOrg. GetRecycleList decodes with the personal family's
// recycle spec.
std::vector<CatalogueRow<LibraryFileOp>> libraryFileRows(const EnterpriseRecords& r) {
  return {
      {LibraryFileOp::GetFileList, record("GetFileList", "/m-open/1/file/ls", r.EntFileListResponse)},
      {LibraryFileOp::SearchFiles, record("SearchFiles", "/m-open/1/file/search", r.EntFileListResponse)},
      {LibraryFileOp::GetFileInfo, record("GetFileInfo", "/m-open/1/file/info", r.FileInfoResponse)},
      {LibraryFileOp::GetFileUpdates, record("GetFileUpdates", "/m-open/1/file/updates", r.EntFileUpdateResponse)},
      {LibraryFileOp::GetFileUpdatesCount, record("GetFileUpdatesCount", "/m-open/1/file/updates_count", r.EntFileUpdatesCountResponse)},
      {LibraryFileOp::GetDownloadURL, record("GetDownloadURL", "/m-open/1/file/download_url", r.DownloadURLResponse)},
      {LibraryFileOp::GetPreviewURL, record("GetPreviewURL", "/m-open/1/file/preview_url", r.PreviewURLResponse)},
      {LibraryFileOp::GetExportURL, record("GetExportURL", "/m-open/1/file/preview_download_url", r.ExportURLResponse)},
      {LibraryFileOp::GetCeditURL, record("GetCeditURL", "/m-open/1/file/cedit_url", r.CeditURLResponse)},
      {LibraryFileOp::CreateFolder, record("CreateFolder", "/m-open/1/file/create_folder", r.EntFileCreateFolderResponse)},
      {LibraryFileOp::CreateFile, record("CreateFile", "/m-open/1/file/create_file", r.EntFileCreateFileResponse)},
      {LibraryFileOp::GetUploadServers, record("GetUploadServers", "/m-open/1/file/upload_servers", r.UploadServersResponse)},
      {LibraryFileOp::CopyFile, record("CopyFile", "/m-open/1/file/copy", r.EntFileCopyResponse)},
      {LibraryFileOp::MultiCopyFile, options("MultiCopyFile", "/m-open/1/file/mcopy", Shape::RecordList, &r.EntFileCopyResponse)},
      {LibraryFileOp::MoveFile, record("MoveFile", "/m-open/1/file/move", r.EntFileCopyResponse)},
      {LibraryFileOp::GetRecycleList, record("GetRecycleList", "/m-open/1/file/recycle", recycleResponseSpec())},
      {LibraryFileOp::GetFileHistory, record("GetFileHistory", "/m-open/1/file/history", r.EntFileHistoryResponse)},
      {LibraryFileOp::CreateFileLink, record("CreateFileLink", "/m-open/1/file/link", r.EntFileLinkResponse)},
      {LibraryFileOp::GetFileLinks, options("GetFileLinks", "/m-open/1/file/links", Shape::RecordList, &r.EntFileLinksResponse)},
      {LibraryFileOp::GetAllPermission, record("GetAllPermission", "/m-open/1/file/get_all_permission", r.EntFilePermissionResponse)},
      {LibraryFileOp::GetFilePermission, record("GetFilePermission", "/m-open/1/file/get_permission", r.EntFilePermissionResponse)},
      {LibraryFileOp::GetStat, record("GetStat", "/m-open/1/file/stat", r.EntFileStatResponse)},
      {LibraryFileOp::GetQueueStatus, record("GetQueueStatus", "/m-open/1/file/queue_status", r.EntFileQueueStatusResponse)},
      {LibraryFileOp::DeleteFile, action("DeleteFile", "/m-open/1/file/del")},
      {LibraryFileOp::DeleteCompletely, action("DeleteCompletely", "/m-open/1/file/del_completely")},
      {LibraryFileOp::RecoverFiles, action("RecoverFiles", "/m-open/1/file/recover")},
      {LibraryFileOp::LockFile, action("LockFile", "/m-open/1/file/lock")},
      {LibraryFileOp::CloseFileLink, action("CloseFileLink", "/m-open/1/file/link_close")},
      {LibraryFileOp::SetFilePermission, action("SetFilePermission", "/m-open/1/file/file_permission")},
      {LibraryFileOp::SetPermissionInherit, action("SetPermissionInherit", "/m-open/1/file/set_permission_inherit")},
      {LibraryFileOp::ResetPermission, action("ResetPermission", "/m-open/1/file/reset_permission")},
      {LibraryFileOp::AddTag, action("AddTag", "/m-open/1/file/add_tag")},
      {LibraryFileOp::DelTag, action("DelTag", "/m-open/1/file/del_tag")},
      {LibraryFileOp::SetMetadata, action("SetMetadata", "/m-open/1/file/set_metadata")},
      {LibraryFileOp::DelMetadata, action("DelMetadata", "/m-open/1/file/del_metadata")},
  };
}

Err parseFailure(const std::string& problem, const std::string& body) {
  // The raw body is appended to the message in full.
  return plainError("failed to parse response: " + problem + ", body: " + body);
}

// Library members carry role_ids as tolerant integers: in the list of the list answer, or as every value
// of the key-to-member answer (whose keys are the service's own, so "list" may be one of them).
Result<nlohmann::ordered_json> withRoleIds(Result<nlohmann::ordered_json> decoded, const Operation& op,
                                           const std::string& body) {
  // A failed decode is passed back untouched.
  if (!decoded) return decoded;
  // For a RecordMap answer, every top-level value is treated as a member. Otherwise only the
  // "list" member is walked. A missing list is inserted as null by operator[], and the loop then
  // runs zero times.
  auto& members = op.shape == Shape::RecordMap ? *decoded : (*decoded)["list"];
  for (auto& member : members) {
    // The first member whose role_ids cannot be normalised fails the whole answer.
    if (Err e = normalizeRoleIds(member)) return fail(parseFailure(errorText(e), body));
  }
  return decoded;
}

Result<nlohmann::ordered_json> sendEnterprise(Client& client, const Operation& op, const ParamMap& named,
                                              const ParamMap& options) {
  // The request is signed through doSignedRequest, with parameters built from the row's named
  // parameter and the caller's options.
  auto body = client.doSignedRequest(op.path, buildOperationParams(op, named, options));
  if (!body) return fail(body.error());
  auto decoded = interpretBody(op, *body);
  // The check compares addresses with catalogue rows, so only the two org-member operations get
  // role_ids normalising. This works only when op refers to the row inside the static catalogue. A
  // copied Operation would skip the step.
  if (&op == &enterpriseOperation(EnterpriseOp::GetOrgMembers) || &op == &enterpriseOperation(EnterpriseOp::GetOrgMember)) {
    return withRoleIds(std::move(decoded), op, *body);
  }
  return decoded;
}

Result<nlohmann::ordered_json> filePermissionFromBody(const std::string& body) {
  // Service errors are checked before either decode is tried.
  if (Err e = checkAPIError(body)) return fail(e);
  const auto& spec = enterpriseRecords().EntFilePermissionResponse;
  auto record = json::decodeRecord(spec, body);
  if (record) return std::move(*record);
  // Some answers are the bare list of the caller's own permissions.
  auto list = json::decodeValue({"permissions", json::FieldKind::TextList}, body);
  // When both decodes fail, the error reported is the full record's, not the list's.
  if (!list) return fail(parseFailure(record.error(), body));
  // The bare list is wrapped as members.permissions. The answer then decodes through the same
  // record spec as the full form.
  auto wrapped = json::decodeRecordValue(spec, nlohmann::ordered_json{{"members", {{"permissions", *list}}}});
  if (!wrapped) return fail(parseFailure(wrapped.error(), body));
  return std::move(*wrapped);
}

}  // namespace

const std::vector<Operation>& enterpriseOperations() {
  // Built on first use under static-initialisation rules. Administration rows come first, then
  // library management.
  static const std::vector<Operation> rows = [] {
    auto all = administrationRows(enterpriseRecords());
    auto orgs = libraryManagementRows(enterpriseRecords());
    all.insert(all.end(), orgs.begin(), orgs.end());
    return indexedCatalogue(std::move(all));
  }();
  return rows;
}

const std::vector<Operation>& libraryFileOperations() {
  // Built once on first use.
  static const std::vector<Operation> rows = indexedCatalogue(libraryFileRows(enterpriseRecords()));
  return rows;
}

// op must be a value present in the catalogue. Its integer value is used directly as the vector
// index.
const Operation& enterpriseOperation(EnterpriseOp op) { return enterpriseOperations()[static_cast<std::size_t>(op)]; }

const Operation& libraryFileOperation(LibraryFileOp op) {
  return libraryFileOperations()[static_cast<std::size_t>(op)];
}

Result<nlohmann::ordered_json> callEnterprise(Client& client, EnterpriseOp op, const ParamMap& named,
                                              const ParamMap& options) {
  // GetClientOAuth is diverted to getClientOAuth for its result check. Every other operation is
  // sent as is.
  if (op == EnterpriseOp::GetClientOAuth) return getClientOAuth(client);
  return sendEnterprise(client, enterpriseOperation(op), named, options);
}

Result<nlohmann::ordered_json> callLibraryFile(OrgClient& client, LibraryFileOp op, const ParamMap& options) {
  const Operation& row = libraryFileOperation(op);
  // The shape is checked before the specific op. Object rows go to doOrgAction, which drops empty
  // values and checks service errors.
  if (row.shape == Shape::Object) return client.doOrgAction(row.path, options);
  if (op == LibraryFileOp::GetFilePermission) return getFilePermission(client, options);
  // callOrg is given no named parameters, only the options.
  return callOrg(client, row, {}, options);
}

Result<nlohmann::ordered_json> getClientOAuth(Client& client) {
  auto res = sendEnterprise(client, enterpriseOperation(EnterpriseOp::GetClientOAuth), {}, {});
  if (!res) return res;
  // Any result other than 1 fails the call, including a missing result, which operator[] inserts
  // as null. The error carries the service's msg text, or empty text when msg is absent.
  if ((*res)["result"] != 1) return fail(plainError("获取授权失败: " + (*res).value("msg", std::string())));
  return res;
}

Result<nlohmann::ordered_json> getFilePermission(OrgClient& client, const ParamMap& options) {
  const Operation& op = libraryFileOperation(LibraryFileOp::GetFilePermission);
  // The request is sent and decoded here rather than through callOrg, so the bare-list fallback of
  // filePermissionFromBody applies.
  auto body = client.doOrgSignedRequest(op.path, buildOperationParams(op, {}, options));
  if (!body) return fail(body.error());
  return filePermissionFromBody(*body);
}

}  // namespace lvc::velora
