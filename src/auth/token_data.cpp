/*
 * Converts the stored login record (TokenData) to and from JSON text and decides whether its
 * access token is still usable. Encoding always writes the tokens, both expiry times and the corp
 * id, and writes the remaining members only when they are not empty. Decoding checks the text
 * against kTokenDataSpec and reads absent text members as empty. It fails the whole record when
 * either time is present but unreadable.
 */
#include "auth/token_data.hpp"

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/writer.hpp"

namespace lvc::auth {
namespace {

using json::FieldKind;

const json::RecordSpec kTokenDataSpec{
    "TokenData",
    {{"access_token", FieldKind::Text},
     {"refresh_token", FieldKind::Text},
     {"persistent_code", FieldKind::Text},
     {"expires_at", FieldKind::Text},
     {"refresh_expires_at", FieldKind::Text},
     {"corp_id", FieldKind::Text},
     {"user_id", FieldKind::Text},
     {"user_name", FieldKind::Text},
     {"corp_name", FieldKind::Text},
     {"client_id", FieldKind::Text},
     {"updated_at", FieldKind::Text},
     {"source", FieldKind::Text},
     {"api_host", FieldKind::Text}},
};

// Leaving empty members out keeps the record short; decoding gives them back as empty strings.
void putIfSet(nlohmann::ordered_json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}

// An absent or empty time member is the zero time.
Err readTime(const nlohmann::ordered_json& record, const char* key, Time& out) {
  std::string text = record.value(key, "");
  if (text.empty()) return nullptr;
  auto t = parseTime(text);
  if (!t) return t.error();
  out = *t;
  return nullptr;
}

}  // namespace

bool TokenData::isAccessTokenValid() const { return isAccessTokenValidAt(now()); }

bool TokenData::isAccessTokenValidAt(Time at) const {
  // An empty token is never valid. Otherwise the token counts as expired kAccessTokenMargin before
  // ExpiresAt, so a token is not used right up to its expiry.
  return !AccessToken.empty() && at < ExpiresAt - kAccessTokenMargin;
}

std::string encodeTokenData(const TokenData& data) {
  nlohmann::ordered_json out = {
      {"access_token", data.AccessToken},
      {"refresh_token", data.RefreshToken},
      {"persistent_code", data.PersistentCode},
      {"expires_at", formatTime(data.ExpiresAt)},
      {"refresh_expires_at", formatTime(data.RefreshExpAt)},
      {"corp_id", data.CorpID},
  };
  putIfSet(out, "user_id", data.UserID);
  putIfSet(out, "user_name", data.UserName);
  putIfSet(out, "corp_name", data.CorpName);
  putIfSet(out, "client_id", data.ClientID);
  putIfSet(out, "updated_at", data.UpdatedAt);
  putIfSet(out, "source", data.Source);
  putIfSet(out, "api_host", data.APIHost);
  return json::encode(out, {.indent = 2, .trailingNewline = false});
}

Result<TokenData> decodeTokenData(std::string_view text) {
  auto record = json::decodeRecord(kTokenDataSpec, text);
  if (!record) return fail(plainError(record.error()));
  const auto& r = *record;
  TokenData data{
      .AccessToken = r.value("access_token", ""),
      .RefreshToken = r.value("refresh_token", ""),
      .PersistentCode = r.value("persistent_code", ""),
      .CorpID = r.value("corp_id", ""),
      .UserID = r.value("user_id", ""),
      .UserName = r.value("user_name", ""),
      .CorpName = r.value("corp_name", ""),
      .ClientID = r.value("client_id", ""),
      .UpdatedAt = r.value("updated_at", ""),
      .Source = r.value("source", ""),
      .APIHost = r.value("api_host", ""),
  };
  // A present but unreadable time fails the decode rather than leaving a zero time.
  if (Err e = readTime(r, "expires_at", data.ExpiresAt)) return fail(e);
  if (Err e = readTime(r, "refresh_expires_at", data.RefreshExpAt)) return fail(e);
  return data;
}

}  // namespace lvc::auth
