#pragma once
// Answer records of the enterprise administration, library management and library file APIs. Bare-list
// answers (groups, roles, library groups) and key-to-record answers use the element record with the
// operation's list or map shape.
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "errors/err.hpp"
#include "json/record.hpp"

namespace lvc::velora {

struct EnterpriseRecords {
  // Enterprise administration.
  json::RecordSpec ClientOAuthResponse;
  json::RecordSpec SyncMemberResponse;
  json::RecordSpec AddGroupResponse;
  json::RecordSpec MemberInfo;
  json::RecordSpec MemberListResponse;
  json::RecordSpec MemberGroup;
  json::RecordSpec MemberOrg;
  json::RecordSpec MemberDetailResponse;
  json::RecordSpec GroupInfo;
  json::RecordSpec GroupMemberListResponse;
  json::RecordSpec RoleInfo;
  json::RecordSpec EntLogItem;
  json::RecordSpec EntLogResponse;
  // Library files.
  json::RecordSpec FileProperty;  // the inline property object of file entries
  json::RecordSpec EntFileInfo;
  json::RecordSpec EntFileListResponse;
  json::RecordSpec EntFileUpdateResponse;
  json::RecordSpec EntFileUpdatesCountResponse;
  json::RecordSpec DownloadURLResponse;
  json::RecordSpec PreviewURLResponse;
  json::RecordSpec ExportMsg;  // the inline export_msg object
  json::RecordSpec ExportURLResponse;
  json::RecordSpec CeditURLResponse;
  json::RecordSpec FileInfoResponse;
  json::RecordSpec EntFileCreateFolderResponse;
  json::RecordSpec EntFileCreateFileResponse;
  json::RecordSpec UploadServersResponse;
  json::RecordSpec EntFileCopyResponse;
  json::RecordSpec EntFileHistoryItem;
  json::RecordSpec EntFileHistoryResponse;
  json::RecordSpec EntFileLinkResponse;
  json::RecordSpec EntFileLinksResponse;
  json::RecordSpec EntFilePermissionResponse;
  json::RecordSpec EntFileStatResponse;
  json::RecordSpec EntFileQueueStatusResponse;
  // Library management.
  json::RecordSpec EntOrgCreateResponse;
  json::RecordSpec EntOrgInfo;
  json::RecordSpec EntOrgInfoResponse;
  json::RecordSpec EntOrgSearchResponse;
  json::RecordSpec EntOrgListResponse;
  json::RecordSpec EntOrgBindResponse;
  json::RecordSpec EntOrgMemberInfo;
  json::RecordSpec EntOrgMembersResponse;
  json::RecordSpec EntOrgGroupInfo;
  json::RecordSpec OrgLogItem;
  json::RecordSpec EntOrgLogResponse;
};

const EnterpriseRecords& enterpriseRecords();

// role_ids of a library member is a list of tolerant integers, a kind the field tables lack: the record
// keeps the list as sent and this turns each element of one decoded EntOrgMemberInfo into its integer.
// Fails with the decoding problem when an element is no number.
Status normalizeRoleIds(nlohmann::ordered_json& member);

}  // namespace lvc::velora
