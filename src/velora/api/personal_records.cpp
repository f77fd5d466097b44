/*
 * Describes the JSON shape of each personal API answer, and of the records nested inside those
 * answers, as static field tables. Each accessor builds its RecordSpec once, on first call, as a
 * function-local static, and returns a reference that stays valid for the rest of the program. A
 * field holding a list of records, or an optional record, carries the address of another
 * accessor's spec, so wrapper answers reach their element shapes through those pointers. Parents
 * are defined above their children, and the children are reached through declarations in the
 * included header. No chain of these pointers loops back to a spec that is still being built.
 */
#include "velora/api/personal_records.hpp"

namespace lvc::velora {

using K = json::FieldKind;

// Wrapper of the mount list. Its only field is list, and each element is read with mountInfoSpec.
// Calling mountInfoSpec inside this initializer builds that spec first, before its address is
// stored.
const json::RecordSpec& mountListResponseSpec() {
  static const json::RecordSpec spec{"MountListResponse", {{"list", K::RecordList, false, &mountInfoSpec()}}};
  // Returns the static object itself. The RecordList rows elsewhere keep its address, so it must
  // stay a function-local static and never become a temporary.
  return spec;
}

// One element of MountListResponse. It uses the fixed Int and Int64 kinds rather than the Flex
// kinds of the V2 file records. The four size fields are the only ones given 64-bit width.
const json::RecordSpec& mountInfoSpec() {
  static const json::RecordSpec spec{"MountInfo",
                                     {{"ent_id", K::Int},
                                      {"org_id", K::Int},
                                      {"org_name", K::Text},
                                      {"mount_id", K::Int},
                                      {"org_type", K::Int},
                                      {"member_count", K::Int},
                                      {"owner_member_id", K::Int},
                                      {"owner_member_name", K::Text},
                                      {"org_logo_url", K::Text},
                                      {"size_total", K::Int64},
                                      {"size_org_total", K::Int64},
                                      {"size_org_use", K::Int64},
                                      {"size_use", K::Int64},
                                      {"storage_point", K::Text},
                                      {"storage_ethernet", K::Int},
                                      {"member_name", K::Text},
                                      {"member_id", K::Int}}};
  return spec;
}

// count and next_start carry the flag and list does not. count is FlexInt while next_start is a
// plain Int. The header's getFavorites promises one object of this shape, built from several
// pages.
const json::RecordSpec& fileListResponseV2Spec() {
  static const json::RecordSpec spec{
      "FileListResponseV2",
      {{"count", K::FlexInt, true}, {"next_start", K::Int, true}, {"list", K::RecordList, false, &fileInfoV2Spec()}}};
  return spec;
}

// Element of FileListResponseV2. Every number uses a Flex kind, and filesize is the only one
// widened to 64 bits. The datelines stay FlexInt here, unlike FileInfo further down, where they
// are FlexInt64.
const json::RecordSpec& fileInfoV2Spec() {
  static const json::RecordSpec spec{"FileInfoV2",
                                     {{"hash", K::Text},
                                      {"mount_id", K::FlexInt},
                                      {"dir", K::FlexInt},
                                      {"fullpath", K::Text},
                                      {"filename", K::Text},
                                      {"filehash", K::Text},
                                      {"filesize", K::FlexInt64},
                                      {"create_member_id", K::FlexInt},
                                      {"create_member_name", K::Text},
                                      {"create_dateline", K::FlexInt},
                                      {"last_member_id", K::FlexInt},
                                      {"last_member_name", K::Text},
                                      {"last_dateline", K::FlexInt},
                                      {"thumbnail", K::Text},
                                      {"lock", K::FlexInt}}};
  return spec;
}

// Single-file answer: the FileInfoV2 fields plus favorite, uri, preview and property. favorite and
// uri carry the flag. favorite is RawJSON, and property is the only EmbeddedJSON field in this
// file. The shared fields are written out separately in both specs, so changing a common field in
// one leaves the other as it was.
const json::RecordSpec& fileInfoResponseV2Spec() {
  static const json::RecordSpec spec{"FileInfoResponseV2",
                                     {{"hash", K::Text},
                                      {"mount_id", K::FlexInt},
                                      {"dir", K::FlexInt},
                                      {"fullpath", K::Text},
                                      {"filename", K::Text},
                                      {"filehash", K::Text},
                                      {"filesize", K::FlexInt64},
                                      {"create_member_id", K::FlexInt},
                                      {"create_member_name", K::Text},
                                      {"create_dateline", K::FlexInt},
                                      {"last_member_id", K::FlexInt},
                                      {"last_member_name", K::Text},
                                      {"last_dateline", K::FlexInt},
                                      {"lock", K::FlexInt},
                                      {"favorite", K::RawJSON, true},
                                      {"uri", K::Text, true},
                                      {"preview", K::Text},
                                      {"thumbnail", K::Text},
                                      {"property", K::EmbeddedJSON}}};
  return spec;
}

// One Text field, url.
const json::RecordSpec& previewURLResponseV2Spec() {
  static const json::RecordSpec spec{"PreviewURLResponseV2", {{"url", K::Text}}};
  return spec;
}

// Same two fields as RenameResponse, listed in the other order. The two specs are separate
// objects, so each can change alone.
const json::RecordSpec& createFolderResponseV2Spec() {
  static const json::RecordSpec spec{"CreateFolderResponseV2", {{"fullpath", K::Text}, {"hash", K::Text}}};
  return spec;
}

// Answer to a rename: the file's hash and its new fullpath, both Text.
const json::RecordSpec& renameResponseSpec() {
  static const json::RecordSpec spec{"RenameResponse", {{"hash", K::Text}, {"fullpath", K::Text}}};
  return spec;
}

// The header's getFileUpdates returns a list of these, so this spec describes each element rather
// than the whole body. The time window comes as two FlexInt64 millisecond values. info nests
// FileUpdateInfoGroupV2, which in turn nests FileUpdateItemV2, making three levels of pointers.
const json::RecordSpec& fileUpdateResponseV2Spec() {
  static const json::RecordSpec spec{"FileUpdateResponseV2",
                                     {{"to_datelinems", K::FlexInt64},
                                      {"from_datelinems", K::FlexInt64},
                                      {"act_member_id", K::FlexInt},
                                      {"act_count", K::FlexInt},
                                      {"list_count", K::FlexInt},
                                      {"info", K::RecordList, false, &fileUpdateInfoGroupV2Spec()}}};
  return spec;
}

// Here fullpath is a TextList, while each nested item carries fullpath as a single Text. The item
// records themselves sit under list.
const json::RecordSpec& fileUpdateInfoGroupV2Spec() {
  static const json::RecordSpec spec{"FileUpdateInfoGroupV2",
                                     {{"list", K::RecordList, false, &fileUpdateItemV2Spec()},
                                      {"fullpath", K::TextList},
                                      {"fullpath_count", K::FlexInt},
                                      {"count", K::FlexInt},
                                      {"to_datelinems", K::FlexInt64},
                                      {"from_datelinems", K::FlexInt64},
                                      {"name", K::Text},
                                      {"act", K::FlexInt}}};
  return spec;
}

// The widest record in the file, with 34 fields. ent_id and org_id are Text here, while mount_id
// and member_id are FlexInt. property is an Object and opts an AnyList, and no nested spec
// describes either one's contents. dateline and datelinems are both FlexInt64.
const json::RecordSpec& fileUpdateItemV2Spec() {
  static const json::RecordSpec spec{"FileUpdateItemV2",
                                     {{"_id", K::Text},
                                      {"ent_id", K::Text},
                                      {"mount_id", K::FlexInt},
                                      {"storage_point", K::Text},
                                      {"type", K::FlexInt},
                                      {"act", K::FlexInt},
                                      {"hash", K::Text},
                                      {"dir", K::FlexInt},
                                      {"fullpath", K::Text},
                                      {"filename", K::Text},
                                      {"filehash", K::Text},
                                      {"filesize", K::FlexInt64},
                                      {"version", K::FlexInt},
                                      {"member_id", K::FlexInt},
                                      {"dateline", K::FlexInt64},
                                      {"datelinems", K::FlexInt64},
                                      {"del", K::Bool},
                                      {"message", K::Text},
                                      {"property", K::Object},
                                      {"act_member_id", K::FlexInt},
                                      {"sort", K::FlexInt},
                                      {"opts", K::AnyList},
                                      {"org_id", K::Text},
                                      {"org_name", K::Text},
                                      {"org_logo", K::Text},
                                      {"org_avatar", K::Text},
                                      {"member_name", K::Text},
                                      {"member_photo", K::Text},
                                      {"render_text", K::Text},
                                      {"act_name", K::Text},
                                      {"date_txt", K::Text},
                                      {"timeago", K::Text},
                                      {"render_content", K::Text},
                                      {"unread", K::FlexInt}}};
  return spec;
}

// owner is a list of FileLinkItem. other is Any and has no nested spec, so its contents are not
// described field by field.
const json::RecordSpec& fileLinkListResponseSpec() {
  static const json::RecordSpec spec{"FileLinkListResponse",
                                     {{"owner", K::RecordList, false, &fileLinkItemSpec()}, {"other", K::Any}}};
  return spec;
}

// Ids such as mount_id, ent_id and member_id are Text here, as are deadline and dateline, whereas
// most records in this file read ids as FlexInt. Only the two counters are numeric. property is a
// flagged OptionalRecord that points at LinkProperty.
const json::RecordSpec& fileLinkItemSpec() {
  static const json::RecordSpec spec{"FileLinkItem",
                                     {{"url", K::Text},
                                      {"qr_url", K::Text},
                                      {"mount_id", K::Text},
                                      {"ent_id", K::Text},
                                      {"hash", K::Text},
                                      {"type", K::Text},
                                      {"setting_url", K::Text},
                                      {"code", K::Text},
                                      {"member_id", K::Text},
                                      {"member_name", K::Text},
                                      {"visit_count", K::FlexInt},
                                      {"download_count", K::FlexInt},
                                      {"deadline", K::Text},
                                      {"dateline", K::Text},
                                      {"property", K::OptionalRecord, true, &linkPropertySpec()}}};
  return spec;
}

// The first six fields, scope through day, are unflagged; the eight after them all carry the flag.
// preview, download and upload are Text rather than numbers. day, startline and access_limit are
// the FlexInt fields.
const json::RecordSpec& linkPropertySpec() {
  static const json::RecordSpec spec{"LinkProperty",
                                     {{"scope", K::Text},
                                      {"preview", K::Text},
                                      {"download", K::Text},
                                      {"upload", K::Text},
                                      {"password", K::Text},
                                      {"day", K::FlexInt},
                                      {"emails", K::Text, true},
                                      {"content", K::Text, true},
                                      {"client_id", K::Text, true},
                                      {"anonymity", K::Text, true},
                                      {"startline", K::FlexInt, true},
                                      {"v", K::Text, true},
                                      {"access_limit", K::FlexInt, true},
                                      {"edit", K::Text, true}}};
  return spec;
}

// Answer to creating a link. It names the address link, where FileLinkItem calls the same kind of
// value url. All three fields are Text.
const json::RecordSpec& createFileLinkResponseSpec() {
  static const json::RecordSpec spec{"CreateFileLinkResponse",
                                     {{"code", K::Text}, {"link", K::Text}, {"qr_url", K::Text}}};
  return spec;
}

// The new library's org_id and mount_id as FlexInt, plus its storage point as Text.
const json::RecordSpec& createLibraryResponseSpec() {
  static const json::RecordSpec spec{"CreateLibraryResponse",
                                     {{"org_id", K::FlexInt}, {"mount_id", K::FlexInt}, {"storage_point", K::Text}}};
  return spec;
}

// count is a plain Int. Each list element uses FileInfo, the non-V2 file record, rather than
// FileInfoV2.
const json::RecordSpec& recycleResponseSpec() {
  static const json::RecordSpec spec{"RecycleResponse",
                                     {{"count", K::Int}, {"list", K::RecordList, false, &fileInfoSpec()}}};
  return spec;
}

// Element of the recycle list. dir is a plain Int and the datelines are FlexInt64. It has no
// mount_id, member ids, lock or thumbnail. property is flagged and kept as RawJSON.
const json::RecordSpec& fileInfoSpec() {
  static const json::RecordSpec spec{"FileInfo",
                                     {{"hash", K::Text},
                                      {"dir", K::Int},
                                      {"fullpath", K::Text},
                                      {"filename", K::Text},
                                      {"filehash", K::Text},
                                      {"filesize", K::FlexInt64},
                                      {"create_member_name", K::Text},
                                      {"create_dateline", K::FlexInt64},
                                      {"last_member_name", K::Text},
                                      {"last_dateline", K::FlexInt64},
                                      {"property", K::RawJSON, true}}};
  return spec;
}

// Only field is queue_id, which is flagged and kept as Text.
const json::RecordSpec& queueIDResponseSpec() {
  static const json::RecordSpec spec{"QueueIDResponse", {{"queue_id", K::Text, true}}};
  return spec;
}

// Same count-plus-list layout as RecycleResponse, with each element read as FileHistoryItem.
const json::RecordSpec& fileHistoryResponseV2Spec() {
  static const json::RecordSpec spec{"FileHistoryResponseV2",
                                     {{"count", K::Int}, {"list", K::RecordList, false, &fileHistoryItemSpec()}}};
  return spec;
}

// Shares many field names with FileUpdateItemV2 but is its own shorter list. Here ent_id is
// FlexInt rather than Text, and display_name appears only in this record. property is flagged
// RawJSON, as in FileInfo.
const json::RecordSpec& fileHistoryItemSpec() {
  static const json::RecordSpec spec{
      "FileHistoryItem",
      {{"hid", K::Text},           {"ent_id", K::FlexInt},        {"mount_id", K::FlexInt},     {"dir", K::FlexInt},
       {"fullpath", K::Text},      {"filename", K::Text},         {"type", K::FlexInt},         {"act", K::FlexInt},
       {"hash", K::Text},          {"filehash", K::Text},         {"filesize", K::FlexInt64},   {"version", K::FlexInt},
       {"member_id", K::FlexInt},  {"dateline", K::FlexInt64},    {"datelinems", K::FlexInt64}, {"del", K::Bool},
       {"act_name", K::Text},      {"member_name", K::Text},      {"display_name", K::Text},    {"org_name", K::Text},
       {"storage_point", K::Text}, {"property", K::RawJSON, true}}};
  return spec;
}

// size_use and size_total are the only 64-bit fields. can_manage, can_quit and can_delete are read
// as FlexInt like the counters. Keys such as storage_cahce and add_dataline stand exactly as
// written here.
const json::RecordSpec& libraryInfoResponseSpec() {
  static const json::RecordSpec spec{
      "LibraryInfoResponse",
      {{"org_id", K::FlexInt},       {"mount_id", K::FlexInt},     {"ent_id", K::FlexInt},
       {"member_id", K::FlexInt},    {"storage_point", K::Text},   {"storage_cahce", K::FlexInt},
       {"org_name", K::Text},        {"org_description", K::Text}, {"org_logo", K::Text},
       {"org_logo_url", K::Text},    {"size_use", K::FlexInt64},   {"size_total", K::FlexInt64},
       {"member_limit", K::FlexInt}, {"member_count", K::FlexInt}, {"external_member_count", K::FlexInt},
       {"group_count", K::FlexInt},  {"add_dataline", K::FlexInt}, {"can_manage", K::FlexInt},
       {"can_quit", K::FlexInt},     {"can_delete", K::FlexInt},   {"file_count", K::FlexInt},
       {"folder_count", K::FlexInt}}};
  return spec;
}

// Lists its list before count, the reverse of the recycle and history answers. count is FlexInt
// here rather than Int.
const json::RecordSpec& libraryMembersResponseSpec() {
  static const json::RecordSpec spec{"LibraryMembersResponse",
                                     {{"list", K::RecordList, false, &libraryMemberInfoSpec()}, {"count", K::FlexInt}}};
  return spec;
}

// Carries a single role_id as FlexInt alongside role_ids as a TextList. addtime is FlexInt64 here,
// while library group and member-result records read addtime as FlexInt.
const json::RecordSpec& libraryMemberInfoSpec() {
  static const json::RecordSpec spec{"LibraryMemberInfo",
                                     {{"org_id", K::FlexInt},
                                      {"mount_id", K::FlexInt},
                                      {"ent_id", K::FlexInt},
                                      {"member_id", K::FlexInt},
                                      {"member_name", K::Text},
                                      {"member_letter", K::Text},
                                      {"member_email", K::Text},
                                      {"member_type", K::FlexInt},
                                      {"role_id", K::FlexInt},
                                      {"role_ids", K::TextList},
                                      {"is_stand", K::FlexInt},
                                      {"state", K::FlexInt},
                                      {"addtime", K::FlexInt64},
                                      {"group_fullpath", K::Text}}};
  return spec;
}

// settings is a FlexStringMap and favorite_names a TextMap. favorites is a list of FavoriteItem.
// property is an OptionalRecord of AccountProperty without the flag, unlike the flagged property
// in FileLinkItem.
const json::RecordSpec& accountInfoResponseSpec() {
  static const json::RecordSpec spec{"AccountInfoResponse",
                                     {{"uuid", K::Text},
                                      {"member_id", K::FlexInt},
                                      {"member_email", K::Text},
                                      {"member_name", K::Text},
                                      {"member_phone", K::Text},
                                      {"member_account", K::Text},
                                      {"avatar", K::Text},
                                      {"language", K::Text},
                                      {"validate", K::FlexInt},
                                      {"settings", K::FlexStringMap},
                                      {"favorite_names", K::TextMap},
                                      {"favorites", K::RecordList, false, &favoriteItemSpec()},
                                      {"lorvu_count", K::FlexInt},
                                      {"oauths", K::TextList},
                                      {"site_url", K::Text},
                                      {"property", K::OptionalRecord, false, &accountPropertySpec()},
                                      {"source", K::Text}}};
  return spec;
}

// Element of favorites in AccountInfoResponse. id and type are plain Int, not Flex.
const json::RecordSpec& favoriteItemSpec() {
  static const json::RecordSpec spec{"FavoriteItem",
                                     {{"id", K::Int}, {"type", K::Int}, {"name", K::Text}, {"color", K::Text}}};
  return spec;
}

// One FlexInt field, edit_password.
const json::RecordSpec& accountPropertySpec() {
  static const json::RecordSpec spec{"AccountProperty", {{"edit_password", K::FlexInt}}};
  return spec;
}

// The enterprise record. total_space and used_space are read as FlexInt, and member_creates as Any
// with no nested spec.
const json::RecordSpec& accountEntInfoResponseSpec() {
  static const json::RecordSpec spec{"AccountEntInfoResponse",
                                     {{"ent_id", K::FlexInt},
                                      {"name", K::Text},
                                      {"domain", K::Text},
                                      {"product_id", K::FlexInt},
                                      {"end_dateline", K::FlexInt},
                                      {"member_count", K::FlexInt},
                                      {"member_limit", K::FlexInt},
                                      {"addtime", K::FlexInt},
                                      {"logo", K::Text},
                                      {"logo_url", K::Text},
                                      {"org_count", K::FlexInt},
                                      {"org_limit", K::FlexInt},
                                      {"backend", K::FlexInt},
                                      {"member_creates", K::Any},
                                      {"total_space", K::FlexInt},
                                      {"used_space", K::FlexInt}}};
  return spec;
}

// Wrapper whose list holds AccountEntItem rows.
const json::RecordSpec& accountEntListResponseSpec() {
  static const json::RecordSpec spec{"AccountEntListResponse", {{"list", K::RecordList, false, &accountEntItemSpec()}}};
  return spec;
}

// modules is a TextList, and modules_setting is the only RawJSONMap field in this file.
const json::RecordSpec& accountEntItemSpec() {
  static const json::RecordSpec spec{
      "AccountEntItem", {{"ent_id", K::FlexInt}, {"modules", K::TextList}, {"modules_setting", K::RawJSONMap}}};
  return spec;
}

// The device array sits under devices, not list as in the other wrappers.
const json::RecordSpec& deviceListResponseSpec() {
  static const json::RecordSpec spec{"DeviceListResponse", {{"devices", K::RecordList, false, &deviceInfoSpec()}}};
  return spec;
}

// last_activity is Text. The allow_edit, allow_delete and is_current_device values are FlexInt,
// like state.
const json::RecordSpec& deviceInfoSpec() {
  static const json::RecordSpec spec{"DeviceInfo",
                                     {{"device_id", K::FlexInt},
                                      {"device_name", K::Text},
                                      {"os_name", K::Text},
                                      {"os_version", K::Text},
                                      {"last_activity", K::Text},
                                      {"allow_edit", K::FlexInt},
                                      {"allow_delete", K::FlexInt},
                                      {"is_current_device", K::FlexInt},
                                      {"state", K::FlexInt}}};
  return spec;
}

// No wrapper spec exists here; the header's getServers returns a list of these directly. The key
// hostname-in contains a hyphen. dateline is a plain Int while port and https are FlexInt.
const json::RecordSpec& serverInfoSpec() {
  static const json::RecordSpec spec{"ServerInfo",
                                     {{"host", K::Text},
                                      {"hostname", K::Text},
                                      {"hostname-in", K::Text},
                                      {"port", K::FlexInt},
                                      {"https", K::FlexInt},
                                      {"path", K::Text},
                                      {"sign", K::Text},
                                      {"dateline", K::Int}}};
  return spec;
}

// Wrapper whose list holds SettingItem rows.
const json::RecordSpec& settingResponseSpec() {
  static const json::RecordSpec spec{"SettingResponse", {{"list", K::RecordList, false, &settingItemSpec()}}};
  return spec;
}

// value is a plain Int, and property is Text here rather than a record or raw JSON.
const json::RecordSpec& settingItemSpec() {
  static const json::RecordSpec spec{"SettingItem", {{"setting", K::Text}, {"value", K::Int}, {"property", K::Text}}};
  return spec;
}

// settings is an Object with no nested spec.
const json::RecordSpec& softwareInfoSpec() {
  static const json::RecordSpec spec{"SoftwareInfo",
                                     {{"url", K::Text},
                                      {"qr_url", K::Text},
                                      {"app_store_url", K::Text},
                                      {"device_name", K::Text},
                                      {"settings", K::Object}}};
  return spec;
}

// Wrapper whose list holds LibraryGroupInfo rows.
const json::RecordSpec& libraryGroupsResponseSpec() {
  static const json::RecordSpec spec{"LibraryGroupsResponse",
                                     {{"list", K::RecordList, false, &libraryGroupInfoSpec()}}};
  return spec;
}

// One group in a library. count is the only field here that AddLibraryGroupResponse lacks besides
// name. addtime is FlexInt.
const json::RecordSpec& libraryGroupInfoSpec() {
  static const json::RecordSpec spec{"LibraryGroupInfo",
                                     {{"org_id", K::FlexInt},
                                      {"name", K::Text},
                                      {"count", K::FlexInt},
                                      {"mount_id", K::FlexInt},
                                      {"ent_id", K::FlexInt},
                                      {"group_id", K::FlexInt},
                                      {"role_id", K::FlexInt},
                                      {"addtime", K::FlexInt},
                                      {"path", K::Text}}};
  return spec;
}

// The same fields as LibraryGroupInfo minus name and count, so adding a field to one spec does not
// add it to the other.
const json::RecordSpec& addLibraryGroupResponseSpec() {
  static const json::RecordSpec spec{"AddLibraryGroupResponse",
                                     {{"org_id", K::FlexInt},
                                      {"mount_id", K::FlexInt},
                                      {"ent_id", K::FlexInt},
                                      {"group_id", K::FlexInt},
                                      {"role_id", K::FlexInt},
                                      {"addtime", K::FlexInt},
                                      {"path", K::Text}}};
  return spec;
}

// Two lists side by side: list holds LibraryMemberResult rows and error_list holds
// LibraryMemberError rows, so a single answer can carry both kinds.
const json::RecordSpec& addLibraryMemberResponseSpec() {
  static const json::RecordSpec spec{"AddLibraryMemberResponse",
                                     {{"list", K::RecordList, false, &libraryMemberResultSpec()},
                                      {"error_list", K::RecordList, false, &libraryMemberErrorSpec()}}};
  return spec;
}

// A subset of LibraryMemberInfo without names, email or role_ids. addtime is FlexInt here, not
// FlexInt64.
const json::RecordSpec& libraryMemberResultSpec() {
  static const json::RecordSpec spec{"LibraryMemberResult",
                                     {{"org_id", K::FlexInt},
                                      {"mount_id", K::FlexInt},
                                      {"ent_id", K::FlexInt},
                                      {"member_id", K::FlexInt},
                                      {"member_type", K::FlexInt},
                                      {"role_id", K::FlexInt},
                                      {"state", K::FlexInt},
                                      {"addtime", K::FlexInt}}};
  return spec;
}

// Each failed entry pairs member_id and member_name with error_code as FlexInt and error_msg as
// Text.
const json::RecordSpec& libraryMemberErrorSpec() {
  static const json::RecordSpec spec{
      "LibraryMemberError",
      {{"member_id", K::FlexInt}, {"member_name", K::Text}, {"error_code", K::FlexInt}, {"error_msg", K::Text}}};
  return spec;
}

// Wrapper whose list holds SearchGroupItem rows.
const json::RecordSpec& searchGroupResponseSpec() {
  static const json::RecordSpec spec{"SearchGroupResponse", {{"list", K::RecordList, false, &searchGroupItemSpec()}}};
  return spec;
}

// The group's id here sits under id, where LibraryGroupInfo uses group_id.
const json::RecordSpec& searchGroupItemSpec() {
  static const json::RecordSpec spec{"SearchGroupItem", {{"id", K::FlexInt}, {"name", K::Text}, {"path", K::Text}}};
  return spec;
}

// Counts of files and folders and their total size. file_size is FlexInt, whereas the filesize
// fields elsewhere are FlexInt64.
const json::RecordSpec& fileAttributeResponseSpec() {
  static const json::RecordSpec spec{
      "FileAttributeResponse", {{"file_count", K::FlexInt}, {"folder_count", K::FlexInt}, {"file_size", K::FlexInt}}};
  return spec;
}

// uris is a TextList, so the answer can carry several addresses for one file. filesize is
// FlexInt64.
const json::RecordSpec& downloadURLResponseV2Spec() {
  static const json::RecordSpec spec{"DownloadURLResponseV2",
                                     {{"hash", K::Text},
                                      {"filehash", K::Text},
                                      {"filesize", K::FlexInt64},
                                      {"lock", K::FlexInt},
                                      {"uris", K::TextList}}};
  return spec;
}

// One field, run_at, kept as Text.
const json::RecordSpec& addLifecycleV2ResponseSpec() {
  static const json::RecordSpec spec{"AddLifecycleV2Response", {{"run_at", K::Text}}};
  return spec;
}

// Wrapper whose list holds ContactGroupInfo rows.
const json::RecordSpec& contactGroupListResponseSpec() {
  static const json::RecordSpec spec{"ContactGroupListResponse",
                                     {{"list", K::RecordList, false, &contactGroupInfoSpec()}}};
  return spec;
}

// member_ids is Any with no nested spec. out_id is Text while parent_id and child_count are
// FlexInt.
const json::RecordSpec& contactGroupInfoSpec() {
  static const json::RecordSpec spec{"ContactGroupInfo",
                                     {{"id", K::FlexInt},
                                      {"ent_id", K::FlexInt},
                                      {"name", K::Text},
                                      {"parent_id", K::FlexInt},
                                      {"state", K::FlexInt},
                                      {"hidden", K::FlexInt},
                                      {"order", K::FlexInt},
                                      {"out_id", K::Text},
                                      {"member_ids", K::Any},
                                      {"child_count", K::FlexInt}}};
  return spec;
}

// Same list-then-count layout as LibraryMembersResponse, with elements read as ContactMemberInfo.
const json::RecordSpec& contactMemberListResponseSpec() {
  static const json::RecordSpec spec{"ContactMemberListResponse",
                                     {{"list", K::RecordList, false, &contactMemberInfoSpec()}, {"count", K::FlexInt}}};
  return spec;
}

// account and out_id are Text. enable_create_org is FlexInt, like state and member_type.
const json::RecordSpec& contactMemberInfoSpec() {
  static const json::RecordSpec spec{"ContactMemberInfo",
                                     {{"member_id", K::FlexInt},
                                      {"member_name", K::Text},
                                      {"member_email", K::Text},
                                      {"member_phone", K::Text},
                                      {"member_title", K::Text},
                                      {"member_type", K::FlexInt},
                                      {"member_letter", K::Text},
                                      {"avatar", K::Text},
                                      {"state", K::FlexInt},
                                      {"account", K::Text},
                                      {"out_id", K::Text},
                                      {"ent_id", K::FlexInt},
                                      {"enable_create_org", K::FlexInt}}};
  return spec;
}

// The root group's id sits under group_id, whereas ContactGroupInfo uses id for the same purpose.
// state and hidden are FlexInt.
const json::RecordSpec& contactRootGroupResponseSpec() {
  static const json::RecordSpec spec{
      "ContactRootGroupResponse",
      {{"name", K::Text}, {"group_id", K::FlexInt}, {"state", K::FlexInt}, {"hidden", K::FlexInt}}};
  return spec;
}

}  // namespace lvc::velora
