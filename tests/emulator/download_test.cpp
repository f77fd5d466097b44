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

class Downloads : public UploadTest {
 protected:
  const std::string seeded_path = "/__download/" + sha1_hex(kSeedContent);

  // One GET on a connection of its own, read until the server closes it: what a cut transfer really sent.
  std::string raw_get(const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";  // keep-alive: only a cut ends it
      if (write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
      }
    }
    close(fd);
    return out;
  }
};

TEST_F(Downloads, GetFileUrlHandsOutAnAddressThatServesTheUploadedBytes) {
  const std::string content(100000, 'x');
  ASSERT_FALSE(upload("big.bin", content, 30000).empty());
  const Reply url = user_get("/m-api/2/file/open", {{"mount_id", "101"}, {"fullpath", "big.bin"}});
  ASSERT_EQ(url.error_code(), 0) << url.raw;
  EXPECT_EQ(url.body().at("filesize"), 100000);
  const std::string address = url.body().at("uris").at(0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port());
  ASSERT_TRUE(address.starts_with(base + "/__download/")) << address;

  const Reply got = send("GET", address.substr(base.size()), {});
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.raw, content);
  EXPECT_EQ(got.header("Content-Length"), "100000");

  EXPECT_EQ(user_get("/m-api/2/file/open", {{"mount_id", "101"}, {"fullpath", "Documents"}}).error_code(),
            code::kBadParam);
  arm(R"({"path": "/m-api/2/file/open", "kind": "error_body", "body": "{\"uris\": []}"})");
  EXPECT_EQ(user_get("/m-api/2/file/open", {{"mount_id", "101"}, {"fullpath", "big.bin"}}).raw, R"({"uris": []})");
}

TEST_F(Downloads, ChunkedWithoutALengthWhenAskedOrFaulted) {
  const Reply sized = send("GET", seeded_path, {});
  EXPECT_EQ(sized.raw, kSeedContent);
  EXPECT_EQ(sized.header("Content-Length"), "8");

  const Reply asked = send("GET", seeded_path + "?chunked=1", {});
  arm(R"({"kind": "no_length"})");
  const Reply faulted = send("GET", seeded_path, {});
  for (const Reply& r : {asked, faulted}) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.raw, kSeedContent);
    EXPECT_FALSE(r.headers.contains("Content-Length"));
    EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
  }
  EXPECT_TRUE(send("GET", seeded_path, {}).headers.contains("Content-Length"));
}

TEST_F(Downloads, CutBodyAnnouncesTheWholeLengthAndClosesEarly) {
  arm(R"({"kind": "cut_body", "after_bytes": 3})");
  const std::string raw = raw_get(seeded_path);
  const auto split = raw.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos) << raw;
  EXPECT_NE(raw.substr(0, split).find("Content-Length: 8"), std::string::npos) << raw;
  EXPECT_EQ(raw.substr(split + 4), "wel");
  EXPECT_EQ(logged().back().at("status"), 200);
  EXPECT_EQ(send("GET", seeded_path, {}).raw, kSeedContent);  // once only
}

TEST_F(Downloads, ShortBodyEndsProperlyWithoutALength) {
  arm(R"({"kind": "short_body", "after_bytes": 3})");
  const Reply r = send("GET", seeded_path, {});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.raw, "wel");
  EXPECT_FALSE(r.headers.contains("Content-Length"));
  EXPECT_EQ(send("GET", seeded_path, {}).raw, kSeedContent);  // once only
}

TEST_F(Downloads, StatusFaultsAndUnknownAddresses) {
  arm(R"({"path": "/__download/*", "kind": "status", "status": 404})");
  EXPECT_EQ(send("GET", seeded_path, {}).status, 404);
  EXPECT_EQ(send("GET", seeded_path, {}).status, 200);
  EXPECT_EQ(send("GET", "/__download/" + std::string(40, '0'), {}).status, 404);
  arm(R"({"path": "*", "kind": "drop"})");
  EXPECT_FALSE(send("GET", seeded_path, {}).received);

  for (const char* bad : {R"({"path": "*", "kind": "cut_body"})", R"({"path": "/x", "kind": "no_length"})",
                          R"({"path": "/x", "kind": "status", "status": 42})",
                          R"({"kind": "cut_body", "after_bytes": -1})", R"({"path": "*", "kind": "short_body"})",
                          R"({"kind": "short_body", "after_bytes": -1})"}) {
    EXPECT_EQ(control("POST", "/__emulator/faults", bad).status, 400) << bad;
  }
}

}  // namespace
}  // namespace lvc::emulator
