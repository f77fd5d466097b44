#pragma once
// Errors are values: a shared, immutable node with optional cause, passed up the call chain.
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace lvc {

class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  // The full error text, including any wrapped cause that this node chooses to print.
  virtual std::string text() const = 0;
  // The next error in the chain (what "unwrap" yields), or null.
  virtual std::shared_ptr<const ErrorNode> cause() const { return nullptr; }
  // An error may report its own process exit code.
  virtual std::optional<int> ownExitCode() const { return std::nullopt; }
  // An error may carry raw text meant for standard error.
  virtual std::optional<std::string> rawStderr() const { return std::nullopt; }
};

// Null means success.
using Err = std::shared_ptr<const ErrorNode>;
using Status = Err;
template <class T>
using Result = std::expected<T, Err>;

// A plain error with a fixed text and no cause.
Err plainError(std::string text);
// Wraps cause under a context: text is "<context>: <cause text>", cause stays reachable.
Err wrapError(std::string context, Err cause);
// Wraps cause with a fully formatted text (the caller already embedded the cause's text).
Err wrapWithText(std::string text, Err cause);

inline std::string errorText(const Err& e) { return e ? e->text() : std::string(); }
inline std::unexpected<Err> fail(Err e) { return std::unexpected<Err>(std::move(e)); }

// The outermost error of type T in the chain, or null.
template <class T>
const T* findError(const Err& e) {
  for (const ErrorNode* n = e.get(); n != nullptr; n = n->cause().get()) {
    if (auto* t = dynamic_cast<const T*>(n)) return t;
  }
  return nullptr;
}

}  // namespace lvc

#define LVC_TRY(expr)                              \
  do {                                             \
    if (::lvc::Err lvc_try_err_ = (expr)) return lvc_try_err_; \
  } while (0)
