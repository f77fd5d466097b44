/*
 * Computes an archive's SHA-256 and compares it with the hash the release gives, taking the
 * checksum file first and the asset digest second. verifyArchive ties these steps together and
 * deletes the archive whenever the comparison cannot pass.
 */
#include "upgrade/verify.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "platform/secure_files.hpp"
#include "text/text.hpp"
#include "upgrade/release_client.hpp"
#include "velora/transport/digest.hpp"

namespace lvc::upgrade {
namespace {

// Release archives are a few megabytes; anything near this is not one of ours.
constexpr std::size_t kMaxArchiveBytes = std::size_t{1} << 30;

// Shortens hashes for the mismatch message; substr clamps, so a hash shorter than 16 characters is
// shown whole.
std::string head16(std::string_view hash) { return std::string(hash.substr(0, 16)); }

}  // namespace

Result<std::string> computeSHA256(const std::string& path) {
  // The file is read with a size cap, and the hash is computed over the bytes held in memory.
  auto content = platform::readFileLimited(path, kMaxArchiveBytes);
  if (!content) return fail(wrapError("读取文件失败", content.error()));
  return velora::sha256Hex(*content);
}

Status verifySHA256(const std::string& path, std::string_view expected) {
  auto actual = computeSHA256(path);
  if (!actual) return actual.error();
  // Only the expected side is normalised; the computed side is compared exactly as sha256Hex
  // returns it, so " ABC…\n" matches "abc…".
  const std::string want = text::lower(text::trim(expected));
  if (want == *actual) return nullptr;
  return plainError(fmt::format("SHA256 mismatch: want {}, got {}", head16(want), head16(*actual)));
}

ExpectedHash expectedHashFor(std::string_view assetName, std::string_view digest, std::string_view checksums) {
  if (!checksums.empty()) {
    const auto sums = parseChecksumFile(checksums);
    // A checksum entry wins even when a digest is also given; the digest is used only when the
    // file is empty or lacks this exact asset name.
    if (auto it = sums.find(std::string(assetName)); it != sums.end()) return {it->second, kChecksumsAssetName};
  }
  if (std::string hash = extractDigestSHA256(digest); !hash.empty()) return {hash, "digest"};
  return {};
}

Status verifyArchive(const std::string& path, std::string_view assetName, std::string_view digest,
                     std::string_view checksums) {
  const ExpectedHash expected = expectedHashFor(assetName, digest, checksums);
  Err failure;
  if (expected.hash.empty()) {
    failure = plainError(fmt::format("没有可用的 SHA256 校验和 ({}): 发布中既无 {} 条目也无资产摘要，拒绝安装未经校验的文件",
                                     assetName, kChecksumsAssetName));
  } else if (Err mismatch = verifySHA256(path, expected.hash)) {
    failure = wrapWithText(fmt::format("SHA256 校验失败 ({}): {}\n       文件可能被篡改或下载不完整，请重试升级",
                                       assetName, errorText(mismatch)),
                           mismatch);
  }
  // The unlink result is ignored; the returned error is the hash failure either way.
  if (failure) ::unlink(path.c_str());
  return failure;
}

}  // namespace lvc::upgrade
