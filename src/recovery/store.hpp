#pragma once
// The recovery store below the configuration directory: the last failure snapshot, the event log of
// every recovery and their pruning after 30 days; and the capture slot of the running process.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "errors/err.hpp"
#include "recovery/records.hpp"

namespace lvc::recovery {

using Clock = std::chrono::system_clock;

inline constexpr std::chrono::hours kRetention{720};
inline constexpr const char* kPhaseCaptured = "captured";
inline constexpr const char* kPhasePlanned = "planned";
inline constexpr const char* kPhaseAnalyzed = "analyzed";
inline constexpr const char* kPhaseFinalized = "finalized";

// Local time in RFC 3339 with the nanoseconds, trailing zeros (and a bare point) dropped.
std::string formatRecordedAt(Clock::time_point t);
// Trimmed RFC 3339 with or without a fraction; none for an empty or unreadable text.
std::optional<Clock::time_point> parseRecordedAt(std::string_view text);

// Every change to the store's files (appends, snapshot writes, pruning) happens under an advisory lock
// on recovery/recovery_events.lock, so processes that fail at the same moment neither lose nor tear
// each other's lines; the event log is rewritten through a temporary file and a rename.
class Store {
 public:
  // An empty root disables the store: loads fail, saves succeed without writing.
  explicit Store(std::string root) : root_(std::move(root)) {}

  bool disabled() const { return root_.empty(); }
  std::string dir() const;
  std::string lastErrorPath() const;
  std::string eventsPath() const;
  std::string lockPath() const;

  Result<LastError> loadLastError() const;
  Result<LastError> loadErrorByEvent(const std::string& eventId) const;
  Status savePlan(const std::string& eventId, const RecoveryPlan& plan) const;
  Status saveAnalysis(const std::string& eventId, const RecoveryPlan& plan, const RecoveryBundle& bundle) const;
  Status finalize(const std::string& eventId, const std::string& outcome,
                  const std::optional<RecoveryExecution>& execution) const;
  // Replaces last_error.json with the snapshot and appends its "captured" event.
  Status saveCapture(const LastError& snapshot) const;

  // Removes what was recorded before now minus the retention.
  Status pruneExpiredArtifacts(Clock::time_point now) const;

 private:
  Status save(RecoveryEvent event) const;
  Status pruneLocked(Clock::time_point now) const;
  Status pruneLastError(Clock::time_point cutoff) const;
  Status pruneEvents(Clock::time_point cutoff) const;
  Status pruneOtherArtifacts(Clock::time_point cutoff) const;

  std::string root_;
};

// The capture slot: one snapshot per process, guarded by a lock.
void resetRuntimeState();
void setLatestCapture(const LastError& snapshot);
// A copy of the slot's snapshot, or none.
std::optional<LastError> latestCapture();

}  // namespace lvc::recovery
