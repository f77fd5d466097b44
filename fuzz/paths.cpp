// Paths a user types: the safety check of local output paths, the library path and name validators,
// and the repair of paths a Windows MSYS shell rewrote.
//   first byte % 3 == 0: a local path for the safety check
//   first byte % 3 == 1: library paths ("|" list) and a name
//   first byte % 3 == 2: MSYS root, NUL, path
#include <cstdint>
#include <string>

#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace lvc;

void localPath(std::string_view typed) {
  const std::string path(typed);
  if (errors::safePath(path)) return;
  // What passes can name neither a parent, a home directory nor a second command.
  LVC_FUZZ_CHECK(!path.empty());
  for (const char* bad : {"..", "~", "`", "$(", "|", ";", "&", "\n"}) {
    LVC_FUZZ_CHECK(path.find(bad) == std::string::npos);
  }
  LVC_FUZZ_CHECK(path.find('\0') == std::string::npos);
}

void libraryPaths(std::string_view typed) {
  (void)cmdkit::validateFullpaths(typed);
  if (!cmdkit::validateFullpath(typed)) {
    LVC_FUZZ_CHECK(typed.find_first_of("\\:*?\"<>|") == std::string_view::npos);
  }
  if (!cmdkit::validateFileName(typed)) {
    LVC_FUZZ_CHECK(!typed.empty() && typed.back() != '.');
    LVC_FUZZ_CHECK(typed.find_first_of("/\\:*?\"<>|") == std::string_view::npos);
  }
}

void msysPaths(fuzz::Input& in) {
  const std::string root(in.until('\0'));
  const std::string path(in.rest());
  (void)cmdkit::normalizeMSYSPathWithRoot(path, root);
  (void)cmdkit::normalizeMSYSPaths(path);
  (void)cmdkit::normalizeMSYSPathsComma(path);
  const std::string prefixed = cmdkit::slashPrefixed(path);
  LVC_FUZZ_CHECK(prefixed.empty() || prefixed.front() == '/');
  (void)cmdkit::slashPrefixedPaths(path);
  const std::string converted = cmdkit::slashConverted(path);
  LVC_FUZZ_CHECK(!converted.empty() && converted.front() == '/');
  LVC_FUZZ_CHECK(converted.find('\\') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] { return !fuzz::privateDir().empty(); }();
  (void)ready;
  fuzz::Input in(data, size);
  switch (in.byte() % 3) {
    case 0: localPath(in.rest()); break;
    case 1: libraryPaths(in.rest()); break;
    default: msysPaths(in); break;
  }
  return 0;
}
