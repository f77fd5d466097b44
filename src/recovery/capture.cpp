/*
 * Builds and stores recovery snapshots: recordCapture fills in a fingerprint when none is given,
 * pairs it with a new event id and timestamp, saves through the store, and only then fills the
 * capture slot.
 */
#include "recovery/capture.hpp"

#include <openssl/evp.h>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <random>

#include "recovery/planner.hpp"

namespace lvc::recovery {
namespace {

std::string hex(const unsigned char* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

// The system's random source (/dev/urandom): ids need to be unpredictable only enough not to collide.
std::array<unsigned char, 8> randomBytes() {
  std::random_device device;
  std::array<unsigned char, 8> b{};
  // Each call to the device yields an unsigned int of which only the low byte is kept.
  for (auto& byte : b) byte = static_cast<unsigned char>(device());
  return b;
}

}  // namespace

std::string newEventId(Clock::time_point now) {
  auto b = randomBytes();
  return fmt::format("rcv_{:%Y%m%dT%H%M%SZ}_{}", std::chrono::floor<std::chrono::seconds>(now), hex(b.data(), b.size()));
}

std::string failureFingerprint(const RecoveryContext& c) {
  std::string material;
  for (const auto& word : items(c.commandPath)) material += word + " ";
  material += "\n" + c.cliErrorCode + "\n" + normalizeRawError(c.rawError);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A digest failure yields an empty fingerprint rather than an error.
  if (EVP_Digest(material.data(), material.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "";
  // Only the first 8 digest bytes are used, giving the 16 hex digits.
  return hex(digest, 8);
}

Result<LastError> recordCapture(const Store& store, RecoveryContext context, Replay replay) {
  if (store.disabled()) return fail(plainError("recovery store disabled"));
  auto now = Clock::now();
  if (context.fingerprint.empty()) context.fingerprint = failureFingerprint(context);
  LastError snapshot{newEventId(now), formatRecordedAt(now), std::move(context), std::move(replay)};
  // Saving comes first, so a failed save leaves the slot untouched.
  if (Err e = store.saveCapture(snapshot)) return fail(e);
  setLatestCapture(snapshot);
  return snapshot;
}

}  // namespace lvc::recovery
