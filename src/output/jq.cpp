// libjq's headers declare C functions without a C++ guard.
extern "C" {
#include <jq.h>
}

#include <cmath>
#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "json/writer.hpp"
#include "output/output.hpp"

namespace lvc::output {
namespace {

// Results are gathered and written in blocks: one write per result is slow on a terminal or pipe.
constexpr std::size_t kFlushSize = 64 * 1024;

// One owned jv, freed on every way out.
class OwnedJv {
 public:
  explicit OwnedJv(jv value) : value_(value) {}
  ~OwnedJv() { jv_free(value_); }
  OwnedJv(const OwnedJv&) = delete;
  OwnedJv& operator=(const OwnedJv&) = delete;
  jv get() const { return value_; }
  jv copy() const { return jv_copy(value_); }

 private:
  jv value_;
};

// The jq state of one run; the error callback keeps compile messages off the terminal.
class JqState {
 public:
  JqState() : state_(jq_init()) {
    if (state_ == nullptr) return;
    jq_set_error_cb(state_, &JqState::collect, &messages_);
    // An empty module search path: "import" and "include" fail as compile errors instead of reading
    // files, and libjq does not abort on the missing setting.
    jq_set_attr(state_, jv_string("JQ_LIBRARY_PATH"), jv_array());
  }
  ~JqState() {
    if (state_ != nullptr) jq_teardown(&state_);
  }
  JqState(const JqState&) = delete;
  JqState& operator=(const JqState&) = delete;
  jq_state* get() const { return state_; }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  static void collect(void* data, jv message);
  jq_state* state_;
  std::vector<std::string> messages_;
};

jv jvString(const std::string& text) { return jv_string_sized(text.data(), static_cast<int>(text.size())); }

// A jv's text: a string as it is, anything else as compact JSON. Consumes value.
std::string textOf(jv value) {
  OwnedJv owned(value);
  if (jv_get_kind(value) == JV_KIND_STRING) return jv_string_value(value);
  OwnedJv dumped(jv_dump_string(owned.copy(), 0));
  return jv_string_value(dumped.get());
}

void JqState::collect(void* data, jv message) {
  static_cast<std::vector<std::string>*>(data)->push_back(textOf(message));
}

// "jq: error: <reason> at <top-level>, line 1:\n<program>" becomes "<reason> at <top-level>, line 1";
// the closing "jq: N compile error(s)" count adds nothing.
std::string compileMessage(const std::vector<std::string>& messages) {
  std::string joined;
  for (std::string text : messages) {
    if (text.starts_with("jq: ") && text.find("compile error") != std::string::npos) continue;
    if (text.starts_with("jq: error: ")) text.erase(0, 11);
    text = text.substr(0, text.find('\n'));
    if (text.ends_with(':')) text.pop_back();
    joined += (joined.empty() ? "" : "; ") + text;
  }
  return joined.empty() && !messages.empty() ? messages.back() : joined;
}

// The payload as a jq value, built directly: the same value an encode-and-decode pass would give (jq
// numbers are doubles, invalid UTF-8 becomes U+FFFD either way, members are unordered), at a fraction
// of the cost on large listings.
jv toJv(const Payload& value) {
  using Type = Payload::value_t;
  switch (value.type()) {
    case Type::boolean: return jv_bool(value.get<bool>());
    case Type::number_integer: return jv_number(static_cast<double>(value.get<std::int64_t>()));
    case Type::number_unsigned: return jv_number(static_cast<double>(value.get<std::uint64_t>()));
    case Type::number_float: return jv_number(value.get<double>());
    case Type::string: return jvString(value.get_ref<const std::string&>());
    case Type::array: {
      jv list = jv_array_sized(static_cast<int>(value.size()));
      for (const auto& element : value) list = jv_array_append(list, toJv(element));
      return list;
    }
    case Type::object: {
      jv object = jv_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        object = jv_object_set(object, jvString(it.key()), toJv(*it));
      }
      return object;
    }
    default: return jv_null();
  }
}

// jq numbers are all doubles; whole ones that fit an int64 print as integers (3, not 3.0).
nlohmann::json numberFromJv(double number) {
  constexpr double kInt64Bound = 9223372036854775808.0;  // 2^63
  if (std::trunc(number) == number && number >= -kInt64Bound && number < kInt64Bound) {
    return static_cast<std::int64_t>(number);
  }
  return number;
}

// Reads value without consuming it.
nlohmann::json fromJv(jv value) {
  switch (jv_get_kind(value)) {
    case JV_KIND_TRUE: return true;
    case JV_KIND_FALSE: return false;
    case JV_KIND_NUMBER: return numberFromJv(jv_number_value(value));
    case JV_KIND_STRING:
      return std::string(jv_string_value(value), static_cast<std::size_t>(jv_string_length_bytes(jv_copy(value))));
    case JV_KIND_ARRAY: {
      nlohmann::json list = nlohmann::json::array();
      int n = jv_array_length(jv_copy(value));
      for (int i = 0; i < n; ++i) {
        OwnedJv element(jv_array_get(jv_copy(value), i));
        list.push_back(fromJv(element.get()));
      }
      return list;
    }
    case JV_KIND_OBJECT: {
      nlohmann::json object = nlohmann::json::object();
      for (int it = jv_object_iter(value); jv_object_iter_valid(value, it); it = jv_object_iter_next(value, it)) {
        OwnedJv name(jv_object_iter_key(value, it));
        OwnedJv member(jv_object_iter_value(value, it));
        object[std::string(jv_string_value(name.get()),
                           static_cast<std::size_t>(jv_string_length_bytes(name.copy())))] = fromJv(member.get());
      }
      return object;
    }
    default: return nullptr;
  }
}

// Writes the results of a started program, buffered; flushes before returning on every path.
class ResultWriter {
 public:
  explicit ResultWriter(io::Writer& w) : w_(w) {}
  Status add(jv result) {
    auto text = json::encodeChecked(fromJv(result), {.indent = 2, .escapeHTML = true, .trailingNewline = false});
    if (!text) {
      return errors::NewInternal("failed to encode --jq result", {errors::WithCause(plainError(text.error()))});
    }
    if (count_++ > 0) buf_ += '\n';
    buf_ += *text;
    return buf_.size() >= kFlushSize ? flush() : nullptr;
  }
  // Writes what is pending, then reports err, or the write error when there is none.
  Status finish(Err err) {
    Status written = flush();
    return err ? err : written;
  }
  Status close() {
    if (count_ > 0) buf_ += '\n';
    return flush();
  }

 private:
  Status flush() {
    std::string pending;
    pending.swap(buf_);
    return pending.empty() ? nullptr : w_.write(pending);
  }
  io::Writer& w_;
  std::string buf_;
  int count_ = 0;
};

// A halt_error ends the run with its message; a plain halt ends it quietly.
Err haltError(jq_state* state) {
  OwnedJv message(jq_get_error_message(state));
  OwnedJv code(jq_get_exit_code(state));
  bool failed = jv_is_valid(message.get()) ||
                (jv_get_kind(code.get()) == JV_KIND_NUMBER && jv_number_value(code.get()) != 0);
  if (!failed) return nullptr;
  std::string text = jv_is_valid(message.get()) ? textOf(message.copy()) : "halted";
  return errors::NewValidation("--jq evaluation error: " + text);
}

Status run(jq_state* state, ResultWriter& out) {
  for (;;) {
    OwnedJv result(jq_next(state));
    if (jv_is_valid(result.get())) {
      LVC_TRY(out.add(result.get()));
      continue;
    }
    if (jv_invalid_has_msg(result.copy())) {
      return errors::NewValidation("--jq evaluation error: " + textOf(jv_invalid_get_msg(result.copy())));
    }
    return jq_halted(state) ? haltError(state) : nullptr;
  }
}

}  // namespace

Status ApplyJQ(io::Writer& w, const Payload& payload, const std::string& expression) {
  JqState jq;
  if (jq.get() == nullptr) return errors::NewInternal("failed to start jq");
  if (!jq_compile(jq.get(), expression.c_str())) {
    return errors::NewValidation("invalid --jq expression: " + compileMessage(jq.messages()));
  }
  jq_start(jq.get(), toJv(payload), 0);
  ResultWriter out(w);
  if (Err err = run(jq.get(), out)) return out.finish(err);
  return out.close();
}

}  // namespace lvc::output
