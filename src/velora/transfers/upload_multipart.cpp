/*
 * Sends the two multipart uploads of the personal API: an avatar image and an image-search query
 * file. Each builds a signed form, posts it through postMultipart, rejects an API-level error
 * found in the body, then decodes the answer. The avatar answer is checked against a fixed record
 * of uri and url; the search answer only has to be a JSON object.
 */
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "velora/api/api_error.hpp"
#include "velora/api/signing.hpp"
#include "velora/transfers/multipart.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::velora {
namespace {

const json::RecordSpec& uploadAvatarResponseSpec() {
  // Built once on first use and shared by every later call.
  static const json::RecordSpec spec{"UploadAvatarResponse",
                                     {{"uri", json::FieldKind::Text}, {"url", json::FieldKind::Text}}};
  return spec;
}

Result<MultipartForm> avatarForm(const std::string& token, std::string_view fileBytes, const std::string& fileName,
                                 const std::string& type, const std::string& secret) {
  auto form = MultipartForm::create();
  if (!form) return form;
  form->addField("type", type);
  form->addFile(fileName, fileBytes);
  form->addField("token", token);
  // The signature covers only type and token; the file bytes take no part in it.
  form->addField("sign", userSign({{"type", type}, {"token", token}}, secret));
  return form;
}

}  // namespace

Result<nlohmann::ordered_json> uploadAvatar(UserClient& client, std::string_view fileBytes, const std::string& fileName,
                                            const std::string& type, const std::string& secret) {
  auto form = avatarForm(client.accessToken(), fileBytes, fileName, type, secret);
  if (!form) return fail(form.error());
  auto body = postMultipart(client, std::move(*form),
                            {"/m-api/1/account/upload_avatar", "velora user API upload_avatar request",
                             {{"file", fileName}, {"type", type}}, "velora user API upload_avatar response"});
  if (!body) return fail(body.error());
  // A reply that carries the service's error fields fails here even though the transport
  // succeeded.
  if (Err e = checkAPIError(*body)) return fail(e);
  return decodeResponse(uploadAvatarResponseSpec(), *body);
}

Result<nlohmann::ordered_json> imageSearchUpload(UserClient& client, std::int64_t mountId, const ParamMap& extra,
                                                 std::string_view fileBytes, const std::string& fileName,
                                                 const std::string& secret) {
  ParamMap params{{"mount_id", std::to_string(mountId)}};
  // Non-empty extras are merged after mount_id, so an extra with that key replaces it; empty ones
  // are dropped.
  for (const auto& [k, v] : extra) {
    if (!v.empty()) params[k] = v;
  }
  auto form = signedFileForm(params, client.accessToken(), secret, fileBytes, fileName);
  if (!form) return fail(form.error());
  auto body = postMultipart(client, std::move(*form),
                            {"/m-api/2/file/image_search", "velora user API image_search request",
                             {{"file", fileName}}, "velora user API image_search response"});
  if (!body) return fail(body.error());
  if (Err e = checkAPIError(*body)) return fail(e);
  auto object = json::decodeValue({"", json::FieldKind::Object}, *body);
  if (object) return std::move(*object);
  // The failure text carries the decoder's message and the whole response body.
  return fail(wrapWithText("failed to parse response: " + object.error() + ", body: " + *body,
                           plainError(object.error())));
}

}  // namespace lvc::velora
