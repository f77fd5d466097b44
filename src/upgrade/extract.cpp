/*
 * Unpacks the program from a release archive through the function table from archiveApi, and finds
 * the program in an unpacked folder. extractProgram opens the destination once as a directory
 * descriptor and passes each header to extractEntry. extractEntry rejects absolute or climbing
 * paths, links and special files for every entry, but writes only regular files named as the
 * program; other file data is read and discarded. Folders for the written file are made one
 * component at a time relative to that descriptor, and one ExpansionBudget counts every data byte
 * read.
 */
#include "upgrade/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "upgrade/extract_library.hpp"

namespace lvc::upgrade {
namespace {

namespace fs = std::filesystem;

// Only called once extractProgram has found the library loaded.
const ArchiveApi& lib() { return *archiveApi(); }

// Reader frees through the library table, so a Reader may only exist after archiveApi has
// succeeded.
struct ReaderFree {
  void operator()(archive* a) const { lib().archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

// A file descriptor closed on every way out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Err systemError(const std::string& what, int errnum) { return plainError(what + ": " + std::strerror(errnum)); }

Err archiveError(const char* context, archive* a) {
  const char* detail = lib().archive_error_string(a);
  return wrapError(context, plainError(detail != nullptr ? detail : "unknown archive error"));
}

Err unsafeEntry(const std::string& name, const char* why) {
  return plainError(fmt::format("拒绝解压条目 \"{}\": {}", name, why));
}

// The entry's path as components below the destination, ".." resolved lexically; nullopt when it is
// absolute or climbs above the destination.
std::optional<std::vector<std::string>> componentsInside(const std::string& name) {
  if (name.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs while start <= size so the last component is read: "a/b/../c" gives {a, c},
  // "a/../.." gives nullopt, and "./" gives an empty list.
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      return std::nullopt;
    } else {
      parts.pop_back();
    }
  }
  return parts;
}

// Opens (making it when missing) the directory of the given components below root, never through a link.
Result<Fd> openDirectory(int root, const std::vector<std::string>& parts, std::size_t count) {
  // The root is duplicated so current can be replaced and closed along the way without closing the
  // caller's descriptor.
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.ok()) return fail(systemError("dup", errno));
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = parts[i].c_str();
    // EEXIST is accepted; the openat after it fails if that existing name is a link or not a
    // directory, so a link at any component stops the walk.
    if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST) {
      return fail(systemError("mkdir " + parts[i], errno));
    }
    Fd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) return fail(systemError("open " + parts[i], errno));
    current = std::move(next);
  }
  return current;
}

// What unpacking may read in all. A release holds one program of some tens of MiB; an archive that
// expands beyond this is a decompression bomb, whether or not its bulk is in the program.
constexpr std::int64_t kMaxExpandedBytes = std::int64_t{256} << 20;

constexpr std::array<const char*, 2> kProgramNames = {"lvc", "lvc.exe"};

bool isProgramName(const std::string& name) {
  return std::find(kProgramNames.begin(), kProgramNames.end(), name) != kProgramNames.end();
}

// The bytes of entry data read so far, written or passed over.
class ExpansionBudget {
 public:
  // Counts before checking, so the call that crosses 256 MiB fails: with 255 MiB used, a 2 MiB
  // chunk makes used_ 257 MiB and stops extraction.
  Status spend(std::size_t n) {
    used_ += static_cast<std::int64_t>(n);
    if (used_ <= kMaxExpandedBytes) return nullptr;
    return plainError(fmt::format("压缩包解压后超过 {} MiB，拒绝解压", kMaxExpandedBytes >> 20));
  }

 private:
  std::int64_t used_ = 0;
};

Status writeAll(int fd, std::string_view chunk, const std::string& name) {
  while (!chunk.empty()) {
    const ssize_t w = ::write(fd, chunk.data(), chunk.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return wrapError("写入文件失败", systemError("write " + name, w < 0 ? errno : EIO));
    chunk.remove_prefix(static_cast<std::size_t>(w));
  }
  return nullptr;
}

// Reads the entry's data to its end, writing it to fd unless fd is negative.
Status copyData(archive* a, int fd, const std::string& name, ExpansionBudget& budget) {
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const la_ssize_t n = lib().archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) return nullptr;
    if (n < 0) return archiveError("读取压缩包条目失败", a);
    // The budget is spent before writing, so the chunk that crosses the limit is never written.
    LVC_TRY(budget.spend(static_cast<std::size_t>(n)));
    if (fd >= 0) LVC_TRY(writeAll(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n)), name));
  }
}

Status writeFile(archive* a, int root, const std::vector<std::string>& parts, const std::string& name,
                 ExpansionBudget& budget) {
  // parts.size() - 1 opens every folder above the file; extractEntry has already rejected an empty
  // list, so the subtraction cannot wrap.
  auto dir = openDirectory(root, parts, parts.size() - 1);
  if (!dir) return wrapError("创建目录失败", dir.error());
  Fd file(::openat(dir->get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.ok()) return wrapError("创建文件失败", systemError("open " + name, errno));
  LVC_TRY(copyData(a, file.get(), name, budget));
  // release hands the descriptor over so that close's own error can be checked; the Fd then no
  // longer closes it.
  if (::close(file.release()) != 0) return wrapError("写入文件失败", systemError("close " + name, errno));
  return nullptr;
}

std::string entryName(archive_entry* entry) {
  const char* name = lib().archive_entry_pathname(entry);
  // The UTF-8 form is asked for only when the plain pathname is null; with both null the name is
  // empty and the entry is rejected.
  if (name == nullptr) name = lib().archive_entry_pathname_utf8(entry);
  return name != nullptr ? name : "";
}

// Every entry is checked; only the program is written, with the folders it sits in.
Status extractEntry(archive* a, archive_entry* entry, int root, ExpansionBudget& budget) {
  const std::string name = entryName(entry);
  const auto parts = componentsInside(name);
  if (name.empty() || !parts) return unsafeEntry(name, "路径位于解压目录之外");
  // Links are refused before the type is looked at, for every entry, even ones that would never be
  // written.
  if (lib().archive_entry_hardlink(entry) != nullptr || lib().archive_entry_symlink(entry) != nullptr) {
    return unsafeEntry(name, "压缩包中的链接不会被解压");
  }
  switch (lib().archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return nullptr;
    case AE_IFREG:
      if (parts->empty()) return unsafeEntry(name, "文件没有名称");
      // Other regular files are read through with fd -1, so their bytes still count against the
      // budget.
      if (!isProgramName(parts->back())) return copyData(a, -1, name, budget);
      return writeFile(a, root, *parts, name, budget);
    default:
      return unsafeEntry(name, "只解压普通文件和目录");
  }
}

Result<Reader> openReader(const std::string& path) {
  Reader a(lib().archive_read_new());
  if (!a) return fail(plainError("打开压缩包失败: out of memory"));
  lib().archive_read_support_filter_gzip(a.get());
  lib().archive_read_support_format_tar(a.get());
  lib().archive_read_support_format_gnutar(a.get());
  lib().archive_read_support_format_zip(a.get());
  // Reads in 64 KiB blocks; gzip is the only compression filter enabled, next to the tar, GNU tar
  // and zip formats.
  if (lib().archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return fail(archiveError("打开压缩包失败", a.get()));
  }
  return a;
}

// Depth first, each folder's entries in lexical order; links are not followed.
std::string findInTree(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  // Sorting makes the result independent of directory order: with a/lvc and b/lvc both present, a
  // is searched first and a/lvc is returned.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    // symlink_status reports a link as a link, so links to files or folders are neither returned
    // nor descended into.
    const auto type = fs::symlink_status(entry, ec).type();
    const std::string name = entry.filename().string();
    if (type == fs::file_type::regular && isProgramName(name)) {
      return entry.string();
    }
    if (type == fs::file_type::directory) {
      if (std::string found = findInTree(entry); !found.empty()) return found;
    }
  }
  return {};
}

}  // namespace

Status extractProgram(const std::string& archivePath, const std::string& dest) {
  if (const auto& api = archiveApi(); !api) return api.error();
  if (Err e = platform::makeDirs(dest, 0755)) return wrapError("创建目录失败", e);
  Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.ok()) return wrapError("打开解压目录失败", systemError("open " + dest, errno));
  auto reader = openReader(archivePath);
  if (!reader) return reader.error();
  ExpansionBudget budget;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = lib().archive_read_next_header(reader->get(), &entry);
    // ARCHIVE_WARN headers go on to extractEntry like ARCHIVE_OK ones; any other code stops with
    // the library's error text.
    if (rc == ARCHIVE_EOF) return nullptr;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return archiveError("读取压缩包失败", reader->get());
    LVC_TRY(extractEntry(reader->get(), entry, root.get(), budget));
  }
}

std::string findBinaryInDir(const std::string& dir) {
  std::error_code ec;
  for (const char* name : kProgramNames) {
    const fs::path candidate = fs::path(dir) / name;
    // The two direct names are tried first, in the order of kProgramNames, before the recursive
    // search.
    if (fs::symlink_status(candidate, ec).type() == fs::file_type::regular) return candidate.string();
  }
  return findInTree(dir);
}

}  // namespace lvc::upgrade
