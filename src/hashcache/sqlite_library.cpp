/*
 * Loads SQLite on the first call; later calls reuse that first result, failure included.
 */
#include "hashcache/sqlite_library.hpp"

namespace lvc::hashcache {

const Result<SqliteApi>& sqliteApi() {
  static const Result<SqliteApi> api = platform::loadLibrary<SqliteApi>("libsqlite3.so.0", "libsqlite3-0");
  return api;
}

}  // namespace lvc::hashcache
