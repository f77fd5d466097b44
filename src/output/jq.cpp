#include <pthread.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "errors/canceled.hpp"
#include "errors/error.hpp"
#include "json/writer.hpp"
#include "output/jq_library.hpp"
#include "output/output.hpp"

namespace lvc::output {
namespace {

// Results are gathered and written in blocks: one write per result is slow on a terminal or pipe.
constexpr std::size_t kFlushSize = 64 * 1024;
// Results waiting to be written, at most: a slow reader holds the program back instead of memory growing.
constexpr std::size_t kMaxPending = 16 * kFlushSize;
// How soon a cancelled run stops waiting for a program that yields nothing.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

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

// The jq state of one run; the error callback keeps compile messages off the terminal. There is one
// input only: "input" and "inputs" find no further ones; "debug" messages go to standard error.
class JqState {
 public:
  JqState() : state_(jqApi() ? jq_init() : nullptr) {
    if (state_ == nullptr) return;
    jq_set_error_cb(state_, &JqState::collect, &messages_);
    jq_set_input_cb(state_, &JqState::noMoreInputs, nullptr);
    jq_set_debug_cb(state_, &JqState::printDebug, nullptr);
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
  static jv noMoreInputs(jq_state*, void*) { return jv_invalid(); }
  static void printDebug(void* data, jv message);
  jq_state* state_;
  std::vector<std::string> messages_;
};

// Why a run has no jq state: libjq could not be loaded, or would not start.
Err startFailure() {
  if (const auto& api = jqApi(); !api) return api.error();
  return errors::newInternal("failed to start jq");
}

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

// As the jq program prints them: ["DEBUG:",<value>] on a line of its own.
void JqState::printDebug(void*, jv message) {
  OwnedJv line(jv_dump_string(JV_ARRAY(jv_string("DEBUG:"), message), 0));
  (void)io::stderrWriter().write(std::string(jv_string_value(line.get())) + "\n");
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
// of the cost on large listings. Member names repeat in every row of a listing, so each becomes one
// shared jq string: a row then costs its values only. A payload handed over (not const) is emptied as
// it is read, so that a large listing is not held in both forms at once.
class JvBuilder {
 public:
  JvBuilder() = default;
  JvBuilder(const JvBuilder&) = delete;
  JvBuilder& operator=(const JvBuilder&) = delete;
  ~JvBuilder() {
    for (auto& [name, text] : names_) jv_free(text);
  }

  template <class P>
  jv build(P& value) {
    using Type = Payload::value_t;
    switch (value.type()) {
      case Type::boolean: return jv_bool(value.template get<bool>());
      case Type::number_integer: return jv_number(static_cast<double>(value.template get<std::int64_t>()));
      case Type::number_unsigned: return jv_number(static_cast<double>(value.template get<std::uint64_t>()));
      case Type::number_float: return jv_number(value.template get<double>());
      case Type::string: return jvString(value.template get_ref<const std::string&>());
      case Type::array: {
        jv list = jv_array_sized(static_cast<int>(value.size()));
        for (auto& element : value) {
          list = jv_array_append(list, build(element));
          release(element);
        }
        return list;
      }
      case Type::object: {
        jv object = jv_object();
        for (auto it = value.begin(); it != value.end(); ++it) {
          object = jv_object_set(object, name(it.key()), build(*it));
          release(*it);
        }
        return object;
      }
      default: return jv_null();
    }
  }

  // The listing's whole payload, its rows built one at a time.
  jv build(const Listing& listing) {
    jv object = jv_object();
    for (auto it = listing.head.begin(); it != listing.head.end(); ++it) {
      object = jv_object_set(object, name(it.key()), it.key() == listing.key ? rows(listing) : build(*it));
    }
    return object;
  }

 private:
  jv rows(const Listing& listing) {
    jv list = jv_array_sized(static_cast<int>(listing.count));
    listing.rows([&](const Payload& row) {
      list = jv_array_append(list, build(row));
      return true;
    });
    return list;
  }

  // Names that are keys of a generic map (ids, paths) rarely repeat; past this many, no more are kept.
  static constexpr std::size_t kMaxShared = 4096;

  template <class P>
  static void release(P& value) {
    if constexpr (!std::is_const_v<P>) value = nullptr;
  }

  jv name(const std::string& text) {
    if (auto it = names_.find(text); it != names_.end()) return jv_copy(it->second);
    jv made = jvString(text);
    if (names_.size() < kMaxShared) names_.emplace(text, jv_copy(made));
    return made;
  }

  std::unordered_map<std::string, jv> names_;
};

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

// Appends one result as indented JSON with HTML escaped; a text, the commonest result, needs no detour
// through a JSON value.
Status appendResult(std::string& out, jv result) {
  if (jv_get_kind(result) == JV_KIND_STRING) {
    const auto length = static_cast<std::size_t>(jv_string_length_bytes(jv_copy(result)));
    json::appendQuoted(out, std::string_view(jv_string_value(result), length), true);
    return nullptr;
  }
  auto text = json::encodeChecked(fromJv(result), {.indent = 2, .escapeHTML = true, .trailingNewline = false});
  // A value JSON cannot hold (nan, infinite) gets the fixed message only.
  if (!text) return errors::newInternal("failed to encode --jq result");
  out += *text;
  return nullptr;
}

// A halt_error ends the run with its message; a plain halt ends it quietly.
Err haltError(jq_state* state) {
  OwnedJv message(jq_get_error_message(state));
  OwnedJv code(jq_get_exit_code(state));
  bool failed = jv_is_valid(message.get()) ||
                (jv_get_kind(code.get()) == JV_KIND_NUMBER && jv_number_value(code.get()) != 0);
  if (!failed) return nullptr;
  std::string text = jv_is_valid(message.get()) ? textOf(message.copy()) : "halted";
  return errors::newValidation("--jq evaluation error: " + text);
}

// One evaluation shared by the thread that runs the program and the one that writes its results.
// libjq cannot be interrupted inside jq_next, so a cancelled run stops waiting for it instead: the
// evaluating thread owns everything it touches and is left behind when the process ends.
struct Evaluation {
  JqState jq;
  std::mutex mu;
  std::condition_variable produced;  // a full block, or the end
  std::condition_variable consumed;  // room for more, or abandoned
  std::string pending;               // encoded results not yet written, separated by line feeds
  int count = 0;
  bool finished = false;
  bool abandoned = false;
  Err outcome;
};

// Hands one result over; false once the writer gave up.
// Results gathered by the evaluating thread before it hands them over: a lock per result would cost
// more than the result on long listings.
struct Batch {
  std::string text;  // results separated by line feeds
  int count = 0;
};

// Hands a batch of results over and empties it; false once the writer gave up.
bool deliver(Evaluation& ev, Batch& batch) {
  if (batch.count == 0) return true;
  std::unique_lock lock(ev.mu);
  ev.consumed.wait(lock, [&] { return ev.abandoned || ev.pending.size() < kMaxPending; });
  if (ev.abandoned) return false;
  if (ev.count > 0) ev.pending += '\n';
  ev.count += batch.count;
  ev.pending += batch.text;
  batch = {};
  if (ev.pending.size() >= kFlushSize) ev.produced.notify_one();
  return true;
}

void finish(Evaluation& ev, Err outcome) {
  std::lock_guard lock(ev.mu);
  ev.finished = true;
  ev.outcome = std::move(outcome);
  ev.produced.notify_one();
}

Err nextOutcome(jq_state* state, const OwnedJv& result) {
  if (jv_invalid_has_msg(result.copy())) {
    std::string text = textOf(jv_invalid_get_msg(result.copy()));
    // libjq's word for "input" past the one input ("inputs" stops on it quietly).
    if (text == "break") text = "No more inputs";
    return errors::newValidation("--jq evaluation error: " + text);
  }
  return jq_halted(state) ? haltError(state) : nullptr;
}

// Adds one result to the batch; on failure the batch is as it was.
Status addResult(Batch& batch, jv result) {
  const std::size_t mark = batch.text.size();
  if (batch.count > 0) batch.text += '\n';
  if (Status failed = appendResult(batch.text, result)) {
    batch.text.resize(mark);
    return failed;
  }
  ++batch.count;
  return nullptr;
}

// Results written before an error stay written: the batch is handed over before the outcome.
void evaluate(const std::shared_ptr<Evaluation>& ev) {
  Batch batch;
  for (;;) {
    OwnedJv result(jq_next(ev->jq.get()));
    const bool produced = jv_is_valid(result.get());
    Err outcome = produced ? addResult(batch, result.get()) : nextOutcome(ev->jq.get(), result);
    if (produced && !outcome) {
      if (batch.text.size() >= kFlushSize / 4 && !deliver(*ev, batch)) return;
      continue;
    }
    if (deliver(*ev, batch)) finish(*ev, std::move(outcome));
    return;
  }
}

// Writes blocks of results as they come until the program ends, the run is cancelled or a write fails.
class Writing {
 public:
  Writing(std::shared_ptr<Evaluation> ev, io::Writer& w, const JQCancel& cancelled)
      : ev_(std::move(ev)), w_(w), cancelled_(cancelled) {}

  Status run() {
    std::unique_lock lock(ev_->mu);
    for (;;) {
      ev_->produced.wait_for(lock, kCancelPoll, [&] { return ev_->finished || ev_->pending.size() >= kFlushSize; });
      if (cancelled_ && cancelled_()) return abandon(lock, canceledError());
      if (!ev_->finished && ev_->pending.size() < kFlushSize) continue;
      const bool finished = ev_->finished;
      std::string block;
      block.swap(ev_->pending);
      if (finished && !ev_->outcome && ev_->count > 0) block += '\n';
      lock.unlock();
      ev_->consumed.notify_one();
      Status written = block.empty() ? nullptr : w_.write(block);
      lock.lock();
      if (finished) return ev_->outcome ? ev_->outcome : written;
      if (written) return abandon(lock, written);
    }
  }

 private:
  Status abandon(std::unique_lock<std::mutex>& lock, Err err) {
    ev_->abandoned = true;
    lock.unlock();
    ev_->consumed.notify_one();
    return err;
  }
  std::shared_ptr<Evaluation> ev_;
  io::Writer& w_;
  const JQCancel& cancelled_;
};

// Named so that a look at the process shows where the time goes.
Result<std::thread> startEvaluation(const std::shared_ptr<Evaluation>& ev) {
  try {
    std::thread worker([ev] { evaluate(ev); });
    pthread_setname_np(worker.native_handle(), "lvc-jq");
    return worker;
  } catch (const std::system_error& e) {
    return fail(errors::newInternal(std::string("failed to start jq: ") + e.what()));
  }
}

// Compiles first, so that a bad expression costs no conversion of the payload.
template <class Input>
Status runJQ(io::Writer& w, Input& payload, const std::string& expression, const JQCancel& cancelled) {
  auto ev = std::make_shared<Evaluation>();
  jq_state* state = ev->jq.get();
  if (state == nullptr) return startFailure();
  if (!jq_compile(state, expression.c_str())) {
    return errors::newValidation("invalid --jq expression: " + compileMessage(ev->jq.messages()));
  }
  // The builder's shared names are released before the value reaches the thread that evaluates it:
  // libjq counts references without locking.
  jq_start(state, JvBuilder().build(payload), 0);
  auto worker = startEvaluation(ev);
  if (!worker) return worker.error();
  Status status = Writing(ev, w, cancelled).run();
  std::unique_lock lock(ev->mu);
  if (ev->finished) {
    lock.unlock();
    worker->join();
  } else {
    worker->detach();
  }
  return status;
}

}  // namespace

Status applyJQ(io::Writer& w, const Payload& payload, const std::string& expression, const JQCancel& cancelled) {
  return runJQ(w, payload, expression, cancelled);
}

Status applyJQ(io::Writer& w, const Listing& listing, const std::string& expression, const JQCancel& cancelled) {
  return runJQ(w, listing, expression, cancelled);
}

Status applyJQ(io::Writer& w, Payload&& payload, const std::string& expression, const JQCancel& cancelled) {
  Payload taken = std::move(payload);
  return runJQ(w, taken, expression, cancelled);
}

}  // namespace lvc::output
