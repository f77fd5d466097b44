// Identity and signature checks of each family, through the HTTP server.
#include <nlohmann/json.hpp>

#include "emulator/answer.hpp"
#include "emulator/signing.hpp"
#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

using Auth = EmulatorTest;

// Sends one signed request per family through the fixture helpers: user_get and user_post for the
// personal /m-api routes, org_post for the library /m-open routes and ent_post for the enterprise
// route. Each must answer error_code 0 with its own body shape, a "list" object for ls and an
// array for get_roles.
TEST_F(Auth, CorrectlySignedRequestOfEachFamilySucceeds) {
  const Reply personal = user_get("/m-api/1/file/ls", {{"mount_id", "101"}, {"fullpath", ""}});
  EXPECT_EQ(personal.status, 200);
  EXPECT_EQ(personal.error_code(), 0) << personal.raw;
  EXPECT_TRUE(personal.body().contains("list"));

  // The personal family signs POST bodies the same way it signs GET queries. Here a dateline value
  // is one of the signed parameters.
  const Reply personal_post = user_post("/m-api/1/account/mount", {{"dateline", "1700000000"}});
  EXPECT_EQ(personal_post.error_code(), 0) << personal_post.raw;

  const Reply library = org_post("/m-open/1/file/ls", {{"fullpath", ""}});
  EXPECT_EQ(library.error_code(), 0) << library.raw;
  EXPECT_TRUE(library.body().contains("list"));

  const Reply enterprise = ent_post("/m-open/1/ent/get_roles", {});
  EXPECT_EQ(enterprise.error_code(), 0) << enterprise.raw;
  EXPECT_TRUE(enterprise.body().is_array());
}

// Each reply is built in the array's initializer, so every request is sent before any is checked.
// A rejection is reported in the body, under HTTP 200, never as an HTTP error status.
TEST_F(Auth, BadCredentialsAreRejectedWithTheirCodes) {
  // The name labels a failing case in the test output, and code is the error_code the body must
  // carry.
  struct Case {
    const char* name;
    Reply reply;
    long long code;
  };
  const Params ls{{"mount_id", "101"}};
  // Each case changes one thing. A wrong secret or an absent sign gives kSignError, and an unknown
  // or absent personal token gives kTokenInvalid. An unknown client id gives kUnknownClient. With
  // neither token nor sign, kTokenInvalid is the code reported. The last case has a correct
  // enterprise signature over client_id alone but no dateline.
  const Case cases[] = {
      {"personal wrong secret", user_get("/m-api/1/file/ls", ls, "emu-access-token", "wrong"), code::kSignError},
      {"personal missing sign", get("/m-api/1/file/ls", {{"mount_id", "101"}, {"token", "emu-access-token"}}),
       code::kSignError},
      {"personal unknown token", user_get("/m-api/1/file/ls", ls, "stale-token"), code::kTokenInvalid},
      {"personal no token", get("/m-api/1/file/ls", ls), code::kTokenInvalid},
      {"personal post wrong secret", user_post("/m-api/1/account/mount", {}, "emu-access-token", "x"),
       code::kSignError},
      {"library wrong secret", org_post("/m-open/1/file/ls", {}, "emu-org-client-1", "emu-org-secret-2"),
       code::kSignError},
      {"library unknown client", org_post("/m-open/1/file/ls", {}, "nobody", "emu-org-secret-1"),
       code::kUnknownClient},
      {"library missing sign",
       post("/m-open/1/file/ls", {{"org_client_id", "emu-org-client-1"}, {"dateline", "1"}}), code::kSignError},
      {"enterprise wrong secret", ent_post("/m-open/1/ent/get_roles", {}, "emu-client-id", "nope"),
       code::kSignError},
      {"enterprise unknown client", ent_post("/m-open/1/ent/get_roles", {}, "other", "emu-client-secret"),
       code::kUnknownClient},
      {"enterprise missing dateline",
       post("/m-open/1/ent/get_roles",
            {{"client_id", "emu-client-id"},
             {"sign", signature({{"client_id", "emu-client-id"}}, "emu-client-secret", {})}}),
       code::kDatelineMissing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.status, 200) << c.name;
    EXPECT_EQ(c.reply.error_code(), c.code) << c.name << ": " << c.reply.raw;
    // The error message must be present and non-empty, not just the code.
    EXPECT_FALSE(c.reply.body().value("error_msg", "").empty()) << c.name;
  }
}

TEST_F(Auth, SignatureCoversEveryValueSent) {
  Params p{{"mount_id", "101"}, {"token", "emu-access-token"}};
  // The signature is taken over p as it stands, with only mount_id and token, using the user
  // client secret. The sign entry then travels as one more parameter.
  p["sign"] = signature(p, "emu-user-client-secret", {});
  p["fullpath"] = "Documents";  // added after signing
  EXPECT_EQ(get("/m-api/1/file/ls", p).error_code(), code::kSignError);
  p["fullpath"] = "";  // an empty value is outside the canonical text
  EXPECT_EQ(get("/m-api/1/file/ls", p).error_code(), 0);
}

// In bearer mode the token rides in the Authorization header, together with X-Auth-Type "mcp", and
// no token or sign parameter is sent.
TEST_F(Auth, BearerModeGetNeedsNoSignature) {
  const httplib::Headers bearer{{"Authorization", "Bearer emu-access-token"}, {"X-Auth-Type", "mcp"}};
  const Reply ok = get("/m-api/1/file/ls", {{"mount_id", "101"}}, bearer);
  EXPECT_EQ(ok.error_code(), 0) << ok.raw;
  EXPECT_TRUE(ok.body().contains("list"));

  // An unknown bearer token gets the same kTokenInvalid code as an unknown query token.
  const httplib::Headers stale{{"Authorization", "Bearer stale"}, {"X-Auth-Type", "mcp"}};
  EXPECT_EQ(get("/m-api/1/file/ls", {{"mount_id", "101"}}, stale).error_code(), code::kTokenInvalid);
  // Without the auth-type header the bearer token alone does not authenticate.
  const httplib::Headers half{{"Authorization", "Bearer emu-access-token"}};
  EXPECT_EQ(get("/m-api/1/file/ls", {{"mount_id", "101"}}, half).error_code(), code::kTokenInvalid);
}

TEST_F(Auth, FileDigestFieldsAreOutsideTheOpenApiSignatures) {
  // filesize is "0", a non-empty value, so the personal rejection below can't come from empty
  // values being left out of the signed text.
  const Params digest{{"filehash", "da39a3ee5e6b4b0d3255bfef95601890afd80709"}, {"filesize", "0"}};
  // Sign without the digest, then send it: the enterprise and library families accept it.
  Params ent{{"client_id", "emu-client-id"}, {"dateline", "1700000000"}};
  ent["sign"] = signature(ent, "emu-client-secret", {});
  // The digest is added only after sign is computed, so the server accepts it only if it leaves
  // these two keys out of its check.
  ent.insert(digest.begin(), digest.end());
  const Reply e = post("/m-open/1/ent/get_roles", ent);
  EXPECT_EQ(e.error_code(), 0) << e.raw;

  Params org{{"org_client_id", "emu-org-client-1"}, {"dateline", "1700000000"}};
  org["sign"] = signature(org, "emu-org-secret-1", {});
  org.insert(digest.begin(), digest.end());
  EXPECT_EQ(post("/m-open/1/file/ls", org).error_code(), 0);

  // The personal family signs them like any other value.
  Params user{{"mount_id", "101"}, {"token", "emu-access-token"}};
  user["sign"] = signature(user, "emu-user-client-secret", {});
  user.insert(digest.begin(), digest.end());
  // The same late insertion fails for the personal family, which shows that filehash and filesize
  // are part of its signed text.
  EXPECT_EQ(get("/m-api/1/file/ls", user).error_code(), code::kSignError);
}

// An unknown route under a family prefix gets HTTP 404 with kUnknownPath in the body. A path
// outside any prefix also gets 404.
TEST_F(Auth, UnknownPathsAndWrongMethodsAreNotServed) {
  const Reply unknown = user_get("/m-api/1/file/no_such_thing", {});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.error_code(), code::kUnknownPath);
  EXPECT_EQ(get("/elsewhere", {}).status, 404);

  Params signed_get{{"client_id", "emu-client-id"}, {"dateline", "1"}};
  signed_get["sign"] = signature(signed_get, "emu-client-secret", {});
  // This GET carries a valid enterprise signature, so the 405 and kMethodNotAllowed come from the
  // method alone: get_roles is served only over POST.
  const Reply wrong_method = get("/m-open/1/ent/get_roles", signed_get);
  EXPECT_EQ(wrong_method.status, 405);
  EXPECT_EQ(wrong_method.error_code(), code::kMethodNotAllowed);
}

}  // namespace
}  // namespace lvc::emulator
