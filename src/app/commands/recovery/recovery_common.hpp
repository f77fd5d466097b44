#pragma once
// What plan and execute share: the snapshot flags, reading the snapshot they name, and the store.
#include <string>

#include "cli/command.hpp"
#include "errors/err.hpp"
#include "recovery/records.hpp"
#include "recovery/store.hpp"

namespace lvc::app::recovery {

struct SnapshotOptions {
  bool last = false;
  std::string eventId;
};

// Declares --last and --event-id on cmd, bound to o.
void declareSnapshotFlags(cli::Command& cmd, SnapshotOptions& o);
// The store below the configuration directory.
lvc::recovery::Store recoveryStore();
// The snapshot that exactly one of --last and --event-id (trimmed) names.
Result<lvc::recovery::LastError> loadRecoverySnapshot(const lvc::recovery::Store& store, const SnapshotOptions& o);

}  // namespace lvc::app::recovery
