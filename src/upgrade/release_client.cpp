/*
 * Talks to the GitHub releases API and turns its JSON into GitHubAsset, ReleaseInfo and
 * VersionEntry records. Each fetch builds a URL from the base chosen at construction and passes it
 * to getJSON, which sets the headers, adds a token only for GitHub's own API and maps HTTP
 * failures to errors. The body is then checked against the record specs below before fields are
 * copied out. Transport and decode errors are wrapped in the fetch's own message. Free helpers
 * pick the platform's archive asset and the checksums file, and read checksum lines and asset
 * digests.
 */
#include "upgrade/release_client.hpp"

#include <fmt/format.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <sstream>

#include "json/record.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"
#include "upgrade/versions.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::upgrade {
namespace {

using nlohmann::ordered_json;
using json::FieldKind;

// The field kinds decodeRecord checks an asset against; it is nested in kReleaseSpec's assets
// list.
const json::RecordSpec kAssetSpec{"GitHubAsset",
                                  {{"name", FieldKind::Text},
                                   {"size", FieldKind::Int64},
                                   {"digest", FieldKind::Text},
                                   {"browser_download_url", FieldKind::Text},
                                   {"content_type", FieldKind::Text}}};

const json::RecordSpec kReleaseSpec{"GitHubRelease",
                                    {{"tag_name", FieldKind::Text},
                                     {"name", FieldKind::Text},
                                     {"body", FieldKind::Text},
                                     {"prerelease", FieldKind::Bool},
                                     {"draft", FieldKind::Bool},
                                     {"published_at", FieldKind::Text},
                                     {"assets", FieldKind::RecordList, false, &kAssetSpec},
                                     {"html_url", FieldKind::Text}}};

// The list endpoint answers with a JSON array of releases, so the whole body is decoded as one
// record-list field.
const json::FieldSpec kReleaseListShape{"releases", FieldKind::RecordList, false, &kReleaseSpec};

// Total time budget of each API request, passed to the HTTP client as totalTimeout.
constexpr std::chrono::seconds kRequestLimit{30};

// The string under key, or empty when the key is absent.
std::string text(const ordered_json& record, const char* key) { return record.value(key, std::string()); }

// Absent fields become empty text or a size of 0.
GitHubAsset assetOf(const ordered_json& a) {
  return {.name = text(a, "name"),
          .size = a.value("size", std::int64_t{0}),
          .digest = text(a, "digest"),
          .browserDownloadURL = text(a, "browser_download_url"),
          .contentType = text(a, "content_type")};
}

// The version comes from the tag through stripV, and the date from published_at through
// formatDate; a missing assets field counts as an empty array.
ReleaseInfo infoOf(const ordered_json& r) {
  ReleaseInfo info{.version = stripV(text(r, "tag_name")),
                   .date = formatDate(text(r, "published_at")),
                   .changelog = text(r, "body"),
                   .prerelease = r.value("prerelease", false),
                   .htmlURL = text(r, "html_url")};
  for (const auto& a : r.value("assets", ordered_json::array())) info.assets.push_back(assetOf(a));
  return info;
}

Err decodeError(const std::string& problem) { return wrapError("解析 GitHub 响应失败", plainError(problem)); }

// infoOf only runs on a record that decodeRecord accepted; a rejected body becomes a parse error.
Result<ReleaseInfo> decodeRelease(const std::string& body) {
  auto record = json::decodeRecord(kReleaseSpec, body);
  if (!record) return fail(decodeError(record.error()));
  return infoOf(*record);
}

// An unset or empty LVC_UPGRADE_URL gives the default base. Trailing slashes are stripped so the
// format strings can join with "/", e.g. a value ending in "api//" ends in "api".
std::string trimmedBase() {
  std::string base = platform::getEnvOr(kUpgradeURLVariable, "");
  if (base.empty()) return kDefaultAPIBase;
  while (base.ends_with('/')) base.pop_back();
  return base;
}

// A tag travels as one path segment: every byte outside the unreserved set is percent-encoded, so a
// "/" or "?" in it cannot reach another API address.
std::string pathSegment(std::string_view segment) {
  std::string out;
  for (unsigned char c : segment) {
    // Unreserved bytes pass through, so "v1.2.3" stays as it is, while "v1/x?y" becomes
    // "v1%2Fx%3Fy".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Two upper-case hex digits per byte, so a UTF-8 byte such as 0xE4 becomes %E4.
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

// The base URL is fixed here, so later changes to LVC_UPGRADE_URL do not reach this client.
Client::Client(velora::RequestGate gate)
    : http_(std::make_unique<velora::HttpClient>(velora::HttpOptions{.totalTimeout = kRequestLimit, .gate = gate})),
      baseURL_(trimmedBase()) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

std::string githubToken() {
  for (const char* name : {"GITHUB_TOKEN", "GH_TOKEN"}) {
    std::string token = platform::getEnvOr(name, "");
    if (!token.empty()) return token;
  }
  return {};
}

// limit counts bytes, and a body of exactly limit bytes comes back whole with no "...".
std::string truncateBytes(std::string_view body, std::size_t limit) {
  if (body.size() <= limit) return std::string(body);
  return std::string(body.substr(0, limit)) + "...";
}

// Because the "/" after the base is part of the test, a longer host name that merely begins with
// the same text does not match.
bool carriesGitHubToken(std::string_view url) { return url.starts_with(std::string(kDefaultAPIBase) + "/"); }

Result<std::string> Client::getJSON(const std::string& url) {
  velora::HttpRequest request{.method = "GET", .url = url};
  request.headers = {{"User-Agent", kUserAgent}, {"Accept", "application/vnd.github+json"}};
  // The token is looked up on each request but attached only when carriesGitHubToken accepts the
  // URL.
  if (std::string token = githubToken(); !token.empty() && carriesGitHubToken(url)) {
    request.headers.emplace_back("Authorization", "token " + token);
  }
  auto response = http_->send(request);
  if (!response) return fail(wrapError("无法连接到 GitHub", response.error()));
  // A 403 counts as rate limiting only when X-RateLimit-Remaining is exactly "0". Any other 403,
  // and every status besides 200 and 404, reports the status with at most 200 bytes of the body.
  if (response->status == 403 && response->header("X-RateLimit-Remaining") == "0") {
    return fail(plainError("GitHub API 请求频率超限。设置 GITHUB_TOKEN 或 GH_TOKEN 环境变量可提升限额"));
  }
  if (response->status == 404) return fail(plainError("未找到 (404)"));
  if (response->status != 200) {
    return fail(plainError(fmt::format("GitHub API 返回 HTTP {}: {}", response->status, truncateBytes(response->body))));
  }
  // The body is moved out, since the response is not used again.
  return std::move(response->body);
}

Result<ReleaseInfo> Client::fetchLatestRelease() {
  auto body = getJSON(fmt::format("{}/repos/{}/{}/releases/latest", baseURL_, owner_, repo_));
  // Decoding runs only when there is a body; otherwise the getJSON error goes on to the same wrap
  // below.
  auto info = body ? decodeRelease(*body) : fail(body.error());
  if (!info) return fail(wrapError("获取最新版本失败", info.error()));
  return info;
}

Result<ReleaseInfo> Client::fetchReleaseByTag(std::string_view tagOrVersion) {
  // E.g. "1.2.0" asks for tag "v1.2.0", while "v1.2.0" is used as given.
  const std::string tag = tagOrVersion.starts_with('v') ? std::string(tagOrVersion) : "v" + std::string(tagOrVersion);
  auto body = getJSON(fmt::format("{}/repos/{}/{}/releases/tags/{}", baseURL_, owner_, repo_, pathSegment(tag)));
  auto info = body ? decodeRelease(*body) : fail(body.error());
  if (!info) return fail(wrapError(fmt::format("获取版本 {} 失败", tag), info.error()));
  return info;
}

Result<std::vector<VersionEntry>> Client::fetchAllReleases() {
  auto failed = [](const Err& e) { return fail(wrapError("获取版本列表失败", e)); };
  // Only this first page is requested; releases beyond the first 100 are not seen.
  auto body = getJSON(fmt::format("{}/repos/{}/{}/releases?per_page=100", baseURL_, owner_, repo_));
  if (!body) return failed(body.error());
  auto list = json::decodeValue(kReleaseListShape, *body);
  if (!list) return failed(decodeError(list.error()));
  std::vector<VersionEntry> entries;
  for (const auto& r : *list) {
    // Drafts are dropped before conversion, and a missing draft field counts as not a draft.
    if (r.value("draft", false)) continue;
    ReleaseInfo info = infoOf(r);
    // Assets and htmlURL from infoOf are not carried into VersionEntry.
    entries.push_back({info.version, info.date, info.changelog, info.prerelease});
  }
  return entries;
}

// Always "linux", so the windows branch of findBinaryAssetFor is taken only when a caller passes
// that os itself.
std::string platformOS() { return "linux"; }

// Any architecture other than aarch64 is named amd64.
std::string platformArch() {
#if defined(__aarch64__)
  return "arm64";
#else
  return "amd64";
#endif
}

Result<GitHubAsset> findBinaryAssetFor(const std::vector<GitHubAsset>& assets, std::string_view os,
                                       std::string_view arch) {
  const char* extension = os == "windows" ? ".zip" : ".tar.gz";
  // E.g. os "linux" and arch "arm64" look for "lvc-linux-arm64.tar.gz". The name must match
  // exactly, and the first such asset wins.
  const std::string wanted = fmt::format("lvc-{}-{}{}", os, arch, extension);
  for (const auto& a : assets) {
    if (a.name == wanted) return a;
  }
  return fail(plainError(fmt::format("当前平台 {}/{} 没有可用的预编译二进制 (需要 {})", os, arch, wanted)));
}

Result<GitHubAsset> findBinaryAsset(const std::vector<GitHubAsset>& assets) {
  return findBinaryAssetFor(assets, platformOS(), platformArch());
}

// The pointer points into assets and is valid only while that vector lives unchanged.
const GitHubAsset* findChecksumsAsset(const std::vector<GitHubAsset>& assets) {
  for (const auto& a : assets) {
    if (a.name == kChecksumsAssetName) return &a;
  }
  return nullptr;
}

// Each line is trimmed and split on whitespace, and fields after the second are ignored. E.g.
// "ABC123  lvc-linux-amd64.tar.gz" maps that archive name to "abc123".
std::map<std::string, std::string> parseChecksumFile(std::string_view content) {
  std::map<std::string, std::string> sums;
  std::istringstream lines{std::string(content)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields{std::string(text::trim(line))};
    std::string hash, name;
    if (fields >> hash >> name) sums[name] = text::lower(hash);
  }
  return sums;
}

// E.g. "sha256:abcd" gives "abcd". The hex comes back as written, without being lower-cased.
std::string extractDigestSHA256(std::string_view digest) {
  constexpr std::string_view kPrefix = "sha256:";
  if (digest.size() <= 6 || !digest.starts_with(kPrefix)) return {};
  return std::string(digest.substr(kPrefix.size()));
}

}  // namespace lvc::upgrade
