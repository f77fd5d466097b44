/*
 * Checks validateNewBinary, which runs a freshly written program as a trial before accepting it.
 * Each test writes a script through trial() and then inspects the returned status, the file mode
 * and the notices writer. A passing program ends up at mode 0755. A program whose output lacks the
 * version only adds a notice. A failing, empty, missing or overlong run returns an error.
 */
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "upgrade/trial_run.hpp"

namespace lvc::upgrade {
namespace {

using namespace std::chrono_literals;

class TrialRunTest : public ::testing::Test {
 protected:
  // If the temp directory could not be made, program_ would be the root path /lvc, so the test
  // stops here.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  Status trial(const std::string& script) {
    testsupport::writeAll(program_, script);
    return validateNewBinary(program_, "1.2.0", notices_);
  }

  testsupport::TempDir dir_{"lvc-trial"};
  const std::string program_ = dir_.path() + "/lvc";
  io::StringWriter notices_;
};

TEST_F(TrialRunTest, ProgramThatStartsPassesAndBecomesExecutable) {
  // Notices stay empty, so the version printed on stderr was found; the script prints it only when
  // run with the argument version.
  EXPECT_EQ(trial("#!/bin/sh\n[ \"$1\" = version ] && echo 'Version: v1.2.0' >&2\n"), nullptr);
  EXPECT_EQ(testsupport::modeOf(program_), 0755u);
  EXPECT_EQ(notices_.str(), "");
}

TEST_F(TrialRunTest, MissingVersionIsOnlyNoted) {
  EXPECT_EQ(trial("#!/bin/sh\necho something else\n"), nullptr);
  EXPECT_EQ(notices_.str(), "\n  注意: 版本输出中未包含 1.2.0");
}

TEST_F(TrialRunTest, ProgramsThatCannotRunAreRefused) {
  EXPECT_EQ(errorText(trial("#!/bin/sh\necho 1.2.0; exit 3\n")), "二进制无法执行: exit status 3");
  EXPECT_EQ(errorText(trial("")), "文件为空");
  // A file that begins like an executable header but holds garbage fails to run; only the message
  // prefix is compared.
  EXPECT_EQ(errorText(trial("\x7f" "ELF garbage")).rfind("二进制无法执行: ", 0), 0u);
  EXPECT_EQ(errorText(validateNewBinary(dir_.path() + "/none", "1", notices_)).rfind("文件不存在: ", 0), 0u);
}

TEST_F(TrialRunTest, HangingProgramIsKilledAtTheLimit) {
  testsupport::writeAll(program_, "#!/bin/sh\nsleep 30 &\nexec sleep 30\n");
  // The fourth argument sets the run limit. The script also leaves a background sleep running, and
  // the 300ms limit appears in the message as 0.3.
  Err e = validateNewBinary(program_, "1.2.0", notices_, 300ms);
  EXPECT_EQ(errorText(e), "二进制无法执行: 运行超过 0.3 秒仍未结束，已终止");
}

}  // namespace
}  // namespace lvc::upgrade
