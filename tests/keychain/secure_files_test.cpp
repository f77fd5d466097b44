// The platform's secret-file helpers, tested here with their only user.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/secure_files.hpp"
#include "support/test_support.hpp"

namespace lvc::platform {
namespace {

using testsupport::readAll;
using testsupport::writeAll;

// Each test gets its own temporary directory, and at builds a path inside it.
class SecureFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string at(const std::string& name) const { return dir_.path() + "/" + name; }
  testsupport::TempDir dir_{"lvc-secure-files"};
};

// createFileOnce yields true when it made the file and false when the file already existed,
// leaving the first content and mode in place. A missing parent directory gives no value at all.
TEST_F(SecureFilesTest, CreateOnceKeepsTheFirstContent) {
  auto first = createFileOnce(at("key"), "first", 0600);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(*first);
  auto second = createFileOnce(at("key"), "second", 0600);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(*second);
  EXPECT_EQ(readAll(at("key")), "first");
  EXPECT_EQ(testsupport::modeOf(at("key")), 0600u);
  EXPECT_FALSE(createFileOnce(at("missing/key"), "x", 0600).has_value());
  // Counting directory entries checks that neither call left a temporary file beside the key.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << "no temporary files left";
}

// replaceFile cannot put a file where a directory stands, so it must return an error without
// leaving its temporary file behind.
TEST_F(SecureFilesTest, ReplaceFileFailsCleanlyWhenTheTargetIsADirectory) {
  std::filesystem::create_directory(at("dir"));
  EXPECT_NE(replaceFile(at("dir"), "x", 0600), nullptr);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << "no temporary files left";
}

TEST_F(SecureFilesTest, ReadFileLimitedRefusesLargeFilesAndDirectories) {
  writeAll(at("f"), "12345");
  // The limit is inclusive: a five-byte file is read with a limit of 5 but refused at 4.
  // Directories and absent paths give no value.
  EXPECT_EQ(readFileLimited(at("f"), 5).value_or("?"), "12345");
  EXPECT_FALSE(readFileLimited(at("f"), 4).has_value());
  EXPECT_FALSE(readFileLimited(dir_.path(), 1000).has_value());
  EXPECT_FALSE(readFileLimited(at("absent"), 1000).has_value());
}

// The machine id is the file content with whitespace trimmed. An id that is empty after trimming
// counts the same as a missing file.
TEST_F(SecureFilesTest, MachineIdIsTrimmedAndMustNotBeEmpty) {
  writeAll(at("id"), "0123456789abcdef\n");
  writeAll(at("blank"), " \n");
  EXPECT_EQ(readMachineId(at("id")).value_or("?"), "0123456789abcdef");
  EXPECT_FALSE(readMachineId(at("blank")).has_value());
  EXPECT_FALSE(readMachineId(at("absent")).has_value());
}

}  // namespace
}  // namespace lvc::platform
