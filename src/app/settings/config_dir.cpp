#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/settings/config_dir.hpp"
#include "app/settings/dotenv.hpp"
#include "configmeta/registry.hpp"
#include "edition/edition.hpp"
#include "io/writer.hpp"
#include "keychain/keychain.hpp"
#include "logging/logger.hpp"
#include "platform/platform.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::app {
namespace {

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string executableDir() {
  std::string exe = platform::executablePath();
  return exe.empty() ? std::string() : std::filesystem::path(exe).parent_path().string();
}

}  // namespace

void registerBuiltinConfigItems() {
  using configmeta::registerItem;
  registerItem("LVC_CACHE_DIR", "core", "覆盖缓存目录", "~/.lvc/cache", "/tmp/lvc-cache", false);
  registerItem("LVC_CONFIG_DIR", "core", "覆盖默认配置目录 (~/.lvc)", "~/.lvc", "/opt/lvc/config", false);
  registerItem("LVC_KEYCHAIN_SERVICE", "core",
           "覆盖 token 存储使用的 keychain 服务名 (默认 lvc-cli)，主要用于测试隔离", "lvc-cli", "lvc-cli-test", false);
  registerItem("VELORA_BEARER_TOKEN", "auth",
           "Bearer Token 认证，等同全局参数 --bearer-token (flag 优先)，设置后用户 API 跳过签名直接使用该 token", "", "",
           true);
  registerItem("VELORA_CLIENT_ID", "auth",
           "维络企业管理 API client_id (ent 命令需要，与 VELORA_CLIENT_SECRET 配合做 HMAC-SHA1 签名认证)", "", "", true);
  registerItem("VELORA_CLIENT_SECRET", "auth",
           "维络企业管理 API client_secret (ent 命令需要，与 VELORA_CLIENT_ID 配合做 HMAC-SHA1 签名认证)", "", "",
           true);
  registerItem("VELORA_ORG_CLIENT_ID", "auth",
           "库授权 client_id (ent file 库文件操作命令需要，也可用 --org-client-id 传入)", "", "", true);
  registerItem("VELORA_ORG_CLIENT_SECRET", "auth",
           "库授权 client_secret (ent file 库文件操作命令需要，也可用 --org-client-secret 传入)", "", "", true);
  registerItem("VELORA_USER_CLIENT_ID", "auth",
           "用户授权 client_id (用户 API 签名用，设置后 lvc auth login 可跳过 ent oauth get 换取步骤)", "", "", true);
  registerItem("VELORA_USER_CLIENT_SECRET", "auth", "用户授权 client_secret (用户 API 签名用，与 VELORA_USER_CLIENT_ID 配合)",
           "", "", true);
  registerItem("LVC_KEYCHAIN_BACKEND", "security",
           "凭据保护存储后端: auto (会话总线提供 Secret Service 时用系统密钥环，否则用加密文件)、file (加密文件)、secret-service (系统 Secret Service，不可用时改用加密文件并警告)",
           "auto", "file", false);
  registerItem("LVC_UPGRADE_URL", "network", "覆盖 GitHub API 地址 (镜像/测试)", "https://api.github.com",
           "https://github-mirror.example.com/api", false);
  registerItem("LVC_STALL_TIMEOUT", "network", "传输停滞判定秒数: 连续这么久未收发任何数据的请求或传输即失败", "120", "30",
               false);
  registerItem("VELORA_API_HOST", "network", "维络 API 主机地址 (覆盖默认值，用于私有化部署或测试环境)",
           "api.velora-box.cn", "", false);
  registerItem("LVC_PERF_DEBUG", "debug", "启用性能计时输出到 stderr", "", "1", false);
  registerItem("LVC_PERF_REPORT", "debug", "JSON 性能报告输出路径 (auto=~/.lvc/perf/latest.json)", "", "auto", false);
  registerItem("GH_TOKEN", "external", "GitHub API Token 备选 (GITHUB_TOKEN 为空时使用)", "", "", true);
  registerItem("GITHUB_TOKEN", "external", "GitHub API Token (提升 API 限额)", "", "", true);
}

std::string describeLoginStore(const std::string& configDir) {
  io::DiscardWriter quiet;
  auto store = keychain::openKeychain(configDir, quiet);
  std::string text = store ? (*store)->describe() : errorText(store.error());
  // A session bus was there but the keyring library was not: say why the vault serves instead.
  if (std::string problem = keychain::secretLibraryProblem(); !problem.empty()) {
    text += "; Secret Service 不可用: " + problem;
  }
  return text;
}

std::string exeRelativeConfigDir() {
  std::string dir = executableDir();
  return dir.empty() ? std::string(".lvc") : (std::filesystem::path(dir) / ".lvc").string();
}

std::string defaultConfigDir() {
  if (auto v = platform::getEnv("LVC_CONFIG_DIR"); v && !v->empty()) return *v;
  if (const auto& ed = edition::get(); ed.ConfigDirHook) return ed.ConfigDirHook();
  std::string home = platform::homeDir();
  if (home.empty()) return exeRelativeConfigDir();
  return (std::filesystem::path(home) / ".lvc").string();
}

namespace {

constexpr const char* kAPIHostVariable = "VELORA_API_HOST";

// The service address the working directory's .env set, when it is the one in force.
std::optional<std::string> workingDirAPIHost(const EnvPairs& pairs) {
  std::optional<std::string> set;
  for (const auto& [key, value] : pairs) {
    if (key == kAPIHostVariable) set = value;
  }
  if (set && platform::getEnvOr(kAPIHostVariable, "") == *set) return set;
  return std::nullopt;
}

std::string workingDirDotEnvName() {
  std::error_code ec;
  const std::string file = std::filesystem::absolute(".env", ec).string();
  return ec ? std::string(".env") : file;
}

// A .env where the command was started can point the program, a typed password included, at another
// service: that is said every time.
void announceWorkingDirAPIHost(const std::string& address) {
  (void)io::stderrWriter().write("注意: " + workingDirDotEnvName() + " 设置了服务地址 " + kAPIHostVariable + "=" +
                                 velora::displayAddress(address) + "\n");
}

// The working directory is outside input (a cloned repository, an unpacked archive): its .env may not
// decide where code comes from, which folders the program deletes in or keeps its stores in, or where
// requests and the tokens in them go besides the announced API host. The environment and the .env
// beside the executable still set these.
constexpr auto kOutsideOnlyVariables = std::to_array<std::string_view>({
    // where code comes from: the release server, helper programs, the TLS library's modules
    "LVC_UPGRADE_URL", "PATH", "OPENSSL_CONF", "OPENSSL_MODULES", "OPENSSL_ENGINES",
    // where files are deleted and stores written
    "HOME", "TMPDIR", "LVC_CONFIG_DIR", "LVC_CACHE_DIR", "LVC_PERF_REPORT", "LVC_KEYCHAIN_SERVICE",
    "LVC_KEYCHAIN_BACKEND",
    // where tokens travel: proxies, the keyring's bus, the file TLS session keys are written to
    "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "DBUS_SESSION_BUS_ADDRESS", "SSLKEYLOGFILE"});
// The dynamic loader's variables (LD_PRELOAD, LD_LIBRARY_PATH, ...) reach every program the run starts.
constexpr std::string_view kLoaderPrefix = "LD_";

bool outsideOnly(std::string_view name) {
  return name.starts_with(kLoaderPrefix) ||
         std::find(kOutsideOnlyVariables.begin(), kOutsideOnlyVariables.end(), name) != kOutsideOnlyVariables.end();
}

// Drops the pairs the working directory may not set, naming them once on standard error.
void ignoreOutsideOnly(EnvPairs& pairs) {
  std::vector<std::string> ignored;
  std::erase_if(pairs, [&](const auto& pair) {
    if (!outsideOnly(pair.first)) return false;
    if (std::find(ignored.begin(), ignored.end(), pair.first) == ignored.end()) ignored.push_back(pair.first);
    return true;
  });
  if (ignored.empty()) return;
  std::string names;
  for (const auto& name : ignored) names += (names.empty() ? "" : ", ") + name;
  (void)io::stderrWriter().write("注意: 已忽略 " + workingDirDotEnvName() + " 中的 " + names +
                                 ": 工作目录的 .env 不能设置这些变量，请在环境或程序所在目录的 .env 中设置\n");
}

}  // namespace

void loadDotEnv() {
  EnvPairs workingDirPairs;
  if (isFile(".env")) {
    if (auto pairs = readDotEnv(".env"); !pairs) {
      logging::debug("failed to load .env from working directory", {{"error", errorText(pairs.error())}});
    } else {
      workingDirPairs = std::move(*pairs);
      ignoreOutsideOnly(workingDirPairs);
      overloadEnv(workingDirPairs);
      logging::debug("loaded .env from working directory");
    }
  }
  std::string dir = executableDir();
  std::string path = dir.empty() ? std::string() : (std::filesystem::path(dir) / ".env").string();
  if (!path.empty() && isFile(path)) {
    if (auto pairs = readDotEnv(path); !pairs) {
      logging::debug("failed to load .env from executable directory", {{"error", errorText(pairs.error())}});
    } else {
      overloadEnv(*pairs);
      logging::debug("loaded .env from executable directory", {{"path", path}});
    }
  }
  if (auto address = workingDirAPIHost(workingDirPairs)) announceWorkingDirAPIHost(*address);
}

}  // namespace lvc::app
