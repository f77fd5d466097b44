/*
 * Builds multipart/form-data bodies and posts them to the API host. A MultipartForm appends each
 * part to one growing body, headed by a delimiter made from its random boundary; finish appends
 * the closing delimiter and moves the body out, so every part must be added before it.
 * signedFileForm lays out the signed upload form. postMultipart logs the exchange, sends the
 * finished body once and returns the answer's body whatever its status.
 */
#include "velora/transfers/multipart.hpp"

#include <array>

#include "errors/error.hpp"
#include "velora/api/api_error.hpp"
#include "velora/api/personal_operations.hpp"
#include "velora/api/signing.hpp"
#include "velora/transport/digest.hpp"
#include "velora/transport/redaction.hpp"

namespace lvc::velora {
namespace {

// Quotes a form-data name or file name: escapes as the standard multipart writer does, and
// percent-encodes line breaks, which would otherwise end the part header.
std::string quotedFormName(std::string_view name) {
  // Backslash and quote are escaped so the name stays inside its quotes; for example a"b followed
  // by a line feed becomes "a\"b%0A".
  std::string out = "\"";
  for (char c : name) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out + '"';
}

}  // namespace

Result<MultipartForm> MultipartForm::create() {
  // Sixteen random bytes become a 32-character hex boundary.
  std::array<unsigned char, 16> bytes{};
  if (Err e = randomSource(bytes)) return fail(wrapError("failed to create request", e));
  return MultipartForm(hexText(bytes.data(), bytes.size()));
}

void MultipartForm::addField(std::string_view name, std::string_view value) {
  body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=" + quotedFormName(name) + "\r\n\r\n";
  body_.append(value);
  body_ += "\r\n";
}

void MultipartForm::addFile(std::string_view fileName, std::string_view bytes) {
  // The file's Content-Type comes from sniffContentType over its bytes.
  body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"file\"; filename=" +
           quotedFormName(fileName) + "\r\nContent-Type: " + sniffContentType(bytes) + "\r\n\r\n";
  body_.append(bytes);
  body_ += "\r\n";
}

std::string MultipartForm::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::string MultipartForm::finish() {
  body_ += "--" + boundary_ + "--\r\n";
  // The closing delimiter is the boundary followed by two hyphens.
  return std::move(body_);
}

Result<MultipartForm> signedFileForm(const ParamMap& params, const std::string& token, const std::string& secret,
                                     std::string_view fileBytes, const std::string& fileName) {
  auto form = MultipartForm::create();
  if (!form) return form;
  // The sign is computed over a copy of the parameters with the token added, while the fields
  // themselves are added separately.
  ParamMap signedParams = params;
  signedParams["token"] = token;
  for (const auto& [name, value] : params) form->addField(name, value);
  form->addField("token", token);
  form->addField("sign", userSign(signedParams, secret));
  form->addFile(fileName, fileBytes);
  return form;
}

Result<std::string> postMultipart(UserClient& client, MultipartForm form, const MultipartExchange& exchange) {
  std::vector<logging::Attr> attrs{{"endpoint", exchange.path}};
  attrs.insert(attrs.end(), exchange.requestAttrs.begin(), exchange.requestAttrs.end());
  logging::debug(exchange.requestMessage, std::move(attrs));
  const std::string contentType = form.contentType();
  HttpRequest req{"POST", client.BaseURL + exchange.path, {{"Content-Type", contentType}}, form.finish()};
  auto resp = client.HTTPClient->send(req);
  // A transport failure is marked retryable, but no retry happens here.
  if (!resp) {
    return fail(errors::newAPI("request failed: " + errorText(resp.error()),
                               {errors::withRetryable(true), errors::withCause(resp.error())}));
  }
  // The body is logged only after redactBody.
  logging::debug(exchange.responseMessage,
                 {{"status_code", static_cast<std::int64_t>(resp->status)}, {"body", redactBody(resp->body)}});
  return std::move(resp->body);
}

}  // namespace lvc::velora
