/*
 * Declares one argument-free accessor per response record of the personal API. Each accessor
 * returns a const reference to a json::RecordSpec field table, so any number of callers can share
 * a spec without owning it. A caller decodes a body by passing the spec it wants, for example to
 * decodeResponse. Because callers reach a record through a function name rather than a string key,
 * a misspelt record fails to compile instead of failing at decode time.
 */
#pragma once
// The response records of the personal API, declared once each as field tables. set_info answers a
// generic object and has no record; RecycleResponse and FileInfo also serve the library file API.
#include "json/record.hpp"

namespace lvc::velora {

// Mount, file and link accessors come first. Where a response holds a list, its element record is
// declared right after it, as mountInfoSpec follows mountListResponseSpec.
const json::RecordSpec& mountListResponseSpec();
const json::RecordSpec& mountInfoSpec();
const json::RecordSpec& fileListResponseV2Spec();
const json::RecordSpec& fileInfoV2Spec();
const json::RecordSpec& fileInfoResponseV2Spec();
const json::RecordSpec& previewURLResponseV2Spec();
const json::RecordSpec& createFolderResponseV2Spec();
const json::RecordSpec& renameResponseSpec();
const json::RecordSpec& fileUpdateResponseV2Spec();
const json::RecordSpec& fileUpdateInfoGroupV2Spec();
const json::RecordSpec& fileUpdateItemV2Spec();
// A link list response, its item and the item's property record are declared together, so a change
// to the link shape touches adjacent declarations.
const json::RecordSpec& fileLinkListResponseSpec();
const json::RecordSpec& fileLinkItemSpec();
const json::RecordSpec& linkPropertySpec();
const json::RecordSpec& createFileLinkResponseSpec();
const json::RecordSpec& createLibraryResponseSpec();
const json::RecordSpec& recycleResponseSpec();
const json::RecordSpec& fileInfoSpec();
const json::RecordSpec& queueIDResponseSpec();
const json::RecordSpec& fileHistoryResponseV2Spec();
const json::RecordSpec& fileHistoryItemSpec();
const json::RecordSpec& libraryInfoResponseSpec();
const json::RecordSpec& libraryMembersResponseSpec();
const json::RecordSpec& libraryMemberInfoSpec();
const json::RecordSpec& accountInfoResponseSpec();
const json::RecordSpec& favoriteItemSpec();
const json::RecordSpec& accountPropertySpec();
// Account enterprise records follow the same pattern: one response for a single entry, and one for
// a list with its item record.
const json::RecordSpec& accountEntInfoResponseSpec();
const json::RecordSpec& accountEntListResponseSpec();
const json::RecordSpec& accountEntItemSpec();
const json::RecordSpec& deviceListResponseSpec();
const json::RecordSpec& deviceInfoSpec();
const json::RecordSpec& serverInfoSpec();
const json::RecordSpec& settingResponseSpec();
const json::RecordSpec& settingItemSpec();
const json::RecordSpec& softwareInfoSpec();
// Library group, member-result and contact records end the list. Each keeps the response-then-item
// order used above.
const json::RecordSpec& libraryGroupsResponseSpec();
const json::RecordSpec& libraryGroupInfoSpec();
const json::RecordSpec& addLibraryGroupResponseSpec();
const json::RecordSpec& addLibraryMemberResponseSpec();
const json::RecordSpec& libraryMemberResultSpec();
const json::RecordSpec& libraryMemberErrorSpec();
const json::RecordSpec& searchGroupResponseSpec();
const json::RecordSpec& searchGroupItemSpec();
const json::RecordSpec& fileAttributeResponseSpec();
const json::RecordSpec& downloadURLResponseV2Spec();
const json::RecordSpec& addLifecycleV2ResponseSpec();
const json::RecordSpec& contactGroupListResponseSpec();
const json::RecordSpec& contactGroupInfoSpec();
const json::RecordSpec& contactMemberListResponseSpec();
const json::RecordSpec& contactMemberInfoSpec();
const json::RecordSpec& contactRootGroupResponseSpec();

}  // namespace lvc::velora
