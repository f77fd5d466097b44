#pragma once
// Helpers shared by the unit tests: whole-file I/O, permission bits, scratch directories, failing sinks.
#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "errors/err.hpp"
#include "io/writer.hpp"

namespace lvc::testsupport {

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeAll(const std::filesystem::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The permission bits of path; a failed stat is a test failure.
inline unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// A fresh directory /tmp/<prefix>-XXXXXX, removed with its contents on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the directory could not be made; fixtures assert on it in SetUp.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Accepts the first okWrites writes, then fails every later one.
class FailingWriter final : public io::Writer {
 public:
  explicit FailingWriter(int okWrites) : okWrites_(okWrites) {}
  Status write(std::string_view data) override {
    if (++calls > okWrites_) return plainError("disk full");
    written.append(data);
    return nullptr;
  }
  int calls = 0;
  std::string written;

 private:
  int okWrites_;
};

}  // namespace lvc::testsupport
