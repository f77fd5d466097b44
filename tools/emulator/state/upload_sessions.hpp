#pragma once
// Registered uploads and the upload server's sessions. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "emulator/config.hpp"
#include "emulator/state/content_store.hpp"
#include "emulator/digest.hpp"

namespace lvc::emulator {

// A registration whose content has not arrived yet; `pathhash` names it.
struct PendingUpload {
  std::string pathhash;
  int64_t mount_id = 0;
  std::string fullpath;
  std::string filehash;
  int64_t filesize = 0;
  bool overwrite = false;
  Member by;
};

using ByteSink = std::function<bool(const char* data, size_t len)>;
// Hands the whole request body to the sink, piece by piece; false when the transfer failed.
using BodyReader = std::function<bool(const ByteSink& sink)>;

struct UploadFailure {
  int status = 400;
  std::string msg;
};

// One session: the bytes received so far, in a file of their own, and their running SHA-1.
class UploadSession {
 public:
  UploadSession(PendingUpload pending, std::string file, int fd);
  ~UploadSession();  // closes the file and removes it unless the content store took it over
  UploadSession(const UploadSession&) = delete;
  UploadSession& operator=(const UploadSession&) = delete;

  const PendingUpload& pending() const { return pending_; }
  const std::string& file() const { return file_; }
  // Appends the bytes first..last (inclusive). They must follow the bytes received so far, stay within
  // the announced size, and the body must hold exactly that many; otherwise nothing is kept.
  std::expected<void, UploadFailure> write_part(int64_t first, int64_t last, const BodyReader& read);
  // All announced bytes are here and their SHA-1 is the announced one.
  std::expected<void, UploadFailure> check_complete() const;

 private:
  std::expected<void, UploadFailure> receive(int64_t want, const BodyReader& read);

  const PendingUpload pending_;
  const std::string file_;
  const int fd_;
  int64_t received_ = 0;
  Sha1 sha_;
  mutable std::mutex mu_;
};

class Uploads {
 public:
  Uploads();

  void expect(PendingUpload pending);
  std::optional<PendingUpload> pending(const std::string& pathhash) const;
  // Opens a session for a registration; answers its id.
  std::expected<std::string, UploadFailure> open(const PendingUpload& pending, const ContentStore& store);
  std::shared_ptr<UploadSession> find(const std::string& id) const;
  // Removes a session from the table, so no other request can reach it.
  std::shared_ptr<UploadSession> take(const std::string& id);
  void put_back(const std::string& id, std::shared_ptr<UploadSession> session);
  // The registration is done with: its content arrived.
  void fulfil(const std::string& pathhash);

 private:
  std::map<std::string, PendingUpload> pending_;
  std::map<std::string, std::shared_ptr<UploadSession>> sessions_;
  std::mt19937_64 random_;
  mutable std::mutex mu_;
};

}  // namespace lvc::emulator
