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
  std::string Token;
  bool Verbose = false;
  bool Yes = false;
};

}  // namespace lvc::app
