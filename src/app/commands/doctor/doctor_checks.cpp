#include "app/commands/doctor/doctor_checks.hpp"

#include <time.h>

#include <cctype>
#include <fmt/format.h>

#include "app/commands/cache/cache_common.hpp"
#include "cache/store.hpp"
#include "text/rfc3339.hpp"
#include "upgrade/release_client.hpp"
#include "upgrade/versions.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::app::doctor {
namespace {

constexpr const char* kToolsPartition = "default/default";

CheckResult result(const char* name, const char* status, std::string message, std::string hint = {}) {
  return {name, status, std::move(message), std::move(hint), nullptr};
}

}  // namespace

nlohmann::ordered_json CheckResult::toJSON() const {
  nlohmann::ordered_json out = {{"name", name}, {"status", status}, {"message", message}};
  if (!hint.empty()) out["hint"] = hint;
  if (!detail.is_null()) out["detail"] = detail;
  return out;
}

CheckResult checkAuth(const Result<std::optional<auth::TokenData>>& login, const std::string& store,
                      bool hideLoginHints) {
  auto hint = [&](const char* text) { return hideLoginHints ? std::string() : std::string(text); };
  CheckResult r;
  if (!login || !*login || ((*login)->AccessToken.empty() && (*login)->RefreshToken.empty())) {
    r = result("auth", kFail, "未登录", hint("运行 lvc auth login 进行登录"));
  } else if ((*login)->isAccessTokenValid()) {
    r = result("auth", kPass, "已登录");
  } else if (!(*login)->RefreshToken.empty()) {
    r = result("auth", kWarn, "Access Token 已过期, 但 Refresh Token 可用", "运行 lvc auth refresh 刷新登录状态");
  } else {
    r = result("auth", kFail, "登录已过期", hint("运行 lvc auth login 重新登录"));
  }
  r.detail = {{"store", store}};
  return r;
}

CheckResult checkNetwork(const std::string& host, std::chrono::seconds timeout, velora::HttpOptions options) {
  // The address as configured may carry user info (http://user:password@host): never shown.
  const std::string shown = velora::displayAddress(host);
  options.connectTimeout = timeout;
  options.totalTimeout = timeout;
  velora::HttpClient http(std::move(options));
  const auto start = std::chrono::steady_clock::now();
  auto response = http.send({.method = "HEAD", .url = host});
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (!response) {
    return result("network", kFail, fmt::format("{} 不可达: {}", shown, errorText(response.error())),
                  "请检查网络连接或代理设置");
  }
  return result("network", kPass, fmt::format("{} 可达 (延迟 {}ms, 状态码 {})", shown, elapsed.count(), response->status));
}

CheckResult checkCache() {
  const auto store = lvc::cache::cacheStoreFromEnv();
  auto stats = cache::cacheDirectoryStats(store.Root);
  if (!stats) {
    return result("cache", kFail, "缓存目录不可读: " + errorText(stats.error()), "运行 lvc cache clean 清理后重试");
  }
  const auto entries = store.listToolsCacheEntries(kToolsPartition).value_or(std::vector<lvc::cache::ToolsCacheEntry>{});
  if (stats->files == 0 && entries.empty()) {
    return result("cache", kWarn, "缓存为空 (首次使用)", "运行任意 lvc 命令后将自动建立缓存");
  }
  const auto stale = std::count_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return e.Freshness == lvc::cache::kStale; });
  if (stale == 0) {
    return result("cache", kPass,
                  fmt::format("{} 个文件, {} 个工具缓存{}", stats->files, entries.size(), entries.empty() ? "" : ", 全部新鲜"));
  }
  // The refresh command the hint once named does not exist; cleaning out stale files is what helps.
  return result("cache", kWarn, fmt::format("{} 个文件, {} 个工具缓存, {} 个已过期", stats->files, entries.size(), stale),
                "运行 lvc cache clean --stale 清理过期缓存");
}

CheckResult checkVersion(const std::string& currentVersion, velora::RequestGate gate) {
  auto latest = upgrade::Client(gate).fetchLatestRelease();
  if (!latest) return result("version", kFail, "无法获取最新版本: " + errorText(latest.error()), "请检查网络连接");
  const std::string current = displayVersion(currentVersion);
  if (upgrade::compareVersions(currentVersion, latest->version) < 0) {
    return result("version", kWarn, fmt::format("有新版本 (当前 {}, 最新 v{})", current, latest->version),
                  "运行 lvc upgrade 升级到最新版本");
  }
  return result("version", kPass, "已是最新版本 " + current);
}

CheckResult checkPerf(const Result<PerfReport>& report) {
  if (!report) return result("perf", kWarn, "未找到性能报告", "设置 LVC_PERF_REPORT=auto 后运行任意命令生成报告");
  return result("perf", kPass, fmt::format("报告可用 ({}, {})", report->command, localMinute(report->timestamp)));
}

std::string displayVersion(const std::string& version) {
  if (version.empty()) return "v0.0.0";
  if (std::isdigit(static_cast<unsigned char>(version[0])) != 0) return "v" + version;
  return version;
}

std::string localMinute(const std::string& rfc3339) {
  auto instant = text::parseRfc3339(rfc3339);
  if (!instant) return rfc3339;
  const time_t seconds = static_cast<time_t>(instant->seconds);
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return rfc3339;
  char buffer[32];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local));
}

}  // namespace lvc::app::doctor
