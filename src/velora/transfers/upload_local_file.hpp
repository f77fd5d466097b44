#pragma once
// A local file opened for reading by offset, closed when the object dies. Both passes over an upload's
// file use it: the fingerprint streams it, the parts read it chunk by chunk.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "errors/err.hpp"

namespace lvc::velora {

class LocalFile {
 public:
  // "open <path>: <reason>" on failure.
  static Result<LocalFile> open(const std::string& path);
  ~LocalFile();
  LocalFile(LocalFile&& other) noexcept;
  LocalFile& operator=(LocalFile&& other) noexcept;
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  // Tells the kernel the file is read front to back, so read-ahead can run further.
  void adviseSequential() const;
  // Fills as much of the buffer as the file holds from offset on: fewer bytes only at its end.
  Result<std::size_t> readAt(std::int64_t offset, std::span<char> buffer) const;

 private:
  explicit LocalFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace lvc::velora
