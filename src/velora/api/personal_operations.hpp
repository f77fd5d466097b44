#pragma once
// The personal API catalogue: one row per operation of the logged-in user's API, sent through the
// generic call, plus the few operations whose parameters or answers need more than a row.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"
#include "velora/api/clients.hpp"
#include "velora/api/operation.hpp"
#include "velora/transport/params.hpp"

namespace lvc::velora {

enum class PersonalOp {
  // Files and folders
  GetMountList,
  GetFileList,
  GetFileInfo,
  GetPreviewURL,
  CreateFolder,
  CopyFile,
  MoveFile,
  RenameFile,
  DeleteFile,
  getFileUpdates,
  LockFile,
  GetFileAttributeV2,
  GetFileOpenURLV2,
  GetFileURL,
  SearchFileV2,
  CheckFileExist,
  ImageSearch,
  getQueueStatus,
  SetFileKeyword,
  GetCEditURLV2,
  // Remarks, lifecycle rules and reminders
  AddFileRemarkV2,
  GetFileRemarkV2,
  AddLifecycleV2,
  DelLifecycleV2,
  GetLifecycleV2,
  SetFileRemindV2,
  DelFileRemindV2,
  GetFileRemind,
  GetFileReminds,
  // Shared links
  GetFileLinks,
  CreateFileLink,
  CloseFileLink,
  UpdateFileLink,
  GetFileLinkDetail,
  // Favourites
  AddToFavorites,
  RemoveFromFavorites,
  getFavorites,
  // Recycle bin and history
  GetRecycleList,
  RecoverFiles,
  DeleteCompletely,
  ClearRecycle,
  GetFileHistoryV2,
  RevertFileHistory,
  // Permissions
  GetMemberPermissions,
  GetGroupPermissions,
  SetPermission,
  SetPermissionInherit,
  ResetPermission,
  ResetAllPermission,
  // Libraries
  CreateLibrary,
  GetLibraryInfo,
  GetLibraryMembers,
  searchLibraryMembersByKeyword,
  getLibraryGroups,
  AddLibraryGroup,
  UpdateLibraryGroup,
  AddLibraryMember,
  UpdateLibraryMember,
  RemoveLibraryMember,
  DeleteLibrary,
  RemoveLibraryGroup,
  UpdateLibrary,
  searchLibraryGroup,
  // Account and devices
  GetAccountInfo,
  GetAccountEnt,
  GetAccountEntInfo,
  setAccountInfo,
  FindPassword,
  ChangePassword,
  ResendMail,
  BindMail,
  updateEnt,
  GetDeviceList,
  ToggleDevice,
  DeleteDevice,
  DisableNewDevice,
  getServers,
  GetSettings,
  GetSoftware,
  // Contacts
  GetContactRootGroup,
  GetContactGroupList,
  SearchContactGroup,
  GetContactGroupMemberList,
  GetContactMemberInfo,
  GetContactMemberGroups,
  AddContactGroup,
  UpdateContactGroup,
  DelContactGroup,
  AddContactMember,
  UpdateContactMember,
  RemoveContactMember,
  AddContactGroupMember,
  RemoveContactGroupMember,
  Count,
};

// Every row, indexed by PersonalOp.
const std::vector<Operation>& personalOperations();
const Operation& personalOperation(PersonalOp op);

// {"mount_id": id}: the fixed parameter of most file operations.
ParamMap mountParams(std::int64_t mountId);

// The generic call of a row: fixed values, the row's dateline and caller options, then the row's decoding.
Result<nlohmann::ordered_json> callPersonal(UserClient& client, PersonalOp op, const ParamMap& fixed,
                                            const ParamMap& options, const std::string& secret);

// The body itself after the service-error check; the caller decodes it.
Result<std::string> copyFile(UserClient& client, std::int64_t mountId, const ParamMap& options,
                             const std::string& secret);

// A list of FileUpdateResponseV2; an object answer means no updates.
Result<nlohmann::ordered_json> getFileUpdates(UserClient& client, std::int64_t mountId, const ParamMap& options,
                                              const std::string& secret);
Result<nlohmann::ordered_json> interpretFileUpdates(std::string_view body);

// A list of objects whose numeric state became its display text; an object answer means an empty queue.
Result<nlohmann::ordered_json> getQueueStatus(UserClient& client, std::int64_t mountId, const ParamMap& options,
                                              const std::string& secret);
Result<nlohmann::ordered_json> interpretQueueStatus(std::string_view body);
std::string queueStateText(std::int64_t state);

// Pages of at least 50 items assembled into one FileListResponseV2.
Result<nlohmann::ordered_json> getFavorites(UserClient& client, std::int64_t favId, std::int64_t start,
                                            std::int64_t size, const std::string& secret);

// A GET without file bytes; a signed multipart POST carrying the file otherwise.
Result<nlohmann::ordered_json> setAccountInfo(UserClient& client, const ParamMap& params, std::string_view fileBytes,
                                              const std::string& fileName, const std::string& secret);
// The media type of content from its first bytes; application/octet-stream when nothing matches.
std::string sniffContentType(std::string_view content);

// The old password travels as its lower-case hex MD5, the new one as typed.
Status changePassword(UserClient& client, std::string_view oldPassword, const std::string& newPassword,
                      const std::string& refreshToken, const std::string& secret);

// Asks for one member whose name matches keyword.
Result<nlohmann::ordered_json> searchLibraryMembersByKeyword(UserClient& client, std::int64_t mountId,
                                                             const std::string& keyword, const std::string& secret);
Result<nlohmann::ordered_json> getLibraryGroups(UserClient& client, const std::string& orgId, bool withInfo,
                                                const std::string& secret);
Result<nlohmann::ordered_json> searchLibraryGroup(UserClient& client, const std::string& orgId,
                                                  const std::string& keyword, const std::string& secret);
// Name and logo travel only when given.
Status updateEnt(UserClient& client, const std::string& entId, const std::string& name, const std::string& logo,
                 const std::string& secret);
// A list of ServerInfo; type and storage point travel only when given.
Result<nlohmann::ordered_json> getServers(UserClient& client, const std::string& type, const std::string& storagePoint,
                                          const std::string& secret);

}  // namespace lvc::velora
