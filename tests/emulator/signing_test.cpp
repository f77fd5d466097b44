/*
 * Checks the emulator's request signer and its path rules against shared vectors and a table of
 * paths. The first test reads each case's params, exclude set, secret and expected signature from
 * sign_vectors.json and compares them with signature(). The second maps each path through
 * family_of and, for known families, checks whether unsigned_names leaves filehash and filesize
 * out of the signature.
 */
#include "emulator/signing.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace lvc::emulator {
namespace {

// The shared known answers pin the verifier to the same canonical form as the client's signer.
TEST(Signature, MatchesSharedKnownAnswers) {
  // LVC_TESTDATA_DIR is a string literal joined to the file name at compile time.
  std::ifstream in(LVC_TESTDATA_DIR "/sign_vectors.json");
  ASSERT_TRUE(in) << "missing sign_vectors.json";
  const auto doc = nlohmann::json::parse(in);
  // An empty case list would let the loop below pass without checking anything.
  ASSERT_FALSE(doc.at("cases").empty());
  for (const auto& c : doc.at("cases")) {
    const auto params = c.at("params").get<Params>();
    const auto exclude = c.at("exclude").get<std::set<std::string>>();
    EXPECT_EQ(signature(params, c.at("secret").get<std::string>(), exclude), c.at("signature").get<std::string>())
        << c.at("name");
  }
}

TEST(Signature, FamiliesAndUnsignedNamesFollowThePath) {
  struct Case {
    const char* path;
    Family family;
    bool file_fields_unsigned;
  };
  // The path is matched exactly. Version 2 personal create_file leaves the file fields unsigned
  // but create_filex does not, and an m-open version 2 path is Unknown.
  const Case cases[] = {
      {"/m-open/1/ent/get_members", Family::Enterprise, true},
      {"/m-open/1/org/bind", Family::Enterprise, true},
      {"/m-open/1/file/create_file", Family::Library, true},
      {"/m-api/1/file/ls", Family::Personal, false},
      {"/m-api/2/file/create_file", Family::Personal, true},
      {"/m-api/2/file/create_filex", Family::Personal, false},
      {"/m-api/oauth2/token2", Family::Token, false},
      {"/m-open/2/ent/x", Family::Unknown, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(family_of(c.path), c.family) << c.path;
    // Unsigned names are only checked for paths whose family is known.
    if (c.family != Family::Unknown) {
      EXPECT_EQ(unsigned_names(c.path).contains("filehash"), c.file_fields_unsigned) << c.path;
      EXPECT_EQ(unsigned_names(c.path).contains("filesize"), c.file_fields_unsigned) << c.path;
    }
  }
}

}  // namespace
}  // namespace lvc::emulator
