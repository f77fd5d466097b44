/*
 * Makes the per-process temporary home every target shares and points the environment into it,
 * reads fuzz input front to back, and aborts on a failed check or write. privateDir builds the
 * directory on its first call and registers its removal at exit. Input holds only a view of what
 * is left, so split works on a copy and leaves the reader in place.
 */
#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace lvc::fuzz {
namespace {

std::string makePrivateDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lvc-fuzz-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place, so pattern becomes the returned path; failure
  // aborts rather than run against the real home.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  ::setenv("HOME", pattern.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
  ::setenv("LVC_CONFIG_DIR", (pattern + "/config").c_str(), 1);
  ::setenv("LVC_CACHE_DIR", (pattern + "/cache").c_str(), 1);
  // A zone with a half-hour offset west of UTC, so local-time texts are exercised off the hour.
  ::setenv("TZ", "NST+3:30", 1);
  // Nothing a target runs may reach a service; an address nobody listens on makes a slip fail at once.
  ::setenv("VELORA_API_HOST", "http://127.0.0.1:9", 1);
  std::filesystem::create_directories(pattern + "/config");
  return pattern;
}

}  // namespace

const std::string& privateDir() {
  static const std::string dir = makePrivateDir();
  // Runs once, after dir is made, so the exit handler removes the same directory; removal errors
  // are ignored.
  static const bool removedAtExit = [] {
    return std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }) == 0;
  }();
  (void)removedAtExit;
  return dir;
}

std::uint8_t Input::byte() {
  if (rest_.empty()) return 0;
  auto b = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return b;
}

std::string_view Input::until(char separator) {
  // With no separator, at is npos: the piece is all that is left and the reader is emptied; "a,b"
  // with ',' gives "a" and leaves "b".
  auto at = rest_.find(separator);
  std::string_view piece = rest_.substr(0, at);
  rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
  return piece;
}

// No trailing empty piece is produced: "a," gives only "a", while ",a" gives "" then "a".
std::vector<std::string> Input::split(char separator) const {
  std::vector<std::string> pieces;
  Input copy = *this;
  while (!copy.rest_.empty()) pieces.emplace_back(copy.until(separator));
  return pieces;
}

void checkFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

}  // namespace lvc::fuzz
