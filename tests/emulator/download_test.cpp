// Download addresses: how GetFileURL hands them out and how the bytes come back, faults included.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "emulator/answer.hpp"
#include "emulator/digest.hpp"
#include "emulator/state/file_tree.hpp"
#include "upload_fixture.hpp"

namespace lvc::emulator {
namespace {

// Each test gets a fresh emulator from EmulatorTest::SetUp, so faults armed and files uploaded in
// one test never reach another.
class Downloads : public UploadTest {
 protected:
  const std::string seeded_path = "/__download/" + sha1_hex(kSeedContent);

  // One GET on a connection of its own, read until the server closes it: what a cut transfer really sent.
  std::string raw_get(const std::string& path, const std::string& extra_headers = "") {
    // A raw socket is used because send() goes through reply_of, which turns a failed transfer
    // into a Reply with received false and an empty raw, so the bytes that did arrive would be
    // lost.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // If connect fails, out stays empty and the caller's search for the header end then fails its
    // assertion.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // keep-alive: only a cut ends it
      const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n";
      // A short write skips the read, so a request that did not go out whole yields an empty
      // result.
      if (write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
        char buf[4096];
        // With keep-alive and no socket timeout, this loop ends only when read returns 0 or -1,
        // which in practice means the server closed the connection, so raw_get is only for faults
        // that end the connection.
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
      }
    }
    // This runs whether or not connect succeeded, so the descriptor is released on every path.
    close(fd);
    return out;
  }
};

TEST_F(Downloads, GetFileUrlHandsOutAnAddressThatServesTheUploadedBytes) {
  const std::string content(100000, 'x');
  // The file must go up through the upload fixture before file/open can hand out an address for
  // it.
  ASSERT_FALSE(upload("big.bin", content, 30000).empty());
  const Reply url = user_get("/m-api/2/file/open", {{"mount_id", "101"}, {"fullpath", "big.bin"}});
  ASSERT_EQ(url.error_code(), 0) << url.raw;
  EXPECT_EQ(url.body().at("filesize"), 100000);
  // Only the first of the returned addresses is exercised.
  const std::string address = url.body().at("uris").at(0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port());
  // The address is absolute and must point at this emulator's own port, not at some other host.
  ASSERT_TRUE(address.starts_with(base + "/__download/")) << address;

  // Stripping the scheme, host and port leaves the path that send() needs for the fixture's
  // connection.
  const Reply got = send("GET", address.substr(base.size()), {});
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.raw, content);
  EXPECT_EQ(got.header("Content-Length"), "100000");

  // Opening a folder instead of a file is answered with kBadParam.
  EXPECT_EQ(user_get("/m-api/2/file/open", {{"mount_id", "101"}, {"fullpath", "Documents"}}).error_code(),
            code::kBadParam);
  // An error_body fault replaces the answer wholesale, so raw is compared byte for byte with the
  // armed body.
  arm(R"({"path": "/m-api/2/file/open", "kind": "error_body", "body": "{\"uris\": []}"})");
  EXPECT_EQ(user_get("/m-api/2/file/open", {{"mount_id", "101"}, {"fullpath", "big.bin"}}).raw, R"({"uris": []})");
}

// Without faults or options, the 8-byte seeded content is sent with a Content-Length.
TEST_F(Downloads, ChunkedWithoutALengthWhenAskedOrFaulted) {
  const Reply sized = send("GET", seeded_path, {});
  EXPECT_EQ(sized.raw, kSeedContent);
  EXPECT_EQ(sized.header("Content-Length"), "8");

  const Reply asked = send("GET", seeded_path + "?chunked=1", {});
  arm(R"({"kind": "no_length"})");
  const Reply faulted = send("GET", seeded_path, {});
  // Asking with chunked=1 and the no_length fault must both give the same bytes with chunked
  // framing and no length.
  for (const Reply& r : {asked, faulted}) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.raw, kSeedContent);
    EXPECT_FALSE(r.headers.contains("Content-Length"));
    EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
  }
  // The next plain request gets its length back, which shows the no_length fault was used up by
  // one request.
  EXPECT_TRUE(send("GET", seeded_path, {}).headers.contains("Content-Length"));
}

TEST_F(Downloads, CutBodyAnnouncesTheWholeLengthAndClosesEarly) {
  arm(R"({"kind": "cut_body", "after_bytes": 3})");
  const std::string raw = raw_get(seeded_path);
  // The blank line ends the headers; without it the server sent no complete head at all.
  const auto split = raw.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos) << raw;
  EXPECT_NE(raw.substr(0, split).find("Content-Length: 8"), std::string::npos) << raw;
  // Skipping the four bytes of the blank line leaves the body: only the first 3 of the 8 announced
  // bytes.
  EXPECT_EQ(raw.substr(split + 4), "wel");
  // The request log still records 200, because the status line went out before the cut.
  EXPECT_EQ(logged().back().at("status"), 200);
  EXPECT_EQ(send("GET", seeded_path, {}).raw, kSeedContent);  // once only
}

TEST_F(Downloads, ShortBodyEndsProperlyWithoutALength) {
  // Unlike cut_body, short_body ends the reply cleanly, so the httplib client reads it as a whole
  // response with a 3-byte body.
  arm(R"({"kind": "short_body", "after_bytes": 3})");
  const Reply r = send("GET", seeded_path, {});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.raw, "wel");
  EXPECT_FALSE(r.headers.contains("Content-Length"));
  EXPECT_EQ(send("GET", seeded_path, {}).raw, kSeedContent);  // once only
}

TEST_F(Downloads, StatusFaultsAndUnknownAddresses) {
  arm(R"({"path": "/__download/*", "kind": "status", "status": 404})");
  // A status fault answers once; the retry on the next line gets the real file.
  EXPECT_EQ(send("GET", seeded_path, {}).status, 404);
  EXPECT_EQ(send("GET", seeded_path, {}).status, 200);
  EXPECT_EQ(send("GET", "/__download/" + std::string(40, '0'), {}).status, 404);
  // A drop gives no answer at all, which send() reports as received false.
  arm(R"({"path": "*", "kind": "drop"})");
  EXPECT_FALSE(send("GET", seeded_path, {}).received);

  // Each spec must be refused with 400, since arm would stop at the first bad one: body faults
  // without after_bytes or with a negative count, no_length aimed at "/x", and a status of 42.
  for (const char* bad : {R"({"path": "*", "kind": "cut_body"})", R"({"path": "/x", "kind": "no_length"})",
                          R"({"path": "/x", "kind": "status", "status": 42})",
                          R"({"kind": "cut_body", "after_bytes": -1})", R"({"path": "*", "kind": "short_body"})",
                          R"({"kind": "short_body", "after_bytes": -1})"}) {
    EXPECT_EQ(control("POST", "/__emulator/faults", bad).status, 400) << bad;
  }
}

TEST_F(Downloads, RangesAnswerThePartAsked) {
  // One row per Range header, with the status, body and Content-Range the server must answer for
  // the 8-byte seeded file.
  struct Case {
    const char* range;  // nullptr: no Range header
    int status;
    std::string_view body;
    const char* content_range;  // "": none
  };
  const Case cases[] = {
      {nullptr, 200, kSeedContent, ""},
      {"bytes=2-", 206, "lcome\n", "bytes 2-7/8"},
      {"bytes=2-4", 206, "lco", "bytes 2-4/8"},
      {"bytes=7-7", 206, "\n", "bytes 7-7/8"},
      {"bytes=3-100", 206, "come\n", "bytes 3-7/8"},  // the end is cut to the content's
      {"bytes=-3", 206, "me\n", "bytes 5-7/8"},
      {"bytes=-30", 206, kSeedContent, "bytes 0-7/8"},
      {"bytes=0-1,4-5", 200, kSeedContent, ""},  // several ranges are answered whole
      {"bytes=8-", 416, "", "bytes */8"},
      {"bytes=-0", 416, "", "bytes */8"},
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (c.range != nullptr) headers.emplace("Range", c.range);
    const Reply r = send("GET", seeded_path, headers);
    const std::string label = c.range != nullptr ? c.range : "no range";
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.header("Content-Range"), c.content_range) << label;
    // A 416 answer carries a JSON error body, so only its code is checked, not its bytes or
    // length.
    if (c.status == 416) {
      EXPECT_EQ(r.error_code(), code::kRangeNotSatisfiable) << label;
      continue;
    }
    EXPECT_EQ(r.raw, c.body) << label;
    // Content-Length must match the part sent, not the whole file; for example "bytes=2-4" gives
    // 3.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size())) << label;
    // Accept-Ranges is expected on every non-416 answer, even the 200 answers without a range.
    EXPECT_EQ(r.header("Accept-Ranges"), "bytes") << label;
  }
}

TEST_F(Downloads, RangeOfALargeFileIsLoggedAndCanBeCut) {
  std::string content(700000, '\0');
  // Values cycle through 0 to 250 and the cycle does not line up with the read or upload sizes, so
  // a part taken from the wrong offset shows up as different bytes.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  ASSERT_FALSE(upload("big.bin", content, 350000).empty());
  const std::string address = "/__download/" + sha1_hex(content);
  // Clearing the log drops the upload's requests, so the range request must be its only entry.
  control("DELETE", "/__emulator/requests");

  // "bytes=300001-" covers offsets 300001 to 699999, that is 399999 bytes, more than one read of
  // the file.
  const Reply rest = send("GET", address, {{"Range", "bytes=300001-"}});  // spans several reads of the file
  EXPECT_EQ(rest.status, 206);
  // EXPECT_TRUE reports only the short message on a mismatch, rather than printing both strings of
  // about 400000 bytes.
  EXPECT_TRUE(rest.raw == content.substr(300001)) << "the rest differs";
  EXPECT_EQ(rest.header("Content-Range"), "bytes 300001-699999/700000");
  const auto log = logged();
  ASSERT_EQ(log.size(), 1u);
  // The log keeps the request headers as sent, so the Range value appears verbatim.
  EXPECT_EQ(log[0].at("headers").at("Range"), "bytes=300001-");
  EXPECT_EQ(log[0].at("status"), 206);

  // A cut applies to the part: its full length is announced and the connection closes early.
  arm(R"({"kind": "cut_body", "after_bytes": 5})");
  // "bytes=699990-" asks for the last 10 bytes of the 700000, and the cut lets 5 of them through.
  const std::string raw = raw_get(address, "Range: bytes=699990-\r\n");
  const auto split = raw.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos) << raw;
  // The length announced is the part's, 700000 - 699990 = 10, not the whole file's.
  EXPECT_NE(raw.find("Content-Length: 10"), std::string::npos) << raw;
  EXPECT_EQ(raw.substr(split + 4), content.substr(699990, 5));
}

}  // namespace
}  // namespace lvc::emulator
