#pragma once
// Runs a program with a time limit and its standard output and error captured together.
#include <chrono>
#include <string>
#include <vector>

#include "errors/err.hpp"

namespace lvc::upgrade {

struct ChildOutput {
  std::string output;  // standard output and error interleaved, at most 1 MiB kept
};

// The program runs in a process group of its own with standard input from /dev/null. Fails when it
// cannot start, ends with a non-zero status or by a signal, or outlives the limit (then its whole
// group is killed).
Result<ChildOutput> runWithLimit(const std::string& program, const std::vector<std::string>& args,
                                 std::chrono::milliseconds limit);

}  // namespace lvc::upgrade
