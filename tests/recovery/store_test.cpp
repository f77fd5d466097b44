// The recovery store: lookups, pruning at 30 days, the disabled store and the capture slot.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "recovery/capture.hpp"
#include "recovery/records_json.hpp"
#include "recovery/store.hpp"
#include "support/test_support.hpp"
#include "text/rfc3339.hpp"

namespace lvc::recovery {
namespace {

namespace fs = std::filesystem;
using testsupport::readAll;
using testsupport::writeAll;

// A UTC RFC 3339 text of t with its nanoseconds.
std::string utc(Clock::time_point t) {
  // The cast to nanoseconds keeps instants one nanosecond apart distinct in the text, which
  // PruningCutoffIsStrict relies on.
  return text::formatRfc3339(text::toInstant(std::chrono::time_point_cast<std::chrono::nanoseconds>(t)));
}

// Builds one compact captured-phase event line. An empty at stamps it now, so it stays inside
// retention, and the replay's command gives lookups a value to return.
std::string capturedLine(const std::string& id, const std::string& rawError, const std::string& at = "") {
  RecoveryEvent e{.eventId = id,
                  .phase = kPhaseCaptured,
                  .recordedAt = at.empty() ? utc(Clock::now()) : at,
                  .context = RecoveryContext{.rawError = rawError},
                  .replay = Replay{.redactedCommand = "lvc x"}};
  return encodeCompact(e);
}

void setModificationTime(const std::string& path, Clock::time_point t) {
  // utime takes whole seconds, so any fraction of t is dropped; the tests age files an hour past
  // retention, so this makes no difference.
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  struct utimbuf times {secs, secs};
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// Each test gets its own temporary directory with the store rooted in it, and SetUp creates the
// store directory so tests can write the log directly.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ASSERT_TRUE(fs::create_directories(store_.dir()));
  }
  void writeEvents(const std::string& text) { writeAll(store_.eventsPath(), text); }

  // tmp_ must stay declared before store_, because members are built in declaration order and
  // store_ is built from tmp_.path().
  testsupport::TempDir tmp_{"lvc-recovery"};
  Store store_{tmp_.path()};
};

TEST_F(StoreTest, LookupSkipsNullContextsAndBrokenLinesAndTakesTheFirstCapture) {
  // In order, the log holds a non-JSON line, a capture with a null context, a planned-phase event,
  // and two captures of e1. Lookup passes over the first three and returns the earliest capture
  // ("first"), not the latest.
  writeEvents("not json\n" + std::string(R"({"event_id":"e1","phase":"captured","recorded_at":"x","context":null})") +
              "\n" + R"({"event_id":"e1","phase":"planned","context":{"raw_error":"plan"}})" + "\n" +
              capturedLine("e1", "first") + "\n" + capturedLine("e1", "second"));
  auto found = store_.loadErrorByEvent("e1");
  ASSERT_TRUE(found.has_value()) << errorText(found.error());
  EXPECT_EQ(found->context.rawError, "first");
  EXPECT_EQ(found->replay.redactedCommand, "lvc x");
}

TEST_F(StoreTest, LookupFallsBackToTheLastErrorFile) {
  // No events log exists here, so the id can only be found in the last-error snapshot.
  LastError last{.eventId = "only-here", .recordedAt = utc(Clock::now()), .context = {.rawError = "r"}};
  writeAll(store_.lastErrorPath(), encodeCompact(last));
  auto found = store_.loadErrorByEvent("only-here");
  ASSERT_TRUE(found.has_value()) << errorText(found.error());
  EXPECT_EQ(found->context.rawError, "r");

  // An unknown id gets a not-found message that names the id.
  EXPECT_EQ(errorText(store_.loadErrorByEvent("missing").error()), "未找到 event_id=missing 对应的失败快照");
  // An empty id is rejected with a message of its own.
  EXPECT_EQ(errorText(store_.loadErrorByEvent("").error()), "event id is required");
}

TEST_F(StoreTest, PruningCutoffIsStrict) {
  auto now = Clock::now();
  // Cutoff = now − kRetention. The record exactly at the cutoff survives and the one a nanosecond
  // older is removed, so only strictly older records are pruned.
  auto cutoff = now - kRetention;
  writeEvents(capturedLine("at-cutoff", "", utc(cutoff)) + "\n" +
              capturedLine("just-before", "", utc(cutoff - std::chrono::nanoseconds(1))) + "\n");
  ASSERT_EQ(store_.pruneExpiredArtifacts(now), nullptr);
  std::string log = readAll(store_.eventsPath());
  EXPECT_NE(log.find("at-cutoff"), std::string::npos);
  EXPECT_EQ(log.find("just-before"), std::string::npos);
}

TEST_F(StoreTest, PruningTrimsLinesKeepsUndecodableOnesAndRemovesAnEmptiedLog) {
  auto now = Clock::now();
  const std::string kept = capturedLine("kept", "");
  // The input mixes leading spaces, a CRLF ending, blank and whitespace-only lines, and a line
  // that is not JSON.
  writeEvents("   " + kept + "\r\n\n  \nbroken line\n\n");
  ASSERT_EQ(store_.pruneExpiredArtifacts(now), nullptr);
  // After pruning, the record is trimmed, blank lines are gone, the undecodable line is kept (it
  // has no time to judge by), every line ends in \n, and the file mode is 0600.
  EXPECT_EQ(readAll(store_.eventsPath()), kept + "\nbroken line\n");
  EXPECT_EQ(testsupport::modeOf(store_.eventsPath()), 0600u);

  // When the only record is expired and the rest is whitespace, the log is deleted rather than
  // left empty.
  writeEvents(capturedLine("old", "", utc(now - kRetention - std::chrono::hours(1))) + "\n \n");
  ASSERT_EQ(store_.pruneExpiredArtifacts(now), nullptr);
  EXPECT_FALSE(fs::exists(store_.eventsPath()));
}

TEST_F(StoreTest, ExpiredLastErrorIsPrunedBeforeItIsRead) {
  auto old = Clock::now() - kRetention - std::chrono::hours(1);
  writeAll(store_.lastErrorPath(), encodeCompact(LastError{.eventId = "old", .recordedAt = utc(old)}));
  // loadLastError prunes first, so an expired snapshot is gone before the read and the load fails
  // with the missing-file error instead of returning stale data.
  auto loaded = store_.loadLastError();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_NE(errorText(loaded.error()).find("No such file or directory"), std::string::npos) << errorText(loaded.error());
}

TEST_F(StoreTest, UndecodableSnapshotAndOtherArtifactsArePrunedByModificationTime) {
  auto now = Clock::now();
  auto old = now - kRetention - std::chrono::hours(1);
  // This snapshot cannot be decoded, so it has no recorded_at, and its age comes from the file's
  // modification time.
  writeAll(store_.lastErrorPath(), "{broken");
  ASSERT_TRUE(fs::create_directories(store_.dir() + "/old-dir/inner"));
  writeAll(store_.dir() + "/fresh.txt", "x");
  setModificationTime(store_.dir() + "/old-dir", old);
  ASSERT_EQ(store_.pruneExpiredArtifacts(now), nullptr);
  // The broken snapshot is still fresh by modification time, so it is kept, while the aged
  // directory is removed together with its contents.
  EXPECT_TRUE(fs::exists(store_.lastErrorPath()));
  EXPECT_FALSE(fs::exists(store_.dir() + "/old-dir"));
  EXPECT_TRUE(fs::exists(store_.dir() + "/fresh.txt"));

  setModificationTime(store_.lastErrorPath(), old);
  // The lock file is never written, so it ages; removing it under a holder would split the lock.
  writeAll(store_.lockPath(), "");
  setModificationTime(store_.lockPath(), old);
  ASSERT_EQ(store_.pruneExpiredArtifacts(now), nullptr);
  // Once its modification time is aged, the undecodable snapshot is removed as well.
  EXPECT_FALSE(fs::exists(store_.lastErrorPath()));
  EXPECT_TRUE(fs::exists(store_.lockPath()));
}

TEST_F(StoreTest, SavesAppendOneLinePerEventWithOwnerOnlyModes) {
  // The store directory is removed first, so the first save must create it with mode 0700 and the
  // log with mode 0600.
  fs::remove_all(store_.dir());
  ASSERT_EQ(store_.savePlan("e", RecoveryPlan{.category = "auth"}), nullptr);
  ASSERT_EQ(store_.finalize("e", "handoff", std::nullopt), nullptr);
  EXPECT_EQ(testsupport::modeOf(store_.dir()), 0700u);
  EXPECT_EQ(testsupport::modeOf(store_.eventsPath()), 0600u);
  std::string log = readAll(store_.eventsPath());
  // Each save appends exactly one line, so one plan and one finalize give two newlines.
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  auto second = decodeText<RecoveryEvent>(log.substr(log.find('\n') + 1));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->phase, "finalized");
  EXPECT_EQ(second->outcome, "handoff");
  // Finalizing with no execution leaves that member out of the written event.
  EXPECT_FALSE(second->execution.has_value());
}

// Someone else's hand in the store: a FIFO, a link going nowhere, a link to another file. Reads fail at
// once, captures fail without writing anything where a link points.
TEST_F(StoreTest, ForeignEntriesInPlaceOfTheFilesAreNeitherFollowedNorWaitedOn) {
  const std::string outside = tmp_.path() + "/outside";
  const std::string kept = tmp_.path() + "/kept";
  // name labels the case in traces, and plant puts the foreign entry at the given path.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
  };
  const std::vector<Case> cases = {
      {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"dangling link", [&](const std::string& path) { fs::create_symlink(outside, path); }},
      {"link to a file", [&](const std::string& path) {
         writeAll(kept, capturedLine("elsewhere", "x") + "\n");
         fs::create_symlink(kept, path);
       }}};
  for (const auto& c : cases) {
    for (const std::string& path : {store_.eventsPath(), store_.lastErrorPath()}) {
      SCOPED_TRACE(std::string(c.name) + " at " + path);
      // Every case starts from an empty store and no kept file, so nothing planted by an earlier
      // case carries over.
      fs::remove_all(store_.dir());
      fs::remove(kept);
      ASSERT_TRUE(fs::create_directories(store_.dir()));
      c.plant(path);
      // An ASSERT inside the plant lambda only returns from the lambda, so this check stops the
      // case when planting failed.
      ASSERT_FALSE(HasFatalFailure());
      // Taking the target's content now lets the last check show that nothing was appended through
      // the link.
      const std::string before = fs::exists(kept) ? readAll(kept) : "";
      EXPECT_FALSE(store_.loadLastError().has_value());
      EXPECT_FALSE(store_.loadErrorByEvent("elsewhere").has_value());
      // A capture with an empty context and replay must fail rather than write through or wait on
      // the entry.
      EXPECT_FALSE(recordCapture(store_, {}, {}).has_value());
      EXPECT_FALSE(fs::exists(outside));
      EXPECT_EQ(fs::exists(kept) ? readAll(kept) : "", before);
    }
  }
}

// A line longer than any record is passed over by every reader and dropped when the log is pruned; the
// lines around it are read and kept.
TEST_F(StoreTest, OverlongLinesAreSkipped) {
  const std::string first = capturedLine("first", "a");
  const std::string last = capturedLine("last", "b");
  // A 3 MiB line (3 << 20 bytes of x) sits between two valid records.
  writeEvents(first + "\n" + std::string(3 << 20, 'x') + "\n" + last);
  auto found = store_.loadErrorByEvent("last");
  ASSERT_TRUE(found.has_value()) << errorText(found.error());
  EXPECT_EQ(found->context.rawError, "b");
  ASSERT_EQ(store_.pruneExpiredArtifacts(Clock::now()), nullptr);
  // Pruning drops the long line and ends the last record with a newline it did not have.
  EXPECT_EQ(readAll(store_.eventsPath()), first + "\n" + last + "\n");
}

// Of a log larger than the store reads, the newest part is kept whole-lined; the older part goes.
TEST_F(StoreTest, OnlyTheNewestPartOfAnOversizedLogIsRead) {
  // Each filler line is 1000 bytes with its newline, so the log is cut at one of these boundaries.
  const std::string filler = std::string(999, 'f') + "\n";
  std::string log = capturedLine("oldest", "o") + "\n";
  while (log.size() < (17u << 20)) log += filler;
  const std::string newest = capturedLine("newest", "n") + "\n";
  writeEvents(log + newest);
  // The oldest record lies outside the part that is read, so it cannot be found.
  EXPECT_FALSE(store_.loadErrorByEvent("oldest").has_value());
  ASSERT_TRUE(store_.loadErrorByEvent("newest").has_value());
  ASSERT_EQ(store_.pruneExpiredArtifacts(Clock::now()), nullptr);
  const std::string pruned = readAll(store_.eventsPath());
  EXPECT_LE(pruned.size(), 16u << 20);
  // A pruned log of at most 16 MiB that begins with a full filler line shows the cut fell on a
  // line boundary and took the oldest record with it.
  EXPECT_TRUE(pruned.starts_with(filler)) << pruned.substr(0, 80);
  EXPECT_TRUE(pruned.ends_with(filler + newest));
}

// A record too large for the readers is never written: the capture fails and the store is unchanged.
TEST_F(StoreTest, RecordsTheReadersWouldSkipAreNotWritten) {
  // The raw error alone is 2 MiB (2 << 20), so the capture fails before either file is created.
  EXPECT_FALSE(recordCapture(store_, RecoveryContext{.rawError = std::string(2 << 20, 'e')}, {}).has_value());
  EXPECT_FALSE(fs::exists(store_.eventsPath()));
  EXPECT_FALSE(fs::exists(store_.lastErrorPath()));
  // A short capture into the same store succeeds, so the earlier failure came from the size alone.
  EXPECT_TRUE(recordCapture(store_, RecoveryContext{.rawError = "short"}, {}).has_value());
}

TEST(DisabledStore, SavesSucceedWithoutWritingAndLoadsFail) {
  // An empty root disables the store.
  Store store("");
  // Each save returns a null status, meaning success, though nothing is written.
  EXPECT_EQ(store.savePlan("e", {}), nullptr);
  EXPECT_EQ(store.saveAnalysis("e", {}, {}), nullptr);
  EXPECT_EQ(store.finalize("e", "failed", std::nullopt), nullptr);
  EXPECT_EQ(errorText(store.loadLastError().error()), "recovery store disabled");
  EXPECT_EQ(errorText(store.loadErrorByEvent("e").error()), "recovery store disabled");
  EXPECT_FALSE(recordCapture(store, {}, {}).has_value());
  // Nothing named recovery is created relative to the working directory.
  EXPECT_FALSE(fs::exists("recovery"));
}

TEST(CaptureSlot, RecordFillsTheSlotAndResetEmptiesIt) {
  testsupport::TempDir tmp("lvc-capture");
  Store store(tmp.path());
  // The capture slot outlives a single test, so it is emptied before this test relies on it.
  resetRuntimeState();
  auto captured = recordCapture(store, RecoveryContext{.commandPath = std::vector<std::string>{"file", "ls"}},
                                Replay{.operationKind = "read"});
  ASSERT_TRUE(captured.has_value()) << errorText(captured.error());
  auto slot = latestCapture();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->eventId, captured->eventId);
  // recordCapture fills in the fingerprint, which the caller's context left empty.
  EXPECT_FALSE(slot->context.fingerprint.empty());
  EXPECT_EQ(testsupport::modeOf(store.lastErrorPath()), 0600u);
  auto byEvent = store.loadErrorByEvent(captured->eventId);
  ASSERT_TRUE(byEvent.has_value());
  // The record found by id encodes identically to the one recordCapture returned.
  EXPECT_EQ(encodeCompact(*byEvent), encodeCompact(*captured));
  auto last = store.loadLastError();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->eventId, captured->eventId);

  resetRuntimeState();
  EXPECT_FALSE(latestCapture().has_value());
}

TEST(CaptureIds, AreUniqueAndFingerprintsIgnoreVaryingDetails) {
  auto now = Clock::now();
  // Two ids made for the same instant still differ.
  EXPECT_NE(newEventId(now), newEventId(now));
  EXPECT_TRUE(newEventId(now).starts_with("rcv_"));
  RecoveryContext a{.commandPath = std::vector<std::string>{"file", "ls"}, .rawError = "request 1234567 failed"};
  RecoveryContext b = a;
  b.rawError = "request 7654321 failed";
  RecoveryContext other = a;
  other.commandPath = std::vector<std::string>{"file", "info"};
  // Contexts differing only in the digits of the raw error share a fingerprint. A different
  // command path changes it, and every fingerprint is 16 characters long.
  EXPECT_EQ(failureFingerprint(a), failureFingerprint(b));
  EXPECT_NE(failureFingerprint(a), failureFingerprint(other));
  EXPECT_EQ(failureFingerprint(a).size(), 16u);
}

}  // namespace
}  // namespace lvc::recovery
