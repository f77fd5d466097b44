/*
 * Keeps file content on disk under a directory made by mkdtemp, with content/ holding one file per
 * SHA-1 and sessions/ holding bytes still being written. add_bytes writes into a session file,
 * then adopt renames it into content/ and records its path and size in items_. find copies those
 * records out under the mutex, and the destructor deletes the whole tree.
 */
#include "emulator/state/content_store.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "emulator/digest.hpp"

namespace lvc::emulator {

namespace fs = std::filesystem;

namespace {

std::string make_private_dir() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  // When the system temp directory cannot be found, /tmp is used; mkdtemp replaces the X
  // characters in place, which is why the template is copied into a writable buffer.
  std::string tmpl = ((ec ? fs::path("/tmp") : base) / "lvc-emulator-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return {};
  const std::string dir = buf.data();
  // A store missing either subdirectory is not used at all: the tree is removed, and the empty
  // path makes ready() false.
  if (!fs::create_directory(dir + "/content", ec) || !fs::create_directory(dir + "/sessions", ec)) {
    fs::remove_all(dir, ec);
    return {};
  }
  return dir;
}

}  // namespace

ContentStore::ContentStore() : dir_(make_private_dir()) {}

ContentStore::~ContentStore() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string ContentStore::content_file(const std::string& sha1) const { return dir_ + "/content/" + sha1; }

std::string ContentStore::session_file(const std::string& session_id) const {
  return dir_ + "/sessions/" + session_id;
}

std::optional<StoredContent> ContentStore::find(const std::string& sha1) const {
  std::lock_guard lock(mu_);
  auto it = items_.find(sha1);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

bool ContentStore::add_bytes(std::string_view bytes) {
  if (!ready()) return false;
  const std::string sha1 = sha1_hex(bytes);
  // Writing inside the store's own tree lets adopt move the file into content/ with a rename
  // instead of a copy.
  const std::string file = session_file("add-" + sha1);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream closes at the end of this block, before adopt moves the file.
    if (!out.flush()) return false;
  }
  return adopt(file, sha1, static_cast<int64_t>(bytes.size()));
}

bool ContentStore::adopt(const std::string& file, const std::string& sha1, int64_t size) {
  std::lock_guard lock(mu_);
  std::error_code ec;
  // Content is keyed by digest, so a second copy of the same bytes is dropped and the call still
  // succeeds.
  if (items_.contains(sha1)) {
    fs::remove(file, ec);  // same content already kept
    return true;
  }
  const std::string target = content_file(sha1);
  // If the rename fails, items_ is left unchanged and the file stays where it was.
  fs::rename(file, target, ec);
  if (ec) return false;
  items_[sha1] = {target, size};
  return true;
}

}  // namespace lvc::emulator
