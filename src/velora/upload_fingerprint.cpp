/*
 * Computes a file's SHA-1 and byte count in one sequential pass, reading 1 MiB at a time through
 * OpenSSL's EVP digest interface. The running size doubles as the read offset, and the pass ends
 * at the first read that returns zero bytes.
 */
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "velora/digest.hpp"
#include "velora/upload.hpp"
#include "velora/upload_local_file.hpp"

namespace lvc::velora {
namespace {

// Large reads keep the digest, not the system calls, the cost of hashing.
constexpr std::size_t kHashReadSize = 1024 * 1024;

// Lets unique_ptr free the EVP context on every return path, including the read failures.
struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

}  // namespace

Result<FileFingerprint> ComputeFileSHA1(const std::string& path) {
  auto file = LocalFile::open(path);
  if (!file) return fail(file.error());
  file->adviseSequential();
  DigestContext ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1) {
    return fail(plainError("hashing " + path + ": SHA-1 is not available"));
  }
  auto buffer = std::make_unique_for_overwrite<char[]>(kHashReadSize);
  FileFingerprint result;
  for (;;) {
    auto n = file->readAt(result.size, {buffer.get(), kHashReadSize});
    if (!n) return fail(wrapError("hashing " + path, n.error()));
    if (*n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.get(), *n);
    result.size += static_cast<std::int64_t>(*n);
  }
  // EVP_MAX_MD_SIZE fits the output of any digest, so the SHA-1 result always fits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  result.sha1 = hexText(digest, length);
  return result;
}

}  // namespace lvc::velora
