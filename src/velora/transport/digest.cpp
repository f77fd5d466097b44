/*
 * Provides hex digests over OpenSSL's EVP interface: one-shot MD5 and SHA-256, an incremental
 * SHA-1 stream, and a SHA-1 that hashes on a worker thread. BackgroundSha1 copies each update into
 * a bounded queue that its worker drains into a Sha1Stream; hex stops the worker, which first
 * hashes whatever is still queued, then finalises the stream.
 */
#include "velora/transport/digest.hpp"

#include <openssl/evp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lvc::velora {
namespace {

std::string digestHex(std::string_view data, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
  return hexText(digest, length);
}

}  // namespace

std::string hexText(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // High nibble first: the byte 0xA7 becomes "a7", so n bytes give 2n characters.
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

std::string md5Hex(std::string_view data) { return digestHex(data, EVP_md5()); }

std::string sha256Hex(std::string_view data) { return digestHex(data, EVP_sha256()); }

void Sha1Stream::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha1Stream::Sha1Stream() : ctx_(EVP_MD_CTX_new()) {
  // A failed allocation or init leaves ctx_ empty; update then does nothing and hex returns an
  // empty string.
  if (ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha1(), nullptr) != 1) ctx_.reset();
}
Sha1Stream::~Sha1Stream() = default;
Sha1Stream::Sha1Stream(Sha1Stream&&) noexcept = default;
Sha1Stream& Sha1Stream::operator=(Sha1Stream&&) noexcept = default;

void Sha1Stream::update(std::string_view bytes) {
  if (ctx_) EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

std::string Sha1Stream::hex() {
  if (!ctx_) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest, &length);
  // The context is released after finalising, so a second hex call returns an empty string.
  ctx_.reset();
  return hexText(digest, length);
}

struct BackgroundSha1::Worker {
  static constexpr std::size_t kMaxQueued = 8;

  Sha1Stream sha1;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queued;
  std::vector<std::string> spare;  // hashed pieces, kept for their allocations
  bool closing = false;
  std::thread thread;

  void update(std::string_view bytes) {
    std::unique_lock lock(mutex);
    // The producer blocks while eight pieces wait, bounding the memory held in the queue.
    changed.wait(lock, [this] { return queued.size() < kMaxQueued; });
    std::string piece;
    if (!spare.empty()) {
      // Reusing a hashed string's buffer avoids a fresh allocation for pieces no larger than
      // before.
      piece = std::move(spare.back());
      spare.pop_back();
    }
    piece.assign(bytes);
    queued.push_back(std::move(piece));
    changed.notify_all();
  }

  // Hashes what is queued until closed; what is queued when closing is hashed too.
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return closing || !queued.empty(); });
      if (queued.empty()) return;
      std::string piece = std::move(queued.front());
      queued.pop_front();
      // The lock is dropped while hashing so update can queue the next piece meanwhile.
      lock.unlock();
      sha1.update(piece);
      lock.lock();
      spare.push_back(std::move(piece));
      changed.notify_all();
    }
  }

  void stop() {
    // Returns at once when there is no thread or it was already joined, so hex followed by the
    // destructor stops only once.
    if (!thread.joinable()) return;
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    changed.notify_all();
    thread.join();
  }
};

BackgroundSha1::BackgroundSha1() : worker_(std::make_unique<Worker>()) {
  try {
    worker_->thread = std::thread([w = worker_.get()] { w->run(); });
  } catch (const std::system_error&) {
    // No thread to be had: update hashes in place.
  }
}

BackgroundSha1::~BackgroundSha1() {
  {
    std::lock_guard lock(worker_->mutex);
    // Pending pieces are discarded before stopping, so destruction without hex does not wait for
    // them to be hashed.
    worker_->queued.clear();
  }
  worker_->stop();
}

void BackgroundSha1::update(std::string_view bytes) {
  if (worker_->thread.joinable()) {
    worker_->update(bytes);
  } else {
    worker_->sha1.update(bytes);
  }
}

std::string BackgroundSha1::hex() {
  // Joining first makes every queued piece reach the stream before it is finalised.
  worker_->stop();
  return worker_->sha1.hex();
}

}  // namespace lvc::velora
