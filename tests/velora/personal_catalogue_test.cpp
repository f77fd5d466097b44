/*
 * Checks the personal operation catalogue against one hand-written table of expectations, in three
 * ways. The first is each catalogue row's name, path and HTTP method. The second is the parameter
 * names and values that buildOperationParams produces from fixed values and caller options. The
 * third is the single request each operation sends to a spawned emulator. Small helpers split each
 * Expect row's `wire` text into the set of parameter names the service should see. The emulator
 * test shares one EmulatorProcess for the whole suite and clears its request log before every
 * operation, so each check reads only that operation's request.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "support/emulator_process.hpp"
#include "velora/api/personal_operations.hpp"
#include "velora/api/signing.hpp"
#include "velora/pinned_clock.hpp"

namespace lvc::velora {
namespace {

using Op = PersonalOp;
using Sender = std::function<void(UserClient&, const std::string& secret)>;

// Same value that PinnedClock makes unixNow return, so a dateline built under the pinned clock can
// be compared with std::to_string(kNow).
constexpr std::int64_t kNow = testsupport::kPinnedNow;
using testsupport::PinnedClock;
// The empty "blank" value tells the two option modes apart. Rows marked "+" should drop it and
// keep only "opt". Rows marked "=" pass the whole map on, so "blank" must arrive too.
const ParamMap kOptions{{"opt", "o"}, {"blank", ""}};

// What the service expects of one operation. `wire` lists the fixed parameter names, then "+" when the
// caller's non-empty options follow, "=" when the caller's map travels unchanged, "D" for dateline.
struct Expect {
  // Key into the catalogue through personalOperation. Rows are matched by op, not by position, so
  // the table order need not follow the enum.
  Op op;
  // Compared exactly with the catalogue row's name, so case matters: the enum member
  // getFileUpdates belongs to a row named GetFileUpdates.
  const char* name;
  // Either "GET" or "POST"; the first test writes every Method other than Get as "POST".
  const char* method;
  const char* path;
  const char* wire;
  Sender send = nullptr;  // the dedicated function, for rows that have one
};

// Splits on runs of whitespace through stream extraction, so repeated spaces give no empty words
// and an empty text gives an empty vector.
std::vector<std::string> words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Matches whole words only: has("org_id _member_ids D", "D") is true, while "mount_id" never
// matches inside a longer name.
bool has(const char* wire, const std::string& mark) {
  for (const auto& w : words(wire))
    if (w == mark) return true;
  return false;
}

// Keeps the real parameter names in their written order and drops the three marks: "mount_id + D"
// gives {"mount_id"}, and "+ D" gives nothing.
std::vector<std::string> fixedNames(const char* wire) {
  std::vector<std::string> out;
  for (auto& w : words(wire))
    if (w != "+" && w != "=" && w != "D") out.push_back(w);
  return out;
}

// Builds the set of names the service should receive. "mount_id + D" gives {"dateline",
// "mount_id", "opt"}, and "=" gives {"blank", "opt"}. A caller mount_id from callerOptions needs
// no entry of its own, since it shares its name with the fixed one.
std::set<std::string> expectedNames(const Expect& e) {
  std::set<std::string> out;
  for (auto& n : fixedNames(e.wire)) out.insert(n);
  if (has(e.wire, "D")) out.insert("dateline");
  if (has(e.wire, "+")) out.insert("opt");
  // A map that travels unchanged keeps its empty "blank" entry, unlike the "+" case above, which
  // expects only the non-empty option.
  if (has(e.wire, "=")) out.insert({"opt", "blank"});
  return out;
}

// Takes any result by reference and discards it; the emulator test needs only the request a call
// sends, not its answer.
void ignore(const auto&) {}

// Built once, on first use, as a function-local static. Rows with a `send` lambda reach the
// operation through its own function with hard-coded arguments; the rest go through callPersonal.
// Paths are not unique here: two rows use /m-api/2/file/open and two use /m-api/1/library/members.
// Rows are therefore told apart by op, never by path.
const std::vector<Expect>& expectations() {
  static const std::vector<Expect> all{
      {Op::GetMountList, "GetMountList", "GET", "/m-api/1/account/mount", "D"},
      {Op::GetFileList, "GetFileList", "GET", "/m-api/1/file/ls", "mount_id +"},
      {Op::GetFileInfo, "GetFileInfo", "GET", "/m-api/2/file/info", "mount_id +"},
      {Op::GetPreviewURL, "GetPreviewURL", "GET", "/m-api/2/file/preview_url", "mount_id +"},
      {Op::CreateFolder, "CreateFolder", "GET", "/m-api/2/file/create_folder", "mount_id + D"},
      {Op::CopyFile, "CopyFile", "GET", "/m-api/1/file/copy", "mount_id +",
       [](UserClient& c, const std::string& s) { ignore(copyFile(c, 101, kOptions, s)); }},
      {Op::MoveFile, "MoveFile", "GET", "/m-api/1/file/move", "mount_id +"},
      {Op::RenameFile, "RenameFile", "GET", "/m-api/1/file/rename", "mount_id +"},
      {Op::DeleteFile, "DeleteFile", "GET", "/m-api/1/file/del", "mount_id +"},
      {Op::getFileUpdates, "GetFileUpdates", "GET", "/m-api/2/updates/file_updates", "mount_id +",
       [](UserClient& c, const std::string& s) { ignore(getFileUpdates(c, 101, kOptions, s)); }},
      {Op::LockFile, "LockFile", "GET", "/m-api/1/file/lock", "mount_id fullpath lock"},
      {Op::GetFileAttributeV2, "GetFileAttributeV2", "GET", "/m-api/2/file/attribute", "mount_id +"},
      {Op::GetFileOpenURLV2, "GetFileOpenURLV2", "GET", "/m-api/2/file/open", "mount_id +"},
      {Op::GetFileURL, "GetFileURL", "GET", "/m-api/2/file/open", "mount_id +"},
      {Op::SearchFileV2, "SearchFileV2", "GET", "/m-api/2/file/search", "mount_id +"},
      {Op::CheckFileExist, "CheckFileExist", "GET", "/m-api/2/file/exist", "mount_id +"},
      {Op::ImageSearch, "ImageSearch", "GET", "/m-api/2/file/image_search", "mount_id +"},
      {Op::getQueueStatus, "GetQueueStatus", "GET", "/m-api/1/file/queue", "mount_id +",
       [](UserClient& c, const std::string& s) { ignore(getQueueStatus(c, 101, kOptions, s)); }},
      {Op::SetFileKeyword, "SetFileKeyword", "GET", "/m-api/1/file/keyword", "mount_id +"},
      {Op::GetCEditURLV2, "GetCEditURLV2", "GET", "/m-api/2/file/cedit_url", "mount_id +"},
      {Op::AddFileRemarkV2, "AddFileRemarkV2", "POST", "/m-api/2/file/add_remark", "mount_id + D"},
      {Op::GetFileRemarkV2, "GetFileRemarkV2", "GET", "/m-api/2/file/remark", "mount_id +"},
      {Op::AddLifecycleV2, "AddLifecycleV2", "POST", "/m-api/2/file/add_lifecycle", "mount_id + D"},
      {Op::DelLifecycleV2, "DelLifecycleV2", "POST", "/m-api/2/file/del_lifecycle", "mount_id + D"},
      {Op::GetLifecycleV2, "GetLifecycleV2", "GET", "/m-api/2/file/get_lifecycle", "mount_id +"},
      {Op::SetFileRemindV2, "SetFileRemindV2", "POST", "/m-api/2/file/set_fileremind", "mount_id + D"},
      {Op::DelFileRemindV2, "DelFileRemindV2", "GET", "/m-api/2/file/del_fileremind", "mount_id +"},
      {Op::GetFileRemind, "GetFileRemind", "GET", "/m-api/2/file/get_fileremind", "mount_id +"},
      {Op::GetFileReminds, "GetFileReminds", "GET", "/m-api/2/file/get_filereminds", "+"},
      {Op::GetFileLinks, "GetFileLinks", "GET", "/m-api/1/file/file_link_list", "mount_id + D"},
      {Op::CreateFileLink, "CreateFileLink", "POST", "/m-api/1/file/create_file_link", "mount_id + D"},
      {Op::CloseFileLink, "CloseFileLink", "POST", "/m-api/1/file/close_file_link", "mount_id + D"},
      {Op::UpdateFileLink, "UpdateFileLink", "GET", "/m-api/1/file/update_file_link", "="},
      {Op::GetFileLinkDetail, "GetFileLinkDetail", "GET", "/m-api/1/file/file_link_detail", "="},
      {Op::AddToFavorites, "AddToFavorites", "GET", "/m-api/1/favorites/add_file", "mount_id fullpath fav_id"},
      {Op::RemoveFromFavorites, "RemoveFromFavorites", "GET", "/m-api/1/favorites/del_file",
       "mount_id fullpath fav_id"},
      {Op::getFavorites, "GetFavorites", "GET", "/m-api/1/favorites/get_files", "fav_id start size",
       [](UserClient& c, const std::string& s) { ignore(getFavorites(c, 1, 0, 10, s)); }},
      {Op::GetRecycleList, "GetRecycleList", "GET", "/m-api/1/file/recycle", "mount_id + D"},
      {Op::RecoverFiles, "RecoverFiles", "GET", "/m-api/1/file/recover", "mount_id +"},
      {Op::DeleteCompletely, "DeleteCompletely", "GET", "/m-api/1/file/del_completely", "mount_id +"},
      {Op::ClearRecycle, "ClearRecycle", "GET", "/m-api/1/file/clear", "mount_id +"},
      {Op::GetFileHistoryV2, "GetFileHistoryV2", "GET", "/m-api/2/file/history", "mount_id +"},
      {Op::RevertFileHistory, "RevertFileHistory", "GET", "/m-api/2/file/revert", "mount_id +"},
      {Op::GetMemberPermissions, "GetMemberPermissions", "GET", "/m-api/1/file/get_member_permissions", "mount_id +"},
      {Op::GetGroupPermissions, "GetGroupPermissions", "GET", "/m-api/1/file/get_group_permissions", "mount_id +"},
      {Op::SetPermission, "SetPermission", "GET", "/m-api/1/file/set_permission", "mount_id +"},
      {Op::SetPermissionInherit, "SetPermissionInherit", "GET", "/m-api/1/file/set_permission_inherit", "mount_id +"},
      {Op::ResetPermission, "ResetPermission", "GET", "/m-api/1/file/reset_permission", "mount_id +"},
      {Op::ResetAllPermission, "ResetAllPermission", "GET", "/m-api/1/file/reset_all_permission", "mount_id +"},
      {Op::CreateLibrary, "CreateLibrary", "GET", "/m-api/1/library/create", "+ D"},
      {Op::GetLibraryInfo, "GetLibraryInfo", "GET", "/m-api/1/library/info", "org_id D"},
      {Op::GetLibraryMembers, "GetLibraryMembers", "GET", "/m-api/1/library/members", "org_id + D"},
      {Op::searchLibraryMembersByKeyword, "SearchLibraryMembersByKeyword", "GET", "/m-api/1/library/members",
       "size start mount_id keyword D",
       [](UserClient& c, const std::string& s) { ignore(searchLibraryMembersByKeyword(c, 101, "ann", s)); }},
      {Op::getLibraryGroups, "GetLibraryGroups", "GET", "/m-api/1/library/groups", "org_id with_info D",
       [](UserClient& c, const std::string& s) { ignore(getLibraryGroups(c, "1", true, s)); }},
      {Op::AddLibraryGroup, "AddLibraryGroup", "GET", "/m-api/1/library/add_group", "+ D"},
      {Op::UpdateLibraryGroup, "UpdateLibraryGroup", "GET", "/m-api/1/library/update_group", "+ D"},
      {Op::AddLibraryMember, "AddLibraryMember", "GET", "/m-api/1/library/add_member", "+ D"},
      {Op::UpdateLibraryMember, "UpdateLibraryMember", "GET", "/m-api/1/library/update_member", "+ D"},
      {Op::RemoveLibraryMember, "RemoveLibraryMember", "GET", "/m-api/1/library/remove_member", "org_id _member_ids D"},
      {Op::DeleteLibrary, "DeleteLibrary", "GET", "/m-api/1/library/delete", "org_id D"},
      {Op::RemoveLibraryGroup, "RemoveLibraryGroup", "GET", "/m-api/1/library/remove_group",
       "ent_id org_id group_id D"},
      {Op::UpdateLibrary, "UpdateLibrary", "GET", "/m-api/1/library/update", "+ D"},
      {Op::searchLibraryGroup, "SearchLibraryGroup", "GET", "/m-api/1/library/search_group", "org_id keyword D",
       [](UserClient& c, const std::string& s) { ignore(searchLibraryGroup(c, "1", "dev", s)); }},
      {Op::GetAccountInfo, "GetAccountInfo", "GET", "/m-api/1/account/info", "D"},
      {Op::GetAccountEnt, "GetAccountEnt", "GET", "/m-api/1/account/ent", "D"},
      {Op::GetAccountEntInfo, "GetAccountEntInfo", "GET", "/m-api/1/account/ent_info", "ent_id D"},
      {Op::setAccountInfo, "SetAccountInfo", "GET", "/m-api/1/account/set_info", "+ D",
       [](UserClient& c, const std::string& s) { ignore(setAccountInfo(c, kOptions, "", "", s)); }},
      {Op::FindPassword, "FindPassword", "GET", "/m-api/1/account/findpassword", "email D"},
      {Op::ChangePassword, "ChangePassword", "GET", "/m-api/1/account/changepassword",
       "old_password new_password refresh_token D",
       [](UserClient& c, const std::string& s) { ignore(changePassword(c, "old", "new", "rt", s)); }},
      {Op::ResendMail, "ResendMail", "GET", "/m-api/1/account/resend_mail", "email D"},
      {Op::BindMail, "BindMail", "GET", "/m-api/1/account/bind_mail", "email D"},
      {Op::updateEnt, "UpdateEnt", "GET", "/m-api/1/account/update_ent", "ent_id name logo D",
       [](UserClient& c, const std::string& s) { ignore(updateEnt(c, "1", "Acme", "logo-ref", s)); }},
      {Op::GetDeviceList, "GetDeviceList", "GET", "/m-api/1/account/device_list", "D"},
      {Op::ToggleDevice, "ToggleDevice", "GET", "/m-api/1/account/toggle_device", "device_id state D"},
      {Op::DeleteDevice, "DeleteDevice", "GET", "/m-api/1/account/del_device", "device_id D"},
      {Op::DisableNewDevice, "DisableNewDevice", "GET", "/m-api/1/account/disable_new_device", "state D"},
      {Op::getServers, "GetServers", "GET", "/m-api/1/account/servers", "type storage_point D",
       [](UserClient& c, const std::string& s) { ignore(getServers(c, "upload", "sp1", s)); }},
      {Op::GetSettings, "GetSettings", "GET", "/m-api/1/account/setting", "D"},
      {Op::GetSoftware, "GetSoftware", "GET", "/m-api/1/account/software", "D"},
      {Op::GetContactRootGroup, "GetContactRootGroup", "GET", "/m-api/1/contact/root_group", "ent_id D"},
      {Op::GetContactGroupList, "GetContactGroupList", "GET", "/m-api/1/contact/group_list", "ent_id group_id + D"},
      {Op::SearchContactGroup, "SearchContactGroup", "GET", "/m-api/1/contact/search_group", "ent_id keyword D"},
      {Op::GetContactGroupMemberList, "GetContactGroupMemberList", "GET", "/m-api/1/contact/group_member_list", "+ D"},
      {Op::GetContactMemberInfo, "GetContactMemberInfo", "GET", "/m-api/1/contact/member_info",
       "ent_id _member_id + D"},
      {Op::GetContactMemberGroups, "GetContactMemberGroups", "GET", "/m-api/1/contact/member_groups",
       "ent_id _member_id D"},
      {Op::AddContactGroup, "AddContactGroup", "POST", "/m-api/1/contact/add_group", "+ D"},
      {Op::UpdateContactGroup, "UpdateContactGroup", "POST", "/m-api/1/contact/update_group", "+ D"},
      {Op::DelContactGroup, "DelContactGroup", "POST", "/m-api/1/contact/del_group", "+ D"},
      {Op::AddContactMember, "AddContactMember", "POST", "/m-api/1/contact/add_member", "+ D"},
      {Op::UpdateContactMember, "UpdateContactMember", "POST", "/m-api/1/contact/update_member", "+ D"},
      {Op::RemoveContactMember, "RemoveContactMember", "POST", "/m-api/1/contact/remove_member", "+ D"},
      {Op::AddContactGroupMember, "AddContactGroupMember", "GET", "/m-api/1/contact/add_group_member", "+ D"},
      {Op::RemoveContactGroupMember, "RemoveContactGroupMember", "GET", "/m-api/1/contact/remove_group_member", "+ D"},
  };
  return all;
}

// Each fixed parameter gets a value of its own name; a caller mount_id must win over the fixed one.
ParamMap fixedValues(const Expect& e) {
  ParamMap fixed;
  // Values of the form "v-<name>", such as "v-mount_id", let the mount_id check in
  // BuildsEachRowsParameters tell a fixed value from the caller's "777".
  for (auto& n : fixedNames(e.wire)) fixed[n] = "v-" + n;
  return fixed;
}

// Starts from kOptions and adds a caller mount_id of "777" only where a row both fixes mount_id
// and accepts options, the one case where the two collide. For example, "mount_id +" gets it,
// while "mount_id fullpath lock" and "=" rows do not.
ParamMap callerOptions(const Expect& e) {
  ParamMap options = kOptions;
  if (has(e.wire, "+") && has(e.wire, "mount_id")) options["mount_id"] = "777";
  return options;
}

// Compares the table size and the catalogue size with Op::Count, then checks the name, path and
// method of each listed row, looking each one up by op.
TEST(PersonalCatalogue, EveryOperationHasOneRowWithItsPathAndMethod) {
  ASSERT_EQ(expectations().size(), static_cast<std::size_t>(Op::Count));
  ASSERT_EQ(personalOperations().size(), static_cast<std::size_t>(Op::Count));
  for (const Expect& e : expectations()) {
    const Operation& row = personalOperation(e.op);
    // ASSERT_NE returns from the whole test body, so a row with a null name stops all later rows
    // from being checked.
    ASSERT_NE(row.name, nullptr) << e.name;
    EXPECT_STREQ(row.name, e.name);
    EXPECT_STREQ(row.path, e.path) << e.name;
    // Any Method other than Get is written as "POST", so the table's text decides between the two.
    EXPECT_EQ(row.method == Method::Get ? "GET" : "POST", std::string(e.method)) << e.name;
  }
}

TEST(PersonalCatalogue, BuildsEachRowsParameters) {
  // Pinned for the whole loop so that every dateline equals kNow; the destructor puts the previous
  // unixNow back when the test ends.
  PinnedClock clock;
  for (const Expect& e : expectations()) {
    SCOPED_TRACE(e.name);
    const ParamMap options = callerOptions(e);
    // Each row gets its own options value, so a "777" added for one row never reaches the next.
    const ParamMap params = buildOperationParams(personalOperation(e.op), fixedValues(e), options);
    std::set<std::string> names;
    // Only the key set is compared here; the checks below then look at the values that carry
    // meaning.
    for (const auto& [k, v] : params) names.insert(k);
    EXPECT_EQ(names, expectedNames(e));
    if (has(e.wire, "D")) {
      EXPECT_EQ(params.at("dateline"), std::to_string(kNow));
    }
    // For a "=" row, the built map must equal the caller's map exactly, empty "blank" included,
    // with no fixed names and no dateline added.
    if (has(e.wire, "=")) {
      EXPECT_EQ(params, options);
    }
    // The caller wins where options are accepted: "mount_id +" rows must show "777". Rows without
    // "+", such as "size start mount_id keyword D", keep "v-mount_id".
    if (params.contains("mount_id")) {
      EXPECT_EQ(params.at("mount_id"), has(e.wire, "+") ? "777" : "v-mount_id");
    }
  }
}

// Starts one EmulatorProcess per suite rather than per test; the suite owns the raw pointer,
// deletes it in TearDownTestSuite and resets it to null.
class PersonalEmulator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = new testsupport::EmulatorProcess(); }
  static void TearDownTestSuite() {
    delete emulator_;
    emulator_ = nullptr;
  }
  static testsupport::EmulatorProcess* emulator_;
};
testsupport::EmulatorProcess* PersonalEmulator::emulator_ = nullptr;

TEST_F(PersonalEmulator, EveryOperationReachesTheServiceWithItsParameters) {
  // An empty base URL means the emulator failed to start; asserting first keeps the loop from
  // sending requests with no address.
  ASSERT_FALSE(emulator_->baseURL().empty()) << "emulator did not start";
  const std::string secret = "emu-user-client-secret";
  // Every request should carry this access token as its "token" parameter, which the end of the
  // loop checks; the empty braces leave the client options at their defaults.
  UserClient client = newUserClient("emu-access-token", emulator_->baseURL(), {});
  for (const Expect& e : expectations()) {
    SCOPED_TRACE(e.name);
    // Clearing first means the log holds only this row's request, which the size check below
    // requires to be exactly one.
    emulator_->clearRequests();
    if (e.send) {
      e.send(client, secret);
    } else {
      // Passes kOptions rather than callerOptions, so no caller mount_id is sent; the fixed
      // "v-mount_id" still satisfies the name check, which looks only at names.
      ignore(callPersonal(client, e.op, fixedValues(e), kOptions, secret));
    }
    // The emulator reports its log as JSON with a "requests" array, one object per request, each
    // holding method, path and params.
    const nlohmann::json log = emulator_->requests()["requests"];
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], e.method);
    EXPECT_EQ(log[0]["path"], e.path);
    std::set<std::string> names;
    for (const auto& [k, v] : log[0]["params"].items()) names.insert(k);
    std::set<std::string> want = expectedNames(e);
    // Beyond the operation's own parameters, the client adds its token and the signature to every
    // request.
    want.insert({"token", "sign"});
    EXPECT_EQ(names, want);
    EXPECT_EQ(log[0]["params"]["token"], "emu-access-token");
  }
}

}  // namespace
}  // namespace lvc::velora
