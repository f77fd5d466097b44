/*
 * Tests the timing diagnostics: duration formatting, building a PerfReport from a TimingCollector,
 * encoding and decoding the report as JSON, writing the report file when LVC_PERF_REPORT is set,
 * and printing a breakdown when LVC_PERF_DEBUG is set. Phases are recorded in order with
 * record(name, duration). buildReport numbers them by sequence, cuts each to whole milliseconds,
 * and derives the slowest phase and the overhead from the collector's own total. ReportFileTest
 * points HOME at a temp dir and clears both switches, so default paths stay inside the test.
 */
#include "app/diagnostics/timing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/env_guard.hpp"
#include "support/test_support.hpp"

namespace lvc::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::modeOf;
using testsupport::readAll;
using testsupport::writeAll;

TEST(FormatDuration, FollowsTheUnitRules) {
  // Below a millisecond only whole microseconds show, truncated, and negatives clamp to 0µs. From
  // 1ms, whole milliseconds are truncated, so 15.9ms gives 15ms. From 1s, seconds keep up to three
  // decimals with trailing zeros trimmed, so 1.234999s gives 1.234s. Minutes and hours carry over
  // with no day unit, so 26h stays 26h0m0s.
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {0ns, "0µs"},
      {999ns, "0µs"},
      {-5ms, "0µs"},
      {1us, "1µs"},
      {345999ns, "345µs"},
      {999999ns, "999µs"},
      {1ms, "1ms"},
      {15ms + 900us, "15ms"},
      {999ms, "999ms"},
      {1s, "1s"},
      {1234ms + 999us, "1.234s"},
      {1500ms, "1.5s"},
      {59s, "59s"},
      {60s, "1m0s"},
      {2min + 3400ms, "2m3.4s"},
      {1h, "1h0m0s"},
      {1h + 1min + 1ms, "1h1m0.001s"},
      {26h, "26h0m0s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(formatDuration(d), text) << d.count();
}

TEST(buildReport, OnePhaseAndOverheadIsTheRest) {
  TimingCollector c;
  c.record("cmd_init", 5ms + 700us);
  // The 5.7ms phase reports durationMs 5 by truncation. The overhead is the collector's total
  // minus the phase milliseconds, clamped at zero.
  PerfReport r = c.buildReport("1.2.3", "lvc version");
  EXPECT_EQ(r.kind, "perf_report");
  EXPECT_EQ(r.version, "1");
  EXPECT_EQ(r.cliVersion, "1.2.3");
  EXPECT_EQ(r.command, "lvc version");
  ASSERT_EQ(r.phases.size(), 1u);
  EXPECT_EQ(r.phases[0].name, "cmd_init");
  EXPECT_EQ(r.phases[0].durationMs, 5);
  EXPECT_EQ(r.phases[0].seq, 0);
  EXPECT_EQ(r.slowest, "cmd_init");
  EXPECT_EQ(r.overheadMs, std::max<std::int64_t>(r.totalMs - 5, 0));
  EXPECT_FALSE(r.timestamp.empty());
}

TEST(buildReport, SlowestIsTheFirstLargestAndEmptyBelowAMillisecond) {
  TimingCollector c;
  // A lone 0.5ms phase truncates to 0 ms, which leaves slowest empty. Later, b at 3ms and c at
  // 3.999ms both truncate to 3, and the earlier-recorded b wins.
  c.record("a", 500us);
  EXPECT_EQ(c.buildReport("v", "c").slowest, "");
  c.record("b", 3ms);
  c.record("c", 3ms + 999us);
  c.record("d", 1ms);
  PerfReport r = c.buildReport("v", "c");
  EXPECT_EQ(r.slowest, "b");
  ASSERT_EQ(r.phases.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.phases[i].seq, i);
}

TEST(buildReport, OverheadNeverNegative) {
  TimingCollector c;
  // The recorded hour exceeds the collector's elapsed total, so total minus phases would be
  // negative and is clamped to zero.
  c.record("long", 1h);
  EXPECT_EQ(c.buildReport("v", "c").overheadMs, 0);
}

PerfReport sampleReport() {
  PerfReport r;
  r.cliVersion = "v1.0.0";
  r.command = "lvc <a> & b";
  r.timestamp = "2026-01-02T03:04:05.5+08:00";
  r.totalMs = 12;
  r.phases = {{"cmd_init", 7, 0}};
  r.slowest = "cmd_init";
  r.overheadMs = 5;
  return r;
}

TEST(ReportJSON, EncodesMembersInOrderIndentedAndEscaped) {
  EXPECT_EQ(encodeReport(sampleReport()),
            "{\n"
            "  \"kind\": \"perf_report\",\n"
            "  \"version\": \"1\",\n"
            "  \"cli_version\": \"v1.0.0\",\n"
            "  \"command\": \"lvc \\u003ca\\u003e \\u0026 b\",\n"
            "  \"timestamp\": \"2026-01-02T03:04:05.5+08:00\",\n"
            "  \"total_ms\": 12,\n"
            "  \"phases\": [\n"
            "    {\n"
            "      \"name\": \"cmd_init\",\n"
            "      \"duration_ms\": 7,\n"
            "      \"seq\": 0\n"
            "    }\n"
            "  ],\n"
            "  \"slowest\": \"cmd_init\",\n"
            "  \"overhead_ms\": 5\n"
            "}");
  PerfReport empty;
  // An empty phase list is encoded as [] rather than being left out.
  EXPECT_NE(encodeReport(empty).find("\"phases\": [],"), std::string::npos);
}

TEST(ReportJSON, DecodesWhatItEncodesAndRejectsBadInput) {
  auto back = decodeReport(encodeReport(sampleReport()));
  ASSERT_TRUE(back.has_value()) << errorText(back.error());
  EXPECT_EQ(back->command, "lvc <a> & b");
  EXPECT_EQ(back->totalMs, 12);
  ASSERT_EQ(back->phases.size(), 1u);
  EXPECT_EQ(back->phases[0].durationMs, 7);
  EXPECT_EQ(back->overheadMs, 5);

  // The rejected inputs are empty text, truncated JSON, a non-object, a string total, a non-array
  // phases and a fractional seq. By contrast, unknown members are ignored, a null slowest is
  // accepted, and kind keeps its default.
  for (const char* bad : {"", "{", "[]", "{\"total_ms\":\"12\"}", "{\"phases\":{}}", "{\"phases\":[{\"seq\":1.5}]}"}) {
    EXPECT_FALSE(decodeReport(bad).has_value()) << bad;
  }
  auto partial = decodeReport("{\"command\":\"x\",\"extra\":1,\"slowest\":null}");
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->command, "x");
  EXPECT_EQ(partial->kind, "perf_report");
}

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty()) << "mkdtemp failed";
    dir_ = tmp_.path();
    // env_ starts with no variable and restores each one it sets or unsets when the test ends.
    env_.set("HOME", dir_);
    env_.unset("LVC_PERF_REPORT");
    env_.unset("LVC_PERF_DEBUG");
  }

  testsupport::TempDir tmp_{"lvc-perf"};
  std::string dir_;
  testsupport::EnvGuard env_;
};

TEST_F(ReportFileTest, AutoWritesLatestUnderHomeWithOwnerOnlyModes) {
  env_.set("LVC_PERF_REPORT", "auto");
  TimingCollector c;
  c.record("cmd_init", 2ms);
  // "auto" writes latest.json under HOME's .lvc/perf with an owner-only directory (0700) and file
  // (0600). No .tmp file is left behind after the write. The command text is stored exactly as
  // passed.
  writeReportIfEnabled(&c, "1.0", "lvc --token ***");

  const std::string path = dir_ + "/.lvc/perf/latest.json";
  EXPECT_EQ(defaultPerfReportPath(), path);
  EXPECT_EQ(modeOf(dir_ + "/.lvc/perf"), 0700u);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  auto r = loadLatestReport();
  ASSERT_TRUE(r.has_value()) << errorText(r.error());
  EXPECT_EQ(r->kind, "perf_report");
  EXPECT_EQ(r->version, "1");
  EXPECT_EQ(r->command, "lvc --token ***");
  ASSERT_EQ(r->phases.size(), 1u);
  EXPECT_EQ(r->phases[0].name, "cmd_init");
  EXPECT_EQ(r->overheadMs, std::max<std::int64_t>(r->totalMs - 2, 0));
}

TEST_F(ReportFileTest, ExplicitPathReplacesAnEarlierReport) {
  const std::string path = dir_ + "/deep/er/report.json";
  env_.set("LVC_PERF_REPORT", path);
  TimingCollector c;
  // The second write replaces the first file's content completely, and the file ends without a
  // newline.
  writeReportIfEnabled(&c, "1.0", "first");
  writeReportIfEnabled(&c, "1.0", "second");
  const std::string text = readAll(path);
  auto r = decodeReport(text);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->command, "second");
  EXPECT_NE(text.back(), '\n');
}

TEST_F(ReportFileTest, NothingIsWrittenWhenOffOrTheDirectoryCannotBeMade) {
  TimingCollector c;
  // An unset switch, an empty value and a null collector each write nothing, not even the
  // directory.
  writeReportIfEnabled(&c, "1.0", "cmd");
  env_.set("LVC_PERF_REPORT", "");
  writeReportIfEnabled(&c, "1.0", "cmd");
  env_.set("LVC_PERF_REPORT", "auto");
  writeReportIfEnabled(nullptr, "1.0", "cmd");
  EXPECT_FALSE(fs::exists(dir_ + "/.lvc"));

  // A regular file sits where a directory is needed, so creating the directories fails and the
  // write is skipped without creating anything. Only the blocker remains in the temp dir.
  writeAll(dir_ + "/blocker", "a file where a directory should be");
  const std::string path = dir_ + "/blocker/sub/report.json";
  env_.set("LVC_PERF_REPORT", path);
  writeReportIfEnabled(&c, "1.0", "cmd");
  EXPECT_FALSE(fs::exists(dir_ + "/blocker/sub"));
  std::vector<fs::path> entries(fs::directory_iterator(dir_), fs::directory_iterator{});
  EXPECT_EQ(entries.size(), 1u);
}

TEST_F(ReportFileTest, LoadLatestReportFailsWithoutAFile) {
  // A missing file fails with an error naming latest.json, and a file holding invalid JSON fails
  // too.
  auto r = loadLatestReport();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(errorText(r.error()).find("latest.json"), std::string::npos);

  fs::create_directories(dir_ + "/.lvc/perf");
  writeAll(dir_ + "/.lvc/perf/latest.json", "not json");
  EXPECT_FALSE(loadLatestReport().has_value());
}

TEST(Print, BreakdownTableWithRuleAndTotal) {
  TimingCollector c;
  c.record("cmd_init", 999ns);
  c.record("run", 15ms);
  io::StringWriter out;
  c.print(&out);
  const std::string& s = out.str();
  // Names are padded to a 30-character column. A rule line separates the entries from the Total
  // line, whose value ends the output with a single newline. The 999ns phase prints as 0µs.
  const std::string head =
      "\n[Perf] Execution breakdown:\n"
      "  cmd_init                       0µs\n"
      "  run                            15ms\n"
      "  ────────────────────────────── ──────────\n"
      "  Total                          ";
  ASSERT_EQ(s.substr(0, head.size()), head) << s;
  EXPECT_EQ(s.back(), '\n');
  EXPECT_EQ(s.find('\n', head.size()), s.size() - 1);
  // print with a null writer is called only to show that it returns.
  c.print(nullptr);
}

TEST(Print, WithoutEntriesShowsOnlyTheTotal) {
  TimingCollector c;
  io::StringWriter out;
  c.print(&out);
  // With no entries, only a single total line is printed.
  EXPECT_TRUE(out.str().starts_with("\n[Perf] Total: ")) << out.str();
  EXPECT_TRUE(out.str().ends_with(" (no detailed entries)\n")) << out.str();
}

TEST(printIfEnabled, NeedsANonEmptySwitchAndACollector) {
  TimingCollector c;
  c.record("cmd_init", 1ms);
  io::StringWriter out;
  testsupport::EnvGuard env("LVC_PERF_DEBUG", std::nullopt);
  // An unset switch, an empty switch and a null collector each print nothing. Only a non-empty
  // switch together with a collector prints the breakdown.
  printIfEnabled(&c, out);
  env.set("LVC_PERF_DEBUG", "");
  printIfEnabled(&c, out);
  env.set("LVC_PERF_DEBUG", "1");
  printIfEnabled(nullptr, out);
  EXPECT_EQ(out.str(), "");
  printIfEnabled(&c, out);
  EXPECT_NE(out.str().find("  cmd_init"), std::string::npos);
  EXPECT_NE(out.str().find("  Total"), std::string::npos);
}

TEST(Entries, ComeBackInRecordingOrder) {
  TimingCollector c;
  c.record("x", 1ms);
  c.record("y", 2ms);
  // Entries come back in recording order, each with its seq from 0 and its duration as recorded.
  auto e = c.entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].name, "x");
  EXPECT_EQ(e[0].seq, 0);
  EXPECT_EQ(e[1].name, "y");
  EXPECT_EQ(e[1].duration, 2ms);
  EXPECT_GE(c.total(), 0ns);
}

}  // namespace
}  // namespace lvc::app
