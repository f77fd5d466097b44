#pragma once
// Proof that a downloaded archive is the file its release describes: its SHA-256 against the release's
// checksum file, else GitHub's digest of the asset. An archive without either is never accepted.
#include <string>
#include <string_view>

#include "errors/err.hpp"

namespace lvc::upgrade {

// Lower-case hex SHA-256 of the whole file; "读取文件失败: <cause>".
Result<std::string> computeSHA256(const std::string& path);
// The expected hash trimmed and in any letter case; "SHA256 mismatch: want <16>, got <16>" otherwise.
Status verifySHA256(const std::string& path, std::string_view expected);

// Where the expected hash of an archive comes from, and the hash itself (empty: nowhere).
struct ExpectedHash {
  std::string hash;
  std::string source;  // "checksums.txt", "digest" or empty
};
// The checksum file's entry for exactly assetName, else the asset's "sha256:" digest.
ExpectedHash expectedHashFor(std::string_view assetName, std::string_view digest, std::string_view checksums);

// Checks the archive against expectedHashFor. On any failure the archive is deleted, so nothing
// unverified stays behind to be unpacked: "SHA256 校验失败 (<asset>): <cause>" and a second line
// telling to try again, or, without any hash, an error saying the release offers none.
Status verifyArchive(const std::string& path, std::string_view assetName, std::string_view digest,
                     std::string_view checksums);

}  // namespace lvc::upgrade
