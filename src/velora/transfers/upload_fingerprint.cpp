/*
 * Computes the SHA-1 and byte length of a local file in one sequential pass, reading 1 MiB at a
 * time and checking the cancel callback before every read.
 */
#include <memory>
#include <string>

#include "errors/canceled.hpp"
#include "velora/api/clients.hpp"
#include "velora/transfers/upload.hpp"
#include "velora/transfers/upload_local_file.hpp"
#include "velora/transport/digest.hpp"

namespace lvc::velora {
namespace {

// Large reads keep the digest, not the system calls, the cost of hashing.
constexpr std::size_t kHashReadSize = 1024 * 1024;

}  // namespace

Result<FileFingerprint> computeFileSHA1(const std::string& path, const std::function<bool()>& cancelled) {
  auto file = LocalFile::open(path);
  if (!file) return fail(file.error());
  file->adviseSequential();
  Sha1Stream sha1;
  if (!sha1.ready()) return fail(plainError("hashing " + path + ": SHA-1 is not available"));
  auto buffer = std::make_unique_for_overwrite<char[]>(kHashReadSize);
  FileFingerprint result;
  for (;;) {
    // A null callback means the hash cannot be cancelled; otherwise it is polled once per read, so
    // a cancel takes effect within one 1 MiB read.
    if (cancelled && cancelled()) return fail(wrapError("hashing " + path, canceledError()));
    // The running size doubles as the read offset: a 2.5 MiB file takes three reads and ends on a
    // fourth that returns 0.
    auto n = file->readAt(result.size, {buffer.get(), kHashReadSize});
    if (!n) return fail(wrapError("hashing " + path, n.error()));
    if (*n == 0) break;
    sha1.update({buffer.get(), *n});
    result.size += static_cast<std::int64_t>(*n);
  }
  result.sha1 = sha1.hex();
  return result;
}

}  // namespace lvc::velora
