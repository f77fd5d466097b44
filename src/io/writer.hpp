#pragma once
// Byte sinks for command output: standard streams, files, strings and nowhere.
#include <string>
#include <string_view>

#include "errors/err.hpp"

namespace lvc::io {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all bytes or returns the error that stopped it.
  virtual Status write(std::string_view data) = 0;
};

// Writes to a file descriptor it does not own (standard output, standard error, an open file).
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Status write(std::string_view data) override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

class StringWriter final : public Writer {
 public:
  Status write(std::string_view data) override {
    buf_.append(data);
    return nullptr;
  }
  const std::string& str() const { return buf_; }
  void clear() { buf_.clear(); }

 private:
  std::string buf_;
};

class DiscardWriter final : public Writer {
 public:
  Status write(std::string_view) override { return nullptr; }
};

Writer& stdoutWriter();
Writer& stderrWriter();

}  // namespace lvc::io
