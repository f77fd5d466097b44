#pragma once
// Release archives built in memory for tests, including the entries a hostile archive would carry:
// climbing paths, absolute paths and links.
#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

namespace lvc::testsupport {

struct ArchiveItem {
  enum Kind { File, Directory, Symlink, Hardlink };
  std::string name;
  std::string content;  // a file's bytes
  Kind kind = File;
  std::string target;  // a link's target
  int repeat = 1;      // how often content follows itself: large files without holding them in memory
};

enum class ArchiveKind { TarGz, Zip };

// The archive's bytes; empty when libarchive refused to write it.
inline std::string buildArchive(const std::vector<ArchiveItem>& items, ArchiveKind kind = ArchiveKind::TarGz) {
  std::string bytes;
  archive* a = archive_write_new();
  if (kind == ArchiveKind::Zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  auto append = [](archive*, void* user, const void* data, size_t n) -> la_ssize_t {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
    return static_cast<la_ssize_t>(n);
  };
  bool ok = archive_write_open(a, &bytes, nullptr, append, nullptr) == ARCHIVE_OK;
  for (const auto& item : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    archive_entry_set_mtime(e, 1700000000, 0);
    switch (item.kind) {
      case ArchiveItem::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0755);
        archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()) * item.repeat);
        break;
      case ArchiveItem::Directory:
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        break;
      case ArchiveItem::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_perm(e, 0777);
        archive_entry_set_symlink(e, item.target.c_str());
        break;
      case ArchiveItem::Hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, item.target.c_str());
        break;
    }
    ok = ok && archive_write_header(a, e) == ARCHIVE_OK;
    for (int i = 0; ok && item.kind == ArchiveItem::File && !item.content.empty() && i < item.repeat; ++i) {
      ok = archive_write_data(a, item.content.data(), item.content.size()) ==
           static_cast<la_ssize_t>(item.content.size());
    }
    archive_entry_free(e);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok ? bytes : std::string();
}

}  // namespace lvc::testsupport
