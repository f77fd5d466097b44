/*
 * Tests TokenData. isAccessTokenValidAt counts a token as valid only when it is non-empty and
 * expires strictly more than five minutes after the given time; isAccessTokenValid does the same
 * check against now(). encodeTokenData writes indented JSON in a fixed member order, with times as
 * formatTime text, and leaves out some empty members. decodeTokenData reads that back: it treats
 * absent members and null as zero, skips unknown members, and fails with a message on wrong types,
 * bad times or malformed JSON.
 */
#include "auth/token_data.hpp"

#include <gtest/gtest.h>

#include "auth_fixture.hpp"

namespace lvc::auth {
namespace {

using namespace std::chrono;

TEST(TokenDataTest, AccessTokenValidityKeepsAFiveMinuteMargin) {
  const Time at = now();
  struct Case {
    const char* name;
    std::string token;
    Time expires;
    bool valid;
  };
  // The margin is exclusive: at + 5min is still invalid, and 5min + 1us is the first expiry that
  // counts. The zero expiry is always invalid.
  const Case cases[] = {
      {"6 minutes ahead", "at", at + 6min, true},
      {"4 minutes ahead", "at", at + 4min, false},
      {"exactly 5 minutes ahead", "at", at + 5min, false},
      {"just over 5 minutes ahead", "at", at + 5min + 1us, true},
      {"expired", "at", at - 1h, false},
      {"no token", "", at + 1h, false},
      {"zero expiry", "at", kZeroTime, false},
  };
  for (const auto& c : cases) {
    TokenData data{.AccessToken = c.token, .ExpiresAt = c.expires};
    EXPECT_EQ(data.isAccessTokenValidAt(at), c.valid) << c.name;
  }
  EXPECT_TRUE((TokenData{.AccessToken = "at", .ExpiresAt = now() + 6min}).isAccessTokenValid());
  EXPECT_FALSE((TokenData{.AccessToken = "at", .ExpiresAt = now() + 4min}).isAccessTokenValid());
}

TEST(TokenDataTest, EncodesDeclaredOrderAndLeavesOutEmptyOptionalTexts) {
  // UTC makes expires_at end in Z, so 12:00:00.500 is written as 12:00:00.5Z.
  testsupport::ZoneGuard zone("UTC0");
  TokenData data{.AccessToken = "at",
                 .RefreshToken = "rt",
                 .ExpiresAt = sys_days{2024y / 5 / 1} + 12h + 500ms,
                 .CorpID = "c1",
                 .UserName = "张三",
                 .Source = "velora"};
  // user_id, corp_name, client_id and updated_at are empty and absent. persistent_code and the
  // zero refresh_expires_at are still written. The non-ASCII name appears as is, not escaped.
  EXPECT_EQ(encodeTokenData(data),
            "{\n"
            "  \"access_token\": \"at\",\n"
            "  \"refresh_token\": \"rt\",\n"
            "  \"persistent_code\": \"\",\n"
            "  \"expires_at\": \"2024-05-01T12:00:00.5Z\",\n"
            "  \"refresh_expires_at\": \"0001-01-01T00:00:00Z\",\n"
            "  \"corp_id\": \"c1\",\n"
            "  \"user_name\": \"张三\",\n"
            "  \"source\": \"velora\"\n"
            "}");
}

TEST(TokenDataTest, DecodesWhatItEncodesAndAbsentMembersAsZero) {
  TokenData full{.AccessToken = "at",
                 .RefreshToken = "rt",
                 .PersistentCode = "pc",
                 .ExpiresAt = now() + 1h,
                 .RefreshExpAt = now() + 24h,
                 .CorpID = "c1",
                 .UserID = "u1",
                 .UserName = "n",
                 .CorpName = "cn",
                 .ClientID = "ci",
                 .UpdatedAt = "2024-05-01",
                 .Source = "velora"};
  auto back = decodeTokenData(encodeTokenData(full));
  ASSERT_TRUE(back) << errorText(back.error());
  // Comparing the two encodings checks every written member at once. The two time checks confirm
  // that the sub-second part survives as well.
  EXPECT_EQ(encodeTokenData(*back), encodeTokenData(full));
  EXPECT_EQ(back->ExpiresAt, full.ExpiresAt);
  EXPECT_EQ(back->RefreshExpAt, full.RefreshExpAt);

  // An unknown member is skipped, and JSON null decodes without error, with a zero expiry and no
  // refresh token.
  for (const char* sparse : {R"({"access_token":"x","unknown":1})", "null"}) {
    auto got = decodeTokenData(sparse);
    ASSERT_TRUE(got) << sparse;
    EXPECT_EQ(got->ExpiresAt, kZeroTime);
    EXPECT_TRUE(got->RefreshToken.empty());
  }
}

TEST(TokenDataTest, DecodingFailuresSayWhy) {
  // A bad time inside otherwise valid JSON surfaces parseTime's own message.
  EXPECT_EQ(errorText(decodeTokenData(R"({"expires_at":"tomorrow"})").error()),
            "parsing time \"tomorrow\": not an RFC 3339 time");
  // A number where text belongs, an array, cut-off JSON and empty input each fail with a non-empty
  // message.
  for (const char* bad : {R"({"access_token":42})", "[1]", "{", ""}) {
    auto got = decodeTokenData(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_FALSE(errorText(got.error()).empty()) << bad;
  }
}

}  // namespace
}  // namespace lvc::auth
