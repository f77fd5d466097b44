/*
 * Maps error categories to exit codes and builds Error records: newError fills category and
 * message, then applies each option in order, and exitCode walks a chain to choose the code a run
 * ends with.
 */
#include "errors/error.hpp"


namespace lvc::errors {

int exitCodeForCategory(const Category& category) {
  if (category == kAPI) return 1;
  if (category == kAuth) return 2;
  if (category == kValidation) return 3;
  if (category == kDiscovery) return 4;
  // Internal and any category not listed above share code 5.
  return 5;
}

int Error::exitCode() const { return exitCodeForCategory(category); }

ErrorOption withRetryable(bool retryable) {
  return [retryable](Error& e) { e.retryable = retryable; };
}
ErrorOption withReason(std::string reason) {
  return [reason = std::move(reason)](Error& e) { e.reason = reason; };
}
ErrorOption withCause(Err cause) {
  return [cause = std::move(cause)](Error& e) { e.causeErr = cause; };
}

Err newError(Category category, std::string message, const std::vector<ErrorOption>& options) {
  auto e = std::make_shared<Error>();
  e->category = std::move(category);
  e->message = std::move(message);
  for (const auto& option : options) {
    // Empty options are skipped; two options that set the same field leave the later value.
    if (option) option(*e);
  }
  return e;
}

Err newAPI(std::string message, const std::vector<ErrorOption>& options) {
  return newError(kAPI, std::move(message), options);
}
Err newAuth(std::string message, const std::vector<ErrorOption>& options) {
  return newError(kAuth, std::move(message), options);
}
Err newValidation(std::string message, const std::vector<ErrorOption>& options) {
  return newError(kValidation, std::move(message), options);
}
Err newInternal(std::string message, const std::vector<ErrorOption>& options) {
  return newError(kInternal, std::move(message), options);
}

int exitCode(const Err& err) {
  if (!err) return 0;
  // An Error anywhere in the chain outranks ownExitCode on every node, even nodes above it:
  // wrapError("ctx", newAuth("x")) exits with 2.
  if (const Error* record = findError<Error>(err)) return record->exitCode();
  for (const ErrorNode* n = err.get(); n != nullptr; n = n->cause().get()) {
    if (auto code = n->ownExitCode()) return *code;
  }
  return 5;
}

}  // namespace lvc::errors
