/*
 * Checks the enterprise and library operation catalogues against tables written out by hand, then
 * sends every operation to the emulator. expectTableMatches looks up each hand-written row by name
 * in the implementation's table. It compares the path, the method and the parameter names that
 * buildOperationParams produces. idOf turns a row's position into its enum value so that
 * callEnterprise and callLibraryFile can be driven row by row. The emulator tests clear the
 * request log before each call. They then require exactly one POST at the row's path, carrying the
 * operation's own parameters plus dateline, sign and the credential name.
 */
#include "velora/api/enterprise_operations.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/emulator_process.hpp"

namespace lvc::velora {
namespace {

// What an operation takes: the caller's options, nothing, or one named parameter.
constexpr const char* kOptions = "<options>";
// namedArgs and ownNames tell these markers from a named parameter by pointer equality, so rows
// must use these constants themselves; a copy with the same text would count as a parameter name.
constexpr const char* kNone = "<none>";

// One catalogue entry: the operation name as the implementation spells it, its path, and what it
// takes.
struct Row {
  const char* name;
  const char* path;
  const char* params;  // kOptions, kNone or the named parameter
};

// The published catalogue, written out independently of the implementation's rows.
const std::vector<Row> kEnterpriseRows = {
    {"GetClientOAuth", "/m-open/1/ent/get_client_oauth", kNone},
    {"DelClientOAuth", "/m-open/1/ent/del_client_oauth", kNone},
    {"GetRoles", "/m-open/1/ent/get_roles", kNone},
    {"GetEntLog", "/m-open/1/ent/log", kOptions},
    {"GetMembers", "/m-open/1/ent/get_members", kOptions},
    {"GetMember", "/m-open/1/ent/get_member", kOptions},
    {"AddMember", "/m-open/1/ent/add_member", kOptions},
    {"SetMember", "/m-open/1/ent/set_member", kOptions},
    {"DelMember", "/m-open/1/ent/del_member", "members"},
    {"DelMemberGroup", "/m-open/1/ent/del_member_group", "members"},
    {"GetGroups", "/m-open/1/ent/get_groups", kNone},
    {"GetGroupMembers", "/m-open/1/ent/get_group_members", kOptions},
    {"AddGroup", "/m-open/1/ent/add_group", kOptions},
    {"SetGroup", "/m-open/1/ent/set_group", kOptions},
    {"DelGroup", "/m-open/1/ent/del_group", "groups"},
    {"AddGroupMember", "/m-open/1/ent/add_group_member", kOptions},
    {"DelGroupMember", "/m-open/1/ent/del_group_member", kOptions},
    {"AddSyncMember", "/m-open/1/ent/add_sync_member", kOptions},
    {"DelSyncMember", "/m-open/1/ent/del_sync_member", "members"},
    {"AddSyncGroup", "/m-open/1/ent/add_sync_group", kOptions},
    {"DelSyncGroup", "/m-open/1/ent/del_sync_group", "groups"},
    {"AddSyncGroupMember", "/m-open/1/ent/add_sync_group_member", kOptions},
    {"DelSyncGroupMember", "/m-open/1/ent/del_sync_group_member", kOptions},
    {"DelSyncMemberGroup", "/m-open/1/ent/del_sync_member_group", "members"},
    {"AddSyncAdmin", "/m-open/1/ent/add_sync_admin", kOptions},
    {"GetMemberByOutID", "/m-open/1/ent/get_member_by_out_id", kOptions},
    {"GetGroupByOutID", "/m-open/1/ent/get_group_by_out_id", kOptions},
    {"CreateOrg", "/m-open/1/org/create", kOptions},
    {"SetOrg", "/m-open/1/org/set", kOptions},
    {"GetOrgInfo", "/m-open/1/org/info", kOptions},
    {"SearchOrg", "/m-open/1/org/search", kOptions},
    {"GetOrgInfoByMember", "/m-open/1/org/info_by_member", kOptions},
    {"SetOrgByMember", "/m-open/1/org/set_by_member", kOptions},
    {"GetOrgList", "/m-open/1/org/ls", kOptions},
    {"BindOrg", "/m-open/1/org/bind", kOptions},
    {"UnbindOrg", "/m-open/1/org/unbind", "org_client_id"},
    {"GetOrgMembers", "/m-open/1/org/get_members", kOptions},
    {"GetOrgMember", "/m-open/1/org/get_member", kOptions},
    {"SetOrgOwner", "/m-open/1/org/set_owner", kOptions},
    {"AddOrgMember", "/m-open/1/org/add_member", kOptions},
    {"SetOrgMemberRole", "/m-open/1/org/set_member_role", kOptions},
    {"DelOrgMember", "/m-open/1/org/del_member", kOptions},
    {"GetOrgGroups", "/m-open/1/org/get_groups", "org_id"},
    {"AddOrgGroup", "/m-open/1/org/add_group", kOptions},
    {"DelOrgGroup", "/m-open/1/org/del_group", kOptions},
    {"SetOrgGroupRole", "/m-open/1/org/set_group_role", kOptions},
    {"DestroyOrg", "/m-open/1/org/destroy", kOptions},
    {"GetOrgLog", "/m-open/1/org/log", kOptions},
};

// Every library operation takes the caller's options; none of them has a named parameter.
const std::vector<Row> kLibraryRows = {
    {"GetFileList", "/m-open/1/file/ls", kOptions},
    {"SearchFiles", "/m-open/1/file/search", kOptions},
    {"GetFileInfo", "/m-open/1/file/info", kOptions},
    {"GetFileUpdates", "/m-open/1/file/updates", kOptions},
    {"GetFileUpdatesCount", "/m-open/1/file/updates_count", kOptions},
    {"GetDownloadURL", "/m-open/1/file/download_url", kOptions},
    {"GetPreviewURL", "/m-open/1/file/preview_url", kOptions},
    {"GetExportURL", "/m-open/1/file/preview_download_url", kOptions},
    {"GetCeditURL", "/m-open/1/file/cedit_url", kOptions},
    {"CreateFolder", "/m-open/1/file/create_folder", kOptions},
    {"CreateFile", "/m-open/1/file/create_file", kOptions},
    {"GetUploadServers", "/m-open/1/file/upload_servers", kOptions},
    {"CopyFile", "/m-open/1/file/copy", kOptions},
    {"MultiCopyFile", "/m-open/1/file/mcopy", kOptions},
    {"MoveFile", "/m-open/1/file/move", kOptions},
    {"GetRecycleList", "/m-open/1/file/recycle", kOptions},
    {"GetFileHistory", "/m-open/1/file/history", kOptions},
    {"CreateFileLink", "/m-open/1/file/link", kOptions},
    {"GetFileLinks", "/m-open/1/file/links", kOptions},
    {"GetAllPermission", "/m-open/1/file/get_all_permission", kOptions},
    {"GetFilePermission", "/m-open/1/file/get_permission", kOptions},
    {"GetStat", "/m-open/1/file/stat", kOptions},
    {"GetQueueStatus", "/m-open/1/file/queue_status", kOptions},
    {"DeleteFile", "/m-open/1/file/del", kOptions},
    {"DeleteCompletely", "/m-open/1/file/del_completely", kOptions},
    {"RecoverFiles", "/m-open/1/file/recover", kOptions},
    {"LockFile", "/m-open/1/file/lock", kOptions},
    {"CloseFileLink", "/m-open/1/file/link_close", kOptions},
    {"SetFilePermission", "/m-open/1/file/file_permission", kOptions},
    {"SetPermissionInherit", "/m-open/1/file/set_permission_inherit", kOptions},
    {"ResetPermission", "/m-open/1/file/reset_permission", kOptions},
    {"AddTag", "/m-open/1/file/add_tag", kOptions},
    {"DelTag", "/m-open/1/file/del_tag", kOptions},
    {"SetMetadata", "/m-open/1/file/set_metadata", kOptions},
    {"DelMetadata", "/m-open/1/file/del_metadata", kOptions},
};

// org_id names an emulated library, so that binding and library lookups answer; the empty one must stay home.
const ParamMap kCallerOptions = {{"org_id", "1"}, {"blank", ""}};

// A named-parameter row gets its one name with the fixed value "7"; for example, DelMember yields
// {members: 7}. Option and none rows get no named arguments, so anything they send comes from
// kCallerOptions.
ParamMap namedArgs(const Row& row) {
  if (row.params == kOptions || row.params == kNone) return {};
  return {{row.params, "7"}};
}

// The parameter names the operation itself contributes, before signing.
std::set<std::string> ownNames(const Row& row) {
  // Expected names after building. None rows send nothing. Option rows keep only org_id from
  // kCallerOptions, because the empty blank entry is dropped. Named rows are expected to send only
  // their own name, with the caller's options left out.
  if (row.params == kNone) return {};
  if (row.params == kOptions) return {"org_id"};
  return {row.params};
}

// Only names are compared; values such as "7" or "1" are not checked.
std::set<std::string> keysOf(const ParamMap& params) {
  std::set<std::string> keys;
  for (const auto& [k, v] : params) keys.insert(k);
  return keys;
}

// This is a linear search by name. A miss is reported with EXPECT because gtest's ASSERT macros
// can only be used in functions returning void.
const Operation& rowFor(const std::vector<Operation>& table, const Row& row) {
  auto it = std::ranges::find_if(table, [&](const Operation& op) { return std::string(op.name) == row.name; });
  EXPECT_NE(it, table.end()) << row.name;
  return *it;
}

// The enum value of a row: its place in the catalogue the enum indexes.
template <class Id>
Id idOf(const std::vector<Operation>& table, const Row& row) {
  // The pointer difference from the table's start is the row's index; for example, the third entry
  // gives 2. This relies on the enum values numbering the table rows in order.
  return static_cast<Id>(&rowFor(table, row) - table.data());
}

// Sizes are compared first, then every hand-written row must be found by name, so a row added to
// or dropped from either side fails the test.
void expectTableMatches(const std::vector<Operation>& table, const std::vector<Row>& rows) {
  ASSERT_EQ(table.size(), rows.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Operation& op = rowFor(table, row);
    EXPECT_STREQ(op.path, row.path);
    // Every operation in both catalogues is sent as POST.
    EXPECT_EQ(op.method, Method::Post);
    // Building with the named arguments and the shared caller options must produce exactly the
    // names ownNames predicts.
    EXPECT_EQ(keysOf(buildOperationParams(op, namedArgs(row), kCallerOptions)), ownNames(row));
  }
}

TEST(EnterpriseCatalogueTest, EveryRowHasItsPathAndBuildsItsParameters) {
  expectTableMatches(enterpriseOperations(), kEnterpriseRows);
  expectTableMatches(libraryFileOperations(), kLibraryRows);
}

// Enum lookup must return the row with that name and path. Every row in both tables must also
// carry a non-null name, so no enum index lands on an empty entry.
TEST(EnterpriseCatalogueTest, LookupByEnumFindsItsRowAndNoValueLacksOne) {
  EXPECT_STREQ(enterpriseOperation(EnterpriseOp::UnbindOrg).name, "UnbindOrg");
  EXPECT_STREQ(enterpriseOperation(EnterpriseOp::UnbindOrg).path, "/m-open/1/org/unbind");
  EXPECT_STREQ(libraryFileOperation(LibraryFileOp::GetStat).name, "GetStat");
  for (const auto* table : {&enterpriseOperations(), &libraryFileOperations()}) {
    for (const Operation& op : *table) EXPECT_NE(op.name, nullptr);
  }
}

// An empty value in the caller's options is dropped rather than sent: member_name "" leaves only
// member_id, so an empty string cannot be used to clear a field.
TEST(EnterpriseCatalogueTest, EmptyOptionIsNeverSentSoAFieldCannotBeCleared) {
  const Operation& op = enterpriseOperation(EnterpriseOp::SetMember);
  ParamMap built = buildOperationParams(op, {}, {{"member_id", "3"}, {"member_name", ""}});
  EXPECT_EQ(built, (ParamMap{{"member_id", "3"}}));
}

// Same shared-emulator setup as the edge tests, plus helpers that read back the emulator's request
// log.
class EnterpriseEmulatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = new testsupport::EmulatorProcess(); }
  static void TearDownTestSuite() {
    delete emulator_;
    emulator_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(emulator_->baseURL().empty()) << "emulator did not start"; }

  // The one request the call left in the log.
  static nlohmann::json onlyRequest() {
    // The log should hold exactly one entry because clearRequests ran before the call. If the log
    // is empty, an empty object is returned so that the later field checks fail instead of
    // indexing an empty array.
    auto log = emulator_->requests()["requests"];
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? nlohmann::json::object() : log.back();
  }

  // Checks the method, the path and the exact set of parameter names. The set is the operation's
  // own names plus dateline, sign and the identity (client_id or org_client_id); values are not
  // compared.
  static void expectArrived(const nlohmann::json& request, const Row& row, const char* identity) {
    EXPECT_EQ(request.value("method", ""), "POST");
    EXPECT_EQ(request.value("path", ""), row.path);
    std::set<std::string> arrived;
    for (const auto& [k, v] : request["params"].items()) arrived.insert(k);
    std::set<std::string> expected = ownNames(row);
    expected.insert({"dateline", "sign", identity});
    EXPECT_EQ(arrived, expected);
  }

  static testsupport::EmulatorProcess* emulator_;
};

testsupport::EmulatorProcess* EnterpriseEmulatorTest::emulator_ = nullptr;

// Every enterprise path is emulated, so each call must verify and decode. The emulated directory checks
// what it is given: a call it refuses for want of parameters comes back as its decoded service error.
TEST_F(EnterpriseEmulatorTest, EveryEnterpriseOperationReachesTheServiceSignedAndDecodes) {
  // The same enterprise credentials as the edge tests, so the emulator recognises the signature.
  Client client = newClient("emu-client-id", "emu-client-secret", emulator_->baseURL(), {});
  for (const Row& row : kEnterpriseRows) {
    SCOPED_TRACE(row.name);
    emulator_->clearRequests();
    // Named rows get their "7" argument; option rows draw org_id "1" and the dropped blank from
    // kCallerOptions.
    auto res = callEnterprise(client, idOf<EnterpriseOp>(enterpriseOperations(), row), namedArgs(row), kCallerOptions);
    const std::string failure = res ? std::string() : errorText(res.error());
    // 40001, 40400, 40900; never a signature or identity error (401xx).
    const bool refused = failure.starts_with("error_code: 40") && !failure.starts_with("error_code: 401");
    EXPECT_TRUE(res.has_value() || refused) << failure;
    // The request log is checked whether the call succeeded or was refused.
    expectArrived(onlyRequest(), row, "client_id");
  }
}

// Most library paths are not emulated; what matters here is what reached the service.
TEST_F(EnterpriseEmulatorTest, EveryLibraryOperationReachesTheServiceSignedWithTheLibraryCredentials) {
  // Library client; the expected identity parameter below is org_client_id instead of client_id.
  OrgClient client = newOrgClient("emu-org-client-1", "emu-org-secret-1", emulator_->baseURL(), {});
  for (const Row& row : kLibraryRows) {
    SCOPED_TRACE(row.name);
    emulator_->clearRequests();
    (void)callLibraryFile(client, idOf<LibraryFileOp>(libraryFileOperations(), row), kCallerOptions);
    // The call's result is ignored; only the single request the emulator recorded is checked.
    expectArrived(onlyRequest(), row, "org_client_id");
  }
}

}  // namespace
}  // namespace lvc::velora
