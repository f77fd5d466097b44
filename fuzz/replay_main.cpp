// Runs a fuzz target once over every file given, or found below a directory given, without libFuzzer:
// how the normal build replays the kept regression inputs and seeds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

// Regular files in name order; a directory that does not exist holds none, and dot files are notes.
std::vector<fs::path> inputsBelow(const fs::path& where) {
  std::vector<fs::path> found;
  if (fs::is_regular_file(where)) return {where};
  if (!fs::is_directory(where)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(where)) {
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.') found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& path : inputsBelow(argv[i])) {
      std::string content = lvc::fuzz::readFile(path.string());
      std::fprintf(stderr, "replaying %s\n", path.c_str());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
      ++replayed;
    }
  }
  std::printf("replayed %zu inputs\n", replayed);
  return replayed == 0 ? 1 : 0;
}
