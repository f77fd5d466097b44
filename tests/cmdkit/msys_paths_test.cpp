/*
 * Tests the repair of Windows-style paths that MSYS hands to the program.
 * normalizeMSYSPathWithRoot strips a known MSYS root, or else keeps only the last name. The list
 * forms apply that repair to each element split on '|' or ','. The slash helpers add a leading
 * '/'. computeMSYSRoot runs cygpath found on PATH, which the MSYSRootCommand fixture points at a
 * scratch directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "cmdkit/cmdkit.hpp"
#include "support/env_guard.hpp"
#include "support/test_support.hpp"

namespace lvc::cmdkit {
namespace {

TEST(MSYSPath, RepairsPathsUnderTheRootAndFallsBackToTheLastName) {
  struct Case {
    const char* path;
    const char* root;
    const char* want;
  } cases[] = {
      {"C:\\msys64\\docs\\a.txt", "C:\\msys64", "/docs/a.txt"},
      {"C:/msys64/docs/a.txt", "C:\\msys64", "/docs/a.txt"},
      {"C:\\msys64", "C:\\msys64", "/"},
      {"C:\\msys64\\docs\\a.txt", "", "/a.txt"},
      {"C:/msys64x/a/b.txt", "C:/msys64", "/b.txt"},
      {"D:/x/y/a.txt", "C:/msys64", "/a.txt"},
      {"D:/x/", "", "/"},
      {"C:/docs", "", "C:/docs"},
      {"C:\\docs", "", "C:\\docs"},
      {"docs/a.txt", "C:/msys64", "docs/a.txt"},
      {"/docs/a.txt", "", "/docs/a.txt"},
      {"C:docs/a/b", "", "C:docs/a/b"},
      {"1:/a/b", "", "1:/a/b"},
      {"", "C:/msys64", ""},
  };
  // The root matches with either separator and only at an element boundary, so "C:/msys64x" falls
  // back to the last name. A path equal to the root gives "/". An empty last name also gives "/".
  // A drive path with a single element, a relative path, a slash-rooted path, a drive-relative
  // path and a non-letter drive are all left as they are.
  for (const auto& c : cases) EXPECT_EQ(normalizeMSYSPathWithRoot(c.path, c.root), c.want) << c.path << " | " << c.root;
}

TEST(MSYSPath, ListsRepairEachElementInPlace) {
  EXPECT_EQ(normalizeMSYSPaths(""), "");
  EXPECT_EQ(normalizeMSYSPathsComma(""), "");
  // The expected repair comes from normalizeMSYSPath itself, so the test holds whatever root this
  // machine reports.
  std::string repaired = normalizeMSYSPath("C:/m/docs/a.txt");
  // Empty elements and the '|' layout survive; only the drive-style element is rewritten.
  EXPECT_EQ(normalizeMSYSPaths("docs|C:/m/docs/a.txt||/b"), "docs|" + repaired + "||/b");
  // The comma form splits only on ',', so "x|y" is one element and is left untouched.
  EXPECT_EQ(normalizeMSYSPathsComma("C:/m/docs/a.txt,x|y"), repaired + ",x|y");
}

TEST(PathForms, SlashPrefixingAndConversion) {
  EXPECT_EQ(slashPrefixed(""), "");
  EXPECT_EQ(slashPrefixed("docs/a"), "/docs/a");
  EXPECT_EQ(slashPrefixed("/docs/a"), "/docs/a");
  EXPECT_EQ(slashPrefixed("docs\\a"), "/docs\\a") << "only the MSYS repair touches backslashes";
  EXPECT_EQ(slashPrefixedPaths(""), "");
  // Empty elements between "||" get no slash, and elements that already start with '/' are not
  // doubled.
  EXPECT_EQ(slashPrefixedPaths("a||/b|c/"), "/a||/b|/c/");
  EXPECT_EQ(slashConverted("docs\\sub\\a.txt"), "/docs/sub/a.txt");
  EXPECT_EQ(slashConverted("\\a"), "/a");
  EXPECT_EQ(slashConverted("/a"), "/a");
  // Unlike slashPrefixed, empty input becomes "/".
  EXPECT_EQ(slashConverted(""), "/");
}

// Runs each test with PATH naming only a scratch directory that may hold a stand-in cygpath.
class MSYSRootCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // With PATH naming only the scratch directory, the lookup finds a cygpath only if the test
    // writes one.
    path_.set("PATH", dir_.path());
  }
  void writeCygpath(const std::string& script) {
    std::string file = dir_.path() + "/cygpath";
    testsupport::writeAll(file, "#!/bin/sh\n" + script);
    // PATH lookup needs the execute bit.
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
  }

 private:
  testsupport::TempDir dir_{"lvc-cygpath"};
  testsupport::EnvGuard path_;
};

// A missing command yields an empty root rather than an error.
TEST_F(MSYSRootCommand, AbsentCommandGivesAnEmptyRoot) { EXPECT_EQ(computeMSYSRoot(), ""); }

TEST_F(MSYSRootCommand, OutputIsTrimmedOfSpaceAndTrailingSeparators) {
  // The script exits 2 unless it is called as "-w /", which pins the arguments. Its stdout has
  // leading spaces, a trailing backslash and CRLF, and it also writes noise to stderr. The root is
  // taken from stdout alone, trimmed of those.
  writeCygpath("[ \"$1 $2\" = \"-w /\" ] || exit 2\nprintf '  C:\\\\msys64\\\\/ \\r\\n'\necho noise >&2\n");
  EXPECT_EQ(computeMSYSRoot(), "C:\\msys64");
}

TEST_F(MSYSRootCommand, FailingCommandGivesAnEmptyRoot) {
  // A non-zero exit discards whatever the command printed.
  writeCygpath("echo 'C:\\msys64'\nexit 1\n");
  EXPECT_EQ(computeMSYSRoot(), "");
}

}  // namespace
}  // namespace lvc::cmdkit
