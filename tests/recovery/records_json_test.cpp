// The JSON form of the recovery records: member order, what is left out when empty, the store's
// compact form, and tolerant decoding.
#include <gtest/gtest.h>

#include "recovery/records.hpp"
#include "recovery/records_json.hpp"
#include "recovery/store.hpp"

namespace lvc::recovery {
namespace {

// Encoding a default LastError writes event_id, recorded_at, the context's command_path (as null),
// operation_kind, raw_error and fingerprint even though every one is empty. It also writes replay
// as an object holding only operation_kind, and no other member appears.
TEST(RecordsJson, EmptySnapshotKeepsAlwaysWrittenMembersAndTheByValueReplay) {
  EXPECT_EQ(encodeCompact(LastError{}),
            R"({"event_id":"","recorded_at":"","context":{"command_path":null,"operation_kind":"","raw_error":"",)"
            R"("fingerprint":""},"replay":{"operation_kind":""}})");
}

TEST(RecordsJson, FilledContextInTableOrderWithHtmlEscaped) {
  RecoveryContext c{.commandPath = std::vector<std::string>{"file", "ls"},
                    .operationKind = "read",
                    .cliErrorCode = "VELORA_50000",
                    .rawError = "a <b> & c",
                    .callStage = "http",
                    .httpStatus = 500,
                    .argsSummary = {{"mount-id", 101}, {"fullpath", "/x"}},
                    .fingerprint = "f"};
  EXPECT_EQ(encodeCompact(c),
            R"({"command_path":["file","ls"],"operation_kind":"read","cli_error_code":"VELORA_50000",)"
            R"("raw_error":"a \u003cb\u003e \u0026 c","call_stage":"http","http_status":500,)"
            R"("args_summary":{"fullpath":"/x","mount-id":101},"fingerprint":"f"})");
}

TEST(RecordsJson, PlanListsDistinguishAbsentFromEmpty) {
  RecoveryPlan plan{.category = "auth", .confidence = 0.98, .autoActions = std::vector<std::string>{}};
  auto j = toJson(plan);
  // An empty auto_actions list is written as [], an unset kb_hits as null, and unset doc_actions
  // and decision_owner are left out entirely, so "none" and "not given" stay distinguishable.
  EXPECT_TRUE(j["auto_actions"].is_array());
  EXPECT_TRUE(j["kb_hits"].is_null());
  EXPECT_FALSE(j.contains("doc_actions"));
  EXPECT_FALSE(j.contains("decision_owner"));
  // agent_route and doc_search are written as objects even when unset, with their defaults filled
  // in.
  EXPECT_EQ(j["agent_route"].dump(), R"({"required":false,"reasons":null})");
  EXPECT_EQ(j["doc_search"].dump(), R"({"has_more":false})");
  // A score of 1.0 prints as the integer 1, and the empty url and snippet are left out.
  EXPECT_EQ(encodeCompact(KBHit{.source = "builtin", .title = "t", .score = 1.0}),
            R"({"source":"builtin","title":"t","score":1})");
}

TEST(RecordsJson, EventLeavesOutAbsentRecords) {
  RecoveryEvent e{.eventId = "id", .phase = "finalized", .recordedAt = "t", .outcome = "handoff"};
  // With context, replay and the other records unset, only the four strings that were set are
  // written.
  EXPECT_EQ(encodeCompact(e), R"({"event_id":"id","phase":"finalized","recorded_at":"t","outcome":"handoff"})");
}

TEST(RecordsJson, DecodingIgnoresKeyCaseAndUnknownKeysAndPrefersTheExactKey) {
  auto e = decodeText<RecoveryEvent>(
      R"({"EVENT_ID":"a","Phase":"captured","extra":{"x":1},"context":{"Raw_Error":"boom","command_path":["x"]},)"
      R"("recorded_at":"wrong case wins not","RECORDED_AT":"upper"})");
  ASSERT_TRUE(e.has_value()) << e.error();
  EXPECT_EQ(e->eventId, "a");
  EXPECT_EQ(e->phase, "captured");
  ASSERT_TRUE(e->context.has_value());
  // Nested keys are matched without regard to case too, so "Raw_Error" fills rawError.
  EXPECT_EQ(e->context->rawError, "boom");
  // Later members overwrite earlier ones, whichever spelling they use.
  EXPECT_EQ(e->recordedAt, "upper");
  // A member missing from the text leaves its optional empty.
  EXPECT_FALSE(e->replay.has_value());
}

TEST(RecordsJson, NullContextDecodesAsAbsent) {
  auto e = decodeText<RecoveryEvent>(R"({"event_id":"a","phase":"captured","context":null})");
  ASSERT_TRUE(e.has_value());
  // A null context is treated the same as a missing one.
  EXPECT_FALSE(e->context.has_value());
}

TEST(RecordsJson, WrongTypesFail) {
  // Each text has a value of the wrong JSON kind (a number for a string, a fraction for
  // http_status, an array for the context object, a string for the command_path list) or is not
  // JSON at all. Decoding reports failure rather than skipping the member.
  for (const char* text : {R"({"event_id":1})", R"({"context":{"http_status":1.5}})", R"({"context":[]})",
                           R"({"context":{"command_path":"file"}})", "not json"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodeText<LastError>(text).has_value());
  }
}

TEST(RecordsJson, RoundTripKeepsEveryMember) {
  RecoveryBundle b{.status = "needs_agent_action",
                   .eventId = "e",
                   .kbHits = std::vector<KBHit>{{.source = "s", .title = "t", .url = "u", .snippet = "x", .score = 0.5}},
                   .probeResults = std::vector<ProbeResult>{{.name = "p", .status = "success", .output = {{"k", 1}}}},
                   .finalizeHint = {.required = true, .allowedOutcomes = std::vector<std::string>{"recovered"}}};
  auto back = decodeText<RecoveryBundle>(encodeCompact(b));
  ASSERT_TRUE(back.has_value()) << back.error();
  // The re-encoded texts are compared, so any member lost or changed on the way through shows up
  // as a difference, including the nested hit and probe lists and the probe's output object.
  EXPECT_EQ(encodeCompact(*back), encodeCompact(b));
}

TEST(RecordedAt, FormatDropsTrailingFractionZerosAndParsesBack) {
  using namespace std::chrono;
  auto whole = Clock::time_point(seconds(1700000000));
  auto text = formatRecordedAt(whole);
  // A whole-second instant is formatted with no fractional part.
  EXPECT_EQ(text.find('.'), std::string::npos) << text;
  auto fraction = formatRecordedAt(whole + milliseconds(120));
  EXPECT_NE(fraction.find(".12"), std::string::npos) << fraction;
  // 120 ms formats as ".12": the fraction is kept, but its trailing zero is dropped.
  EXPECT_EQ(fraction.find(".120"), std::string::npos) << fraction;
  // Parsing trims surrounding spaces and returns the exact instant that was formatted.
  EXPECT_EQ(parseRecordedAt(" " + fraction + " "), whole + milliseconds(120));
  // The same whole-second instant written with a Z suffix and no fraction parses back to the
  // identical time point.
  EXPECT_EQ(parseRecordedAt("2023-11-14T22:13:20Z"), whole);
  EXPECT_FALSE(parseRecordedAt("").has_value());
  EXPECT_FALSE(parseRecordedAt("yesterday").has_value());
  // Far dates are clamped rather than wrapped into the past.
  EXPECT_EQ(parseRecordedAt("2999-01-01T00:00:00Z"), Clock::time_point::max());
  // A date too far in the past clamps to the minimum time point in the same way.
  EXPECT_EQ(parseRecordedAt("1001-01-01T00:00:00Z"), Clock::time_point::min());
}

}  // namespace
}  // namespace lvc::recovery
