#pragma once
// Per-run timing: named phases, a table on standard error and a JSON report file.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "errors/err.hpp"
#include "io/writer.hpp"

namespace lvc::app {

struct TimingEntry {
  std::string name;
  std::chrono::nanoseconds duration{0};
  std::chrono::system_clock::time_point timestamp;
  int seq = 0;
};

struct PerfPhase {
  std::string name;
  std::int64_t durationMs = 0;
  int seq = 0;
};

struct PerfReport {
  std::string kind = "perf_report";
  std::string version = "1";
  std::string cliVersion;
  std::string command;
  std::string timestamp;
  std::int64_t totalMs = 0;
  std::vector<PerfPhase> phases;
  std::string slowest;
  std::int64_t overheadMs = 0;
};

class TimingCollector {
 public:
  TimingCollector();
  void record(const std::string& name, std::chrono::nanoseconds duration);
  std::vector<TimingEntry> entries() const;
  std::chrono::nanoseconds total() const;
  void print(io::Writer* w) const;
  PerfReport buildReport(const std::string& version, const std::string& command) const;

 private:
  mutable std::mutex mu_;
  std::chrono::steady_clock::time_point start_;
  std::vector<TimingEntry> entries_;
  int seq_ = 0;
};

// Each accepts a null collector and then does nothing.
void printIfEnabled(const TimingCollector* c, io::Writer& err);
void writeReportIfEnabled(const TimingCollector* c, const std::string& version, const std::string& command);

// The report as indented JSON (HTML escaped, no final line feed), and back.
std::string encodeReport(const PerfReport& report);
Result<PerfReport> decodeReport(std::string_view text);
// ~/.lvc/perf/latest.json, or empty when the home directory is unknown.
std::string defaultPerfReportPath();
Result<PerfReport> loadLatestReport();
std::string formatDuration(std::chrono::nanoseconds d);

}  // namespace lvc::app
