/*
 * Reads and removes the older encrypted token file. loadSecureData reads the file with type and
 * size checks, gets the key text from cachedMAC and passes both to decrypt. Failures are wrapped
 * so that callers can test for them: FileError keeps errno for isNotExist, and the two sentinels
 * are found by walking the cause chain and comparing pointers.
 */
#include "security/secure_data.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/secure_files.hpp"
#include "security/decrypt.hpp"
#include "security/mac_address.hpp"

namespace lvc::security {
namespace {

// Far above any token record; a larger file is not ours.
constexpr std::size_t kMaxSecureDataSize = 1 << 20;

// Must be built right after the failing call, before anything else can change errno; this is why
// readSealedFile builds it before close.
Err fileError(const char* op, const std::string& path) { return std::make_shared<FileError>(op, path, errno); }

// Reads what the file holds; a missing file keeps its errno for isNotExist.
Result<std::string> readSealedFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block the open
  if (fd < 0) return fail(fileError("open", path));
  struct stat st {};
  std::string out;
  Err problem;
  if (::fstat(fd, &st) != 0) {
    problem = fileError("stat", path);
  } else if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxSecureDataSize) {
    problem = plainError("read " + path + ": not a regular file of at most 1 MiB");
  } else {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::ptrdiff_t got = platform::readFull(fd, out);
    if (got < 0) problem = fileError("read", path);
    // Cut to the number of bytes actually read, so a file that shrank after fstat gives its
    // shorter content.
    out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (problem) return fail(problem);
  return out;
}

bool wraps(const Err& err, const Err& sentinel) {
  for (Err e = err; e; e = e->cause()) {
    // Compares identity, not text: an error with the same message that was built elsewhere does
    // not match.
    if (e == sentinel) return true;
  }
  return false;
}

Err decryptionFailure(const Err& cause) {
  // The message joins the sentinel's text and the cause's, and the sentinel itself stays in the
  // chain for isTokenDecryptionFailure.
  return wrapWithText(errorText(tokenDecryptionFailed()) + ": " + errorText(cause), tokenDecryptionFailed());
}

}  // namespace

const Err& tokenDecryptionFailed() {
  // A function-local static, so every call returns the same object and the identity test in wraps
  // holds across the program.
  static const Err sentinel = plainError("token decryption failed");
  return sentinel;
}

bool isTokenDecryptionFailure(const Err& err) { return wraps(err, tokenDecryptionFailed()); }

const Err& macAddressUnavailable() {
  static const Err sentinel = plainError("getting MAC address for encryption");
  return sentinel;
}

bool isMACAddressUnavailable(const Err& err) { return wraps(err, macAddressUnavailable()); }

FileError::FileError(std::string op, std::string path, int errnum)
    : op_(std::move(op)), path_(std::move(path)), errnum_(errnum) {}

std::string FileError::text() const { return op_ + " " + path_ + ": " + std::strerror(errnum_); }

bool isNotExist(const Err& err) {
  const auto* fe = findError<FileError>(err);
  // Only ENOENT counts; a file error with any other errno, such as a permission error, gives
  // false.
  return fe != nullptr && fe->errnum() == ENOENT;
}

Result<SecretText> loadSecureData(const std::string& configDir) {
  // The address is the file's key: a machine without one is fine as long as there is no file to open.
  auto sealed = readSealedFile(configDir + "/" + kSecureDataFile);
  if (!sealed) return fail(wrapError("reading secure data file", sealed.error()));
  auto mac = cachedMAC();
  if (!mac) {
    return fail(wrapWithText(errorText(macAddressUnavailable()) + ": " + errorText(mac.error()), macAddressUnavailable()));
  }
  auto plain = decrypt(*sealed, *mac);
  if (!plain) return fail(decryptionFailure(plain.error()));
  return plain;
}

Status deleteSecureData(const std::string& configDir) {
  std::string path = configDir + "/" + kSecureDataFile;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return wrapError("deleting secure data file", fileError("remove", path));
  }
  ::unlink((configDir + "/" + kSecureDataTempFile).c_str());
  return nullptr;
}

}  // namespace lvc::security
