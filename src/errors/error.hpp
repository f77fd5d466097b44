#pragma once
// The one error record that reaches the user: its category decides the exit code and how it prints.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "errors/err.hpp"

namespace lvc::errors {

using Category = std::string;
inline const Category kAPI = "api";
inline const Category kAuth = "auth";
inline const Category kValidation = "validation";
inline const Category kDiscovery = "discovery";
inline const Category kInternal = "internal";

struct ServerDiagnostics {
  std::string TraceID;
  std::string ServerErrorCode;
  std::string TechnicalDetail;
  std::optional<bool> ServerRetryable;
  bool isEmpty() const {
    return TraceID.empty() && ServerErrorCode.empty() && TechnicalDetail.empty() && !ServerRetryable;
  }
};

class Error final : public ErrorNode {
 public:
  Category category;
  std::string message;
  std::string operation;
  std::string serverKey;
  bool retryable = false;
  std::string reason;
  std::string hint;
  std::vector<std::string> actions;
  std::string snapshot;
  int rpcCode = 0;
  std::string rpcData;  // raw JSON bytes
  ServerDiagnostics serverDiag;
  Err causeErr;

  // The record's text is its message alone; the cause stays reachable through cause().
  std::string text() const override { return message; }
  Err cause() const override { return causeErr; }
  int exitCode() const;
};

using ErrorOption = std::function<void(Error&)>;
ErrorOption withRetryable(bool retryable);
ErrorOption withReason(std::string reason);
ErrorOption withCause(Err cause);

Err newError(Category category, std::string message, const std::vector<ErrorOption>& options = {});
Err newAPI(std::string message, const std::vector<ErrorOption>& options = {});
Err newAuth(std::string message, const std::vector<ErrorOption>& options = {});
Err newValidation(std::string message, const std::vector<ErrorOption>& options = {});
Err newInternal(std::string message, const std::vector<ErrorOption>& options = {});

int exitCodeForCategory(const Category& category);
// The code of the outermost Error in the chain, else an error's own code, else 5; 0 for no error.
int exitCode(const Err& err);
// Rejects empty paths, parent references, home references, shell metacharacters and invisible characters.
Status safePath(const std::string& path);

}  // namespace lvc::errors
