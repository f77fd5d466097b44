/*
 * Tests run the release client against a local server reached through LVC_UPGRADE_URL, with both
 * token variables cleared first. They check how a release answer becomes the program's record,
 * request paths and headers, null members, tag quoting, draft filtering, base address handling,
 * token choice and the error text of each failure.
 */
#include <gtest/gtest.h>

#include "support/env_guard.hpp"
#include "support/refusing_port.hpp"
#include "support/release_server.hpp"
#include "upgrade/release_client.hpp"

namespace lvc::upgrade {
namespace {

using testsupport::FakeAsset;
using testsupport::FakeRelease;
using testsupport::ReleaseAnswer;
using testsupport::ReleaseServer;

class ReleaseClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server_.port(), 0);
    // With both token variables cleared, requests go out without authorization unless a test sets
    // one.
    env_.set("LVC_UPGRADE_URL", server_.base());
    env_.unset("GITHUB_TOKEN");
    env_.unset("GH_TOKEN");
  }
  std::string latestPath() const { return std::string(ReleaseServer::kRepo) + "/releases/latest"; }
  std::string lastTarget() const { return server_.requests().back().target; }

  ReleaseServer server_;
  testsupport::EnvGuard env_;
};

TEST_F(ReleaseClientTest, LatestReleaseBecomesTheProgramsRecord) {
  server_.publish({{.tag = "v1.4.0",
                    .assets = {{.name = "lvc-linux-amd64.tar.gz", .content = "x"}},
                    .body = "notes",
                    .publishedAt = "2026-03-01T23:30:00-05:00"}});
  // The version drops the leading v, the date keeps only the calendar part of the published time
  // as written, without shifting by its offset, and the asset digest is filled in as a sha256
  // value.
  auto info = Client().fetchLatestRelease();
  ASSERT_TRUE(info) << errorText(info.error());
  EXPECT_EQ(info->version, "1.4.0");
  EXPECT_EQ(info->date, "2026-03-01");
  EXPECT_EQ(info->changelog, "notes");
  EXPECT_EQ(info->htmlURL, "https://example.invalid/releases/v1.4.0");
  ASSERT_EQ(info->assets.size(), 1u);
  EXPECT_EQ(info->assets[0].browserDownloadURL, server_.assetURL("v1.4.0", "lvc-linux-amd64.tar.gz"));
  EXPECT_EQ(info->assets[0].digest.substr(0, 7), "sha256:");
  const auto req = server_.requests().back();
  EXPECT_EQ(req.headers.at("user-agent"), "LVC-Upgrade/1.0");
  EXPECT_EQ(req.headers.at("accept"), "application/vnd.github+json");
  EXPECT_EQ(req.headers.count("authorization"), 0u);
}

TEST_F(ReleaseClientTest, NullMembersReadAsEmpty) {
  server_.answer(latestPath(), {200, R"({"tag_name": "v2.0.0", "body": null, "published_at": null,
      "assets": [{"name": "checksums.txt", "digest": null, "size": 3}], "extra": {"ignored": true}})"});
  // Null body, time and digest read as empty strings and unknown members are ignored; a null asset
  // list then reads as no assets.
  auto info = Client().fetchLatestRelease();
  ASSERT_TRUE(info) << errorText(info.error());
  EXPECT_EQ(info->changelog, "");
  EXPECT_EQ(info->date, "");
  ASSERT_EQ(info->assets.size(), 1u);
  EXPECT_EQ(info->assets[0].digest, "");
  server_.answer(latestPath(), {200, R"({"tag_name": "v2.0.0", "assets": null})"});
  info = Client().fetchLatestRelease();
  ASSERT_TRUE(info) << errorText(info.error());
  EXPECT_TRUE(info->assets.empty());
}

TEST_F(ReleaseClientTest, TagsGetOneVAndTravelAsOnePathSegment) {
  server_.publish({{.tag = "v1.0.5"}, {.tag = "v", .publishedAt = "not a time"}});
  Client client;
  for (const char* given : {"1.0.5", "v1.0.5"}) {
    // Either spelling requests the same path, since a v is added only when missing.
    auto info = client.fetchReleaseByTag(given);
    ASSERT_TRUE(info) << given << ": " << errorText(info.error());
    EXPECT_EQ(info->version, "1.0.5");
    EXPECT_EQ(lastTarget(), std::string(ReleaseServer::kRepo) + "/releases/tags/v1.0.5");
  }
  auto bare = client.fetchReleaseByTag("v");
  // The bare v gives an empty version, and a published time that does not parse is kept as given.
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->version, "");
  EXPECT_EQ(bare->date, "not a time");

  auto odd = client.fetchReleaseByTag("1.0/../../x?y");
  ASSERT_FALSE(odd);
  // Slashes and the question mark are percent-encoded so the tag stays one path segment and cannot
  // climb the path or start a query; the error text shows the tag unencoded.
  EXPECT_EQ(lastTarget(), std::string(ReleaseServer::kRepo) + "/releases/tags/v1.0%2F..%2F..%2Fx%3Fy");
  EXPECT_EQ(errorText(odd.error()), "获取版本 v1.0/../../x?y 失败: 未找到 (404)");
}

TEST_F(ReleaseClientTest, ListLeavesOutDraftsAndAsksForOnePage) {
  server_.publish({{.tag = "v2.0.0", .draft = true}, {.tag = "v1.1.0", .prerelease = true}, {.tag = "v1.0.0"}});
  auto list = Client().fetchAllReleases();
  ASSERT_TRUE(list) << errorText(list.error());
  // The draft is dropped but the prerelease is kept and flagged, in the server's order, from a
  // single request for up to 100 per page.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].version, "1.1.0");
  EXPECT_TRUE((*list)[0].prerelease);
  EXPECT_EQ((*list)[1].version, "1.0.0");
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(lastTarget(), std::string(ReleaseServer::kRepo) + "/releases?per_page=100");
}

TEST_F(ReleaseClientTest, BaseAddressLosesItsTrailingSlashes) {
  server_.publish({{.tag = "v1.0.0"}});
  env_.set("LVC_UPGRADE_URL", server_.base() + "//");
  Client client;
  // Trailing slashes are trimmed so request paths do not double them; an empty setting falls back
  // to the public GitHub API address.
  EXPECT_EQ(client.baseURL(), server_.base());
  ASSERT_TRUE(client.fetchLatestRelease());
  EXPECT_EQ(lastTarget(), latestPath());
  env_.set("LVC_UPGRADE_URL", "");
  EXPECT_EQ(Client().baseURL(), "https://api.github.com");
}

TEST_F(ReleaseClientTest, TokenComesFromGithubTokenElseGhToken) {
  env_.set("GH_TOKEN", "gh-secret");
  // GITHUB_TOKEN wins when set and non-empty; an empty value counts as unset.
  EXPECT_EQ(githubToken(), "gh-secret");
  env_.set("GITHUB_TOKEN", "github-secret");
  EXPECT_EQ(githubToken(), "github-secret");
  env_.set("GITHUB_TOKEN", "");
  EXPECT_EQ(githubToken(), "gh-secret");
}

TEST_F(ReleaseClientTest, TokenGoesOnlyToGitHubsOwnAPIOverHTTPS) {
  server_.publish({{.tag = "v1.0.0"}});
  env_.set("GITHUB_TOKEN", "github-secret");
  ASSERT_TRUE(Client().fetchLatestRelease());
  // The local server is not GitHub's API, so a set token is withheld from it.
  EXPECT_EQ(server_.requests().back().headers.count("authorization"), 0u);

  const std::pair<const char*, bool> cases[] = {
      {"https://api.github.com/repos/velora/lorvu-cli/releases/latest", true},
      {"http://api.github.com/repos/velora/lorvu-cli/releases/latest", false},
      {"https://api.github.com.mirror.test/repos", false},
      {"https://api.github.com@mirror.test/repos", false},
      {"https://api.github.com:8443/repos", false},
      {"https://mirror.test/api.github.com/repos", false},
  };
  // Only an HTTPS address whose host is exactly the API host with no port carries the token;
  // look-alike hosts, user-info tricks, ports and the host name inside the path do not.
  for (const auto& [url, carries] : cases) EXPECT_EQ(carriesGitHubToken(url), carries) << url;
}

TEST_F(ReleaseClientTest, FailuresCarryTheirOwnTexts) {
  const std::string longBody(300, 'b');
  struct Case {
    const char* name;
    ReleaseAnswer answer;
    std::string want;
  };
  const Case cases[] = {
      {"rate limit", {403, "{}", {{"X-RateLimit-Remaining", "0"}}},
       "获取最新版本失败: GitHub API 请求频率超限。设置 GITHUB_TOKEN 或 GH_TOKEN 环境变量可提升限额"},
      {"forbidden with quota left", {403, "denied", {{"X-RateLimit-Remaining", "12"}}},
       "获取最新版本失败: GitHub API 返回 HTTP 403: denied"},
      {"not found", {404, "{}"}, "获取最新版本失败: 未找到 (404)"},
      {"long error body", {500, longBody}, "获取最新版本失败: GitHub API 返回 HTTP 500: " + longBody.substr(0, 200) + "..."},
      {"not json", {200, "<html>"}, "获取最新版本失败: 解析 GitHub 响应失败: "},
      {"wrong type", {200, R"({"tag_name": 5})"}, "获取最新版本失败: 解析 GitHub 响应失败: "},
  };
  for (const auto& c : cases) {
    server_.answer(latestPath(), c.answer);
    auto info = Client().fetchLatestRelease();
    ASSERT_FALSE(info) << c.name;
    // Only the prefix is compared, because parse failures end with further detail.
    EXPECT_EQ(errorText(info.error()).substr(0, c.want.size()), c.want) << c.name;
  }
}

TEST_F(ReleaseClientTest, UnreachableServerIsAConnectionFailure) {
  testsupport::RefusingPort refusing;
  env_.set("LVC_UPGRADE_URL", refusing.url());
  auto list = Client().fetchAllReleases();
  ASSERT_FALSE(list);
  EXPECT_EQ(errorText(list.error()).rfind("获取版本列表失败: 无法连接到 GitHub: ", 0), 0u) << errorText(list.error());
}

}  // namespace
}  // namespace lvc::upgrade
