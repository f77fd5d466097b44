// The execution file an agent hands to "recovery finalize", older forms included.
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "recovery/execution_file.hpp"
#include "recovery/records_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lvc::recovery;
  auto execution = decodeRecoveryExecution(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!execution) return 0;
  // The event store writes what was read and must read back the same record.
  const std::string line = encodeCompact(*execution);
  LVC_FUZZ_CHECK(line.find('\n') == std::string::npos);
  auto stored = decodeText<RecoveryExecution>(line);
  LVC_FUZZ_CHECK(stored.has_value());
  LVC_FUZZ_CHECK(encodeCompact(*stored) == line);
  return 0;
}
