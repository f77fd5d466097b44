#pragma once
// File content by SHA-1, on disk in a private temporary directory that lives exactly as long as the
// store: uploads can be large, so nothing is held in memory. Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lvc::emulator {

struct StoredContent {
  std::string path;
  int64_t size = 0;
};

class ContentStore {
 public:
  ContentStore();   // creates the directory (mode 0700); ready() tells whether that worked
  ~ContentStore();  // removes it with everything inside
  ContentStore(const ContentStore&) = delete;
  ContentStore& operator=(const ContentStore&) = delete;

  bool ready() const { return !dir_.empty(); }
  std::optional<StoredContent> find(const std::string& sha1) const;
  // Stores bytes under their own digest.
  bool add_bytes(std::string_view bytes);
  // Takes over a finished upload file whose content has this digest and size (the file is moved).
  bool adopt(const std::string& file, const std::string& sha1, int64_t size);
  // Where an upload session keeps its bytes until it is finished.
  std::string session_file(const std::string& session_id) const;

 private:
  std::string content_file(const std::string& sha1) const;

  std::string dir_;
  std::map<std::string, StoredContent> items_;
  mutable std::mutex mu_;
};

}  // namespace lvc::emulator
