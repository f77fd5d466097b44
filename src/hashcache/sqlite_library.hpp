#pragma once
// The functions of SQLite that the hash cache calls. The library is opened when a run first uses the
// cache, so the commands that never do start without mapping it; the header gives only the types.
#include <sqlite3.h>

#include "errors/err.hpp"
#include "platform/shared_library.hpp"

namespace lvc::hashcache {

#define LVC_SQLITE_FUNCTIONS(X)                                                                               \
  X(sqlite3_open_v2) X(sqlite3_close_v2) X(sqlite3_busy_timeout) X(sqlite3_exec) X(sqlite3_prepare_v2)        \
  X(sqlite3_finalize) X(sqlite3_reset) X(sqlite3_step) X(sqlite3_bind_text) X(sqlite3_bind_int64)            \
  X(sqlite3_column_text) X(sqlite3_column_int64) X(sqlite3_errmsg) X(sqlite3_errcode) X(sqlite3_errstr)

struct SqliteApi {
  LVC_SQLITE_FUNCTIONS(LVC_LIBRARY_POINTER)
  Status resolveAll(const platform::SharedLibrary& library) {
    LVC_SQLITE_FUNCTIONS(LVC_LIBRARY_RESOLVE)
    return nullptr;
  }
};

// libsqlite3.so.0, opened on the first call of the run; later calls give the same answer.
const Result<SqliteApi>& sqliteApi();

}  // namespace lvc::hashcache
