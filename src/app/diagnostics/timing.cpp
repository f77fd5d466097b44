/*
 * Collects named phase durations from any thread and turns them into a console table or a JSON
 * report. Entries are recorded under a mutex and numbered in arrival order; print and buildReport
 * both read a copy sorted by that number. Both measure the total from the collector's
 * construction, so the total grows with each later call. The report is written as ordered JSON and
 * read back through a record spec whose members are all optional, with gaps filled by defaults.
 * The environment-gated helpers decide whether either output is produced.
 */
#include "app/diagnostics/timing.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "json/record.hpp"
#include "json/writer.hpp"
#include "logging/logger.hpp"
#include "platform/platform.hpp"

namespace lvc::app {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Name padded with spaces to 30 characters (counted as code points, as the rule line is 30 "─").
std::string tableLine(std::string_view name, const std::string& value) {
  size_t width = 0;
  // Counts only bytes that are not UTF-8 continuation bytes (10xxxxxx), so "µs" or "─" counts as
  // one column; thirty "─" give a width of 30 and no padding.
  for (char c : name) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // Names of 30 or more code points get no padding rather than an underflowing size.
  std::string padding(width < 30 ? 30 - width : 0, ' ');
  return fmt::format("  {}{} {}\n", name, padding, value);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Hours, minutes and seconds with a trimmed fraction, like "2m3.4s" or "1h0m0s".
std::string formatClock(std::int64_t ms) {
  // For 123400 ms this gives hours 0, minutes 2 and seconds 3, and the fraction "400" is trimmed
  // to "4": "2m3.4s". Minutes are printed whenever hours are, so 3600000 gives "1h0m0s".
  std::int64_t hours = ms / 3'600'000;
  std::int64_t minutes = ms / 60'000 % 60;
  std::int64_t seconds = ms / 1000 % 60;
  std::string out;
  if (hours > 0) out += fmt::format("{}h", hours);
  if (hours > 0 || minutes > 0) out += fmt::format("{}m", minutes);
  out += std::to_string(seconds);
  if (ms % 1000 != 0) {
    std::string fraction = fmt::format("{:03}", ms % 1000);
    // The remainder is non-zero here, so at least one digit survives the trimming of trailing
    // zeros.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += "." + fraction;
  }
  return out + "s";
}

nlohmann::ordered_json reportToJSON(const PerfReport& r) {
  nlohmann::ordered_json phases = nlohmann::ordered_json::array();
  for (const PerfPhase& p : r.phases) {
    phases.push_back({{"name", p.name}, {"duration_ms", p.durationMs}, {"seq", p.seq}});
  }
  return {{"kind", r.kind},         {"version", r.version},   {"cli_version", r.cliVersion},
          {"command", r.command},   {"timestamp", r.timestamp}, {"total_ms", r.totalMs},
          {"phases", phases},       {"slowest", r.slowest},   {"overhead_ms", r.overheadMs}};
}

using json::FieldKind;

// Every member may be left out (or null): the record's own default stays, as a report written by an
// older or newer program still reads.
const json::RecordSpec kPhaseSpec{"PerfPhase",
                                  {{"name", FieldKind::Text, true},
                                   {"duration_ms", FieldKind::Int64, true},
                                   {"seq", FieldKind::Int, true}}};
const json::RecordSpec kReportSpec{"PerfReport",
                                   {{"kind", FieldKind::Text, true},
                                    {"version", FieldKind::Text, true},
                                    {"cli_version", FieldKind::Text, true},
                                    {"command", FieldKind::Text, true},
                                    {"timestamp", FieldKind::Text, true},
                                    {"total_ms", FieldKind::Int64, true},
                                    {"phases", FieldKind::RecordList, true, &kPhaseSpec},
                                    {"slowest", FieldKind::Text, true},
                                    {"overhead_ms", FieldKind::Int64, true}}};

PerfReport reportFromRecord(const nlohmann::ordered_json& r) {
  PerfReport report;
  report.kind = r.value("kind", report.kind);
  report.version = r.value("version", report.version);
  report.cliVersion = r.value("cli_version", "");
  report.command = r.value("command", "");
  report.timestamp = r.value("timestamp", "");
  report.totalMs = r.value("total_ms", std::int64_t{0});
  report.slowest = r.value("slowest", "");
  report.overheadMs = r.value("overhead_ms", std::int64_t{0});
  // A missing phases member yields an empty list, so the loop adds nothing.
  for (const auto& p : r.value("phases", nlohmann::ordered_json::array())) {
    report.phases.push_back({p.value("name", ""), p.value("duration_ms", std::int64_t{0}), p.value("seq", 0)});
  }
  return report;
}

Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(plainError("open " + path + ": " + std::strerror(errno)));
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace

// start_ uses the steady clock, so total() is not affected by changes to the wall clock.
TimingCollector::TimingCollector() : start_(std::chrono::steady_clock::now()) { entries_.reserve(16); }

void TimingCollector::record(const std::string& name, nanoseconds duration) {
  std::lock_guard lock(mu_);
  // seq_ is taken under the same lock as the push, so sequence numbers are unique and follow
  // insertion order.
  entries_.push_back({name, duration, std::chrono::system_clock::now(), seq_++});
}

std::vector<TimingEntry> TimingCollector::entries() const {
  std::vector<TimingEntry> out;
  {
    std::lock_guard lock(mu_);
    // Only the copy happens under the lock, so recorders are held up only briefly while the caller
    // sorts and reads.
    out = entries_;
  }
  std::stable_sort(out.begin(), out.end(), [](const TimingEntry& a, const TimingEntry& b) { return a.seq < b.seq; });
  return out;
}

nanoseconds TimingCollector::total() const {
  return duration_cast<nanoseconds>(std::chrono::steady_clock::now() - start_);
}

void TimingCollector::print(io::Writer* w) const {
  if (w == nullptr) return;
  std::vector<TimingEntry> entries = this->entries();
  nanoseconds total = this->total();
  // With no recorded phases only the total is printed, on a single line.
  if (entries.empty()) {
    (void)w->write(fmt::format("\n[Perf] Total: {} (no detailed entries)\n", formatDuration(total)));
    return;
  }
  std::string out = "\n[Perf] Execution breakdown:\n";
  for (const TimingEntry& e : entries) out += tableLine(e.name, formatDuration(e.duration));
  // The rule row also goes through tableLine, so its 30 dashes line up with the padded names above
  // it.
  out += tableLine(repeat("─", 30), repeat("─", 10));
  out += tableLine("Total", formatDuration(total));
  (void)w->write(out);
}

PerfReport TimingCollector::buildReport(const std::string& version, const std::string& command) const {
  PerfReport r;
  r.cliVersion = version;
  r.command = command;
  r.totalMs = duration_cast<milliseconds>(total()).count();
  std::int64_t slowestMs = 0;
  std::int64_t phaseSum = 0;
  for (const TimingEntry& e : entries()) {
    PerfPhase p{e.name, duration_cast<milliseconds>(e.duration).count(), e.seq};
    // The strict comparison keeps the first of several equally slow phases; a phase that rounds to
    // 0 ms never becomes the slowest, so slowest stays empty when every phase does.
    if (p.durationMs > slowestMs) {
      slowestMs = p.durationMs;
      r.slowest = p.name;
    }
    phaseSum += p.durationMs;
    r.phases.push_back(std::move(p));
  }
  // The total and each phase are truncated to whole milliseconds, and phases may overlap, so their
  // sum can exceed the total. Example: a 100 ms total with phases of 60 and 50 gives max(-10, 0) =
  // 0.
  r.overheadMs = std::max<std::int64_t>(r.totalMs - phaseSum, 0);
  r.timestamp = logging::formatRFC3339Nano(std::chrono::system_clock::now());
  return r;
}

void printIfEnabled(const TimingCollector* c, io::Writer& err) {
  // Any non-empty value of LVC_PERF_DEBUG turns the table on.
  if (c == nullptr || platform::getEnvOr("LVC_PERF_DEBUG", "").empty()) return;
  c->print(&err);
}

// Best effort: a report that cannot be written is silently skipped.
void writeReportIfEnabled(const TimingCollector* c, const std::string& version, const std::string& command) {
  std::string path = platform::getEnvOr("LVC_PERF_REPORT", "");
  if (c == nullptr || path.empty()) return;
  std::string text = encodeReport(c->buildReport(version, command));
  // "auto" selects the home-directory default; an unknown home leaves the path empty, and then
  // nothing is written.
  if (path == "auto") path = defaultPerfReportPath();
  if (path.empty()) return;
  std::string dir = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent, so the current directory is used. The directory is created
  // with mode 0700 and the file with 0600.
  if (platform::makeDirs(dir.empty() ? "." : dir, 0700)) return;
  (void)platform::writeFileAtomic(path, text, 0600);
}

std::string encodeReport(const PerfReport& report) {
  return json::encode(reportToJSON(report), {.indent = 2, .escapeHTML = true, .trailingNewline = false});
}

Result<PerfReport> decodeReport(std::string_view text) {
  auto record = json::decodeRecord(kReportSpec, text);
  // The prefix lets a caller tell a decoding failure from a read failure.
  if (!record) return fail(plainError("decode perf report: " + record.error()));
  return reportFromRecord(*record);
}

std::string defaultPerfReportPath() {
  std::string home = platform::homeDir();
  return home.empty() ? std::string() : home + "/.lvc/perf/latest.json";
}

Result<PerfReport> loadLatestReport() {
  // With no known home the path is empty, and the open fails with its system error.
  auto text = readFile(defaultPerfReportPath());
  if (!text) return fail(text.error());
  return decodeReport(*text);
}

std::string formatDuration(nanoseconds d) {
  auto ns = d.count();
  // Each unit is truncated: 999 ns gives "0µs", 1,500,000 ns gives "1ms", and 2,500,000,000 ns
  // goes to formatClock as 2500 ms, giving "2.5s".
  if (ns < 1'000) return "0µs";
  if (ns < 1'000'000) return fmt::format("{}µs", ns / 1'000);
  if (ns < 1'000'000'000) return fmt::format("{}ms", ns / 1'000'000);
  return formatClock(ns / 1'000'000);
}

}  // namespace lvc::app
