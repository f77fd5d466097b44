// Upload registration and the upload server's session protocol.
#include <nlohmann/json.hpp>

#include "emulator/answer.hpp"
#include "emulator/digest.hpp"
#include "emulator/state/file_tree.hpp"
#include "upload_fixture.hpp"

namespace lvc::emulator {
namespace {

using Uploads = UploadTest;

const std::string kContent = "0123456789";  // parts of 4: 0-3, 4-7, 8-9

// The range header of each upload_part entry, in log order.
std::vector<std::string> logged_ranges(const nlohmann::json& log) {
  std::vector<std::string> out;
  for (const auto& e : log) {
    if (e.at("path") == "/upload_part") out.push_back(e.at("headers").at("x-vl-upload-range"));
  }
  return out;
}

// The SHA-1 digests of "" and "abc" from the standard test vectors.
TEST(Digest, Sha1MatchesTheStandardVectors) {
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(Uploads, PartsInOrderPutTheFileInTheTreeUnderTheRegisteredHash) {
  // A first registration reports state 0, meaning the content must be uploaded. The returned
  // fullpath drops the leading slash, and server names the emulator's own port.
  const Reply reg = register_file("/in/a.bin", kContent);
  ASSERT_EQ(reg.error_code(), 0) << reg.raw;
  EXPECT_EQ(reg.body().at("state"), 0);
  EXPECT_EQ(reg.body().at("fullpath"), "in/a.bin");
  EXPECT_EQ(reg.body().at("server"), "http://127.0.0.1:" + std::to_string(port()));

  // Cleared so the log checked below holds only this upload's requests.
  ASSERT_EQ(control("DELETE", "/__emulator/requests").status, 200);
  const std::string hash = upload("/in/b.bin", kContent);
  ASSERT_FALSE(hash.empty());

  const Reply info = user_get("/m-api/2/file/info", {{"mount_id", "101"}, {"fullpath", "in/b.bin"}});
  ASSERT_EQ(info.error_code(), 0) << info.raw;
  // The file put in the tree keeps the hash given at registration.
  EXPECT_EQ(info.body().at("hash"), hash);
  EXPECT_EQ(info.body().at("filehash"), sha1_hex(kContent));
  EXPECT_EQ(info.body().at("filesize"), 10);

  const auto log = logged();
  EXPECT_EQ(logged_ranges(log), (std::vector<std::string>{"0-3", "4-7", "8-9"}));
  for (const auto& e : log) {
    if (e.at("path") == "/upload_init") {
      EXPECT_EQ(e.at("headers").at("x-vl-token"), "emu-access-token");
    }
  }
}

TEST_F(Uploads, BadRangesAnswer400AndLeaveTheSessionAsItWas) {
  const Reply reg = register_file("r.bin", kContent);
  const Reply opened = init(reg.body().at("hash"), kContent);
  ASSERT_EQ(opened.status, 200) << opened.raw;
  const std::string session = opened.body().at("session");
  // Once 0-3 is stored, only a part starting at 4 whose body length equals its range can be
  // accepted.
  ASSERT_EQ(part(session, "0-3", "0123").status, 200);

  const std::pair<const char*, const char*> bad[] = {
      {"0-3", "0123"},       // repeated
      {"5-7", "567"},        // leaves a gap
      {"4-7", "456"},        // body shorter than the range
      {"4-7", "45678"},      // body longer than the range
      {"4-10", "45678910"},  // beyond the announced size
      {"7-4", "4"},          {"4", "4"}, {"", "4"}, {"a-b", "4"},
  };
  for (const auto& [range, bytes] : bad) {
    const Reply r = part(session, range, bytes);
    EXPECT_EQ(r.status, 400) << range;
    EXPECT_FALSE(r.raw.empty()) << range;
    // A null json means the error body is plain text, not JSON.
    EXPECT_EQ(r.json, nullptr) << "text body expected: " << r.raw;
  }
  EXPECT_EQ(part("no-such-session", "4-7", "4567").status, 400);

  // A chunked body carries no Content-Length, so a short one is only found after it was stored: it
  // must be rolled back, content and digest alike.
  httplib::Client raw("127.0.0.1", port());
  // The content provider makes httplib send the body chunked. It writes 3 bytes for a 4-byte
  // range.
  auto res = raw.Put("/upload_part", {{"x-vl-upload-session", session}, {"x-vl-upload-range", "4-7"}},
                     [](size_t, httplib::DataSink& sink) {
                       sink.write("XYZ", 3);
                       sink.done();
                       return true;
                     },
                     "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);

  // Accepted here, which shows the short chunked part left nothing behind.
  EXPECT_EQ(part(session, "4-7", "4567").status, 200);
  EXPECT_EQ(part(session, "8-9", "89").status, 200);
  const Reply done = finish(session);
  EXPECT_EQ(done.status, 200) << done.raw;
}

TEST_F(Uploads, FinishNeedsEveryByteAndTheAnnouncedDigest) {
  const Reply reg = register_file("f.bin", kContent);
  const std::string session = init(reg.body().at("hash"), kContent).body().at("session");
  ASSERT_EQ(part(session, "0-3", "0123").status, 200);
  const Reply early = finish(session);
  EXPECT_EQ(early.status, 400);
  // An early finish reports how many bytes arrived: 4 of the 10 announced.
  EXPECT_NE(early.raw.find("received 4 of 10"), std::string::npos) << early.raw;

  // One part may cover the whole rest of the file, here 6 bytes.
  ASSERT_EQ(part(session, "4-9", "456789").status, 200);
  ASSERT_EQ(finish(session).status, 200);

  const Reply other = register_file("g.bin", "abcdefghij");
  const std::string wrong = init(other.body().at("hash"), "abcdefghij").body().at("session");
  // The bytes have the announced size but not the registered digest, so only finish can notice.
  ASSERT_EQ(part(wrong, "0-9", "ABCDEFGHIJ").status, 200);
  const Reply mismatch = finish(wrong);
  EXPECT_EQ(mismatch.status, 400);
  EXPECT_NE(mismatch.raw.find("does not match"), std::string::npos) << mismatch.raw;
  // After abort the session is unknown, and the file never reached the tree.
  EXPECT_EQ(send("POST", "/upload_abort", {{"x-vl-upload-session", wrong}}).status, 200);
  EXPECT_EQ(finish(wrong).status, 400);  // gone
  EXPECT_EQ(user_get("/m-api/2/file/info", {{"mount_id", "101"}, {"fullpath", "g.bin"}}).error_code(),
            code::kNotFound);
}

TEST_F(Uploads, KnownContentIsAnInstantUploadWithoutTheUploadServer) {
  ASSERT_FALSE(upload("first.bin", kContent).empty());
  ASSERT_EQ(control("DELETE", "/__emulator/requests").status, 200);

  // The same digest and size as an uploaded file give state 1: the file is placed at once, and no
  // upload session is needed.
  const Reply again = register_file("/copy/second.bin", kContent);
  ASSERT_EQ(again.error_code(), 0) << again.raw;
  EXPECT_EQ(again.body().at("state"), 1);
  const Reply info = user_get("/m-api/2/file/info", {{"mount_id", "101"}, {"fullpath", "copy/second.bin"}});
  EXPECT_EQ(info.body().at("hash"), again.body().at("hash"));
  EXPECT_EQ(register_file("seeded.txt", std::string(kSeedContent)).body().at("state"), 1);
  // The same digest with another size is other content.
  EXPECT_EQ(register_file("short.bin", kContent.substr(0, 9)).body().at("state"), 0);

  // Every request since clearing the log was a file API call, so the upload server was never
  // contacted.
  for (const auto& e : logged()) EXPECT_TRUE(e.at("path").get<std::string>().starts_with("/m-api/")) << e.dump();

  // A second registration at an existing path conflicts unless overwrite=1 is given. The
  // "Documents" path conflicts even with overwrite=1.
  EXPECT_EQ(register_file("first.bin", kContent).error_code(), code::kConflict);
  const Reply replaced = register_file("first.bin", kContent, {{"overwrite", "1"}});
  EXPECT_EQ(replaced.error_code(), 0) << replaced.raw;
  EXPECT_EQ(register_file("Documents", kContent, {{"overwrite", "1"}}).error_code(), code::kConflict);
}

TEST_F(Uploads, SessionsNeedCredentialsForTheLibraryAndTheRegisteredFile) {
  const std::string hash = register_file("c.bin", kContent).body().at("hash");
  // A session needs a valid token or the org_client_id of the library the file was registered in.
  EXPECT_EQ(init(hash, kContent, {}).status, 401);
  EXPECT_EQ(init(hash, kContent, {{"x-vl-token", "stale"}}).status, 401);
  EXPECT_EQ(init(hash, kContent, {}, "?org_client_id=emu-org-client-2").status, 401);  // another library
  EXPECT_EQ(init(hash, kContent, {}, "?org_client_id=emu-org-client-1").status, 200);
  // An unknown pathhash, content that differs from the registration, and a request with no upload
  // headers all answer 400.
  EXPECT_EQ(init("unknown", kContent).status, 400);
  EXPECT_EQ(init(hash, "other size").status, 400);
  EXPECT_EQ(send("POST", "/upload_init", {{"x-vl-token", "emu-access-token"}}).status, 400);
  EXPECT_EQ(send("GET", "/upload_finish", {}).status, 405);

  // The library family registers through its own create_file and opens its session by org_client_id.
  const Reply lib = org_post("/m-open/1/file/create_file", {{"fullpath", "/lib.bin"},
                                                            {"filehash", sha1_hex(kContent)},
                                                            {"filesize", "10"}});
  ASSERT_EQ(lib.error_code(), 0) << lib.raw;
  EXPECT_EQ(lib.body().at("state"), 0);
  const Reply opened = init(lib.body().at("hash"), kContent, {}, "?org_client_id=emu-org-client-1");
  ASSERT_EQ(opened.status, 200) << opened.raw;
  ASSERT_EQ(part(opened.body().at("session"), "0-9", kContent).status, 200);
  ASSERT_EQ(finish(opened.body().at("session")).status, 200);
  const Reply info = org_post("/m-open/1/file/info", {{"fullpath", "lib.bin"}});
  // A file uploaded through the library family is credited to "open api".
  EXPECT_EQ(info.body().at("create_member_name"), "open api");
}

TEST_F(Uploads, FaultsOnUploadServerPaths) {
  const std::string hash = register_file("h.bin", kContent).body().at("hash");
  // The fault applies to one request: the init after the 202 opens a normal session.
  arm(R"({"kind": "upload_init_202"})");
  const Reply accepted = init(hash, kContent);
  EXPECT_EQ(accepted.status, 202);
  EXPECT_TRUE(accepted.raw.empty());
  const Reply opened = init(hash, kContent);
  ASSERT_EQ(opened.status, 200);
  const std::string session = opened.body().at("session");

  // The rejected part's body is read to its end: the same connection carries the retry.
  arm(R"({"path": "/upload_part", "kind": "http500"})");
  EXPECT_EQ(part(session, "0-9", kContent).status, 500);
  EXPECT_EQ(part(session, "0-9", kContent).status, 200);
  // The status fault answers with the given status and raw body, and the next finish succeeds.
  arm(R"({"path": "/upload_finish", "kind": "status", "status": 503, "body": "busy"})");
  const Reply busy = finish(session);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.raw, "busy");
  EXPECT_EQ(finish(session).status, 200);

  const auto log = logged();
  ASSERT_FALSE(log.empty());
  // The last log entry is the successful finish and carries its session header.
  EXPECT_EQ(log.back().at("path"), "/upload_finish");
  EXPECT_EQ(log.back().at("headers").at("x-vl-upload-session"), session);
}

}  // namespace
}  // namespace lvc::emulator
