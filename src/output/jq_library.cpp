/*
 * Loads libjq on the first call and returns that same result, success or failure, every time
 * after.
 */
#include "output/jq_library.hpp"

namespace lvc::output {

const Result<JqApi>& jqApi() {
  static const Result<JqApi> api = platform::loadLibrary<JqApi>("libjq.so.1", "libjq1");
  return api;
}

}  // namespace lvc::output
