#pragma once
// How a --jq program learns that the run was cancelled: a process-wide probe, set once by the run, as
// the transports have theirs. libjq cannot be interrupted, so applyJQ stops waiting for the program.
#include <functional>

namespace lvc::output {

void setJQCancellationProbe(std::function<bool()> probe);

}  // namespace lvc::output
