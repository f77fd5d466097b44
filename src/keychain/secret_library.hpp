#pragma once
// The functions of libsecret, and of GLib below it, that the Secret Service backend calls. The library is
// opened when a command first needs the keyring (a session bus is set and the file vault was not chosen),
// so no other command pays for mapping GLib; the headers give only the types.
#include <libsecret/secret.h>

#include "errors/err.hpp"
#include "platform/shared_library.hpp"

namespace lvc::keychain {

#define LVC_SECRET_FUNCTIONS(X)                                                                                 \
  X(secret_password_storev_binary_sync) X(secret_password_clearv_sync) X(secret_service_search_sync)           \
  X(secret_service_get_sync) X(secret_collection_for_alias_sync) X(secret_collection_get_label)                \
  X(secret_item_get_locked) X(secret_item_get_secret) X(secret_value_new) X(secret_value_get)                  \
  X(secret_value_unref) X(g_cancellable_new) X(g_cancellable_cancel) X(g_object_unref) X(g_error_free)         \
  X(g_hash_table_new_full) X(g_hash_table_insert) X(g_hash_table_unref) X(g_str_hash) X(g_str_equal)           \
  X(g_free) X(g_strdup) X(g_strndup) X(g_list_free_full) X(g_utf8_validate) X(g_bus_get_sync)                  \
  X(g_dbus_connection_set_exit_on_close) X(g_dbus_connection_call_sync) X(g_variant_new) X(g_variant_get)      \
  X(g_variant_unref)

struct SecretApi {
  LVC_SECRET_FUNCTIONS(LVC_LIBRARY_POINTER)
  Status resolveAll(const platform::SharedLibrary& library) {
    LVC_SECRET_FUNCTIONS(LVC_LIBRARY_RESOLVE)
    return nullptr;
  }
};

// libsecret-1.so.0, opened on the first call of the run; later calls give the same answer.
const Result<SecretApi>& secretApi();

}  // namespace lvc::keychain
