/*
 * Tests interpretBody, which decodes a raw service body for one catalogue operation, and
 * normalizeRoleIds. decoded finds the operation by name in both tables and returns the dump of the
 * decoded value. One string comparison therefore pins down key order, conversion of numeric
 * strings, dropped unknown keys and omitted empty optionals together.
 */
#include "velora/api/enterprise_records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velora/api/enterprise_operations.hpp"

namespace lvc::velora {
namespace {

using nlohmann::ordered_json;

// The row's whole decoding (service-error check, then its shape), as printed.
std::string decoded(std::string_view operation, const std::string& body) {
  // Both tables are scanned without stopping early, so if a name appeared twice the last match
  // would win.
  const Operation* op = nullptr;
  for (const auto* table : {&enterpriseOperations(), &libraryFileOperations()}) {
    for (const Operation& row : *table) {
      if (operation == row.name) op = &row;
    }
  }
  // An unknown name fails here and returns an empty string, so the caller's comparison fails as
  // well instead of dereferencing null.
  EXPECT_NE(op, nullptr) << operation;
  if (op == nullptr) return std::string();
  auto res = interpretBody(*op, body);
  // A decoding error is printed with its text, and the empty result then fails the comparison.
  EXPECT_TRUE(res.has_value()) << errorText(res.error());
  return res ? res->dump() : std::string();
}

// Keys come out in the record's declared order, not the body's: state comes first in the body but
// ends up after member_name. "12" and "2" become numbers. member_phone "", expire 0 and the
// undeclared nickname and extra do not appear.
TEST(EnterpriseRecordsTest, MemberListKeepsDeclaredOrderTolerantNumbersAndDropsEmptyOptionals) {
  const std::string body = R"({"count": "2", "list": [
      {"state": 1, "member_name": "Ann", "member_id": "12", "member_phone": "", "expire": 0, "nickname": "x",
       "out_id": "o-12", "role_id": 3},
      {"member_id": 13, "member_name": "Bo", "state": "0", "member_email": "bo@example.invalid"}],
      "extra": true})";
  EXPECT_EQ(decoded("GetMembers", body),
            R"({"list":[{"member_id":12,"out_id":"o-12","member_name":"Ann","state":1,"role_id":3},)"
            R"({"member_id":13,"member_name":"Bo","member_email":"bo@example.invalid","state":0}],"count":2})");
}

// property appears only on the entry that sent it, and its undeclared "more" key is dropped. dir
// "1" becomes 1. 9007199254740993 (2^53+1) survives exactly, so it is not passed through a double.
// A string dateline becomes a number, and the absent last_member_name prints as "".
TEST(EnterpriseRecordsTest, FileListEntriesCarryTheirPropertyOnlyWhenSent) {
  const std::string body = R"({"count": 2, "list": [
      {"hash": "h1", "dir": "1", "fullpath": "Docs", "filename": "Docs", "filesize": "0",
       "property": {"tag": "red", "op_name": "Ann", "inherit": 1, "permission": "preview", "more": 1}},
      {"hash": "h2", "dir": 0, "fullpath": "Docs/a.txt", "filename": "a.txt", "filehash": "fh",
       "filesize": 9007199254740993, "create_dateline": "1700000000", "last_dateline": 1700000001}]})";
  // Parsed back as ordered_json so that the property dump keeps the decoder's key order.
  ordered_json got = ordered_json::parse(decoded("GetFileList", body));
  EXPECT_EQ(got["list"][0]["property"].dump(), R"({"tag":"red","op_name":"Ann","inherit":1,"permission":"preview"})");
  EXPECT_EQ(got["list"][0]["dir"], 1);
  EXPECT_FALSE(got["list"][1].contains("property"));
  EXPECT_EQ(got["list"][1]["filesize"], 9007199254740993LL);
  EXPECT_EQ(got["list"][1]["create_dateline"], 1700000000);
  EXPECT_EQ(got["list"][1]["last_member_name"], "");
}

// inherit must be numeric, so "yes" fails the whole decode. The error ends with the body exactly
// as received, spacing included.
TEST(EnterpriseRecordsTest, PropertyOfTheWrongTypeFailsWithTheBody) {
  const Operation& op = libraryFileOperation(LibraryFileOp::GetFileInfo);
  auto res = interpretBody(op, R"({"hash": "h", "property": {"inherit": "yes"}})");
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(errorText(res.error()).starts_with("failed to parse response: ")) << errorText(res.error());
  EXPECT_TRUE(errorText(res.error()).ends_with(R"(, body: {"hash": "h", "property": {"inherit": "yes"}})"));
}

// Keys chosen by the service are kept but come out sorted: aa-out comes before zz-out although the
// body listed zz-out first. Each value keeps its record's field order, and parent_id "1" becomes
// 1.
TEST(EnterpriseRecordsTest, KeyMapAnswersKeepTheServiceKeys) {
  const std::string body = R"({"zz-out": {"member_id": "5", "member_name": "Zed", "state": 1},
                               "aa-out": {"member_id": 6, "member_name": "Al", "state": 0}})";
  EXPECT_EQ(decoded("GetMemberByOutID", body), R"({"aa-out":{"member_id":6,"member_name":"Al","state":0},)"
                                               R"("zz-out":{"member_id":5,"member_name":"Zed","state":1}})");
  EXPECT_EQ(decoded("GetGroupByOutID", R"({"g": {"group_id": 4, "name": "Ops", "out_id": "g", "parent_id": "1"}})"),
            R"({"g":{"group_id":4,"name":"Ops","out_id":"g","parent_id":1}})");
}

// Top-level arrays decode entry by entry: the undeclared x is dropped and the empty queue_id is
// omitted.
TEST(EnterpriseRecordsTest, BareListAnswersDecodeAsListsOfTheirEntries) {
  EXPECT_EQ(decoded("GetRoles", R"([{"id": "1", "name": "Admin"}, {"id": 2, "name": "Member", "x": 0}])"),
            R"([{"id":1,"name":"Admin"},{"id":2,"name":"Member"}])");
  EXPECT_EQ(decoded("MultiCopyFile", R"([{"hash": "h", "fullpath": "a", "queue_id": ""}])"),
            R"([{"hash":"h","fullpath":"a"}])");
}

// A missing nested record still prints, with its fields at zero values: empty strings, 0 for
// numbers and null for query.
TEST(EnterpriseRecordsTest, AbsentNestedRecordsPrintTheirZeroValues) {
  EXPECT_EQ(decoded("GetExportURL", R"({"url": "u"})"),
            R"({"url":"u","path":"","query":null,"export_msg":{"filename":"","wm":""}})");
  EXPECT_EQ(decoded("GetOrgInfo", R"({})"),
            R"({"info":{"org_id":0,"org_name":"","org_logo_url":"","size_org_total":0,"size_org_use":0,)"
            R"("file_count":0,"dir_count":0,"mount_id":0,"owner_id":0}})");
}

// Works in place and returns a null Err on success. "2" becomes 2 and a null entry becomes 0. A
// null role_ids stays null, and a non-numeric entry returns an error whose text contains the bad
// value.
TEST(EnterpriseRecordsTest, RoleIdsBecomeIntegersAndRejectNonNumbers) {
  ordered_json member = {{"member_id", 1}, {"role_ids", {"2", 3, nullptr}}};
  ASSERT_EQ(normalizeRoleIds(member), nullptr);
  EXPECT_EQ(member["role_ids"].dump(), "[2,3,0]");

  ordered_json absent = {{"member_id", 1}, {"role_ids", nullptr}};
  EXPECT_EQ(normalizeRoleIds(absent), nullptr);
  EXPECT_TRUE(absent["role_ids"].is_null());

  ordered_json bad = {{"role_ids", {"admin"}}};
  Err e = normalizeRoleIds(bad);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(errorText(e).find("admin"), std::string::npos) << errorText(e);
}

}  // namespace
}  // namespace lvc::velora
