/*
 * Opens libarchive on the first call and hands every later caller that same cached result, failure
 * included.
 */
#include "upgrade/extract_library.hpp"

namespace lvc::upgrade {

const Result<ArchiveApi>& archiveApi() {
  static const Result<ArchiveApi> api = platform::loadLibrary<ArchiveApi>("libarchive.so.13", "libarchive13");
  return api;
}

}  // namespace lvc::upgrade
