#pragma once
// The enterprise catalogue: administration and library management with the enterprise credentials
// (Client), and the file API of one library with that library's credentials (OrgClient). Every call is a
// signed POST; the signer adds dateline, the client id and sign.
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "errors/err.hpp"
#include "velora/api/clients.hpp"
#include "velora/api/operation.hpp"
#include "velora/transport/params.hpp"

namespace lvc::velora {

// Enterprise operations, with the enterprise credentials.
enum class EnterpriseOp {
  // Administration
  GetClientOAuth,
  DelClientOAuth,
  GetRoles,
  GetEntLog,
  GetMembers,
  GetMember,
  AddMember,
  SetMember,
  DelMember,
  DelMemberGroup,
  GetGroups,
  GetGroupMembers,
  AddGroup,
  SetGroup,
  DelGroup,
  AddGroupMember,
  DelGroupMember,
  AddSyncMember,
  DelSyncMember,
  AddSyncGroup,
  DelSyncGroup,
  AddSyncGroupMember,
  DelSyncGroupMember,
  DelSyncMemberGroup,
  AddSyncAdmin,
  GetMemberByOutID,
  GetGroupByOutID,
  // Library management
  CreateOrg,
  SetOrg,
  GetOrgInfo,
  SearchOrg,
  GetOrgInfoByMember,
  SetOrgByMember,
  GetOrgList,
  BindOrg,
  UnbindOrg,
  GetOrgMembers,
  GetOrgMember,
  SetOrgOwner,
  AddOrgMember,
  SetOrgMemberRole,
  DelOrgMember,
  GetOrgGroups,
  AddOrgGroup,
  DelOrgGroup,
  SetOrgGroupRole,
  DestroyOrg,
  GetOrgLog,
  Count,
};

// The file operations of one library, with that library's credentials.
enum class LibraryFileOp {
  GetFileList,
  SearchFiles,
  GetFileInfo,
  GetFileUpdates,
  GetFileUpdatesCount,
  GetDownloadURL,
  GetPreviewURL,
  GetExportURL,
  GetCeditURL,
  CreateFolder,
  CreateFile,
  GetUploadServers,
  CopyFile,
  MultiCopyFile,
  MoveFile,
  GetRecycleList,
  GetFileHistory,
  CreateFileLink,
  GetFileLinks,
  GetAllPermission,
  GetFilePermission,
  GetStat,
  GetQueueStatus,
  DeleteFile,
  DeleteCompletely,
  RecoverFiles,
  LockFile,
  CloseFileLink,
  SetFilePermission,
  SetPermissionInherit,
  ResetPermission,
  AddTag,
  DelTag,
  SetMetadata,
  DelMetadata,
  Count,
};

// Every row, indexed by its enum.
const std::vector<Operation>& enterpriseOperations();
// Rows of Shape::Object are library actions: sent through doOrgAction.
const std::vector<Operation>& libraryFileOperations();
const Operation& enterpriseOperation(EnterpriseOp op);
const Operation& libraryFileOperation(LibraryFileOp op);

// Runs an enterprise row: `named` carries the row's named parameters, `options` the caller's map (its
// empty values are never sent). Rows with their own decoding rule go through the functions below.
Result<nlohmann::ordered_json> callEnterprise(Client& client, EnterpriseOp op, const ParamMap& named,
                                              const ParamMap& options);
// Runs a library file row with the caller's options.
Result<nlohmann::ordered_json> callLibraryFile(OrgClient& client, LibraryFileOp op, const ParamMap& options);

// The user client credentials; an answer whose result is not 1 fails with its msg.
Result<nlohmann::ordered_json> getClientOAuth(Client& client);
// The permission record; a bare list of texts becomes members["permissions"].
Result<nlohmann::ordered_json> getFilePermission(OrgClient& client, const ParamMap& options);

}  // namespace lvc::velora
