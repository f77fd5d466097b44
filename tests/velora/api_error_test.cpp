/*
 * Tests the service error layer and log redaction. checkAPIError turns a body with a non-zero
 * integer error_code into a categorised, non-retryable error and returns none for any other body.
 * errorCodeCategory picks the category from the code's leading digits. decodeResponse and the
 * apiResponse helpers read the common reply record. redactBody and redactParams hide secret
 * values, drop query strings and user info from addresses, and cut large bodies to
 * kLoggedBodyLimit with a size note.
 */
#include "velora/api/api_error.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "velora/transport/redaction.hpp"

namespace lvc::velora {
namespace {

TEST(CheckAPIError, NonZeroIntegerCodesBecomeErrorsOfTheCodesCategory) {
  struct Case {
    std::string body;
    errors::Category category;
    std::string message;
  };
  // A missing or null error_msg prints as empty; the category comes from the code alone.
  const std::vector<Case> cases = {
      {R"({"error_code":50001,"error_msg":"服务器内部错误"})", errors::kAPI,
       "error_code: 50001, error_msg: 服务器内部错误"},
      {R"({"error_msg":"token expired","error_code":40102,"data":null})", errors::kAuth,
       "error_code: 40102, error_msg: token expired"},
      {R"({"error_code":40301,"error_msg":"no"})", errors::kAuth, "error_code: 40301, error_msg: no"},
      {R"({"error_code":40001,"error_msg":"bad name"})", errors::kValidation, "error_code: 40001, error_msg: bad name"},
      {R"({"error_code":12})", errors::kAPI, "error_code: 12, error_msg: "},
      {R"({"error_code":-40001,"error_msg":null})", errors::kAPI, "error_code: -40001, error_msg: "},
  };
  for (const auto& c : cases) {
    Err err = checkAPIError(c.body);
    const auto* e = findError<errors::Error>(err);
    ASSERT_NE(e, nullptr) << c.body;
    EXPECT_EQ(e->category, c.category) << c.body;
    EXPECT_EQ(e->message, c.message);
    // error_code: plus its space is 12 characters, so substr takes the code up to the first comma;
    // the first case gives error_code=50001.
    EXPECT_EQ(e->reason, "error_code=" + c.message.substr(12, c.message.find(',') - 12));
    EXPECT_FALSE(e->retryable);
    EXPECT_EQ(e->cause(), nullptr);
  }
}

TEST(CheckAPIError, BodiesThatAreNotServiceErrorsGiveNoError) {
  // A code of 0, a string code, a fractional or exponent-form number, a non-string message, a
  // non-object body, an empty or non-JSON body and truncated JSON all give no error.
  for (const char* body : {R"({"error_code":0,"error_msg":"ok"})", "{}", R"({"result":1})",
                           R"({"error_code":"40102","error_msg":"x"})", R"({"error_code":401.5})",
                           R"({"error_code":1e3})", R"({"error_code":40102,"error_msg":7})", "null", "[1]", "",
                           "<html><body>502 Bad Gateway</body></html>", R"({"error_code":40102)"}) {
    EXPECT_EQ(checkAPIError(body), nullptr) << body;
  }
}

TEST(ErrorCodeCategory, DependsOnTheLeadingDigits) {
  // Codes starting 400 are validation, and codes starting 401 or 403 are auth, whatever their
  // length. Shorter codes such as 40 or 4, negative codes, and other prefixes such as 402 or 404
  // fall back to the general API category.
  const std::vector<std::pair<std::int64_t, errors::Category>> cases = {
      {400, errors::kValidation}, {40099, errors::kValidation}, {401, errors::kAuth}, {40102, errors::kAuth},
      {403, errors::kAuth},       {4030, errors::kAuth},        {404, errors::kAPI},  {500, errors::kAPI},
      {50001, errors::kAPI},      {12, errors::kAPI},           {40, errors::kAPI},   {-400, errors::kAPI},
      {4, errors::kAPI},          {402, errors::kAPI}};
  for (const auto& [code, category] : cases) EXPECT_EQ(errorCodeCategory(code), category) << code;
}

TEST(TokenInvalid, OnlyTheIntegerCode40102Counts) {
  EXPECT_TRUE(isTokenInvalidResponse(R"({"error_code":40102,"error_msg":"token invalid"})"));
  EXPECT_TRUE(isTokenInvalidResponse(R"({"error_code":40102})"));
  // The code must be the integer 40102 inside an object: a string, the float 40102.0, a bare
  // number or an array do not count, although the message may be absent.
  for (const char* body : {R"({"error_code":"40102"})", R"({"error_code":40101})", R"({"error_code":40102.0})",
                           "[40102]", "40102", "not json", ""}) {
    EXPECT_FALSE(isTokenInvalidResponse(body)) << body;
  }
}

TEST(DecodeResponse, FailureNamesTheProblemAndTheWholeBody) {
  // Fields outside the spec, such as extra, are dropped when the decoded record is encoded again.
  auto ok = decodeResponse(apiResponseSpec(), R"({"result":1,"msg":"ok","extra":[1]})");
  ASSERT_TRUE(ok) << errorText(ok.error());
  EXPECT_EQ(json::encode(*ok, {.indent = 0, .trailingNewline = false}), R"({"result":1,"msg":"ok"})");

  const std::string body = "<html>oops</html>";
  auto bad = decodeResponse(apiResponseSpec(), body);
  ASSERT_FALSE(bad);
  std::string text = errorText(bad.error());
  // The error text starts with the parser's own message, which is also the cause, and ends with
  // the whole body after ", body: ".
  EXPECT_TRUE(text.starts_with("failed to parse response: json: ")) << text;
  EXPECT_TRUE(text.ends_with(", body: " + body)) << text;
  ASSERT_NE(bad.error()->cause(), nullptr);
  EXPECT_NE(text.find(bad.error()->cause()->text()), std::string::npos);
}

TEST(APIResponse, SuccessAndErrorTextFollowCodeResultAndMessage) {
  struct Case {
    std::string body;
    bool success;
    std::string error;
  };
  // Success fails only in the case with a non-zero code and no result of 1. msg becomes the error
  // text only when there is no result field, while an error_code always formats as code and
  // message.
  const std::vector<Case> cases = {
      {R"({"result":1,"msg":"ok"})", true, ""},
      {R"({"error_code":40001,"error_msg":"bad"})", false, "error_code: 40001, error_msg: bad"},
      {R"({"error_code":5,"error_msg":"odd","result":1})", true, "error_code: 5, error_msg: odd"},
      {R"({"msg":"done"})", true, "done"},
      {R"({"result":2,"msg":"ignored"})", true, ""},
      {"{}", true, ""},
  };
  for (const auto& c : cases) {
    auto response = json::decodeRecord(apiResponseSpec(), c.body);
    ASSERT_TRUE(response) << c.body;
    EXPECT_EQ(apiResponseIsSuccess(*response), c.success) << c.body;
    EXPECT_EQ(apiResponseError(*response), c.error) << c.body;
  }
  // Zero and empty values count as unset, so encoding leaves every field out.
  auto empty = json::decodeRecord(apiResponseSpec(), R"({"error_code":0,"error_msg":"","result":0,"msg":""})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::encode(*empty, {.indent = 0, .trailingNewline = false}), "{}");
}

TEST(Redaction, SecretKeysAreReplacedAtAnyDepthInMemberOrder) {
  const char* body =
      R"({"z":1,"data":{"token":"t1","list":[{"password":"p","name":"n"},{"sign":{"nested":1}}]},)"
      R"("access_token":"a","refresh_token":"r","client_secret":"c","org_client_secret":"o","signature":"keep"})";
  // Secret keys are replaced at any depth, even when the value is an object as under sign, and
  // members keep their order. signature survives although it begins with sign.
  EXPECT_EQ(redactBody(body),
            R"({"z":1,"data":{"token":"***REDACTED***","list":[{"password":"***REDACTED***","name":"n"},)"
            R"({"sign":"***REDACTED***"}]},"access_token":"***REDACTED***","refresh_token":"***REDACTED***",)"
            R"("client_secret":"***REDACTED***","org_client_secret":"***REDACTED***","signature":"keep"})");
  // A top-level array is walked the same way, and a non-string secret value still becomes the
  // marker string.
  EXPECT_EQ(redactBody("[{\"token\":1}]"), R"([{"token":"***REDACTED***"}])");
}

// Every name holding password, secret or token in any case is a secret, wherever the word sits.
TEST(Redaction, NamesHoldingASecretWordAreHiddenInAnyCase) {
  // passwd stays because it lacks the whole word password, while tokens_left contains token and is
  // hidden; SIGN shows that sign matches in any case.
  const ParamMap params = {{"old_password", "o"},    {"new_password", "n"},   {"member_password", "m"},
                           {"Password", "p"},        {"APP_SECRET", "s"},     {"x_Token_id", "t"},
                           {"passwd", "keep"},       {"tokens_left", "t2"},   {"member_name", "keep"},
                           {"signature", "keep"},    {"SIGN", "s2"}};
  for (const auto& [name, value] : redactParams(params)) {
    EXPECT_EQ(value == "***REDACTED***", params.at(name) != "keep") << name;
  }
  EXPECT_EQ(redactBody(R"({"data":{"member_password":"pw","New_Password":"np","member_name":"ann"}})"),
            R"({"data":{"member_password":"***REDACTED***","New_Password":"***REDACTED***","member_name":"ann"}})");
}

// A signed download address keeps its signature in the query: logged, addresses show as messages do.
TEST(Redaction, AddressesAreLoggedWithoutQueryOrUserInfo) {
  // Only strings that begin with an http or https scheme, in any case, are treated as addresses.
  // The note text mentions https without being one, and an address without a query is kept whole.
  EXPECT_EQ(redactBody(R"({"uris":["https://dl.test/f.bin?sig=s1&exp=9","HTTP://u:pw@dl.test/g#k"],)"
                       R"("note":"https docs?","link":"http://h/l/abc"})"),
            R"({"uris":["https://dl.test/f.bin","HTTP://dl.test/g"],"note":"https docs?","link":"http://h/l/abc"})");
}

TEST(Redaction, BodiesThatAreNotJsonAreLoggedUnchanged) {
  // A truncated object counts as not JSON, so its contents are logged exactly as received.
  for (const char* body : {"", "access_token=abc&sign=def", "<html>token</html>", R"({"token":"abc")"}) {
    EXPECT_EQ(redactBody(body), body);
  }
}

// A large answer is logged as a prefix: secrets before the cut are hidden, one whose value the cut splits
// shows only the marker, and nothing past the cut is written at all.
TEST(Redaction, LargeBodiesKeepARedactedPrefixAndTheirSize) {
  const std::string entry = R"({"name":"entry","id":12345},)";
  // Entries are added until the password entry starts just under the limit, so the cut falls
  // inside its 200-character value and every entry after it is past the cut.
  std::string body = R"({"token":"early-secret","list":[)";
  while (body.size() + entry.size() < kLoggedBodyLimit - 20) body += entry;
  body += R"({"password":"split-secret-)" + std::string(200, 'x') + R"("},)";
  for (int i = 0; i < 3000; ++i) body += entry;
  body += R"({"refresh_token":"late-secret"}]})";
  const std::string logged = redactBody(body);
  const std::string note = "... [cut: " + std::to_string(body.size()) + " bytes in all]";
  ASSERT_TRUE(logged.ends_with(note)) << logged.substr(logged.size() - 100);
  // The 32 spare bytes allow for the marker that stands in for the split value before the note.
  EXPECT_LE(logged.size(), kLoggedBodyLimit + note.size() + 32);
  EXPECT_TRUE(logged.starts_with(R"({"token":"***REDACTED***","list":[{"name":"entry","id":12345},)"));
  EXPECT_NE(logged.find(R"({"password":"***REDACTED***")" + note), std::string::npos);
  for (const char* secret : {"early-secret", "split-secret", "late-secret"}) {
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
  }
}

TEST(Redaction, CutPrefixesEndBeforeAnyUnfinishedToken) {
  struct Case {
    std::string tail;    // what follows the filler at the cut
    std::string logged;  // what the record shows of it
  };
  // The cut drops back to the last complete token. The exception is an unfinished value under a
  // secret key, which still shows the marker, and an unfinished key vanishes entirely.
  const std::vector<Case> cases = {
      {R"("count":1234567)", R"("count":)"},          // a number the cut may have shortened
      {R"("name":"half a na)", R"("name":)"},         // an unfinished text
      {R"("refresh_to)", ""},                         // an unfinished key
      {R"("sign":{"a":[1,2)", R"("sign":"***REDACTED***")"},
      {R"("ok":tr)", R"("ok":)"},
  };
  for (const auto& c : cases) {
    // 13 is the opening {"filler":" (11 characters) plus the closing ", (2), so body is exactly
    // kLoggedBodyLimit long and the cut falls right after the tail.
    std::string prefix = R"({"filler":")" + std::string(kLoggedBodyLimit - 13 - c.tail.size(), 'f') + R"(",)";
    std::string body = prefix + c.tail;
    ASSERT_EQ(body.size(), kLoggedBodyLimit) << c.tail;
    body += std::string(100, '9') + R"(,"x":1})";
    const std::string logged = redactBody(body);
    EXPECT_EQ(logged, prefix + c.logged + "... [cut: " + std::to_string(body.size()) + " bytes in all]") << c.tail;
  }
  // A large body that is not JSON is cut the same way and otherwise left as it is.
  const std::string text(kLoggedBodyLimit + 10, 'a');
  // The note gives kLoggedBodyLimit plus 10 as 65546, which fixes the limit at 65536.
  EXPECT_EQ(redactBody(text), text.substr(0, kLoggedBodyLimit) + "... [cut: 65546 bytes in all]");
}

TEST(Redaction, ParamsCopyHidesEverySecretNameOnly) {
  const ParamMap params = {{"client_secret", "c"}, {"password", "p"},      {"access_token", "a"},
                           {"refresh_token", "r"}, {"sign", "s"},          {"token", "t"},
                           {"org_client_secret", "o"}, {"mount_id", "7"}, {"fullpath", "a/b"}};
  ParamMap redacted = redactParams(params);
  // redactParams returns a copy of the same size, and the final check shows that the input map
  // keeps its original values.
  ASSERT_EQ(redacted.size(), params.size());
  for (const auto& [name, value] : redacted) {
    bool plain = name == "mount_id" || name == "fullpath";
    EXPECT_EQ(value, plain ? params.at(name) : "***REDACTED***") << name;
  }
  EXPECT_EQ(params.at("token"), "t");
}

}  // namespace
}  // namespace lvc::velora
