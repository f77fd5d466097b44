/*
 * Tests personal operations that have their own logic beyond one plain request: favourites paging,
 * list answers that arrive as objects, queue state texts, password hashing, optional arguments,
 * the avatar upload, media type sniffing and realistic record decoding. ScriptedService is a
 * loopback stub that asks a test-supplied function for each answer. It records every request's
 * method, path, parameters, multipart parts and Content-Type under a mutex. Each test builds a
 * user client against it with token "tok" and then inspects what was sent and what was decoded. No
 * clock is pinned here, so a dateline is read back from the request rather than predicted.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/stub_server.hpp"
#include "velora/api/personal_operations.hpp"
#include "velora/api/personal_records.hpp"
#include "velora/api/signing.hpp"
#include "velora/transport/digest.hpp"

namespace lvc::velora {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

// httplib puts multipart text fields, not only file parts, into files, so form fields of a
// multipart request are read from there.
struct SeenRequest {
  std::string method;
  std::string path;
  ParamMap params;
  httplib::MultipartFormDataMap files;
  std::string contentType;
};

// A loopback service whose answers the test scripts; it keeps what every request carried.
class ScriptedService {
 public:
  using Script = std::function<std::string(const httplib::Request&)>;

  // Catch-all GET and POST routes send every request to answer(). A failed start shows as a test
  // failure.
  explicit ScriptedService(Script script) : script_(std::move(script)) {
    server_.routes()
        .Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); })
        .Post(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    EXPECT_TRUE(server_.start());
  }

  // The token "tok" is what the multipart form is later expected to carry as its token field.
  UserClient client() const { return newUserClient("tok", server_.base(), {}); }
  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  // The script runs while the lock is held, so requests are scripted one at a time. A script may
  // keep a plain counter, as the paging test does.
  void answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    seen_.push_back({req.method, req.path, ParamMap(req.params.begin(), req.params.end()), req.files,
                     req.get_header_value("Content-Type")});
    res.set_content(script_(req), "application/json");
  }

  Script script_;
  std::mutex mu_;
  std::vector<SeenRequest> seen_;
  testsupport::StubServer server_;  // last: stops before what its handlers use goes
};

// httplib returns an empty string for an absent parameter.
std::string param(const httplib::Request& req, const char* name) { return req.get_param_value(name); }

// A favourites page of n items named after their offsets, with the service's own next_start.
std::string favoritesPage(std::int64_t start, int n) {
  // Item names follow their offsets ("f5", "f6", and so on), and next_start is the page's start
  // plus its length, so for a start of 5 and 30 items it is 35. count stays 999 on every page, so
  // it can be checked as passed through.
  ordered_json list = ordered_json::array();
  for (int i = 0; i < n; ++i) list.push_back({{"filename", "f" + std::to_string(start + i)}, {"mount_id", "101"}});
  return ordered_json{{"count", 999}, {"next_start", start + n}, {"list", list}}.dump();
}

// From the cases: the page size sent is max(size, 50), and paging stops once that many items have
// been gathered or a page comes back empty. An exactly full result carries no next_start. An
// overfilled result is cut to the page size, and the expected next_start equals the last request's
// start (55 for starts 5 and 55, and 100 for 0, 50 and 100). An empty second page keeps the first
// page's next_start, 0 + 30 = 30.
TEST(PersonalFavorites, PagesUntilThePageSizeIsReached) {
  struct Case {
    const char* name;
    std::int64_t start, size;
    std::vector<int> pageItems;  // items the service answers per request, in order
    std::vector<std::string> wantStarts;
    std::size_t wantItems;
    std::optional<std::int64_t> wantNextStart;
  };
  const Case cases[] = {
      {"small size raised to 50, one full page", 0, 10, {50}, {"0"}, 50, std::nullopt},
      {"short first page, second page overfills", 5, 20, {30, 40}, {"5", "55"}, 50, 55},
      {"full first page at an offset drops the service's next_start", 20, 10, {50}, {"20"}, 50, std::nullopt},
      {"empty page stops the paging, first page's next_start kept", 0, 50, {30, 0}, {"0", "50"}, 30, 30},
      {"size above 50 kept", 0, 80, {80}, {"0"}, 80, std::nullopt},
      {"three pages", 0, 50, {20, 20, 20}, {"0", "50", "100"}, 50, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t call = 0;
    ScriptedService service([&](const httplib::Request& req) {
      // Once the table runs out, further requests get empty pages instead of reading past the
      // vector.
      const int n = call < c.pageItems.size() ? c.pageItems[call] : 0;
      ++call;
      return favoritesPage(std::stoll(param(req, "start")), n);
    });
    UserClient client = service.client();
    auto result = getFavorites(client, 3, c.start, c.size, "secret");
    ASSERT_TRUE(result) << errorText(result.error());
    EXPECT_EQ((*result)["list"].size(), c.wantItems);
    EXPECT_EQ((*result)["count"], 999);
    if (c.wantNextStart) {
      EXPECT_EQ((*result)["next_start"], *c.wantNextStart);
    } else {
      EXPECT_FALSE(result->contains("next_start"));
    }
    std::vector<std::string> starts;
    for (const SeenRequest& r : service.seen()) {
      starts.push_back(r.params.at("start"));
      EXPECT_EQ(r.path, "/m-api/1/favorites/get_files");
      // Every request, not only the first, carries the raised size. Favourites are sent without a
      // dateline.
      EXPECT_EQ(r.params.at("size"), std::to_string(std::max<std::int64_t>(c.size, 50)));
      EXPECT_EQ(r.params.at("fav_id"), "3");
      EXPECT_FALSE(r.params.contains("dateline"));
    }
    EXPECT_EQ(starts, c.wantStarts);
  }
}

// Size 10 is raised to 50, so the 10-item first page is short and a second request at start 50
// follows. Its service error fails the whole call, and the first page's items are not returned.
TEST(PersonalFavorites, AnErrorOnALaterPageFailsTheWholeCall) {
  ScriptedService service([](const httplib::Request& req) {
    if (param(req, "start") == "0") return favoritesPage(0, 10);
    return std::string(R"({"error_code":50000,"error_msg":"boom"})");
  });
  UserClient client = service.client();
  auto result = getFavorites(client, 1, 0, 10, "secret");
  ASSERT_FALSE(result);
  EXPECT_NE(errorText(result.error()).find("error_code: 50000"), std::string::npos);
}

// Any JSON object body, even with leading whitespace or with a list inside, is read as an empty
// list. An array of non-records and non-JSON text both fail.
TEST(PersonalListAnswers, ObjectBodiesMeanAnEmptyList) {
  for (const char* body : {"{}", "  \n{\"result\":1}", R"({"error_code":0,"list":[1]})"}) {
    SCOPED_TRACE(body);
    auto updates = interpretFileUpdates(body);
    ASSERT_TRUE(updates);
    EXPECT_EQ(*updates, ordered_json::array());
    auto queue = interpretQueueStatus(body);
    ASSERT_TRUE(queue);
    EXPECT_EQ(*queue, ordered_json::array());
  }
  EXPECT_FALSE(interpretFileUpdates("[1]"));
  EXPECT_FALSE(interpretQueueStatus("[1]"));
  EXPECT_FALSE(interpretQueueStatus("not json"));
}

// A body with error_code still fails through the calls, so the service error check comes before
// the object-as-empty rule.
TEST(PersonalListAnswers, ServiceErrorsStillFailThroughTheCall) {
  ScriptedService service(
      [](const httplib::Request&) { return std::string(R"({"error_code":40400,"error_msg":"x"})"); });
  UserClient client = service.client();
  EXPECT_FALSE(getFileUpdates(client, 1, {}, "s"));
  EXPECT_FALSE(getQueueStatus(client, 1, {}, "s"));
}

// Numeric strings become numbers (to_datelinems, filesize) and unknown keys are dropped. Nested
// record lists decode at every level, while opts keeps mixed values as they are.
TEST(PersonalListAnswers, FileUpdatesDecodeAsRecords) {
  auto updates = interpretFileUpdates(R"([{"to_datelinems":"1700000000123","act_count":2,"extra":true,
      "info":[{"name":"edit","fullpath":["a.txt"],
               "list":[{"_id":"x1","del":false,"filesize":"12","opts":[1,"a"]}]}]}])");
  ASSERT_TRUE(updates) << errorText(updates.error());
  ASSERT_EQ(updates->size(), 1u);
  const ordered_json& u = (*updates)[0];
  EXPECT_EQ(u["to_datelinems"], 1700000000123);
  EXPECT_FALSE(u.contains("extra"));
  EXPECT_EQ(u["info"][0]["list"][0]["filesize"], 12);
  EXPECT_EQ(u["info"][0]["list"][0]["opts"], ordered_json::parse(R"([1,"a"])"));
}

// States 0 to 3 get the four texts, any other integer gets "", and a string state is kept as
// given. A missing state stays missing instead of being defaulted.
TEST(PersonalQueueStatus, NumericStatesBecomeTexts) {
  auto queue = interpretQueueStatus(
      R"([{"id":1,"state":0},{"state":1},{"state":2},{"state":3},{"state":9},{"state":-1},{"state":"1"},{"id":8}])");
  ASSERT_TRUE(queue) << errorText(queue.error());
  const std::vector<ordered_json> want{"等待中", "执行中", "已完成", "执行出错", "", "", "1"};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*queue)[i]["state"], want[i]) << i;
  EXPECT_EQ((*queue)[0]["id"], 1);
  EXPECT_FALSE((*queue)[7].contains("state"));
}

// Numbers outside the integer range (9.3e18 exceeds the int64 maximum) and non-integral 1.5 get
// "". An integral double such as 2.0 maps like 2.
TEST(PersonalQueueStatus, NumbersBeyondTheIntegerRangeHaveNoText) {
  auto queue = interpretQueueStatus(R"([{"state":1e300},{"state":-1e300},{"state":9.3e18},{"state":2.0},{"state":1.5}])");
  ASSERT_TRUE(queue) << errorText(queue.error());
  const std::vector<ordered_json> want{"", "", "", "已完成", ""};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*queue)[i]["state"], want[i]) << i;
}

// The first two checks are the standard MD5 digests of "" and "password", in lowercase hex. The
// old password is hashed over its UTF-8 bytes, giving 32 hex characters, while the new password
// and refresh token go as given. A null return means success.
TEST(PersonalAccount, ChangePasswordSendsTheOldPasswordAsMD5) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("password"), "5f933566e6a228758725650790720349");
  ScriptedService service([](const httplib::Request&) { return std::string("{}"); });
  UserClient client = service.client();
  ASSERT_EQ(changePassword(client, "密码", "new pass", "rt", "s"), nullptr);
  const ParamMap sent = service.seen().at(0).params;
  EXPECT_EQ(sent.at("old_password"), md5Hex("密码"));
  EXPECT_EQ(sent.at("old_password").size(), 32u);
  EXPECT_EQ(sent.at("new_password"), "new pass");
  EXPECT_EQ(sent.at("refresh_token"), "rt");
}

// Empty strings and a false flag count as not given, so those parameters are left out, while
// required ones such as org_id are still sent. The /servers path gets an array answer, the others
// a record with a list.
TEST(PersonalAccount, OptionalArgumentsTravelOnlyWhenGiven) {
  ScriptedService service([](const httplib::Request& req) {
    return std::string(req.path.ends_with("/servers") ? "[]" : R"({"list":[]})");
  });
  UserClient client = service.client();
  ASSERT_EQ(updateEnt(client, "1", "", "", "s"), nullptr);
  ASSERT_TRUE(getServers(client, "", "", "s"));
  ASSERT_TRUE(searchLibraryGroup(client, "2", "", "s"));
  ASSERT_TRUE(getLibraryGroups(client, "2", false, "s"));
  auto seen = service.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].params.contains("name") || seen[0].params.contains("logo"));
  EXPECT_FALSE(seen[1].params.contains("type") || seen[1].params.contains("storage_point"));
  EXPECT_FALSE(seen[2].params.contains("keyword"));
  EXPECT_EQ(seen[2].params.at("org_id"), "2");
  EXPECT_FALSE(seen[3].params.contains("with_info"));
}

// With file content the call becomes a multipart POST. Empty fields ("blank") are dropped, and
// token and dateline travel as form fields. The sign covers name, dateline and token with the
// secret, but not the file. The file part keeps its name and gets a media type sniffed from its
// bytes.
TEST(PersonalAccount, SetAccountInfoWithAFilePostsASignedMultipartForm) {
  ScriptedService service([](const httplib::Request&) { return std::string(R"({"avatar":"a.png"})"); });
  UserClient client = service.client();
  // Built with explicit lengths because the PNG signature and header contain NUL bytes that a
  // plain literal would cut short.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);
  auto result = setAccountInfo(client, {{"name", "Ann"}, {"blank", ""}}, png, "me.png", "secret");
  ASSERT_TRUE(result) << errorText(result.error());
  EXPECT_EQ((*result)["avatar"], "a.png");

  const SeenRequest r = service.seen().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/m-api/1/account/set_info");
  EXPECT_TRUE(r.contentType.starts_with("multipart/form-data; boundary=")) << r.contentType;
  auto field = [&](const char* name) {
    auto it = r.files.find(name);
    return it == r.files.end() ? std::string("<absent>") : it->second.content;
  };
  EXPECT_EQ(field("name"), "Ann");
  EXPECT_EQ(field("blank"), "<absent>");
  EXPECT_EQ(field("token"), "tok");
  // The dateline comes from the real clock, so it is taken from the sent form to rebuild the
  // expected signature.
  ParamMap signedParams{{"name", "Ann"}, {"dateline", field("dateline")}, {"token", "tok"}};
  EXPECT_EQ(field("sign"), userSign(signedParams, "secret"));
  const auto& file = r.files.find("file")->second;
  EXPECT_EQ(file.filename, "me.png");
  EXPECT_EQ(file.content_type, "image/png");
  EXPECT_EQ(file.content, png);
}

// A file name cannot end the part header early and smuggle in headers or content of its own.
TEST(PersonalAccount, SetAccountInfoFileNameCannotInjectPartHeaders) {
  ScriptedService service([](const httplib::Request&) { return std::string("{}"); });
  UserClient client = service.client();
  // The name embeds CR and LF followed by a fake Content-Type header and body.
  ASSERT_TRUE(setAccountInfo(client, {}, "GIF89a-data", "x\r\nContent-Type: text/html\r\n\r\n<b>", "secret"));
  const SeenRequest r = service.seen().at(0);
  auto file = r.files.find("file");
  ASSERT_NE(file, r.files.end());
  // The media type follows the GIF content, not anything written in the name, and the received
  // name holds no line break.
  EXPECT_EQ(file->second.content_type, "image/gif");
  EXPECT_EQ(file->second.content, "GIF89a-data");
  EXPECT_EQ(file->second.filename.find('\n'), std::string::npos);
}

// Without content the same operation is a plain GET with signed query parameters.
TEST(PersonalAccount, SetAccountInfoWithoutAFileIsASignedGet) {
  ScriptedService service([](const httplib::Request&) { return std::string(R"({"ok":1})"); });
  UserClient client = service.client();
  auto result = setAccountInfo(client, {{"name", "Ann"}}, "", "", "secret");
  ASSERT_TRUE(result);
  const SeenRequest r = service.seen().at(0);
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.params.at("name"), "Ann");
  EXPECT_TRUE(r.params.contains("sign"));
}

// Byte signatures choose the type. Readable text falls back to UTF-8 plain text and other bytes to
// octet-stream. Strings with NUL bytes are built with explicit lengths.
TEST(PersonalAccount, SniffsTheUploadMediaType) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\xff\xd8\xff\xe0", 4), "image/jpeg"},
      {"GIF89a....", "image/gif"},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"%PDF-1.7", "application/pdf"},
      {"plain words\n", "text/plain; charset=utf-8"},
      {std::string("\x01\x02\x03", 3), "application/octet-stream"},
  };
  for (const auto& [content, want] : cases) EXPECT_EQ(sniffContentType(content), want);
}

// Missing ints default to 0 and values beyond 32 bits survive. Numeric strings convert, and a
// property given as JSON text is parsed into an object. Some fields are left out when absent or
// null instead of defaulted (favorite, uri, a null property). An empty settings array becomes an
// empty object, and non-numeric text for member_id fails the whole decode.
TEST(PersonalRecords, DecodeRealisticBodies) {
  auto mounts = json::decodeRecord(mountListResponseSpec(), R"({"list":[{"mount_id":101,"org_name":"Team",
      "size_total":10737418240,"unknown":1}]})");
  ASSERT_TRUE(mounts) << mounts.error();
  EXPECT_EQ((*mounts)["list"][0]["size_total"], 10737418240);
  EXPECT_EQ((*mounts)["list"][0]["member_id"], 0);
  EXPECT_FALSE((*mounts)["list"][0].contains("unknown"));

  auto info = json::decodeRecord(fileInfoResponseV2Spec(), R"({"hash":"h","mount_id":"101","filesize":"2048",
      "property":"{\"tag\":\"x\"}","preview":"p"})");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["mount_id"], 101);
  EXPECT_EQ((*info)["filesize"], 2048);
  EXPECT_FALSE(info->contains("favorite"));
  EXPECT_FALSE(info->contains("uri"));
  EXPECT_EQ((*info)["property"].dump(), R"({"tag":"x"})");

  auto links = json::decodeRecord(fileLinkListResponseSpec(), R"({"owner":[{"code":"c1","visit_count":"3",
      "property":{"scope":"all","day":7}},{"code":"c2","property":null}],"other":{"n":1}})");
  ASSERT_TRUE(links) << links.error();
  EXPECT_EQ((*links)["owner"][0]["property"]["day"], 7);
  EXPECT_FALSE((*links)["owner"][0]["property"].contains("emails"));
  EXPECT_FALSE((*links)["owner"][1].contains("property"));
  EXPECT_EQ((*links)["other"]["n"], 1);

  auto account = json::decodeRecord(accountInfoResponseSpec(), R"({"member_id":"7","settings":[],
      "favorites":[{"id":1,"type":0,"name":"Red","color":"#f00"}],"property":{"edit_password":"1"}})");
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ((*account)["settings"], ordered_json::object());
  EXPECT_EQ((*account)["property"]["edit_password"], 1);
  EXPECT_EQ((*account)["favorites"][0]["color"], "#f00");
  EXPECT_FALSE(json::decodeRecord(accountInfoResponseSpec(), R"({"member_id":"seven"})"));
}

}  // namespace
}  // namespace lvc::velora
