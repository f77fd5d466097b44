/*
 * Keeps this installation's agent identity as a small JSON record under the config dir. load reads
 * and checks the record; ensureExists returns it, or makes a new random identity and publishes it.
 * Publishing writes with create-only semantics so that concurrent first runs settle on one id,
 * replaces a file that holds no valid identity, and returns the fresh identity even when nothing
 * could be written.
 */
#include "auth/identity.hpp"

#include <openssl/rand.h>

#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/platform.hpp"
#include "platform/secure_files.hpp"

namespace lvc::auth {
namespace {

using json::FieldKind;

// The size limit handed to the limited read of the identity file.
constexpr std::size_t kMaxIdentitySize = 64 * 1024;
constexpr const char* kFallbackUUID = "00000000-0000-4000-8000-000000000000";

const json::RecordSpec kIdentitySpec{"Identity", {{"agentId", FieldKind::Text}, {"source", FieldKind::Text}}};

std::string identityPath(const std::string& configDir) { return configDir + "/" + kIdentityFile; }

std::string encodeIdentity(const Identity& id) {
  nlohmann::ordered_json record = {{"agentId", id.AgentID}, {"source", id.Source}};
  return json::encode(record, {.indent = 2, .trailingNewline = true});
}

// Publishes the identity. A file that appeared meanwhile and holds a valid identity wins, so racing
// first runs agree on one id; a damaged file is replaced.
Identity publish(const std::string& configDir, const Identity& fresh) {
  // A failure to create the dir returns the fresh identity unsaved.
  if (platform::makeDirs(configDir, 0700)) return fresh;
  std::string path = identityPath(configDir);
  std::string text = encodeIdentity(fresh);
  auto created = platform::createFileOnce(path, text, 0600);
  // A failed create and a create this call made both return fresh; only "the file already existed"
  // goes on.
  if (!created || *created) return fresh;
  // A valid file written by another run wins, so both runs report the same id.
  if (auto existing = load(configDir)) return *existing;
  (void)platform::replaceFile(path, text, 0600);
  return fresh;
}

}  // namespace

std::optional<Identity> load(const std::string& configDir) {
  auto text = platform::readFileLimited(identityPath(configDir), kMaxIdentitySize);
  if (!text) return std::nullopt;
  auto record = json::decodeRecord(kIdentitySpec, *text);
  if (!record) return std::nullopt;
  Identity id{record->value("agentId", ""), record->value("source", "")};
  if (id.AgentID.empty()) return std::nullopt;
  return id;
}

Identity ensureExists(const std::string& configDir) {
  if (auto existing = load(configDir)) return *existing;
  return publish(configDir, Identity{generateUUID(), "lvc"});
}

std::string generateUUID() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) return kFallbackUUID;
  // These lines set the version nibble to 4 and the two variant bits to 10, as a version-4 UUID
  // requires.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  std::size_t next = 0;
  // Groups of 4, 2, 2, 2 and 6 bytes give the 8-4-4-4-12 hex layout, 36 characters with dashes.
  for (std::size_t group : {4, 2, 2, 2, 6}) {
    if (!out.empty()) out.push_back('-');
    for (std::size_t k = 0; k < group; ++k) out += fmt::format("{:02x}", b[next++]);
  }
  return out;
}

}  // namespace lvc::auth
