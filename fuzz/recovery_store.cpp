// The recovery store as failing commands and the recovery commands read it from disk, its files
// written by another hand: the input is a byte, the event id to look up and a line end, then the file.
//   first byte % 2 == 0: the file is the event log
//   first byte % 2 == 1: the file is the last failure snapshot
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "recovery/capture.hpp"
#include "recovery/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lvc::recovery;
  lvc::fuzz::Input in(data, size);
  const bool snapshot = in.byte() % 2 == 1;
  std::string eventId(in.until('\n'));
  if (eventId.empty()) eventId = "e";
  static const Store store(lvc::fuzz::privateDir() + "/recovery-store");
  std::filesystem::remove_all(store.dir());
  std::filesystem::create_directories(store.dir());
  lvc::fuzz::writeFile(snapshot ? store.lastErrorPath() : store.eventsPath(), in.rest());

  // Whatever is found is the failure asked for.
  if (auto found = store.loadErrorByEvent(eventId)) LVC_FUZZ_CHECK(found->eventId == eventId);
  (void)store.loadLastError();
  // Whatever was there, the next failure is recorded and found again.
  auto captured = recordCapture(store, RecoveryContext{.rawError = "fuzz"}, Replay{});
  LVC_FUZZ_CHECK(captured.has_value());
  auto again = store.loadErrorByEvent(captured->eventId);
  LVC_FUZZ_CHECK(again.has_value() && again->context.rawError == "fuzz");
  return 0;
}
