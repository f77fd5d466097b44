#pragma once
// Recording a failed command as a recovery snapshot: a fresh event id, the time, a fingerprint of the
// kind of failure; written to the store and placed in the capture slot so the frame can print its id.
#include <string>

#include "errors/err.hpp"
#include "recovery/records.hpp"
#include "recovery/store.hpp"

namespace lvc::recovery {

// "rcv_<UTC time as yyyymmddThhmmssZ>_<16 random hex digits>": sortable by time, unique across
// processes without coordination.
std::string newEventId(Clock::time_point now);
// 16 hex digits of SHA-256 over the command path, the error code and the normalised raw error, so the
// same failure with other ids, times or numbers in its text shares one fingerprint.
std::string failureFingerprint(const RecoveryContext& context);
// Stores the snapshot and fills the capture slot. The slot stays empty when nothing could be stored,
// so no id is ever shown that the recovery commands cannot find.
Result<LastError> recordCapture(const Store& store, RecoveryContext context, Replay replay);

}  // namespace lvc::recovery
