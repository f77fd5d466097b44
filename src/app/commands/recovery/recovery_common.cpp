/*
 * Holds the snapshot flags and snapshot loading shared by recovery plan and execute, and the store
 * rooted in the default configuration directory.
 */
#include "app/commands/recovery/recovery_common.hpp"

#include "app/settings/config_dir.hpp"
#include "errors/error.hpp"
#include "text/text.hpp"

namespace lvc::app::recovery {

void declareSnapshotFlags(cli::Command& cmd, SnapshotOptions& o) {
  cmd.localFlags().boolean("last", false, "读取最近一次失败快照", &o.last);
  cmd.localFlags().string("event-id", "", "按 event_id 读取失败快照", &o.eventId);
}

lvc::recovery::Store recoveryStore() { return lvc::recovery::Store(defaultConfigDir()); }

Result<lvc::recovery::LastError> loadRecoverySnapshot(const lvc::recovery::Store& store, const SnapshotOptions& o) {
  // Only the event id is trimmed, so an id made of spaces counts as absent: without --last it
  // fails the second check.
  std::string id(text::trim(o.eventId));
  if (o.last && !id.empty()) return fail(errors::newValidation("--last 和 --event-id 不能同时使用"));
  if (!o.last && id.empty()) return fail(errors::newValidation("必须通过 --last 或 --event-id 指定失败快照"));
  auto snapshot = o.last ? store.loadLastError() : store.loadErrorByEvent(id);
  if (!snapshot) return fail(wrapError("读取失败快照失败", snapshot.error()));
  return snapshot;
}

}  // namespace lvc::app::recovery
