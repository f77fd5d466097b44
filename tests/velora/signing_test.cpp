/*
 * Tests request signing and its helpers. These cover known-answer vectors per signature family
 * loaded from a JSON file, and the builders that add identity, dateline and sign to a ParamMap.
 * They also cover which fields each family leaves out of the signature, API host resolution, nonce
 * generation, the SSO link and query escaping. SigningTest saves the global unixNow and
 * randomSource hooks when it is built and puts them back in TearDown, so each test may pin them
 * freely.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/platform.hpp"
#include "support/env_guard.hpp"
#include "velora/api/query_escape.hpp"
#include "velora/api/signing.hpp"

namespace lvc::velora {
namespace {

// One case from sign_vectors.json: `family` picks the signer a case checks, and `exclude` is
// passed to sign for the non-user families.
struct Vector {
  std::string name, family, secret, signature;
  ParamMap params;
  std::vector<std::string> exclude;
};

// nlohmann throws on an unreadable or malformed file, and at() throws on a missing key, so an
// incomplete data file ends the test with an exception.
std::vector<Vector> loadVectors() {
  std::ifstream in(std::string(LVC_TESTDATA_DIR) + "/sign_vectors.json");
  nlohmann::json doc = nlohmann::json::parse(in);
  std::vector<Vector> out;
  for (const auto& c : doc.at("cases")) {
    out.push_back({c.at("name"), c.at("family"), c.at("secret"), c.at("signature"),
                   c.at("params").get<ParamMap>(), c.at("exclude").get<std::vector<std::string>>()});
  }
  return out;
}

// Returns the first vector of the family; when none matches, it records a failure and still
// returns a vector so the caller can go on.
const Vector& vectorOf(const std::vector<Vector>& all, const std::string& family) {
  for (const auto& v : all) {
    if (v.family == family) return v;
  }
  ADD_FAILURE() << "no vector for family " << family;
  return all.front();
}

// Pins the clock and the random source, and restores them and VELORA_API_HOST afterwards.
class SigningTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unixNow = savedClock_;
    randomSource = savedRandom_;
  }
  static void pinClock(std::int64_t t) {
    unixNow = [t] { return t; };
  }
  // Copies at most 8 bytes into the requested buffer and reports success with a null Status, so
  // randomNonce sees exactly these bytes.
  static void pinRandom(std::array<unsigned char, 8> bytes) {
    randomSource = [bytes](std::span<unsigned char> buf) -> Status {
      std::copy_n(bytes.begin(), std::min(buf.size(), bytes.size()), buf.begin());
      return nullptr;
    };
  }

 private:
  // Captured when the fixture is built, before any test body pins the hook.
  std::function<std::int64_t()> savedClock_ = unixNow;
  std::function<Status(std::span<unsigned char>)> savedRandom_ = randomSource;

 protected:
  // std::nullopt holds VELORA_API_HOST unset while each test runs.
  testsupport::EnvGuard host_{"VELORA_API_HOST", std::nullopt};
};

TEST_F(SigningTest, KnownAnswerVectors) {
  const auto vectors = loadVectors();
  ASSERT_FALSE(vectors.empty());
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.name);
    // The user family must match through both userSign and authSign; every other family goes
    // through sign with its exclude list.
    if (v.family == "user") {
      EXPECT_EQ(userSign(v.params, v.secret), v.signature);
      EXPECT_EQ(authSign(v.params, v.secret), v.signature);
    } else {
      EXPECT_EQ(sign(v.params, v.secret, v.exclude), v.signature);
    }
  }
}

TEST_F(SigningTest, BuildersMatchVectorsAndKeepCallerIdentity) {
  const auto vectors = loadVectors();
  struct Case {
    const char* family;
    const char* idName;
    ParamMap& (*build)(ParamMap&, const std::string&, const std::string&);
  };
  const Case cases[] = {{"ent", "client_id", buildSignedParams}, {"org", "org_client_id", buildOrgSignedParams}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const Vector& v = vectorOf(vectors, c.family);
    ParamMap params = v.params;
    // The clock is pinned to the vector's own dateline and the map's value replaced by "1", so a
    // matching sign proves the builder rewrote dateline from the clock.
    pinClock(std::stoll(params.at("dateline")));
    params["dateline"] = "1";  // replaced by the clock
    // The vector already holds its client id, so "ignored-id" must not replace it, and the builder
    // must return the very map it was given.
    ParamMap& out = c.build(params, "ignored-id", v.secret);
    EXPECT_EQ(&out, &params);
    EXPECT_EQ(params.at("sign"), v.signature);
    EXPECT_EQ(params.at(c.idName), v.params.at(c.idName));
    EXPECT_EQ(params.at("dateline"), v.params.at("dateline"));
  }
}

TEST_F(SigningTest, BuildersSetIdentityOnlyWhenAbsentAndNonEmpty) {
  pinClock(1700000000);
  struct Case {
    ParamMap params;
    std::string id;
    std::optional<std::string> want;
  };
  // Rows in turn: an absent id with "cid" gets "cid"; a present empty id stays ""; a present
  // "mine" stays "mine"; and an empty id with none present adds no key at all.
  const Case cases[] = {
      {{}, "cid", "cid"},
      {{{"client_id", ""}}, "cid", ""},
      {{{"client_id", "mine"}}, "cid", "mine"},
      {{}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    ParamMap ent = c.params;
    buildSignedParams(ent, c.id, "s");
    ParamMap org;
    // The org map gets the same entries under "org_" names, so one case row covers both builders.
    for (const auto& [k, val] : c.params) org["org_" + k] = val;
    buildOrgSignedParams(org, c.id, "s");
    for (auto [map, name] : {std::pair{&ent, "client_id"}, std::pair{&org, "org_client_id"}}) {
      SCOPED_TRACE(std::string(name) + " id=" + c.id);
      auto it = map->find(name);
      EXPECT_EQ(it == map->end() ? std::nullopt : std::optional(it->second), c.want);
      EXPECT_EQ(map->at("dateline"), "1700000000");
    }
  }
}

// Empty values stay in the map for sending but add nothing to the signature; a map of only empty
// values signs like an empty map.
TEST_F(SigningTest, EmptyValuesStayInTheMapButOutOfTheSignature) {
  pinClock(1700000000);
  ParamMap withEmpty = {{"a", ""}, {"fullpath", "/x"}};
  ParamMap without = {{"fullpath", "/x"}};
  buildSignedParams(withEmpty, "cid", "s");
  buildSignedParams(without, "cid", "s");
  EXPECT_EQ(withEmpty.at("a"), "");
  EXPECT_EQ(withEmpty.at("sign"), without.at("sign"));
  EXPECT_EQ(sign({{"a", ""}, {"b", ""}}, "k"), sign({}, "k"));
}

// filehash and filesize are left out of the enterprise and library signatures yet stay in the map,
// while both user signers cover them.
TEST_F(SigningTest, UploadFieldsUnsignedForEnterpriseAndLibraryButSignedForUser) {
  pinClock(1700000000);
  ParamMap base = {{"fullpath", "/x.bin"}};
  ParamMap upload = {{"fullpath", "/x.bin"}, {"filehash", "abc"}, {"filesize", "3"}};
  ParamMap a = base, b = upload, c = base, d = upload;
  EXPECT_EQ(buildSignedParams(a, "cid", "s").at("sign"), buildSignedParams(b, "cid", "s").at("sign"));
  EXPECT_EQ(buildOrgSignedParams(c, "oc", "s").at("sign"), buildOrgSignedParams(d, "oc", "s").at("sign"));
  EXPECT_EQ(b.at("filehash"), "abc");
  EXPECT_NE(userSign(base, "s"), userSign(upload, "s"));
  EXPECT_NE(authSign(base, "s"), authSign(upload, "s"));
}

// Insertion order has no effect; only which value sits under which name changes the signature.
TEST_F(SigningTest, OnlyNameOrderDecidesValueOrder) {
  ParamMap forward, backward;
  forward["a"] = "1";
  forward["b"] = "2";
  backward["b"] = "2";
  backward["a"] = "1";
  EXPECT_EQ(sign(forward, "k"), sign(backward, "k"));
  EXPECT_NE(sign({{"a", "2"}, {"b", "1"}}, "k"), sign(forward, "k"));
}

// An existing "sign" entry is skipped by sign but covered by userSign.
TEST_F(SigningTest, UserSignCoversSignWhileSignLeavesItOut) {
  ParamMap withSign = {{"a", "1"}, {"sign", "OLD"}};
  EXPECT_EQ(sign(withSign, "k"), sign({{"a", "1"}}, "k"));
  EXPECT_NE(userSign(withSign, "k"), userSign({{"a", "1"}}, "k"));
}

TEST_F(SigningTest, APIHostFromConfiguredValue) {
  struct Case {
    std::string configured;
    std::string want;
  };
  const Case cases[] = {
      {"", "https://api.velora-box.cn"},
      {"http", "http"},
      {"httpbin.example", "httpbin.example"},
      {"abc", "https://abc"},
      {"https://x/", "https://x/"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"HTTP://upper", "https://HTTP://upper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(apiHostFrom(c.configured), c.want);
  }
}

TEST_F(SigningTest, NonceIsBigEndianDecimalWithoutLeadingZeros) {
  struct Case {
    std::array<unsigned char, 8> bytes;
    const char* want;
  };
  // The 8 bytes are read as one big-endian unsigned number: {…,1,0} is 256, a leading 1 is 2^56 =
  // 72057594037927936, and all 0xFF is 2^64 − 1.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
      {{0, 0, 0, 0, 0, 0, 0, 7}, "7"},
      {{0, 0, 0, 0, 0, 0, 1, 0}, "256"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "72057594037927936"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    pinRandom(c.bytes);
    auto nonce = randomNonce();
    ASSERT_TRUE(nonce.has_value());
    EXPECT_EQ(*nonce, c.want);
  }
}

TEST_F(SigningTest, NonceFromTheRealSourceIsPlainDecimal) {
  // Without a pin the digits vary, so only the shape is checked. The nonce must have 1 to 20
  // digits, 20 being the length of 2^64 − 1, and no leading zero except in "0" itself.
  for (int i = 0; i < 20; ++i) {
    auto nonce = randomNonce();
    ASSERT_TRUE(nonce.has_value()) << errorText(nonce.error());
    ASSERT_GE(nonce->size(), 1u);
    ASSERT_LE(nonce->size(), 20u);
    EXPECT_EQ(nonce->find_first_not_of("0123456789"), std::string::npos) << *nonce;
    EXPECT_TRUE(*nonce == "0" || nonce->front() != '0') << *nonce;
  }
}

TEST_F(SigningTest, RandomFailureStopsNonceAndLink) {
  Err cause = plainError("entropy exhausted");
  // The source's failure is wrapped with "failed to generate nonce: " and kept as the cause; the
  // SSO link needs a nonce, so it fails with the same text.
  randomSource = [cause](std::span<unsigned char>) -> Status { return cause; };
  auto nonce = randomNonce();
  ASSERT_FALSE(nonce.has_value());
  EXPECT_EQ(errorText(nonce.error()), "failed to generate nonce: entropy exhausted");
  EXPECT_EQ(nonce.error()->cause(), cause);
  auto link = buildSSOURL(apiHostFrom(""), "AT", "https://example.invalid/", "s");
  ASSERT_FALSE(link.has_value());
  EXPECT_EQ(errorText(link.error()), "failed to generate nonce: entropy exhausted");
}

TEST_F(SigningTest, SSOLinkMatchesVector) {
  const Vector v = vectorOf(loadVectors(), "sso");
  // Nonce 42 and a pinned time make the link fixed. Its parameters appear in the order token, url,
  // n, t, s, and the signature is query-escaped like the rest.
  pinRandom({0, 0, 0, 0, 0, 0, 0, 42});
  pinClock(1700000002);
  auto link = buildSSOURL(apiHostFrom(""), v.params.at("token"), v.params.at("url"), v.secret);
  ASSERT_TRUE(link.has_value()) << errorText(link.error());
  EXPECT_EQ(*link, "https://api.velora-box.cn/account/sso?token=AT&url=https%3A%2F%2Fexample.invalid%2Fedit%3Fid%3D1"
                   "&n=42&t=1700000002&s=" + queryEscape(v.signature));
}

TEST_F(SigningTest, SSOLinkKeepsEmptyTokenOutOfTheSignature) {
  pinRandom({0, 0, 0, 0, 0, 0, 0, 5});
  pinClock(1700000003);
  auto link = buildSSOURL("http://127.0.0.1:9", "", "a b", "k");
  ASSERT_TRUE(link.has_value()) << errorText(link.error());
  // The signature covers n, t and url only. The empty token still appears as "token=" in the link,
  // and the space in url travels as "+".
  std::string sig = sign({{"n", "5"}, {"t", "1700000003"}, {"url", "a b"}}, "k");
  EXPECT_EQ(*link, "http://127.0.0.1:9/account/sso?token=&url=a+b&n=5&t=1700000003&s=" + queryEscape(sig));
}

TEST(QueryEscapeTest, EscapesEverythingButUnreservedBytes) {
  // Unreserved bytes A–Z, a–z, 0–9 and "-_.~" pass through and a space becomes "+". Every other
  // byte, NUL and each UTF-8 byte included, becomes % followed by two upper-case hex digits.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"/?&=+%#", "%2F%3F%26%3D%2B%25%23"},
      {"\n\t", "%0A%09"},
      {std::string("\0\xff", 2), "%00%FF"},
      {"\xe6\x96\x87", "%E6%96%87"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(queryEscape(in), want) << in;
}

}  // namespace
}  // namespace lvc::velora
