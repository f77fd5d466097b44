#pragma once
// Message digests as lower-case hex text.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace lvc::velora {

std::string hexText(const unsigned char* bytes, std::size_t n);
std::string md5Hex(std::string_view data);
std::string sha256Hex(std::string_view data);

// SHA-1 over bytes fed piece by piece, for content read or received in blocks.
class Sha1Stream {
 public:
  Sha1Stream();
  ~Sha1Stream();
  Sha1Stream(Sha1Stream&&) noexcept;
  Sha1Stream& operator=(Sha1Stream&&) noexcept;
  // False when SHA-1 is not available; update and hex then do nothing.
  bool ready() const { return ctx_ != nullptr; }
  void update(std::string_view bytes);
  // The digest of everything fed; the stream is spent afterwards.
  std::string hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

// A Sha1Stream fed on a thread of its own: update copies the bytes and returns, so that hashing a body
// runs beside receiving and writing it rather than in turn with them. A few pieces may wait; update
// blocks while they do. Without a thread (none could be started) it hashes in place.
class BackgroundSha1 {
 public:
  BackgroundSha1();
  ~BackgroundSha1();  // abandons what still waits
  BackgroundSha1(const BackgroundSha1&) = delete;
  BackgroundSha1& operator=(const BackgroundSha1&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed, once the thread hashed it; the stream is spent afterwards.
  std::string hex();

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace lvc::velora
