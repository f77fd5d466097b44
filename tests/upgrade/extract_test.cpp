/*
 * Tests build tar.gz and zip archives in memory, write them under a scratch folder and extract
 * them into a target two levels deep. They check that only the program file is written, that
 * climbing, absolute, linked and hard-linked entries reject the whole archive with nothing landing
 * outside the target, that links already present are not followed, and how findBinaryInDir chooses
 * among candidates.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/archive_builder.hpp"
#include "support/test_support.hpp"
#include "upgrade/extract.hpp"

namespace lvc::upgrade {
namespace {

namespace fs = std::filesystem;
using testsupport::ArchiveItem;
using testsupport::ArchiveKind;

// The target folder sits two levels inside a scratch folder, so that escaping entries have somewhere
// to land that the test can look at.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

  // Each call writes the built archive over the same file, so a test may unpack several times; an
  // empty build is flagged but extraction still runs.
  Status unpack(const std::vector<ArchiveItem>& items, ArchiveKind kind = ArchiveKind::TarGz) {
    const std::string bytes = testsupport::buildArchive(items, kind);
    EXPECT_FALSE(bytes.empty());
    testsupport::writeAll(archive_, bytes);
    return extractProgram(archive_, target_);
  }
  // Everything below the scratch folder other than the archive and the target's own tree.
  std::vector<std::string> outside() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(scratch_.path())) {
      const std::string p = e.path().string();
      // Anything else under the scratch folder, including files beside the target in the work
      // folder, means an entry escaped.
      if (p != archive_ && p != work_ && p != target_ && p.rfind(target_ + "/", 0) != 0) found.push_back(p);
    }
    return found;
  }

  testsupport::TempDir scratch_{"lvc-extract"};
  const std::string archive_ = scratch_.path() + "/release.archive";
  const std::string work_ = scratch_.path() + "/work";
  const std::string target_ = work_ + "/extracted";
};

// An upgrade uses the program alone: nothing else of the archive is written.
TEST_F(ExtractTest, BothFormatsUnpackOnlyTheProgram) {
  for (auto kind : {ArchiveKind::TarGz, ArchiveKind::Zip}) {
    // The target is cleared between formats so the checks see only this round's output.
    fs::remove_all(target_);
    ASSERT_EQ(unpack({{.name = "./bin/", .kind = ArchiveItem::Directory},
                      {.name = "./empty/", .kind = ArchiveItem::Directory},
                      {.name = "bin/lvc", .content = "#!/bin/sh\n"},
                      {.name = "docs/a/../README", .content = "read me"}},
                     kind),
              nullptr);
    EXPECT_EQ(testsupport::readAll(target_ + "/bin/lvc"), "#!/bin/sh\n");
    EXPECT_EQ(testsupport::modeOf(target_ + "/bin/lvc"), 0644u);
    // The README path stays inside the target after its dot-dot step yet is still not written, and
    // directory entries leave no folders behind.
    EXPECT_FALSE(fs::exists(target_ + "/docs"));
    EXPECT_FALSE(fs::exists(target_ + "/empty"));
    EXPECT_EQ(findBinaryInDir(target_), target_ + "/bin/lvc");
  }
}

TEST_F(ExtractTest, HostileEntriesRefuseTheArchiveAndNothingLandsOutside) {
  struct Case {
    const char* name;
    std::vector<ArchiveItem> items;
    std::string offending;
  };
  const std::vector<Case> cases = {
      {"climbing path", {{.name = "ok.txt", .content = "1"}, {.name = "../x", .content = "evil"}}, "../x"},
      {"deep climbing path", {{.name = "a/../../../x", .content = "evil"}}, "a/../../../x"},
      {"absolute path", {{.name = "/tmp/lvc-extract-absolute-x", .content = "evil"}}, "/tmp/lvc-extract-absolute-x"},
      {"link out, then a file through it",
       {{.name = "link", .kind = ArchiveItem::Symlink, .target = ".."}, {.name = "link/x", .content = "evil"}},
       "link"},
      {"hard link", {{.name = "ok.txt", .content = "1"}, {.name = "h", .kind = ArchiveItem::Hardlink, .target = "ok.txt"}},
       "h"},
  };
  for (const auto& c : cases) {
    for (auto kind : {ArchiveKind::TarGz, ArchiveKind::Zip}) {
      if (kind == ArchiveKind::Zip && c.items.back().kind == ArchiveItem::Hardlink) continue;  // zip has none
      SCOPED_TRACE(std::string(c.name) + (kind == ArchiveKind::Zip ? " (zip)" : " (tar.gz)"));
      // The whole work folder is removed each round, so a link or file left by an earlier case
      // cannot affect the next.
      fs::remove_all(work_);
      Err e = unpack(c.items, kind);
      ASSERT_NE(e, nullptr);
      // The error must quote the offending entry, which in the link case is the link itself rather
      // than the file written through it.
      EXPECT_NE(errorText(e).find("拒绝解压条目 \"" + c.offending + "\""), std::string::npos) << errorText(e);
      EXPECT_EQ(outside(), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists("/tmp/lvc-extract-absolute-x"));
    }
  }
}

TEST_F(ExtractTest, LinkAlreadyInTheTargetIsNeverFollowed) {
  fs::create_directories(target_);
  // A link to the scratch folder is planted where the archive's folder would go; extraction must
  // fail instead of writing through it.
  fs::create_directory_symlink(scratch_.path(), target_ + "/evil");
  Err e = unpack({{.name = "evil/lvc", .content = "evil"}});
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(fs::exists(scratch_.path() + "/lvc"));
}

TEST_F(ExtractTest, CorruptArchiveIsAnError) {
  testsupport::writeAll(archive_, "not an archive at all");
  Err e = extractProgram(archive_, target_);
  ASSERT_NE(e, nullptr);
}

TEST_F(ExtractTest, ProgramIsFoundByNameTopLevelFirstThenInLexicalOrder) {
  fs::create_directories(target_ + "/b");
  fs::create_directories(target_ + "/a/lvc");  // a folder of that name is not the program
  testsupport::writeAll(target_ + "/b/lvc", "x");
  testsupport::writeAll(target_ + "/a/lvc/lvc.exe", "x");
  // Among nested candidates the a folder comes before b, and a folder named lvc is passed over for
  // the file inside it; a top-level lvc.exe then wins over both.
  EXPECT_EQ(findBinaryInDir(target_), target_ + "/a/lvc/lvc.exe");
  testsupport::writeAll(target_ + "/lvc.exe", "x");
  EXPECT_EQ(findBinaryInDir(target_), target_ + "/lvc.exe");
  // A folder that does not exist gives an empty string rather than an error.
  EXPECT_EQ(findBinaryInDir(scratch_.path() + "/none"), "");
}

}  // namespace
}  // namespace lvc::upgrade
