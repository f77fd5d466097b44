/*
 * Tests file uploads against a stub HTTP server that plays both the API host and the upload server
 * on one loopback port. The tests cover file fingerprinting and the create_file, upload_init,
 * upload_part…, upload_finish sequence with its early exits and aborts. They also cover the
 * personal and library registrations, the server-URL and chunk helpers, and the multipart form
 * uploads. UploadService records every request under a mutex and answers by path from Answer
 * fields that a test sets before the client runs. Each UploadTest gets a fresh temp directory,
 * service and log capture, and many checks read the captured log records by message.
 */
#include "velora/transfers/upload.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>

#include "errors/error.hpp"
#include "support/log_capture.hpp"
#include "support/stub_server.hpp"
#include "support/test_support.hpp"
#include "velora/api/signing.hpp"
#include "velora/pinned_clock.hpp"
#include "velora/transport/digest.hpp"

namespace lvc::velora {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using testsupport::TempDir;
using testsupport::writeAll;

constexpr std::int64_t kMiB = 1024 * 1024;

// Copy of one request as the stub saw it, taken inside the handler so tests can inspect it after
// the client returns.
struct Received {
  std::string method;
  std::string path;
  std::string target;
  httplib::Headers headers;  // names compare case-insensitively
  ParamMap params;
  std::string body;
  httplib::MultipartFormDataItems parts;  // in the order they were sent
  // The client side's port; equal ports across requests show that one connection carried them all.
  int remotePort = 0;

  // Absent headers read as "<absent>", so a test can assert absence with the same string
  // comparison it uses for a value.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "<absent>" : it->second;
  }
};

// A canned reply; the default, 200 with an empty body, also serves in UploadsThatEndBeforeAnyPart
// as "keep the service's own answer".
struct Answer {
  int status = 200;
  std::string body;
};

// Plays the API host and the upload server on one loopback port. Answers are set before the client
// runs; every request is kept.
class UploadService {
 public:
  UploadService() {
    server_.routes().set_keep_alive_max_count(100);  // one connection must carry a whole upload
    // The server field lists this stub first, with a trailing slash, then a second host after a
    // comma. State 0 makes the client go on to upload_init, whereas state "1" ends the upload at
    // registration.
    registration = Answer{200, ordered_json{{"hash", "ph-1"},
                                           {"fullpath", "/docs/a.bin"},
                                           {"state", 0},
                                           {"server", "127.0.0.1:" + std::to_string(server_.port()) + "/ , b.example.com"}}
                                   .dump()};
    auto plain = [this](const httplib::Request& req, httplib::Response& res) { respond(req, {}, res); };
    // Streams the multipart body: the header callback starts a new part and the content callback
    // appends to the latest one, so parts keep their sending order.
    auto form = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
      httplib::MultipartFormDataItems parts;
      auto header = [&](const httplib::MultipartFormData& part) {
        parts.push_back(part);
        return true;
      };
      auto content = [&](const char* data, std::size_t n) {
        parts.back().content.append(data, n);
        return true;
      };
      read(header, content);
      respond(req, std::move(parts), res);
    };
    // Only these two routes parse multipart forms; answerAll sends every other path, the upload
    // steps included, to the plain handler.
    server_.routes().Post("/m-api/1/account/upload_avatar", form).Post("/m-api/2/file/image_search", form);
    server_.answerAll(plain);
    EXPECT_TRUE(server_.start());
  }

  std::string base() const { return server_.base(); }
  UserClient user() const { return newUserClient("tok", base(), {}); }
  // The org client id holds a space and "&", so the escaped query on upload_init can be checked.
  OrgClient org() const { return newOrgClient("org id&1", "osecret", base(), {}); }

  // Returns a copy under the lock, so callers can iterate while handlers keep appending.
  std::vector<Received> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  std::vector<Received> seenAt(const std::string& path) {
    std::vector<Received> out;
    // Moving out is harmless here because seen() returned a fresh copy.
    for (Received& r : seen()) {
      if (r.path == path) out.push_back(std::move(r));
    }
    return out;
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const Received& r : seen()) out.push_back(r.path);
    return out;
  }

  Answer registration;
  Answer init{200, R"({"session":"s-1"})"};
  std::vector<Answer> partAnswers;  // by arrival; 200 beyond the list
  Answer finish{200, "{}"};
  Answer api{200, R"({"uri":"u/1","url":"http://x/1"})"};

 private:
  // Registration matches by suffix because the personal and library clients register under
  // different prefixes, /m-api/2 and /m-open/1. Part answers are taken in arrival order, and once
  // partAnswers runs out every part gets 200 "ok".
  Answer answerFor(const std::string& path) {
    if (path.ends_with("/file/create_file")) return registration;
    if (path == "/upload_init") return init;
    if (path == "/upload_finish") return finish;
    if (path == "/upload_part") return partsSeen_ < partAnswers.size() ? partAnswers[partsSeen_++] : Answer{200, "ok"};
    if (path == "/upload_abort") return {200, "aborted"};
    return api;
  }

  void respond(const httplib::Request& req, httplib::MultipartFormDataItems parts, httplib::Response& res) {
    // One lock covers both recording and answering, so seen_ and partsSeen_ change together even
    // when handlers run at the same time.
    std::lock_guard lock(mu_);
    seen_.push_back({req.method, req.path, req.target, req.headers, ParamMap(req.params.begin(), req.params.end()),
                     req.body, std::move(parts), req.remote_port});
    Answer a = answerFor(req.path);
    res.status = a.status;
    res.set_content(a.body, "application/json");
  }

  std::mutex mu_;
  std::vector<Received> seen_;
  std::size_t partsSeen_ = 0;
  testsupport::StubServer server_;  // last: stops before what its handlers use goes
};

// Bytes that differ from offset to offset, so a misplaced range shows.
std::string patterned(std::int64_t size) {
  std::string s(static_cast<std::size_t>(size), '\0');
  // i*7 changes each byte, and i/4096 shifts the pattern per 4 KiB block: byte 0 is 0 while byte
  // 4096 is (28672 + 1) & 0xff = 1. A block sent from the wrong offset therefore fails to match.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
  return s;
}

std::string sha1Of(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Reference digest from OpenSSL's one-shot EVP_Digest, turned into text with hexText.
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr);
  return hexText(digest, length);
}

// Gives what findError locates for errors::Error in e, so the category checks can read it; the
// tests treat null as none found.
const errors::Error* apiError(const Err& e) { return findError<errors::Error>(e); }

class UploadTest : public ::testing::Test {
 protected:
  // Stops the test early when the temporary directory could not be made, since every file() call
  // writes into it.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir_.path() + "/" + name;
    writeAll(path, content);
    return path;
  }

  // Declared first, so it is destroyed after the service and the log capture.
  TempDir dir_{"lvc-upload"};
  UploadService service;
  testsupport::LogCapture logs;
};

// ---- Fingerprint

TEST_F(UploadTest, FingerprintStreamsTheWholeFile) {
  const std::string big = patterned(3 * kMiB + 5);  // several reads of the hashing buffer, the last one short
  struct Case {
    const char* name;
    std::string content;
    std::string sha1;
  };
  // The two small inputs carry fixed digests; the large one is checked against OpenSSL's own
  // result.
  const Case cases[] = {
      {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"big", big, sha1Of(big)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fp = computeFileSHA1(file(c.name, c.content));
    ASSERT_TRUE(fp) << errorText(fp.error());
    EXPECT_EQ(fp->sha1, c.sha1);
    EXPECT_EQ(fp->size, static_cast<std::int64_t>(c.content.size()));
  }
}

// A missing file fails at open with the system's message; a directory opens but fails while being
// read, reported as "hashing <path>".
TEST_F(UploadTest, FingerprintNamesTheFileThatCouldNotBeRead) {
  const std::string missing = dir_.path() + "/missing.bin";
  auto r = computeFileSHA1(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(errorText(r.error()), "open " + missing + ": No such file or directory");

  r = computeFileSHA1(dir_.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(errorText(r.error()), "hashing " + dir_.path() + ": Is a directory");
}

TEST(BackgroundSha1, HashesEveryPieceInOrder) {
  const std::string body = patterned(2 * kMiB + 7);
  struct Case {
    const char* name;
    std::size_t piece;  // 1 byte: far more pieces than may wait at once
  };
  for (const Case c : {Case{"one piece", body.size()}, Case{"odd pieces", 4099}, Case{"single bytes", 1}}) {
    SCOPED_TRACE(c.name);
    // Single-byte pieces are fed only the first 50000 bytes, still far more pieces than may wait,
    // while keeping the run short.
    const std::string_view fed = c.piece == 1 ? std::string_view(body).substr(0, 50000) : std::string_view(body);
    BackgroundSha1 sha1;
    for (std::size_t at = 0; at < fed.size(); at += c.piece) sha1.update(fed.substr(at, c.piece));
    EXPECT_EQ(sha1.hex(), sha1Of(std::string(fed)));
  }
  // With no update at all, the result is the digest of empty input.
  EXPECT_EQ(BackgroundSha1().hex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// ---- Whole uploads

TEST_F(UploadTest, TenMebibytesGoInThreeRangesOverOneConnection) {
  const std::string content = patterned(10 * kMiB);
  const std::string path = file("my report.bin", content);
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  UserClient client = service.user();

  // Mount 7 and a chunk size of 0, which picks the default chunk size; the 10 MiB file then goes
  // in three parts of at most 4 MiB.
  auto r = uploadFile(client, 7, path, "/docs/a.bin", 0, "secret", {},
                      [&](std::int64_t sent, std::int64_t total) { progress.emplace_back(sent, total); });
  ASSERT_TRUE(r) << errorText(r.error());
  EXPECT_EQ((*r)["hash"], "ph-1");
  EXPECT_EQ((*r)["state"], 0);

  EXPECT_EQ(service.paths(), (std::vector<std::string>{"/m-api/2/file/create_file", "/upload_init", "/upload_part",
                                                        "/upload_part", "/upload_part", "/upload_finish"}));
  const Received init = service.seenAt("/upload_init").at(0);
  EXPECT_EQ(init.method, "POST");
  EXPECT_EQ(init.target, "/upload_init");
  // The space in "my report.bin" travels as "+" in the filename header.
  EXPECT_EQ(init.header("x-vl-upload-filename"), "my+report.bin");
  EXPECT_EQ(init.header("x-vl-upload-pathhash"), "ph-1");
  EXPECT_EQ(init.header("x-vl-upload-filehash"), sha1Of(content));
  EXPECT_EQ(init.header("x-vl-upload-filesize"), "10485760");
  EXPECT_EQ(init.header("x-vl-token"), "tok");

  const auto parts = service.seenAt("/upload_part");
  // Ranges are inclusive: 4194304 is 4 MiB, and the last range ends at 10485759, one byte short of
  // 10 MiB.
  const std::pair<const char*, std::int64_t> ranges[] = {
      {"0-4194303", 0}, {"4194304-8388607", 4 * kMiB}, {"8388608-10485759", 8 * kMiB}};
  ASSERT_EQ(parts.size(), 3u);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parts[i].method, "PUT");
    EXPECT_EQ(parts[i].header("x-vl-upload-range"), ranges[i].first);
    EXPECT_EQ(parts[i].header("x-vl-upload-session"), "s-1");
    EXPECT_EQ(parts[i].header("content-type"), "application/octet-stream");
    EXPECT_EQ(parts[i].header("content-length"), std::to_string(parts[i].body.size()));
    // substr stops at the end of content, so the third body is compared with the last 2 MiB only.
    EXPECT_TRUE(parts[i].body == content.substr(static_cast<std::size_t>(ranges[i].second), 4 * kMiB));
  }
  EXPECT_EQ(service.seenAt("/upload_finish").at(0).header("x-vl-upload-session"), "s-1");
  // Every request, registration included, must come from the same client port, which shows that
  // one keep-alive connection carried the whole upload.
  for (const Received& req : service.seen()) EXPECT_EQ(req.remotePort, service.seen()[0].remotePort) << req.path;

  // Progress is reported once per part, with the bytes sent so far and the total.
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                          {4 * kMiB, 10 * kMiB}, {8 * kMiB, 10 * kMiB}, {10 * kMiB, 10 * kMiB}}));
  EXPECT_EQ(logs.record("file hash computed")["sha1"], sha1Of(content));
  const ordered_json done = logs.record("upload complete");
  EXPECT_EQ(done["chunks"], 3);
  EXPECT_EQ(done["size"], 10 * kMiB);
  EXPECT_EQ(done["fullpath"], "/docs/a.bin");
  EXPECT_EQ(logs.record("uploading chunk")["range"], "0-4194303");
}

TEST_F(UploadTest, AnEmptyFileOpensAndFinishesASessionWithoutParts) {
  UserClient client = service.user();
  auto r = uploadFile(client, 7, file("empty", ""), "/e", 4, "secret", {});
  ASSERT_TRUE(r) << errorText(r.error());
  EXPECT_EQ(service.paths(),
            (std::vector<std::string>{"/m-api/2/file/create_file", "/upload_init", "/upload_finish"}));
  EXPECT_EQ(service.seenAt("/upload_init").at(0).header("x-vl-upload-filesize"), "0");
  // Even with no part sent, the log counts one chunk, just as chunksRequired(0, 4) is 1.
  EXPECT_EQ(logs.record("upload complete")["chunks"], 1);
}

TEST_F(UploadTest, UploadsThatEndBeforeAnyPart) {
  struct Case {
    const char* name;
    Answer registration;
    Answer init;
    std::vector<std::string> paths;
    const char* log;  // info record of a success, or empty
    std::string error;
  };
  const std::string reg = "/m-api/2/file/create_file";
  // State "1", given as a string, ends at registration as an instant upload, while state 0 with an
  // empty server, or an error_code body, fails there. Past registration, init status 202 ends as
  // an instant upload. An empty session, HTTP 503 or a non-JSON body fails with upload_init in the
  // text.
  const Case cases[] = {
      {"content already stored", {200, R"({"hash":"h","fullpath":"/e","state":"1","server":"x"})"}, {}, {reg},
       "upload instant done (hash match)", ""},
      {"no upload server", {200, R"({"hash":"h","fullpath":"/e","state":0,"server":""})"}, {}, {reg}, "",
       "create_file returned state=0 but no upload server URL"},
      {"registration refused", {200, R"({"error_code":40301,"error_msg":"denied"})"}, {}, {reg}, "",
       "create_file: error_code: 40301, error_msg: denied"},
      {"session not needed", {}, {202, ""}, {reg, "/upload_init"}, "upload_init instant done", ""},
      {"empty session", {}, {200, R"({"session":""})"}, {reg, "/upload_init"}, "",
       R"(upload_init: upload_init returned empty session (body: {"session":""}))"},
      {"session refused", {}, {503, "busy"}, {reg, "/upload_init"}, "", "upload_init: upload_init HTTP 503: busy"},
      {"unreadable session answer", {}, {200, "<html>"}, {reg, "/upload_init"}, "",
       "upload_init: parsing upload_init response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh service per case resets the request log and the part counter, and caseLogs keeps out
    // the records of earlier cases.
    UploadService local;
    testsupport::LogCapture caseLogs;
    // An empty registration body or a default init leaves the service's own answer in place; only
    // what a case sets replaces it.
    if (!c.registration.body.empty()) local.registration = c.registration;
    if (c.init.status != 200 || !c.init.body.empty()) local.init = c.init;
    UserClient client = local.user();
    auto r = uploadFile(client, 7, file("f", "0123456789"), "/e", 4, "secret", {});
    EXPECT_EQ(local.paths(), c.paths);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << errorText(r.error());
      EXPECT_EQ(caseLogs.record(c.log)["fullpath"], "/e");
    } else {
      ASSERT_FALSE(r);
      // Uses starts_with because the parse failure adds the parser's own detail after the shown
      // prefix.
      EXPECT_TRUE(errorText(r.error()).starts_with(c.error)) << errorText(r.error());
    }
  }
}

TEST_F(UploadTest, AFailedPartAbortsTheSession) {
  // The second part gets 500, so the error names part 1 with its inclusive byte range 4-7. The
  // third part, bytes 8-9, is never sent, and the session is aborted.
  service.partAnswers = {{200, "ok"}, {500, R"({"error":"disk"})"}};
  UserClient client = service.user();
  auto r = uploadFile(client, 7, file("f", "0123456789"), "/e", 4, "secret", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(errorText(r.error()), R"(uploading parts: upload_part 1 (range 4-7) returned HTTP 500: {"error":"disk"})");
  const errors::Error* api = apiError(r.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->category, errors::kAPI);
  EXPECT_EQ(service.paths(), (std::vector<std::string>{"/m-api/2/file/create_file", "/upload_init", "/upload_part",
                                                        "/upload_part", "/upload_abort"}));
  EXPECT_EQ(service.seenAt("/upload_abort").at(0).header("x-vl-upload-session"), "s-1");
  EXPECT_EQ(service.seenAt("/upload_part").at(1).body, "4567");
}

TEST_F(UploadTest, AFailedFinishAbortsTheSession) {
  service.finish = {409, "late"};
  OrgClient client = service.org();
  // The library overload takes no mount id or secret. A 409 on finish still leads to an abort, and
  // that abort gets 200, so no warning is logged.
  auto r = uploadFile(client, file("f", "0123456789"), "/e", 4, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(errorText(r.error()), "upload_finish: HTTP 409: late");
  EXPECT_EQ(service.paths().back(), "/upload_abort");
  EXPECT_TRUE(logs.record("upload_abort failed").is_null());
}

// A session text that cannot travel in a header makes the parts and the abort fail alike: the library
// client reports the abort's failure as a warning and returns the failure that caused it.
TEST_F(UploadTest, AFailedAbortNeverHidesTheCause) {
  // The part fails before reaching the stub, so only registration and init appear, under the
  // library prefix /m-open/1, and the returned error names part 0.
  service.init = {200, R"({"session":"s\r\nX-Evil: 1"})"};
  OrgClient client = service.org();
  auto r = uploadFile(client, file("f", "0123456789"), "/e", 4, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(errorText(r.error()).starts_with("uploading parts: upload_part 0: Put ")) << errorText(r.error());
  // record() gives null for a message never logged, so a non-null record proves the warning
  // exists; its error text is the abort's own failed Post.
  const ordered_json warning = logs.record("upload_abort failed");
  ASSERT_FALSE(warning.is_null());
  EXPECT_EQ(warning["level"], "WARN");
  EXPECT_NE(warning["error"].get<std::string>().find("HTTP request failed: Post "), std::string::npos);
  EXPECT_EQ(service.paths(), (std::vector<std::string>{"/m-open/1/file/create_file", "/upload_init"}));
}

// Cancelling the run stops the parts, yet the session is still aborted on the server.
TEST_F(UploadTest, ACancelledUploadStillAbortsItsSession) {
  bool cancelled = false;
  // The client's cancelled callback reads the flag, so the flag can stop the run between parts.
  UserClient client = newUserClient("tok", service.base(), {.cancelled = [&] { return cancelled; }});
  // The flag flips in the progress callback after the first part, so part 1 fails with "context
  // canceled" and only one part reaches the stub.
  auto cancel = [&](std::int64_t, std::int64_t) { cancelled = true; };
  auto r = uploadFile(client, 7, file("f", "0123456789"), "/e", 4, "secret", {}, cancel);
  ASSERT_FALSE(r);
  EXPECT_TRUE(errorText(r.error()).starts_with("uploading parts: upload_part 1: Put ")) << errorText(r.error());
  EXPECT_TRUE(errorText(r.error()).ends_with("context canceled")) << errorText(r.error());
  EXPECT_EQ(service.paths(), (std::vector<std::string>{"/m-api/2/file/create_file", "/upload_init", "/upload_part",
                                                        "/upload_abort"}));
  EXPECT_EQ(service.seenAt("/upload_abort").at(0).header("x-vl-upload-session"), "s-1");
}

// The parts read the file again: one that shrank since it was hashed fails at the missing bytes.
TEST_F(UploadTest, AFileThatShrankAfterHashingFailsItsChunk) {
  const std::string path = file("f", "0123456789");
  UserClient client = service.user();
  // Runs after part 0; chunk 1 starts at byte 4 of a file that now holds 2 bytes, so its read ends
  // early.
  auto shrink = [&](std::int64_t, std::int64_t) { writeAll(path, "01"); };
  auto r = uploadFile(client, 7, path, "/e", 4, "secret", {}, shrink);
  ASSERT_FALSE(r);
  EXPECT_EQ(errorText(r.error()), "uploading parts: reading chunk 1: unexpected EOF");
  EXPECT_EQ(service.paths().back(), "/upload_abort");
}

// ---- The two registrations

TEST_F(UploadTest, PersonalRegistrationSignsWithoutTheFileFieldsAndCarriesTheToken) {
  testsupport::PinnedClock clock;
  UserClient client = service.user();
  auto r = createFileForUpload(client, 7, "/docs/a b.txt", "abc123", 42, "secret",
                               {{"overwrite", "1"}, {"blank", ""}});
  ASSERT_TRUE(r) << errorText(r.error());
  EXPECT_EQ(*r, ordered_json::parse(service.registration.body));

  const Received req = service.seen().at(0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/m-api/2/file/create_file");
  // The token travels as a parameter, not in an Authorization header.
  EXPECT_EQ(req.header("authorization"), "<absent>");
  // The signature covers mount_id, fullpath, dateline, token and the non-empty caller option.
  // blank is dropped, and filehash and filesize are added after signing.
  const ParamMap signedPart{{"mount_id", "7"},
                            {"fullpath", "/docs/a b.txt"},
                            {"dateline", std::to_string(testsupport::kPinnedNow)},
                            {"token", "tok"},
                            {"overwrite", "1"}};
  ParamMap want = signedPart;
  want["sign"] = userSign(signedPart, "secret");
  want["filehash"] = "abc123";
  want["filesize"] = "42";
  EXPECT_EQ(req.params, want);
  ParamMap everything = want;
  everything.erase("sign");
  // Signing everything that was sent, the file fields included, gives a different value, so those
  // fields really lie outside the signature.
  EXPECT_NE(req.params.at("sign"), userSign(everything, "secret"));
}

TEST_F(UploadTest, LibraryUploadRegistersWithCreateFileAndNamesItsClient) {
  OrgClient client = service.org();
  const std::string content = "0123456789";
  // The caller's empty fullpath option must not replace the path given to uploadFile, as the
  // fullpath check below shows.
  auto r = uploadFile(client, file("f", content), "/lib/f", 4, {{"overwrite", "1"}, {"fullpath", ""}});
  ASSERT_TRUE(r) << errorText(r.error());

  const Received reg = service.seen().at(0);
  EXPECT_EQ(reg.method, "POST");
  EXPECT_EQ(reg.path, "/m-open/1/file/create_file");
  EXPECT_EQ(reg.params.at("fullpath"), "/lib/f");
  EXPECT_EQ(reg.params.at("filehash"), sha1Of(content));
  EXPECT_EQ(reg.params.at("filesize"), "10");
  EXPECT_EQ(reg.params.at("overwrite"), "1");
  EXPECT_EQ(reg.params.at("org_client_id"), "org id&1");

  const Received init = service.seenAt("/upload_init").at(0);
  // The library client names itself in the upload_init query, escaped so that "org id&1" becomes
  // "org+id%261", and sends no token header.
  EXPECT_EQ(init.target, "/upload_init?org_client_id=org+id%261");
  EXPECT_EQ(init.header("x-vl-token"), "<absent>");
  // The library client logs upload_init under its own message, and the user message must not
  // appear.
  EXPECT_FALSE(logs.record("upload_init request").is_null());
  EXPECT_TRUE(logs.record("user upload_init request").is_null());
  // Ten bytes at a chunk size of 4 make three parts.
  EXPECT_EQ(service.seenAt("/upload_part").size(), 3u);
}

// ---- Helpers

// A server named without scheme takes the API address's, so the token header never goes out in clear
// text where the API is reached over HTTPS.
TEST(UploadHelpers, NormalizeUploadServerURL) {
  // The first comma-separated entry is trimmed and loses trailing slashes, and with no API address
  // a bare host gets https. An explicit scheme is kept, and an empty first entry gives an empty
  // result even when a later entry exists.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"a.example.com/ , b", "http://127.0.0.1:8080", "http://a.example.com"},
      {"a.example.com/ , b", "https://api.example.com", "https://a.example.com"},
      {"up.example.com:9000", "https://api.example.com", "https://up.example.com:9000"},
      {"up.example.com", "", "https://up.example.com"},
      {"  https://up.example.com//", "http://127.0.0.1", "https://up.example.com"},
      {"http://h:8080/base/", "https://api.example.com", "http://h:8080/base"},
      {" , http://second", "https://api.example.com", ""},
      {"", "https://api.example.com", ""},
  };
  for (const auto& [in, api, want] : cases) EXPECT_EQ(normalizeUploadServerURL(in, api), want) << in << " / " << api;
}

TEST(UploadHelpers, NoCredentialInClearWhenTheAPIIsHTTPS) {
  EXPECT_EQ(checkUploadServerScheme("https://up.example.com", "https://api.example.com"), nullptr);
  EXPECT_EQ(checkUploadServerScheme("http://127.0.0.1:9", "http://127.0.0.1:8"), nullptr);
  Status refused = checkUploadServerScheme("http://user:pw@up.example.com/x?t=1", "https://api.example.com");
  EXPECT_EQ(errorText(refused), "上传服务器地址为明文 HTTP, 拒绝发送凭证: http://up.example.com/x");
  EXPECT_EQ(errors::exitCode(refused), 1);
}

TEST(UploadHelpers, ChunksRequired) {
  // Size divided by chunk size, rounded up, and at least 1: 5 bytes at 4 give 2, and 0 bytes give
  // 1. A chunk size of 0 or less behaves like the default, so 10 MiB at 0 gives 3, as with
  // kDefaultChunkSize.
  const std::tuple<std::int64_t, std::int64_t, std::int64_t> cases[] = {
      {0, 4, 1}, {1, 4, 1}, {4, 4, 1}, {5, 4, 2}, {10 * kMiB, kDefaultChunkSize, 3}, {10 * kMiB, 0, 3}, {9, -1, 1},
  };
  for (const auto& [size, chunk, want] : cases) EXPECT_EQ(chunksRequired(size, chunk), want) << size << "/" << chunk;
}

// ---- Multipart uploads to the API host

std::vector<std::string> partNames(const Received& r) {
  std::vector<std::string> names;
  for (const auto& part : r.parts) names.push_back(part.name);
  return names;
}

// Parts go out as type, file, token, sign, and the signature covers only type and token, not the
// file bytes or name.
TEST_F(UploadTest, AvatarFormSendsTypeFileTokenAndSignInOrder) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  UserClient client = service.user();
  auto r = uploadAvatar(client, png, "me.png", "ent", "secret");
  ASSERT_TRUE(r) << errorText(r.error());
  EXPECT_EQ(*r, (ordered_json{{"uri", "u/1"}, {"url", "http://x/1"}}));

  const Received req = service.seen().at(0);
  EXPECT_EQ(req.path, "/m-api/1/account/upload_avatar");
  EXPECT_TRUE(req.header("content-type").starts_with("multipart/form-data; boundary=")) << req.header("content-type");
  // Order matters, so the list is compared rather than a set.
  ASSERT_EQ(partNames(req), (std::vector<std::string>{"type", "file", "token", "sign"}));
  EXPECT_EQ(req.parts[0].content, "ent");
  EXPECT_EQ(req.parts[1].filename, "me.png");
  EXPECT_EQ(req.parts[1].content_type, "image/png");
  EXPECT_EQ(req.parts[1].content, png);
  EXPECT_EQ(req.parts[2].content, "tok");
  EXPECT_EQ(req.parts[3].content, userSign({{"type", "ent"}, {"token", "tok"}}, "secret"));
  EXPECT_FALSE(logs.record("velora user API upload_avatar request").is_null());
}

TEST_F(UploadTest, ImageSearchFormSendsParametersTokenSignThenTheFile) {
  service.api = {200, R"({"list":[{"fullpath":"/p.jpg"}]})"};
  UserClient client = service.user();
  const std::string bytes = std::string("\x01\x02", 2) + "binary";
  // The empty "blank" option is dropped before sending.
  auto r = imageSearchUpload(client, 9, {{"size", "5"}, {"blank", ""}}, bytes, "q.bin", "secret");
  ASSERT_TRUE(r) << errorText(r.error());
  EXPECT_EQ((*r)["list"][0]["fullpath"], "/p.jpg");

  const Received req = service.seen().at(0);
  EXPECT_EQ(req.path, "/m-api/2/file/image_search");
  // The caller's parameters come first, then token and sign, with the file last.
  ASSERT_EQ(partNames(req), (std::vector<std::string>{"mount_id", "size", "token", "sign", "file"}));
  EXPECT_EQ(req.parts[0].content, "9");
  // Signed over mount_id, size and token only.
  EXPECT_EQ(req.parts[3].content, userSign({{"mount_id", "9"}, {"size", "5"}, {"token", "tok"}}, "secret"));
  EXPECT_EQ(req.parts[4].content_type, "application/octet-stream");
  EXPECT_EQ(req.parts[4].content, bytes);
}

TEST_F(UploadTest, MultipartAnswersGoThroughTheServiceErrorCheck) {
  // A 200 answer that carries error_code 40102 still fails, and is classed as kAuth.
  service.api = {200, R"({"error_code":40102,"error_msg":"token expired"})"};
  UserClient client = service.user();
  auto avatar = uploadAvatar(client, "GIF89a", "a.gif", "user", "secret");
  ASSERT_FALSE(avatar);
  ASSERT_NE(apiError(avatar.error()), nullptr);
  EXPECT_EQ(apiError(avatar.error())->category, errors::kAuth);

  // A JSON array in place of an object fails as a parse error that quotes the body.
  service.api = {200, "[1,2]"};
  auto search = imageSearchUpload(client, 1, {}, "x", "x", "secret");
  ASSERT_FALSE(search);
  EXPECT_TRUE(errorText(search.error()).starts_with("failed to parse response: ")) << errorText(search.error());
  EXPECT_TRUE(errorText(search.error()).ends_with(", body: [1,2]"));
}

}  // namespace
}  // namespace lvc::velora
