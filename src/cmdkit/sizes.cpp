#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cmdkit/cmdkit.hpp"

namespace lvc::cmdkit {
namespace {

// Enough for any real download folder; beyond it something is wrong and looping on would hang.
constexpr int kMaxCandidates = 10000;

enum class Presence { Free, Taken };

// lstat, so a dangling link counts as taken and is never written through. Any error other than
// "does not exist" stops the search: a folder we cannot look into would make every name look free
// or every name look taken.
Result<Presence> presenceAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return Presence::Taken;
  if (errno == ENOENT || errno == ENOTDIR) return Presence::Free;
  return fail(plainError(fmt::format("stat {}: {}", path, std::strerror(errno))));
}

struct NameParts {
  std::string dir;  // up to and including the last "/"
  std::string stem;
  std::string ext;  // from the last "." of the name, "" when there is none
};

NameParts splitName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string name = path.substr(nameStart);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {path.substr(0, nameStart), name, ""};
  return {path.substr(0, nameStart), name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string formatSize(std::int64_t n) {
  constexpr std::int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  if (n >= kGB) return fmt::format("{:.2f} GB", static_cast<double>(n) / kGB);
  if (n >= kMB) return fmt::format("{:.2f} MB", static_cast<double>(n) / kMB);
  if (n < kKB) return fmt::format("{} B", n);
  return fmt::format("{:.2f} KB", static_cast<double>(n) / kKB);
}

Result<std::string> generateUniquePath(const std::string& path) {
  auto here = presenceAt(path);
  if (!here) return fail(here.error());
  if (*here == Presence::Free) return path;
  NameParts parts = splitName(path);
  for (int n = 1; n <= kMaxCandidates; ++n) {
    std::string candidate = fmt::format("{}{}({}){}", parts.dir, parts.stem, n, parts.ext);
    auto at = presenceAt(candidate);
    if (!at) return fail(at.error());
    if (*at == Presence::Free) return candidate;
  }
  return fail(plainError(fmt::format("no free name for {} after {} tries", path, kMaxCandidates)));
}

}  // namespace lvc::cmdkit
