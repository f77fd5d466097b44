/*
 * Catalogue of the personal operations, sent with the user client. It is a table indexed by
 * PersonalOp, built once from grouped row lists by small row builders. The wrappers below cover
 * rows whose parameters or answers need more than callUser. Raw-body rows are decoded by their own
 * interpreters, favorites are assembled from pages, old passwords are hashed, optional parameters
 * are dropped when empty, and account info with a file goes as a multipart upload with a sniffed
 * content type. Wrappers send through callPersonal, or postMultipart when a file comes along.
 */
#include "velora/api/personal_operations.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "velora/api/personal_records.hpp"
#include "velora/transfers/multipart.hpp"
#include "velora/transport/digest.hpp"

namespace lvc::velora {
namespace {

using nlohmann::ordered_json;
using Op = PersonalOp;
constexpr Method G = Method::Get;
constexpr Method P = Method::Post;
constexpr bool D = true;  // the row adds dateline
constexpr bool NoD = false;

struct Row {
  PersonalOp id;
  Operation op;
};

// Fixed mount_id, then the caller's options.
Operation mountRow(const char* name, const char* path, Method method, bool dateline, Shape shape = Shape::None,
                   const json::RecordSpec* record = nullptr) {
  // The aggregate follows Operation's field order: name, path, method, fixed names, dateline,
  // options, shape, record.
  return {name, path, method, {"mount_id"}, dateline, true, shape, record};
}

// Only the caller's options.
Operation optionsRow(const char* name, const char* path, Method method, bool dateline, Shape shape = Shape::None,
                     const json::RecordSpec* record = nullptr) {
  return {name, path, method, {}, dateline, true, shape, record};
}

// Only the operation's own arguments.
Operation fixedRow(const char* name, const char* path, std::vector<const char*> fixed, Shape shape = Shape::None,
                   const json::RecordSpec* record = nullptr) {
  // Always GET with dateline, and caller options are not taken, so only the fixed arguments and
  // dateline travel.
  return {name, path, G, std::move(fixed), D, false, shape, record};
}

// The caller's map as given, empty values included.
Operation unchangedRow(const char* name, const char* path) {
  // With sendCallerMapUnchanged set, buildOperationParams returns the caller's map itself: no
  // dateline, no fixed values, empty values kept.
  return {name, path, G, {}, NoD, true, Shape::Object, nullptr, true};
}

// Mostly GET mount rows without dateline. CopyFile, getFileUpdates and getQueueStatus keep the raw
// body for their wrappers. GetFileOpenURLV2 and GetFileURL share one path but decode as a record
// and as a generic object.
std::vector<Row> fileRows() {
  const Shape R = Shape::Record, O = Shape::Object;
  return {
      {Op::GetMountList, {"GetMountList", "/m-api/1/account/mount", G, {}, D, false, R, &mountListResponseSpec()}},
      {Op::GetFileList, mountRow("GetFileList", "/m-api/1/file/ls", G, NoD, R, &fileListResponseV2Spec())},
      {Op::GetFileInfo, mountRow("GetFileInfo", "/m-api/2/file/info", G, NoD, R, &fileInfoResponseV2Spec())},
      {Op::GetPreviewURL,
       mountRow("GetPreviewURL", "/m-api/2/file/preview_url", G, NoD, R, &previewURLResponseV2Spec())},
      {Op::CreateFolder,
       mountRow("CreateFolder", "/m-api/2/file/create_folder", G, D, R, &createFolderResponseV2Spec())},
      {Op::CopyFile, mountRow("CopyFile", "/m-api/1/file/copy", G, NoD, Shape::RawBody)},
      {Op::MoveFile, mountRow("MoveFile", "/m-api/1/file/move", G, NoD)},
      {Op::RenameFile, mountRow("RenameFile", "/m-api/1/file/rename", G, NoD, R, &renameResponseSpec())},
      {Op::DeleteFile, mountRow("DeleteFile", "/m-api/1/file/del", G, NoD)},
      // The body is decoded by getFileUpdates: the service answers an object when there is nothing.
      {Op::getFileUpdates, mountRow("GetFileUpdates", "/m-api/2/updates/file_updates", G, NoD, Shape::RawBody)},
      {Op::LockFile, {"LockFile", "/m-api/1/file/lock", G, {"mount_id", "fullpath", "lock"}, NoD, false}},
      {Op::GetFileAttributeV2,
       mountRow("GetFileAttributeV2", "/m-api/2/file/attribute", G, NoD, R, &fileAttributeResponseSpec())},
      {Op::GetFileOpenURLV2,
       mountRow("GetFileOpenURLV2", "/m-api/2/file/open", G, NoD, R, &downloadURLResponseV2Spec())},
      {Op::GetFileURL, mountRow("GetFileURL", "/m-api/2/file/open", G, NoD, O)},
      {Op::SearchFileV2, mountRow("SearchFileV2", "/m-api/2/file/search", G, NoD, R, &fileListResponseV2Spec())},
      {Op::CheckFileExist, mountRow("CheckFileExist", "/m-api/2/file/exist", G, NoD, O)},
      {Op::ImageSearch, mountRow("ImageSearch", "/m-api/2/file/image_search", G, NoD, O)},
      // Decoded by getQueueStatus, which also turns states into texts.
      {Op::getQueueStatus, mountRow("GetQueueStatus", "/m-api/1/file/queue", G, NoD, Shape::RawBody)},
      {Op::SetFileKeyword, mountRow("SetFileKeyword", "/m-api/1/file/keyword", G, NoD)},
      {Op::GetCEditURLV2, mountRow("GetCEditURLV2", "/m-api/2/file/cedit_url", G, NoD, O)},
  };
}

// Every POST row here adds dateline. LockFile-like favorites rows send only their three fixed
// names. The two unchanged rows forward the caller's map exactly, empty values included.
std::vector<Row> remarkAndLinkRows() {
  const Shape R = Shape::Record, O = Shape::Object;
  return {
      {Op::AddFileRemarkV2, mountRow("AddFileRemarkV2", "/m-api/2/file/add_remark", P, D)},
      {Op::GetFileRemarkV2, mountRow("GetFileRemarkV2", "/m-api/2/file/remark", G, NoD, O)},
      {Op::AddLifecycleV2,
       mountRow("AddLifecycleV2", "/m-api/2/file/add_lifecycle", P, D, R, &addLifecycleV2ResponseSpec())},
      {Op::DelLifecycleV2, mountRow("DelLifecycleV2", "/m-api/2/file/del_lifecycle", P, D)},
      {Op::GetLifecycleV2, mountRow("GetLifecycleV2", "/m-api/2/file/get_lifecycle", G, NoD, O)},
      {Op::SetFileRemindV2, mountRow("SetFileRemindV2", "/m-api/2/file/set_fileremind", P, D)},
      {Op::DelFileRemindV2, mountRow("DelFileRemindV2", "/m-api/2/file/del_fileremind", G, NoD)},
      {Op::GetFileRemind, mountRow("GetFileRemind", "/m-api/2/file/get_fileremind", G, NoD, O)},
      {Op::GetFileReminds, optionsRow("GetFileReminds", "/m-api/2/file/get_filereminds", G, NoD, O)},
      {Op::GetFileLinks,
       mountRow("GetFileLinks", "/m-api/1/file/file_link_list", G, D, R, &fileLinkListResponseSpec())},
      {Op::CreateFileLink,
       mountRow("CreateFileLink", "/m-api/1/file/create_file_link", P, D, R, &createFileLinkResponseSpec())},
      {Op::CloseFileLink, mountRow("CloseFileLink", "/m-api/1/file/close_file_link", P, D)},
      {Op::UpdateFileLink, unchangedRow("UpdateFileLink", "/m-api/1/file/update_file_link")},
      {Op::GetFileLinkDetail, unchangedRow("GetFileLinkDetail", "/m-api/1/file/file_link_detail")},
      {Op::AddToFavorites,
       {"AddToFavorites", "/m-api/1/favorites/add_file", G, {"mount_id", "fullpath", "fav_id"}, NoD, false}},
      {Op::RemoveFromFavorites,
       {"RemoveFromFavorites", "/m-api/1/favorites/del_file", G, {"mount_id", "fullpath", "fav_id"}, NoD, false}},
      // One row per page; getFavorites assembles the pages.
      {Op::getFavorites,
       {"GetFavorites",
        "/m-api/1/favorites/get_files",
        G,
        {"fav_id", "start", "size"},
        NoD,
        false,
        R,
        &fileListResponseV2Spec()}},
  };
}

// All GET mount rows; only GetRecycleList adds dateline.
std::vector<Row> recycleAndPermissionRows() {
  const Shape R = Shape::Record, O = Shape::Object;
  return {
      {Op::GetRecycleList, mountRow("GetRecycleList", "/m-api/1/file/recycle", G, D, R, &recycleResponseSpec())},
      {Op::RecoverFiles, mountRow("RecoverFiles", "/m-api/1/file/recover", G, NoD)},
      {Op::DeleteCompletely,
       mountRow("DeleteCompletely", "/m-api/1/file/del_completely", G, NoD, R, &queueIDResponseSpec())},
      {Op::ClearRecycle, mountRow("ClearRecycle", "/m-api/1/file/clear", G, NoD, O)},
      {Op::GetFileHistoryV2,
       mountRow("GetFileHistoryV2", "/m-api/2/file/history", G, NoD, R, &fileHistoryResponseV2Spec())},
      {Op::RevertFileHistory, mountRow("RevertFileHistory", "/m-api/2/file/revert", G, NoD, O)},
      {Op::GetMemberPermissions, mountRow("GetMemberPermissions", "/m-api/1/file/get_member_permissions", G, NoD, O)},
      {Op::GetGroupPermissions, mountRow("GetGroupPermissions", "/m-api/1/file/get_group_permissions", G, NoD, O)},
      {Op::SetPermission, mountRow("SetPermission", "/m-api/1/file/set_permission", G, NoD)},
      {Op::SetPermissionInherit, mountRow("SetPermissionInherit", "/m-api/1/file/set_permission_inherit", G, NoD)},
      {Op::ResetPermission, mountRow("ResetPermission", "/m-api/1/file/reset_permission", G, NoD)},
      {Op::ResetAllPermission, mountRow("ResetAllPermission", "/m-api/1/file/reset_all_permission", G, NoD)},
  };
}

// SearchLibraryMembersByKeyword shares GetLibraryMembers' path but sends only its four fixed
// values. GetLibraryMembers alone takes both org_id and caller options. Rows built by fixedRow
// take no caller options.
std::vector<Row> libraryRows() {
  const Shape R = Shape::Record, O = Shape::Object;
  return {
      {Op::CreateLibrary,
       optionsRow("CreateLibrary", "/m-api/1/library/create", G, D, R, &createLibraryResponseSpec())},
      {Op::GetLibraryInfo,
       fixedRow("GetLibraryInfo", "/m-api/1/library/info", {"org_id"}, R, &libraryInfoResponseSpec())},
      {Op::GetLibraryMembers,
       {"GetLibraryMembers", "/m-api/1/library/members", G, {"org_id"}, D, true, R, &libraryMembersResponseSpec()}},
      {Op::searchLibraryMembersByKeyword,
       fixedRow("SearchLibraryMembersByKeyword", "/m-api/1/library/members", {"size", "start", "mount_id", "keyword"},
                R, &libraryMembersResponseSpec())},
      {Op::getLibraryGroups, fixedRow("GetLibraryGroups", "/m-api/1/library/groups", {"org_id", "with_info"}, R,
                                      &libraryGroupsResponseSpec())},
      {Op::AddLibraryGroup,
       optionsRow("AddLibraryGroup", "/m-api/1/library/add_group", G, D, R, &addLibraryGroupResponseSpec())},
      {Op::UpdateLibraryGroup,
       optionsRow("UpdateLibraryGroup", "/m-api/1/library/update_group", G, D, R, &addLibraryGroupResponseSpec())},
      {Op::AddLibraryMember,
       optionsRow("AddLibraryMember", "/m-api/1/library/add_member", G, D, R, &addLibraryMemberResponseSpec())},
      {Op::UpdateLibraryMember, optionsRow("UpdateLibraryMember", "/m-api/1/library/update_member", G, D, O)},
      {Op::RemoveLibraryMember,
       fixedRow("RemoveLibraryMember", "/m-api/1/library/remove_member", {"org_id", "_member_ids"})},
      {Op::DeleteLibrary, fixedRow("DeleteLibrary", "/m-api/1/library/delete", {"org_id"})},
      {Op::RemoveLibraryGroup,
       fixedRow("RemoveLibraryGroup", "/m-api/1/library/remove_group", {"ent_id", "org_id", "group_id"})},
      {Op::UpdateLibrary, optionsRow("UpdateLibrary", "/m-api/1/library/update", G, D)},
      {Op::searchLibraryGroup, fixedRow("SearchLibraryGroup", "/m-api/1/library/search_group", {"org_id", "keyword"}, R,
                                        &searchGroupResponseSpec())},
  };
}

// getServers and GetSoftware decode the body as a bare list of records (Shape::RecordList) rather
// than one record.
std::vector<Row> accountRows() {
  const Shape R = Shape::Record;
  const Shape L = Shape::RecordList;
  return {
      {Op::GetAccountInfo, fixedRow("GetAccountInfo", "/m-api/1/account/info", {}, R, &accountInfoResponseSpec())},
      {Op::GetAccountEnt, fixedRow("GetAccountEnt", "/m-api/1/account/ent", {}, R, &accountEntListResponseSpec())},
      {Op::GetAccountEntInfo,
       fixedRow("GetAccountEntInfo", "/m-api/1/account/ent_info", {"ent_id"}, R, &accountEntInfoResponseSpec())},
      // setAccountInfo sends this row when no file comes along.
      {Op::setAccountInfo, optionsRow("SetAccountInfo", "/m-api/1/account/set_info", G, D, Shape::Object)},
      {Op::FindPassword, fixedRow("FindPassword", "/m-api/1/account/findpassword", {"email"})},
      {Op::ChangePassword, fixedRow("ChangePassword", "/m-api/1/account/changepassword",
                                    {"old_password", "new_password", "refresh_token"})},
      {Op::ResendMail, fixedRow("ResendMail", "/m-api/1/account/resend_mail", {"email"})},
      {Op::BindMail, fixedRow("BindMail", "/m-api/1/account/bind_mail", {"email"})},
      {Op::updateEnt, fixedRow("UpdateEnt", "/m-api/1/account/update_ent", {"ent_id", "name", "logo"})},
      {Op::GetDeviceList, fixedRow("GetDeviceList", "/m-api/1/account/device_list", {}, R, &deviceListResponseSpec())},
      {Op::ToggleDevice, fixedRow("ToggleDevice", "/m-api/1/account/toggle_device", {"device_id", "state"})},
      {Op::DeleteDevice, fixedRow("DeleteDevice", "/m-api/1/account/del_device", {"device_id"})},
      {Op::DisableNewDevice, fixedRow("DisableNewDevice", "/m-api/1/account/disable_new_device", {"state"})},
      {Op::getServers,
       fixedRow("GetServers", "/m-api/1/account/servers", {"type", "storage_point"}, L, &serverInfoSpec())},
      {Op::GetSettings, fixedRow("GetSettings", "/m-api/1/account/setting", {}, R, &settingResponseSpec())},
      {Op::GetSoftware, fixedRow("GetSoftware", "/m-api/1/account/software", {}, L, &softwareInfoSpec())},
  };
}

// GetContactGroupList and GetContactMemberInfo take fixed values and caller options; the add,
// update and remove rows take only caller options.
std::vector<Row> contactRows() {
  const Shape R = Shape::Record, O = Shape::Object;
  return {
      {Op::GetContactRootGroup,
       fixedRow("GetContactRootGroup", "/m-api/1/contact/root_group", {"ent_id"}, R, &contactRootGroupResponseSpec())},
      {Op::GetContactGroupList,
       {"GetContactGroupList",
        "/m-api/1/contact/group_list",
        G,
        {"ent_id", "group_id"},
        D,
        true,
        R,
        &contactGroupListResponseSpec()}},
      {Op::SearchContactGroup, fixedRow("SearchContactGroup", "/m-api/1/contact/search_group", {"ent_id", "keyword"}, R,
                                        &contactGroupListResponseSpec())},
      {Op::GetContactGroupMemberList, optionsRow("GetContactGroupMemberList", "/m-api/1/contact/group_member_list", G,
                                                 D, R, &contactMemberListResponseSpec())},
      {Op::GetContactMemberInfo,
       {"GetContactMemberInfo", "/m-api/1/contact/member_info", G, {"ent_id", "_member_id"}, D, true, O}},
      {Op::GetContactMemberGroups, fixedRow("GetContactMemberGroups", "/m-api/1/contact/member_groups",
                                            {"ent_id", "_member_id"}, R, &contactGroupListResponseSpec())},
      {Op::AddContactGroup, optionsRow("AddContactGroup", "/m-api/1/contact/add_group", P, D, O)},
      {Op::UpdateContactGroup, optionsRow("UpdateContactGroup", "/m-api/1/contact/update_group", P, D)},
      {Op::DelContactGroup, optionsRow("DelContactGroup", "/m-api/1/contact/del_group", P, D)},
      {Op::AddContactMember, optionsRow("AddContactMember", "/m-api/1/contact/add_member", P, D, O)},
      {Op::UpdateContactMember, optionsRow("UpdateContactMember", "/m-api/1/contact/update_member", P, D)},
      {Op::RemoveContactMember, optionsRow("RemoveContactMember", "/m-api/1/contact/remove_member", P, D)},
      {Op::AddContactGroupMember, optionsRow("AddContactGroupMember", "/m-api/1/contact/add_group_member", G, D, O)},
      {Op::RemoveContactGroupMember,
       optionsRow("RemoveContactGroupMember", "/m-api/1/contact/remove_group_member", G, D)},
  };
}

// Slots start with null name and path and no options. The row lists are applied in order, so a
// later row with the same id replaces an earlier one.
std::vector<Operation> buildTable() {
  std::vector<Operation> table(static_cast<std::size_t>(PersonalOp::Count),
                               Operation{nullptr, nullptr, G, {}, NoD, false});
  for (auto rows :
       {fileRows(), remarkAndLinkRows(), recycleAndPermissionRows(), libraryRows(), accountRows(), contactRows()}) {
    for (auto& row : rows) table[static_cast<std::size_t>(row.id)] = std::move(row.op);
  }
  return table;
}

// Answers the service sends as an object where a list is expected mean "nothing".
bool isObjectText(std::string_view body) {
  // Leading white space is skipped; an empty or all-blank body does not count as an object.
  const auto first = body.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && body[first] == '{';
}

// The outer text carries the whole body for diagnosis, and the wrapped cause is just the problem
// text.
Err parseError(const std::string& problem, std::string_view body) {
  return wrapWithText("failed to parse response: " + problem + ", body: " + std::string(body), plainError(problem));
}

// The answer of a RawBody row is the body as a JSON string, which get<std::string> unwraps. All
// three callers pass RawBody rows with mount_id as the fixed value.
Result<std::string> rawBody(UserClient& client, PersonalOp op, std::int64_t mountId, const ParamMap& options,
                            const std::string& secret) {
  auto body = callPersonal(client, op, mountParams(mountId), options, secret);
  if (!body) return fail(body.error());
  return body->get<std::string>();
}

// Copies of the named values that are not empty: parameters that travel only when given.
ParamMap nonEmpty(std::initializer_list<std::pair<const char*, const std::string*>> values) {
  ParamMap out;
  for (const auto& [name, value] : values) {
    if (!value->empty()) out[name] = *value;
  }
  return out;
}


// offset is where magic must start in the content; type is the content type returned on a match.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  const char* type;
};

// Leading bytes of the formats an avatar or logo upload is likely to carry; only WebP looks past the
// start, behind its RIFF header.
constexpr std::array<Signature, 10> kSignatures{{
    {0, "\x89PNG\r\n\x1a\n", "image/png"},
    {0, "\xff\xd8\xff", "image/jpeg"},
    {0, "GIF87a", "image/gif"},
    {0, "GIF89a", "image/gif"},
    {0, "BM", "image/bmp"},
    {0, std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
    {8, "WEBPVP", "image/webp"},
    {0, "%PDF-", "application/pdf"},
    {0, "PK\x03\x04", "application/zip"},
    {0, "\x1f\x8b\x08", "application/x-gzip"},
}};

// Control bytes other than white space mark content as binary.
bool looksBinary(std::string_view head) {
  // Tab, newline, 0x0c, carriage return and 0x1b count as text; every other byte below 0x20 marks
  // the content binary.
  return std::any_of(head.begin(), head.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x08 || b == 0x0b || (b >= 0x0e && b <= 0x1a) || (b >= 0x1c && b <= 0x1f);
  });
}

// The file-carrying form of set_info: signed like a personal POST, sent once without the refresh retry.
Result<ordered_json> postAccountInfo(UserClient& client, const ParamMap& params, std::string_view fileBytes,
                                     const std::string& fileName, const std::string& secret) {
  // The set_info row's path and Shape::Object decoding are reused, so this answer is interpreted
  // like the plain row's.
  auto form = signedFileForm(params, client.accessToken(), secret, fileBytes, fileName);
  if (!form) return fail(form.error());
  const Operation& op = personalOperation(PersonalOp::setAccountInfo);
  auto body = postMultipart(client, std::move(*form),
                            {op.path, "velora user API set_info request", {{"file_name", fileName}},
                             "velora user API set_info response"});
  if (!body) return fail(body.error());
  return interpretBody(op, *body);
}

}  // namespace

// Built on the first call and shared afterwards; indexes are PersonalOp values.
const std::vector<Operation>& personalOperations() {
  static const std::vector<Operation> table = buildTable();
  return table;
}

// No bounds check: op must be below PersonalOp::Count, and an id no row list sets yields a row
// with null name and path.
const Operation& personalOperation(PersonalOp op) { return personalOperations()[static_cast<std::size_t>(op)]; }

ParamMap mountParams(std::int64_t mountId) { return {{"mount_id", std::to_string(mountId)}}; }

Result<ordered_json> callPersonal(UserClient& client, PersonalOp op, const ParamMap& fixed, const ParamMap& options,
                                  const std::string& secret) {
  return callUser(client, personalOperation(op), fixed, options, secret);
}

// The copy answer comes back as the body text itself, not decoded.
Result<std::string> copyFile(UserClient& client, std::int64_t mountId, const ParamMap& options,
                             const std::string& secret) {
  return rawBody(client, PersonalOp::CopyFile, mountId, options, secret);
}

// An object answer means no updates and becomes an empty list. Otherwise the body must be a list
// of file-update records, and a decode failure carries the body.
Result<ordered_json> interpretFileUpdates(std::string_view body) {
  if (isObjectText(body)) return ordered_json::array();
  json::FieldSpec whole{"", json::FieldKind::RecordList, false, &fileUpdateResponseV2Spec()};
  auto list = json::decodeValue(whole, body);
  if (!list) return fail(parseError(list.error(), body));
  return std::move(*list);
}

Result<ordered_json> getFileUpdates(UserClient& client, std::int64_t mountId, const ParamMap& options,
                                    const std::string& secret) {
  auto body = rawBody(client, PersonalOp::getFileUpdates, mountId, options, secret);
  if (!body) return fail(body.error());
  return interpretFileUpdates(*body);
}

// States 0 to 3 index the texts; any other value, negative included, gives an empty text.
std::string queueStateText(std::int64_t state) {
  static const std::array<const char*, 4> texts{"等待中", "执行中", "已完成", "执行出错"};
  if (state < 0 || state >= static_cast<std::int64_t>(texts.size())) return "";
  return texts[static_cast<std::size_t>(state)];
}

// An object body or JSON null means an empty queue. Otherwise the body must be a list whose items
// are objects or nulls. Each numeric state is replaced in place by its text, and a non-numeric or
// missing state is left as sent.
Result<ordered_json> interpretQueueStatus(std::string_view body) {
  if (isObjectText(body)) return ordered_json::array();
  auto doc = json::parseDocument(body);
  if (!doc) return fail(parseError(doc.error(), body));
  if (doc->is_null()) return ordered_json::array();
  if (!doc->is_array()) return fail(parseError("expected a list of objects", body));
  for (auto& item : *doc) {
    if (!item.is_object() && !item.is_null()) return fail(parseError("expected a list of objects", body));
    if (!item.is_object()) continue;
    auto state = item.find("state");
    if (state == item.end() || !state->is_number()) continue;
    // Read as double so fractional or huge values can be rejected before the integer conversion.
    const double value = state->get<double>();
    // Converting a number beyond the integer range is undefined; no such number names a state anyway.
    const bool whole = std::fabs(value) < 0x1p53 && value == std::trunc(value);
    *state = whole ? queueStateText(static_cast<std::int64_t>(value)) : "";
  }
  return std::move(*doc);
}

Result<ordered_json> getQueueStatus(UserClient& client, std::int64_t mountId, const ParamMap& options,
                                    const std::string& secret) {
  auto body = rawBody(client, PersonalOp::getQueueStatus, mountId, options, secret);
  if (!body) return fail(body.error());
  return interpretQueueStatus(*body);
}

Result<ordered_json> getFavorites(UserClient& client, std::int64_t favId, std::int64_t start, std::int64_t size,
                                  const std::string& secret) {
  // Pages are at least 50 rows: a size of 20 still asks for 50 per page.
  const std::int64_t pageSize = std::max<std::int64_t>(size, 50);
  auto page = [&](std::int64_t at) {
    ParamMap fixed{
        {"fav_id", std::to_string(favId)}, {"start", std::to_string(at)}, {"size", std::to_string(pageSize)}};
    return callPersonal(client, PersonalOp::getFavorites, fixed, {}, secret);
  };
  auto result = page(start);
  if (!result) return result;
  // The first page's list is extended in place with later pages.
  ordered_json& items = (*result)["list"];
  std::int64_t pageStart = start;
  std::size_t lastCount = items.size();
  // Fetching stops once the list holds a full page or a page comes back empty. Example with 50 per
  // page: the first page gives 30 and the second 25, so 55 rows remain before trimming.
  while (static_cast<std::int64_t>(items.size()) < pageSize && lastCount > 0) {
    pageStart += pageSize;
    auto next = page(pageStart);
    if (!next) return next;
    const ordered_json& more = (*next)["list"];
    lastCount = more.size();
    items.insert(items.end(), more.begin(), more.end());
  }
  // Trims back to one page; in the example above, 55 becomes 50, and next_start below is 50, the
  // start of the second page.
  if (static_cast<std::int64_t>(items.size()) > pageSize) items.erase(items.begin() + pageSize, items.end());
  // A single full page leaves next_start out; after several pages it is the start of the last one.
  if (static_cast<std::int64_t>(items.size()) >= pageSize) (*result)["next_start"] = pageStart == start ? 0 : pageStart;
  // The merged object is decoded again with the list record so the assembled answer has the same
  // canonical form as a single page.
  auto canonical = json::decodeRecordValue(fileListResponseV2Spec(), *result);
  if (!canonical) return fail(plainError(canonical.error()));
  return std::move(*canonical);
}

Status changePassword(UserClient& client, std::string_view oldPassword, const std::string& newPassword,
                      const std::string& refreshToken, const std::string& secret) {
  // Only the old password is sent as an MD5 hex digest; the new one travels as given.
  ParamMap fixed{{"old_password", md5Hex(oldPassword)}, {"new_password", newPassword}, {"refresh_token", refreshToken}};
  auto r = callPersonal(client, PersonalOp::ChangePassword, fixed, {}, secret);
  return r ? nullptr : r.error();
}

Result<ordered_json> searchLibraryMembersByKeyword(UserClient& client, std::int64_t mountId, const std::string& keyword,
                                                   const std::string& secret) {
  // Asks for a single member from offset 0, so at most the first match comes back.
  ParamMap fixed{{"size", "1"}, {"start", "0"}, {"mount_id", std::to_string(mountId)}, {"keyword", keyword}};
  return callPersonal(client, PersonalOp::searchLibraryMembersByKeyword, fixed, {}, secret);
}

Result<ordered_json> getLibraryGroups(UserClient& client, const std::string& orgId, bool withInfo,
                                      const std::string& secret) {
  ParamMap fixed{{"org_id", orgId}};
  // with_info travels only when requested; otherwise it is left out rather than sent as 0.
  if (withInfo) fixed["with_info"] = "1";
  return callPersonal(client, PersonalOp::getLibraryGroups, fixed, {}, secret);
}

Result<ordered_json> searchLibraryGroup(UserClient& client, const std::string& orgId, const std::string& keyword,
                                        const std::string& secret) {
  // An empty keyword is left out, while org_id is always sent, even when empty.
  ParamMap fixed = nonEmpty({{"keyword", &keyword}});
  fixed["org_id"] = orgId;
  return callPersonal(client, PersonalOp::searchLibraryGroup, fixed, {}, secret);
}

Status updateEnt(UserClient& client, const std::string& entId, const std::string& name, const std::string& logo,
                 const std::string& secret) {
  // Empty name or logo is left out so that field is not sent; ent_id always travels.
  ParamMap fixed = nonEmpty({{"name", &name}, {"logo", &logo}});
  fixed["ent_id"] = entId;
  auto r = callPersonal(client, PersonalOp::updateEnt, fixed, {}, secret);
  return r ? nullptr : r.error();
}

Result<ordered_json> getServers(UserClient& client, const std::string& type, const std::string& storagePoint,
                                const std::string& secret) {
  // Both parameters are optional: an empty type or storage point is not sent.
  return callPersonal(client, PersonalOp::getServers, nonEmpty({{"type", &type}, {"storage_point", &storagePoint}}), {},
                      secret);
}

// Only the first 512 bytes are examined. A signature at a non-zero offset counts only when the
// content also starts with "RIFF". Content without a match is plain text unless it holds binary
// control bytes; empty content gives application/octet-stream.
std::string sniffContentType(std::string_view content) {
  const std::string_view head = content.substr(0, 512);
  for (const auto& sig : kSignatures) {
    if (head.size() >= sig.offset + sig.magic.size() && head.substr(sig.offset, sig.magic.size()) == sig.magic) {
      if (sig.offset == 0 || head.starts_with("RIFF")) return sig.type;
    }
  }
  if (!head.empty() && !looksBinary(head)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

Result<ordered_json> setAccountInfo(UserClient& client, const ParamMap& params, std::string_view fileBytes,
                                    const std::string& fileName, const std::string& secret) {
  // Without file bytes the caller's params go as options of the ordinary row, so empty values drop
  // and dateline is added.
  if (fileBytes.empty()) return callPersonal(client, PersonalOp::setAccountInfo, {}, params, secret);
  // The same map the plain row would send, dateline included, is built first and then signed into
  // the multipart form.
  const ParamMap built = buildOperationParams(personalOperation(PersonalOp::setAccountInfo), {}, params);
  return postAccountInfo(client, built, fileBytes, fileName, secret);
}

}  // namespace lvc::velora
