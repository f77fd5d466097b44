#pragma once
#include <string>

namespace lvc::app {

// The values of the global flags, one record per run, filled by the parser.
struct GlobalFlags {
  bool Debug = false;
  bool DryRun = false;
  std::string Fields;
  std::string Format;
  std::string JQ;
  bool Mock = false;
  std::string Output;
  int Timeout = 0;
  bool TimeoutGiven = false;  // --timeout on the command line: only then does it limit service calls
  std::string Token;
  bool Verbose = false;
  bool Yes = false;
};

}  // namespace lvc::app
