#pragma once
// The release client: the latest release, a release by tag and the list of releases of the program's
// GitHub repository, turned into the program's own records. It reads and compares; it downloads and
// changes nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"
#include "velora/transport/http_request.hpp"

namespace lvc::velora {
class HttpClient;
}

namespace lvc::upgrade {

inline constexpr const char* kUpgradeURLVariable = "LVC_UPGRADE_URL";
inline constexpr const char* kDefaultAPIBase = "https://api.github.com";
inline constexpr const char* kUserAgent = "LVC-Upgrade/1.0";
inline constexpr const char* kChecksumsAssetName = "checksums.txt";

struct GitHubAsset {
  std::string name;
  std::int64_t size = 0;
  std::string digest;  // "sha256:<hex>", or empty
  std::string browserDownloadURL;
  std::string contentType;
};

struct ReleaseInfo {
  std::string version;  // the tag without one leading "v"
  std::string date;     // formatDate of the publication time
  std::string changelog;
  bool prerelease = false;
  std::string htmlURL;
  std::vector<GitHubAsset> assets;
};

struct VersionEntry {
  std::string version;
  std::string date;
  std::string changelog;
  bool prerelease = false;
};

class Client {
 public:
  // Reads LVC_UPGRADE_URL now: its value without trailing "/" when set and not empty, else GitHub's API.
  // Requests pass the run's gate (a dry run describes the first one and stops).
  explicit Client(velora::RequestGate gate = velora::RequestGate::Send);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  const std::string& baseURL() const { return baseURL_; }

  Result<ReleaseInfo> fetchLatestRelease();
  // The tag is the text with one "v" in front unless it starts with one already.
  Result<ReleaseInfo> fetchReleaseByTag(std::string_view tagOrVersion);
  // One page of at most 100 releases in the API's order, drafts left out.
  Result<std::vector<VersionEntry>> fetchAllReleases();

 private:
  Result<std::string> getJSON(const std::string& url);

  std::unique_ptr<velora::HttpClient> http_;
  std::string owner_ = "velora";
  std::string repo_ = "lorvu-cli";
  std::string baseURL_;
};

// GITHUB_TOKEN when set and not empty, else GH_TOKEN when set and not empty, else empty.
std::string githubToken();
// Whether a request to url may carry that token: only GitHub's own API, over HTTPS. A mirror or test
// server named by LVC_UPGRADE_URL, or any address over plain HTTP, never sees it.
bool carriesGitHubToken(std::string_view url);

// The archive built for a platform: "lvc-<os>-<arch>.zip" on windows, ".tar.gz" elsewhere.
Result<GitHubAsset> findBinaryAssetFor(const std::vector<GitHubAsset>& assets, std::string_view os,
                                       std::string_view arch);
// findBinaryAssetFor with the names of the platform this program was built for.
Result<GitHubAsset> findBinaryAsset(const std::vector<GitHubAsset>& assets);
std::string platformOS();
std::string platformArch();
// The asset named exactly "checksums.txt", or null.
const GitHubAsset* findChecksumsAsset(const std::vector<GitHubAsset>& assets);

// "<hash> <name>" lines: name (as written, so "*lvc.tar.gz" keeps its asterisk) to the lower-case hash;
// a later line for a name wins; lines with fewer than two fields are ignored.
std::map<std::string, std::string> parseChecksumFile(std::string_view content);
// The hash after "sha256:" when the digest is longer than six bytes and starts with it; else empty.
std::string extractDigestSHA256(std::string_view digest);

// The first 200 bytes followed by "..." when the text is longer.
std::string truncateBytes(std::string_view text, std::size_t limit = 200);

}  // namespace lvc::upgrade
