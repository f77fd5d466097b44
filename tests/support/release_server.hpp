#pragma once
// A GitHub-style release server on 127.0.0.1 for tests: the release API of the program's repository and
// the assets it lists, with faults (an error status, a rate limit, a connection reset half way through a
// body). Plain sockets rather than an HTTP library, so that a reset can really be a TCP reset.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velora/transport/digest.hpp"

namespace lvc::testsupport {

struct ReleaseAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct SeenRequest {
  std::string method;
  std::string target;                         // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
};

struct FakeAsset {
  std::string name;
  std::string content;
  // GitHub's "digest" member: "sha256:" and the content's hash unless told otherwise; "" leaves it out.
  std::optional<std::string> digest;
};

struct FakeRelease {
  std::string tag;
  std::vector<FakeAsset> assets;
  std::string body;
  bool prerelease = false;
  bool draft = false;
  std::string publishedAt = "2026-03-01T08:30:00Z";
};

class ReleaseServer {
 public:
  static constexpr const char* kRepo = "/repos/velora/lorvu-cli";

  ReleaseServer() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && ::listen(listen_, 16) == 0) {
      port_ = ntohs(addr.sin_port);
      thread_ = std::thread([this] { serveLoop(); });
    }
  }
  ~ReleaseServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  // 0 when the server could not start.
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& target) const { return base() + target; }

  // The answer for one target (path and query); unknown targets answer 404 {"message":"Not Found"}.
  void answer(const std::string& target, ReleaseAnswer a) {
    std::lock_guard lock(mu_);
    answers_[target] = std::move(a);
  }
  // The next n requests for target get the head and half the body, then a TCP reset.
  void resetNext(const std::string& target, int n) {
    std::lock_guard lock(mu_);
    resets_[target] = n;
  }
  // Requests for target get a body without length that never ends: it stops when the client goes away.
  void endless(const std::string& target) {
    std::lock_guard lock(mu_);
    endless_.insert(target);
  }
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  void clearRequests() {
    std::lock_guard lock(mu_);
    seen_.clear();
  }

  std::string assetURL(const std::string& tag, const std::string& name) const {
    return url("/download/" + tag + "/" + name);
  }

  // Serves each release by tag, the list (in the order given) and the first release that is neither a
  // draft nor a pre-release as the latest, and every asset's content.
  void publish(const std::vector<FakeRelease>& releases) {
    nlohmann::json list = nlohmann::json::array();
    bool latestSet = false;
    for (const auto& r : releases) {
      nlohmann::json record = releaseRecord(r);
      list.push_back(record);
      answer(std::string(kRepo) + "/releases/tags/" + r.tag, {200, record.dump()});
      if (!latestSet && !r.draft && !r.prerelease) {
        answer(std::string(kRepo) + "/releases/latest", {200, record.dump()});
        latestSet = true;
      }
      for (const auto& a : r.assets) answer("/download/" + r.tag + "/" + a.name, {200, a.content});
    }
    answer(std::string(kRepo) + "/releases?per_page=100", {200, list.dump()});
  }

  nlohmann::json releaseRecord(const FakeRelease& r) const {
    nlohmann::json assets = nlohmann::json::array();
    for (const auto& a : r.assets) {
      nlohmann::json asset = {{"name", a.name},
                              {"size", a.content.size()},
                              {"browser_download_url", assetURL(r.tag, a.name)},
                              {"content_type", "application/octet-stream"}};
      const std::string digest = a.digest.value_or("sha256:" + velora::sha256Hex(a.content));
      if (!digest.empty()) asset["digest"] = digest;
      assets.push_back(asset);
    }
    return {{"tag_name", r.tag},   {"name", r.tag},         {"body", r.body},
            {"draft", r.draft},    {"prerelease", r.prerelease}, {"published_at", r.publishedAt},
            {"assets", assets},    {"html_url", "https://example.invalid/releases/" + r.tag}};
  }

 private:
  void serveLoop() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int conn = ::accept(listen_, nullptr, nullptr);
      if (conn < 0) continue;
      handle(conn);
    }
  }

  static bool readHead(int conn, std::string& head) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{conn, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  static SeenRequest parse(const std::string& head) {
    SeenRequest req;
    const std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = line.find(' ', sp1 + 1);
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    for (std::size_t pos = lineEnd + 2; pos < head.size();) {
      const std::size_t end = head.find("\r\n", pos);
      const std::string field = head.substr(pos, end - pos);
      pos = end + 2;
      const std::size_t colon = field.find(':');
      if (field.empty() || colon == std::string::npos) break;
      std::string name = field.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t v = colon + 1;
      while (v < field.size() && field[v] == ' ') ++v;
      req.headers[name] = field.substr(v);
    }
    return req;
  }

  static void sendAll(int conn, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(conn, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void sendEndless(int conn) {
    sendAll(conn, "HTTP/1.1 200 Answer\r\nConnection: close\r\n\r\n");
    const std::string block(64 * 1024, 'x');
    while (!stop_ && ::send(conn, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
    }
    ::close(conn);
  }

  void handle(int conn) {
    std::string head;
    if (!readHead(conn, head)) {
      ::close(conn);
      return;
    }
    SeenRequest req = parse(head);
    ReleaseAnswer a{404, R"({"message":"Not Found"})"};
    bool reset = false;
    bool endless = false;
    {
      std::lock_guard lock(mu_);
      seen_.push_back(req);
      endless = endless_.count(req.target) > 0;
      if (auto it = answers_.find(req.target); it != answers_.end()) a = it->second;
      if (auto it = resets_.find(req.target); it != resets_.end() && it->second > 0) {
        --it->second;
        reset = true;
      }
    }
    if (endless) {
      sendEndless(conn);
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Answer\r\nContent-Length: " +
                      std::to_string(a.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : a.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (req.method != "HEAD") out += reset ? a.body.substr(0, a.body.size() / 2) : a.body;
    sendAll(conn, out);
    if (reset) {
      linger hard{1, 0};
      ::setsockopt(conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
      ::shutdown(conn, SHUT_WR);
    }
    ::close(conn);
  }

  int listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::map<std::string, ReleaseAnswer> answers_;
  std::map<std::string, int> resets_;
  std::set<std::string> endless_;
  std::vector<SeenRequest> seen_;
  std::thread thread_;
};

}  // namespace lvc::testsupport
