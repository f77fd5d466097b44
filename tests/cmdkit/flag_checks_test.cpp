/*
 * Tests the shared flag checks. A flag's own rejection message comes back as a validation error.
 * The integer range check judges only values the user gave and reaches flags inherited from the
 * parent group. checkRange bounds are inclusive, and formatRange words open and closed ends, where
 * kMin and kMax mean no bound.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "cmdkit/cmdkit.hpp"
#include "error_checks.hpp"

namespace lvc::cmdkit {
namespace {

using testing::isValidation;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A group with an inherited integer flag and a child with its own text and integer flags.
struct FlagFixture : ::testing::Test {
  cli::Command group{"file", "files"};
  cli::Command* cmd = nullptr;

  void SetUp() override {
    group.persistentFlags().int64("mount-id", 0, "library");
    auto child = std::make_unique<cli::Command>("ls", "list");
    child->localFlags().string("type", "", "kind").allowed({"file", "folder"});
    child->localFlags().integer("size", 100, "page size");
    child->localFlags().boolean("dir", false, "folders only");
    cmd = &group.addCommand(std::move(child));
  }

  // lookupFlag also finds mount-id inherited from the group. The result is dereferenced unchecked,
  // so the name must be declared.
  const cli::Flag& flag(const std::string& name) const { return *cmd->lookupFlag(name); }
  // A failing ASSERT here returns only from this helper, not from the calling test.
  void give(const std::string& name, const std::string& value) {
    ASSERT_EQ(cmd->lookupFlag(name)->set(value), nullptr);
  }
};

TEST_F(FlagFixture, OwnRejectionIsAValidationErrorWithItsMessage) {
  // The message given to rejectedAsInvalid comes back unchanged as the error text.
  cmd->lookupFlag("type")->rejectedWith(rejectedAsInvalid("type 必须是 file 或 folder"));
  give("type", "Folder");
  EXPECT_TRUE(isValidation(flag("type").checkAllowedValue(), "type 必须是 file 或 folder"));
}

TEST_F(FlagFixture, IntRangeAppliesOnlyWhenGivenAndReadsInheritedFlags) {
  // The default 100 lies outside [1, 50] but passes because the flag was not given.
  EXPECT_EQ(checkIntFlagInRange(flag("size"), 1, 50), nullptr) << "default 100 is not judged";
  give("size", "0");
  EXPECT_TRUE(isValidation(checkIntFlagInRange(flag("size"), 1, 50), "--size 的值 0 超出允许范围 [1, 50]"));
  give("mount-id", "-2");
  // With kMax as the upper bound, the message names only the lower end.
  EXPECT_TRUE(isValidation(checkIntFlagInRange(flag("mount-id"), -1, kMax), "--mount-id 的值 -2 超出允许范围 >= -1"));
  give("mount-id", "-1");
  EXPECT_EQ(checkIntFlagInRange(flag("mount-id"), -1, kMax), nullptr);
}

TEST(Range, BoundsAreInclusiveAndMessagesNameTheRange) {
  EXPECT_EQ(checkRange("size", 1, 1, 1), nullptr);
  // Both ends count, so kMin itself lies within [kMin, kMax].
  EXPECT_EQ(checkRange("size", kMin, kMin, kMax), nullptr);
  EXPECT_TRUE(isValidation(checkRange("startline", 0, 1, kMax), "--startline 的值 0 超出允许范围 >= 1"));
  EXPECT_TRUE(isValidation(checkRange("start", 5, kMin, 4), "--start 的值 5 超出允许范围 <= 4"));
}

TEST(Range, FormatCoversOpenAndClosedEnds) {
  EXPECT_EQ(formatRange(kMin, kMax), "(任意整数)");
  EXPECT_EQ(formatRange(kMin, 10), "<= 10");
  EXPECT_EQ(formatRange(-3, kMax), ">= -3");
  EXPECT_EQ(formatRange(1, 1000), "[1, 1000]");
}

}  // namespace
}  // namespace lvc::cmdkit
