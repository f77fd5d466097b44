// doctor: login, network, cache and version checks in one run, for a person or (--json) a machine.
#include <fmt/format.h>

#include <functional>
#include <vector>

#include "app/commands/command_kit.hpp"
#include "app/commands/doctor/doctor_checks.hpp"
#include "app/run/build_info.hpp"
#include "app/run/root_command.hpp"
#include "app/settings/config_dir.hpp"
#include "auth/velora_token.hpp"
#include "edition/edition.hpp"
#include "output/output.hpp"
#include "text/utf8.hpp"
#include "velora/api/signing.hpp"

namespace lvc::app {
namespace {

using doctor::CheckResult;

constexpr std::chrono::seconds kDefaultTimeout{10};
// Labels are padded to 22 columns, and hint lines indented to match.
constexpr const char* kHintIndent = "                      ";

struct DoctorOptions {
  bool json = false;
  int timeout = 10;
  bool perf = false;
};

struct Check {
  const char* label;
  std::function<CheckResult()> run;
};

const char* icon(const std::string& status) {
  if (status == doctor::kFail) return "❌";
  if (status == doctor::kPass) return "✅";
  if (status == doctor::kWarn) return "⚠️";
  return "?";
}

CheckResult authCheck(const std::string& dir) {
  return doctor::checkAuth(auth::loadVeloraTokenData(dir), describeLoginStore(dir), edition::get().HideLoginHints);
}

std::vector<Check> checksFor(const Session& s, const DoctorOptions& o, Result<PerfReport>& report) {
  const std::chrono::seconds timeout = o.timeout > 0 ? std::chrono::seconds(o.timeout) : kDefaultTimeout;
  std::vector<Check> checks = {
      {"检查登录状态...       ", [&s] { return authCheck(s.configDir()); }},
      {"检查网络连通性...     ", [&s, timeout] { return doctor::checkNetwork(s.apiHost(), timeout, s.httpOptions()); }},
      {"检查缓存状态...       ", doctor::checkCache},
      {"检查版本更新...       ", [&s] { return doctor::checkVersion(buildVersion, s.gate()); }},
  };
  if (o.perf) {
    checks.push_back({"检查性能报告...       ", [&report] {
                        report = loadLatestReport();
                        return doctor::checkPerf(report);
                      }});
  }
  return checks;
}

std::string resultLines(const CheckResult& r) {
  std::string text = fmt::format("{} {}\n", icon(r.status), r.message);
  if (!r.hint.empty()) text += fmt::format("{}{}\n", kHintIndent, r.hint);
  // The auth check names the store that holds the login, under its finding.
  if (r.detail.is_object() && r.detail.contains("store")) {
    text += fmt::format("{}凭据存储: {}\n", kHintIndent, r.detail.at("store").get<std::string>());
  }
  return text;
}

// Left-aligned in width characters (code points, not bytes or display columns).
std::string padded(const std::string& text, std::size_t width) {
  const std::size_t runes = text::countRunes(text);
  return runes >= width ? text : text + std::string(width - runes, ' ');
}

std::string perfSummary(const PerfReport& report) {
  const std::string when = doctor::localMinute(report.timestamp);
  std::string text = fmt::format("\n最近一次性能报告 ({}, {}):\n", report.command, when);
  for (const auto& phase : report.phases) {
    text += fmt::format("  {} {}ms{}\n", padded(phase.name, 25), phase.durationMs, phase.name == report.slowest ? "  ← 最慢" : "");
  }
  std::string rule;
  for (int i = 0; i < 25; ++i) rule += "─";
  text += fmt::format("  {} {}\n", rule, rule.substr(0, 9 * std::string("─").size()));
  text += fmt::format("  {} {}ms  (框架开销 {}ms)\n", padded("总耗时", 25), report.totalMs, report.overheadMs);
  return text;
}

nlohmann::ordered_json perfReportJSON(const PerfReport& report) {
  return nlohmann::ordered_json::parse(encodeReport(report), nullptr, false);
}

Status runDoctor(Session& s, const DoctorOptions& o) {
  Result<PerfReport> report = fail(plainError("no report"));
  std::vector<CheckResult> results;
  for (const auto& check : checksFor(s, o, report)) {
    if (!o.json) LVC_TRY(s.out().write(check.label));
    results.push_back(check.run());
    if (!o.json) LVC_TRY(s.out().write(resultLines(results.back())));
    if (!o.json && results.back().name == "perf" && report) LVC_TRY(s.out().write(perfSummary(*report)));
  }
  int pass = 0, warn = 0, failed = 0;
  for (const auto& r : results) {
    pass += r.status == doctor::kPass;
    warn += r.status == doctor::kWarn;
    failed += r.status == doctor::kFail;
  }
  if (o.json) {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const auto& r : results) checks.push_back(r.toJSON());
    // The document's members in name order.
    output::Payload doc = {{"checks", checks}, {"kind", "doctor"}};
    if (o.perf && report) doc["perf_report"] = perfReportJSON(*report);
    doc["summary"] = {{"fail", failed}, {"pass", pass}, {"warn", warn}};
    return output::writeJSON(s.out(), doc);
  }
  LVC_TRY(s.out().write(fmt::format("\n诊断完成: {} 项通过, {} 项警告, {} 项失败\n", pass, warn, failed)));
  if (failed > 0) return plainError(fmt::format("诊断发现 {} 项失败", failed));
  return nullptr;
}

}  // namespace

std::unique_ptr<cli::Command> newDoctorCommand() {
  auto [cmd, o] = cli::commandWith<DoctorOptions>("doctor", "环境健康检查");
  cmd->longHelp = "一键检查登录态、网络连通性、缓存状态和版本更新，快速定位常见问题。";
  cmd->args = cli::noArgs();
  auto& flags = cmd->localFlags();
  flags.boolean("json", false, "以 JSON 格式输出", &o->json);
  // Takes the place of the global --timeout for this command.
  flags.integer("timeout", 10, "网络检查超时时间 (秒)", &o->timeout);
  flags.boolean("perf", false, "额外展示最近一次性能报告", &o->perf);
  runWith(*cmd, o, runDoctor);
  return std::move(cmd);
}

}  // namespace lvc::app
