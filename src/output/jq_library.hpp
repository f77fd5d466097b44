#pragma once
// libjq, opened when a command first runs a --jq program: it is the only user, and no other command should
// pay for mapping libjq and the regular-expression library below it at start. Include this instead of
// <jq.h>: after it, a call such as jv_copy(v) goes through the table the library was loaded into, so the
// code reads as plain libjq calls. A function missing from the list fails the link (libjq is not linked),
// never the run. Before the first call, jqApi() must have been checked.
// libjq's headers declare C functions without a C++ guard. Their one helper, jv_is_valid, is a plain static
// function calling jv_get_kind; an unoptimised build emits it even unused, and its reference to the
// unlinked library fails the link. Declared inline it is emitted only if called, and the macro below
// replaces every call.
extern "C" {
#define jv_is_valid inline jv_is_valid
#include <jq.h>
#undef jv_is_valid
}

#include "errors/err.hpp"
#include "platform/shared_library.hpp"

namespace lvc::output {

#define LVC_JQ_FUNCTIONS(X)                                                                                 \
  X(jq_compile) X(jq_get_error_message) X(jq_get_exit_code) X(jq_halted) X(jq_init) X(jq_next)              \
  X(jq_set_attr) X(jq_set_debug_cb) X(jq_set_error_cb) X(jq_set_input_cb) X(jq_start) X(jq_teardown)        \
  X(jv_array) X(jv_array_append) X(jv_array_get) X(jv_array_length) X(jv_array_sized) X(jv_bool) X(jv_copy) \
  X(jv_dump_string) X(jv_free) X(jv_get_kind) X(jv_invalid) X(jv_invalid_get_msg) X(jv_invalid_has_msg)     \
  X(jv_null) X(jv_number) X(jv_number_value) X(jv_object) X(jv_object_iter) X(jv_object_iter_key)          \
  X(jv_object_iter_next) X(jv_object_iter_valid) X(jv_object_iter_value) X(jv_object_set) X(jv_string)      \
  X(jv_string_length_bytes) X(jv_string_sized) X(jv_string_value)

struct JqApi {
  LVC_JQ_FUNCTIONS(LVC_LIBRARY_POINTER)
  Status resolveAll(const platform::SharedLibrary& library) {
    LVC_JQ_FUNCTIONS(LVC_LIBRARY_RESOLVE)
    return nullptr;
  }
};

// libjq.so.1, opened on the first call of the run; later calls give the same answer.
const Result<JqApi>& jqApi();

}  // namespace lvc::output

#define LVC_JQ_CALL(name) (::lvc::output::jqApi()->name)
// The header's own static helper, which would call the library directly.
#define jv_is_valid(x) (jv_get_kind(x) != JV_KIND_INVALID)
#define jq_compile(...) LVC_JQ_CALL(jq_compile)(__VA_ARGS__)
#define jq_get_error_message(...) LVC_JQ_CALL(jq_get_error_message)(__VA_ARGS__)
#define jq_get_exit_code(...) LVC_JQ_CALL(jq_get_exit_code)(__VA_ARGS__)
#define jq_halted(...) LVC_JQ_CALL(jq_halted)(__VA_ARGS__)
#define jq_init(...) LVC_JQ_CALL(jq_init)(__VA_ARGS__)
#define jq_next(...) LVC_JQ_CALL(jq_next)(__VA_ARGS__)
#define jq_set_attr(...) LVC_JQ_CALL(jq_set_attr)(__VA_ARGS__)
#define jq_set_debug_cb(...) LVC_JQ_CALL(jq_set_debug_cb)(__VA_ARGS__)
#define jq_set_error_cb(...) LVC_JQ_CALL(jq_set_error_cb)(__VA_ARGS__)
#define jq_set_input_cb(...) LVC_JQ_CALL(jq_set_input_cb)(__VA_ARGS__)
#define jq_start(...) LVC_JQ_CALL(jq_start)(__VA_ARGS__)
#define jq_teardown(...) LVC_JQ_CALL(jq_teardown)(__VA_ARGS__)
#define jv_array(...) LVC_JQ_CALL(jv_array)(__VA_ARGS__)
#define jv_array_append(...) LVC_JQ_CALL(jv_array_append)(__VA_ARGS__)
#define jv_array_get(...) LVC_JQ_CALL(jv_array_get)(__VA_ARGS__)
#define jv_array_length(...) LVC_JQ_CALL(jv_array_length)(__VA_ARGS__)
#define jv_array_sized(...) LVC_JQ_CALL(jv_array_sized)(__VA_ARGS__)
#define jv_bool(...) LVC_JQ_CALL(jv_bool)(__VA_ARGS__)
#define jv_copy(...) LVC_JQ_CALL(jv_copy)(__VA_ARGS__)
#define jv_dump_string(...) LVC_JQ_CALL(jv_dump_string)(__VA_ARGS__)
#define jv_free(...) LVC_JQ_CALL(jv_free)(__VA_ARGS__)
#define jv_get_kind(...) LVC_JQ_CALL(jv_get_kind)(__VA_ARGS__)
#define jv_invalid(...) LVC_JQ_CALL(jv_invalid)(__VA_ARGS__)
#define jv_invalid_get_msg(...) LVC_JQ_CALL(jv_invalid_get_msg)(__VA_ARGS__)
#define jv_invalid_has_msg(...) LVC_JQ_CALL(jv_invalid_has_msg)(__VA_ARGS__)
#define jv_null(...) LVC_JQ_CALL(jv_null)(__VA_ARGS__)
#define jv_number(...) LVC_JQ_CALL(jv_number)(__VA_ARGS__)
#define jv_number_value(...) LVC_JQ_CALL(jv_number_value)(__VA_ARGS__)
#define jv_object(...) LVC_JQ_CALL(jv_object)(__VA_ARGS__)
#define jv_object_iter(...) LVC_JQ_CALL(jv_object_iter)(__VA_ARGS__)
#define jv_object_iter_key(...) LVC_JQ_CALL(jv_object_iter_key)(__VA_ARGS__)
#define jv_object_iter_next(...) LVC_JQ_CALL(jv_object_iter_next)(__VA_ARGS__)
#define jv_object_iter_valid(...) LVC_JQ_CALL(jv_object_iter_valid)(__VA_ARGS__)
#define jv_object_iter_value(...) LVC_JQ_CALL(jv_object_iter_value)(__VA_ARGS__)
#define jv_object_set(...) LVC_JQ_CALL(jv_object_set)(__VA_ARGS__)
#define jv_string(...) LVC_JQ_CALL(jv_string)(__VA_ARGS__)
#define jv_string_length_bytes(...) LVC_JQ_CALL(jv_string_length_bytes)(__VA_ARGS__)
#define jv_string_sized(...) LVC_JQ_CALL(jv_string_sized)(__VA_ARGS__)
#define jv_string_value(...) LVC_JQ_CALL(jv_string_value)(__VA_ARGS__)
