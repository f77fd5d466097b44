// Release archives (.tar.gz or .zip) unpacked as an upgrade unpacks them: whatever the entries say,
// nothing but regular files and directories may appear, and only inside the destination.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "fuzz_support.hpp"
#include "upgrade/extract.hpp"

namespace {

namespace fs = std::filesystem;

// Everything below dir must be a plain file or directory.
void checkOnlyFilesAndDirectories(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const auto type = fs::symlink_status(entry.path()).type();
    LVC_FUZZ_CHECK(type == fs::file_type::regular || type == fs::file_type::directory);
  }
}

// The work area holds the archive, the destination and the config directory, and nothing that an
// entry could have put beside them.
void checkNothingOutside(const fs::path& work) {
  static const std::set<std::string> expected{"archive", "unpacked", "config"};
  for (const auto& entry : fs::directory_iterator(work)) {
    LVC_FUZZ_CHECK(expected.count(entry.path().filename().string()) == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path work = lvc::fuzz::privateDir();
  const fs::path archive = work / "archive";
  const fs::path dest = work / "unpacked";
  fs::remove_all(dest);
  lvc::fuzz::writeFile(archive.string(), std::string_view(reinterpret_cast<const char*>(data), size));
  (void)lvc::upgrade::extractProgram(archive.string(), dest.string());
  checkNothingOutside(work);
  if (fs::exists(dest)) {
    checkOnlyFilesAndDirectories(dest);
    (void)lvc::upgrade::findBinaryInDir(dest.string());
  }
  fs::remove_all(dest);
  return 0;
}
