// The texts an upgrade reads from a release: the checksum file with the asset's digest, version
// numbers and publication times, and the release notes.
//   first byte % 3 == 0: asset name, NUL, digest, NUL, checksum file
//   first byte % 3 == 1: version, NUL, version
//   first byte % 3 == 2: a byte for the entry count, a byte for the byte limit, then the release notes
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "upgrade/changelog.hpp"
#include "upgrade/release_client.hpp"
#include "upgrade/verify.hpp"
#include "upgrade/versions.hpp"

namespace {

using namespace lvc;

// A small archive stand-in whose hash every expected hash is checked against.
const std::string& archiveFile() {
  static const std::string path = [] {
    std::string p = fuzz::privateDir() + "/lvc-linux-amd64.tar.gz";
    fuzz::writeFile(p, "not really an archive\n");
    return p;
  }();
  return path;
}

void checksums(fuzz::Input& in) {
  std::string asset(in.until('\0'));
  std::string_view digest = in.until('\0');
  std::string_view file = in.rest();
  const auto expected = upgrade::expectedHashFor(asset, digest, file);
  if (expected.source == "checksums.txt") {
    LVC_FUZZ_CHECK(upgrade::parseChecksumFile(file).at(asset) == expected.hash);
  }
  LVC_FUZZ_CHECK(expected.hash.empty() == expected.source.empty());
  if (!expected.hash.empty()) (void)upgrade::verifySHA256(archiveFile(), expected.hash);
}

void versions(fuzz::Input& in) {
  std::string_view a = in.until('\0');
  std::string_view b = in.rest();
  const int ab = upgrade::compareVersions(a, b);
  LVC_FUZZ_CHECK(ab == -upgrade::compareVersions(b, a));
  LVC_FUZZ_CHECK(upgrade::compareVersions(a, a) == 0);
  LVC_FUZZ_CHECK(upgrade::needsUpgrade(a, b) == (ab < 0));
  (void)upgrade::stripV(a);
  (void)upgrade::formatDate(b);
}

void releaseNotes(fuzz::Input& in) {
  const int maxEntries = in.byte() % 16;
  const std::size_t maxBytes = in.byte();
  const auto entries = upgrade::parseChangelogEntries(in.rest(), maxEntries);
  LVC_FUZZ_CHECK(entries.size() <= static_cast<std::size_t>(maxEntries));
  const std::string line = upgrade::truncateChangelogForList(entries, maxBytes);
  if (maxBytes >= 3) LVC_FUZZ_CHECK(line.size() <= maxBytes || line == "-");
  const std::string cut = upgrade::truncateBytes(in.rest(), maxBytes);
  LVC_FUZZ_CHECK(cut.size() <= maxBytes + 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  switch (in.byte() % 3) {
    case 0: checksums(in); break;
    case 1: versions(in); break;
    default: releaseNotes(in); break;
  }
  return 0;
}
