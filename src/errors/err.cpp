/*
 * Builds the concrete error nodes: PlainError holds fixed text with no cause, and WrappedError
 * holds its text plus a cause that stays reachable.
 */
#include "errors/err.hpp"

#include "errors/canceled.hpp"

namespace lvc {
namespace {

class PlainError final : public ErrorNode {
 public:
  explicit PlainError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }

 private:
  std::string text_;
};

class WrappedError final : public ErrorNode {
 public:
  WrappedError(std::string text, Err cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string text() const override { return text_; }
  Err cause() const override { return cause_; }

 private:
  std::string text_;
  Err cause_;
};

}  // namespace

Err plainError(std::string text) { return std::make_shared<PlainError>(std::move(text)); }

Err canceledError() { return plainError("context canceled"); }

Err wrapError(std::string context, Err cause) {
  std::string text = std::move(context);
  text += ": ";
  // The cause's text is copied in now; a null cause adds empty text, giving "context: ".
  text += errorText(cause);
  return std::make_shared<WrappedError>(std::move(text), std::move(cause));
}

// Unlike wrapError, the text is stored exactly as given and nothing of the cause is appended.
Err wrapWithText(std::string text, Err cause) {
  return std::make_shared<WrappedError>(std::move(text), std::move(cause));
}

}  // namespace lvc
