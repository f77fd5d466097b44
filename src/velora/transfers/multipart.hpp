#pragma once
// Multipart form bodies for the small uploads to the API host (account picture, avatar, image search),
// and the one way they are posted: signed by the caller, sent once, logged without secrets.
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"
#include "logging/logger.hpp"
#include "velora/api/clients.hpp"
#include "velora/transport/params.hpp"

namespace lvc::velora {

// A form body in the making; parts appear in the order they are added.
class MultipartForm {
 public:
  // A form with a random boundary; "failed to create request: ..." when no randomness is available.
  static Result<MultipartForm> create();

  void addField(std::string_view name, std::string_view value);
  // The file part under the name "file", typed by sniffing its first bytes.
  void addFile(std::string_view fileName, std::string_view bytes);
  std::string contentType() const;
  // The body with its closing boundary; the form is spent.
  std::string finish();

 private:
  explicit MultipartForm(std::string boundary) : boundary_(std::move(boundary)) {}
  std::string boundary_;
  std::string body_;
};

// The form of the signed personal uploads: every parameter, token, sign (userSign over the parameters
// and the token), then the file.
Result<MultipartForm> signedFileForm(const ParamMap& params, const std::string& token, const std::string& secret,
                                     std::string_view fileBytes, const std::string& fileName);

struct MultipartExchange {
  std::string path;                          // appended to the client's BaseURL
  std::string requestMessage;                // debug log before sending
  std::vector<logging::Attr> requestAttrs;   // besides the endpoint
  std::string responseMessage;               // debug log with status_code and the redacted body
};

// POSTs the form to the API host and returns the answer's body whatever its status; a transport
// failure is the retryable "request failed: ..." of the other request paths.
Result<std::string> postMultipart(UserClient& client, MultipartForm form, const MultipartExchange& exchange);

}  // namespace lvc::velora
