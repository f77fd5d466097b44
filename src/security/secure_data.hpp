#pragma once
// The older encrypted token store, <config dir>/.data (with a companion .data.tmp that is only ever
// deleted), keyed by this machine's network address. The program reads and removes it, never writes it.
#include <string>

#include "errors/err.hpp"
#include "security/secret_text.hpp"

namespace lvc::security {

inline constexpr const char* kSecureDataFile = ".data";
inline constexpr const char* kSecureDataTempFile = ".data.tmp";

// The sentinel that every failure to open the file's content wraps, so callers can test for it.
const Err& tokenDecryptionFailed();
bool isTokenDecryptionFailure(const Err& err);

// A failed file operation with its errno, kept reachable through wrapping.
class FileError final : public ErrorNode {
 public:
  FileError(std::string op, std::string path, int errnum);
  std::string text() const override;
  int errnum() const { return errnum_; }

 private:
  std::string op_;
  std::string path_;
  int errnum_;
};
// True when err, or an error it wraps, says that a file does not exist.
bool isNotExist(const Err& err);

// The sentinel of a machine whose network address, the file's key, cannot be found.
const Err& macAddressUnavailable();
bool isMACAddressUnavailable(const Err& err);

// The decrypted content of <configDir>/.data. The address is resolved only once the file is read, so a
// machine without one fails only when there is a file to open.
Result<SecretText> loadSecureData(const std::string& configDir);
// Removes .data (a missing file is fine) and then .data.tmp (any result ignored).
Status deleteSecureData(const std::string& configDir);

}  // namespace lvc::security
