#pragma once
// The functions of libarchive that unpacking a release calls. The library is opened when an upgrade first
// unpacks an archive, so no other command pays for mapping it and the compressors, XML and ICU libraries
// below it; the headers give only the types.
#include <archive.h>
#include <archive_entry.h>

#include "errors/err.hpp"
#include "platform/shared_library.hpp"

namespace lvc::upgrade {

#define LVC_ARCHIVE_FUNCTIONS(X)                                                                                \
  X(archive_read_new) X(archive_read_free) X(archive_read_support_filter_gzip) X(archive_read_support_format_tar) \
  X(archive_read_support_format_gnutar) X(archive_read_support_format_zip) X(archive_read_open_filename)        \
  X(archive_read_next_header) X(archive_read_data) X(archive_error_string) X(archive_entry_pathname)           \
  X(archive_entry_pathname_utf8) X(archive_entry_hardlink) X(archive_entry_symlink) X(archive_entry_filetype)

struct ArchiveApi {
  LVC_ARCHIVE_FUNCTIONS(LVC_LIBRARY_POINTER)
  Status resolveAll(const platform::SharedLibrary& library) {
    LVC_ARCHIVE_FUNCTIONS(LVC_LIBRARY_RESOLVE)
    return nullptr;
  }
};

// libarchive.so.13, opened on the first call of the run; later calls give the same answer.
const Result<ArchiveApi>& archiveApi();

}  // namespace lvc::upgrade
