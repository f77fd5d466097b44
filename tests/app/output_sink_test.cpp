/*
 * Tests the --output sink, which sends a command's printed result into a file, and
 * validateOptionalPath, which screens that path. The OutputSinkTest fixture builds the real root
 * command with its config directory inside a temporary directory. It adds a "probe" subcommand
 * that prints a fixed listing through the session and then returns failure_, and runs it through
 * cli::execute with the given flags. Tests check the file's bytes and modes, what reaches the
 * terminal writer, and that no ".tmp" file is left. They cover new directories, truncation, a
 * failing command, symlinks, FIFOs, kept modes, a command with its own --output flag, and open
 * errors.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/commands/command_kit.hpp"
#include "app/report/output_entry.hpp"
#include "app/report/output_sink.hpp"
#include "app/run/root_command.hpp"
#include "errors/error.hpp"
#include "support/env_guard.hpp"
#include "support/test_support.hpp"

namespace lvc::app {
namespace {

using testsupport::readAll;

// The names are sorted because directory_iterator gives no defined order.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Reduces an error to "category: message" from its Error record, so each test compares one string;
// any other error gets a marked text, so a mismatch shows what came back.
std::string messageOf(const Err& err) {
  const auto* e = findError<errors::Error>(err);
  return e != nullptr ? e->category + ": " + e->message : "not an error record: " + errorText(err);
}

// Empty and whitespace-only values count as no path. The refused ones include a parent step, a
// leading "~", shell metacharacters, command substitution and U+202E; each gives the same
// validation message and exit code 3.
TEST(ValidateOptionalPath, EmptyAndPlainPathsPassUnsafeOnesAreValidationErrors) {
  for (const char* ok : {"", "  ", "out/result.json", "/tmp/a b.json"}) {
    EXPECT_EQ(validateOptionalPath("--output", ok), nullptr) << ok;
  }
  for (const char* bad : {"../x.json", " ~/x.json", "a|b", "a;b", "a\u202Eb.json", "$(id)"}) {
    Status st = validateOptionalPath("--output", bad);
    EXPECT_EQ(messageOf(st), "validation: --output 包含不安全的路径: unsafe path detected") << bad;
    EXPECT_EQ(errors::exitCode(st), 3) << bad;
  }
}

// The real root with a "probe" command that renders a listing through the normal result path.
class OutputSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    env_.set("LVC_CONFIG_DIR", dir_.path() + "/cfg");
    root_ = newRootCommand(std::make_shared<cli::Context>());
    root_->setOut(&terminal_);
    auto probe = std::make_unique<cli::Command>("probe", "renders a listing");
    // probe prints first and only then returns failure_, so a test that sets failure_ shows what
    // becomes of output already written when the command then fails.
    probe->run = [this](cli::Command& cmd, const cli::Args&) -> Status {
      LVC_TRY(sessionOf(cmd).print(output::Payload::parse(R"({"items":[{"name":"a","id":1}],"total":1})")));
      return failure_;
    };
    // root_ owns the command, and probe_ only points into it.
    probe_ = &root_->addCommand(std::move(probe));
  }
  Err run(std::vector<std::string> args) {
    args.insert(args.begin(), "probe");
    return cli::execute(*root_, args).error;
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  testsupport::TempDir dir_{"lvc-sink"};
  testsupport::EnvGuard env_;
  std::unique_ptr<cli::Command> root_;
  cli::Command* probe_ = nullptr;
  io::StringWriter terminal_;
  // failure_ is empty unless a test sets it, so probe succeeds by default.
  Err failure_;
};

TEST_F(OutputSinkTest, WritesTheResultIntoANewDirectoryAndClosesTheFile) {
  std::string file = path("sub/deeper/out.json");
  // The umask is fixed at 022 so the expected modes 0755 and 0644 do not depend on the caller's
  // environment, and it is restored right after the run.
  mode_t oldMask = ::umask(022);
  Err err = run({"--output", file, "--jq", ".items[0].name"});
  ::umask(oldMask);
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(readAll(file), "\"a\"\n");
  EXPECT_EQ(terminal_.str(), "");
  EXPECT_EQ(testsupport::modeOf(path("sub")), 0755u);
  EXPECT_EQ(testsupport::modeOf(path("sub/deeper")), 0755u);
  EXPECT_EQ(testsupport::modeOf(file), 0644u);
  // Once the run ends, the open file is gone from the context values and the command's output is
  // terminal_ again.
  EXPECT_FALSE(root_->context()->values.contains(kOutputFileContextKey));
  // The command's output is the terminal again once the file is closed.
  ASSERT_EQ(probe_->out().write("after"), nullptr);
  EXPECT_EQ(terminal_.str(), "after");
}

TEST_F(OutputSinkTest, FieldsAndTruncationOfAnExistingFile) {
  std::string file = path("out.json");
  testsupport::writeAll(file, std::string(500, 'x'));
  // "-o" is the short form. "NAME" selects name regardless of case, each item keeps only name
  // while total stays, and the 500 bytes that were there before are gone.
  ASSERT_EQ(run({"-o", file, "--fields", "NAME", "--format", "raw"}), nullptr);
  EXPECT_EQ(readAll(file), "{\"items\":[{\"name\":\"a\"}],\"total\":1}\n");
}

TEST_F(OutputSinkTest, FailedCommandLeavesThePreviousFileAsItWasAndNoTemporaryFile) {
  failure_ = errors::newValidation("later step failed");
  std::string file = path("out.json");
  testsupport::writeAll(file, "previous result\n");
  EXPECT_EQ(messageOf(run({"--output", file, "--fields", "id"})), "validation: later step failed");
  EXPECT_EQ(terminal_.str(), "");
  // Destroying root_ ends the run; only after that is the file checked for its old bytes and the
  // directory for leftover temporaries.
  root_.reset();  // the end of the run
  EXPECT_EQ(readAll(file), "previous result\n");
  for (const auto& name : namesIn(dir_.path())) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

// The result replaces the link itself; the file it pointed to is never written.
TEST_F(OutputSinkTest, ALinkAtTheOutputPathIsReplacedNotWrittenThrough) {
  testsupport::writeAll(path("elsewhere"), "keep me");
  std::filesystem::create_symlink(path("elsewhere"), path("out.json"));
  ASSERT_EQ(run({"--output", path("out.json"), "--format", "raw"}), nullptr);
  EXPECT_EQ(readAll(path("elsewhere")), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(path("out.json")));
  EXPECT_NE(readAll(path("out.json")).find("\"total\":1"), std::string::npos);
}

// A pipe (or a device such as /dev/null) is no file to replace: the result goes through it, and the
// node stays what it was.
TEST_F(OutputSinkTest, APipeAtTheOutputPathIsWrittenThroughNotReplaced) {
  // The reader is opened with O_NONBLOCK before the run, so that opening the FIFO for writing has
  // a reader and the read after it returns the 2 bytes "1\n".
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(run({"--output", path("pipe"), "--jq", ".total"}), nullptr);
  char buf[16] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 2);
  ::close(reader);
  EXPECT_EQ(std::string(buf), "1\n");
  EXPECT_TRUE(std::filesystem::is_fifo(path("pipe")));
  for (const auto& name : namesIn(dir_.path())) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

TEST_F(OutputSinkTest, ReplacedFileKeepsItsMode) {
  testsupport::writeAll(path("out.json"), "old");
  ::chmod(path("out.json").c_str(), 0600);
  // The file keeps 0600 rather than the 0644 a new file gets, and the default json format
  // pretty-prints with a space after the colon.
  ASSERT_EQ(run({"--output", path("out.json")}), nullptr);
  EXPECT_EQ(testsupport::modeOf(path("out.json")), 0600u);
  EXPECT_NE(readAll(path("out.json")).find("\"total\": 1"), std::string::npos);
}

TEST_F(OutputSinkTest, CommandWithItsOwnOutputFlagIsLeftAlone) {
  std::string target;
  // probe declares its own local --output, so the value goes to target, no file is created and the
  // result goes to the terminal.
  probe_->localFlags().string("output", "", "保存到本地的路径", &target);
  ASSERT_EQ(run({"--output", path("download.bin")}), nullptr);
  EXPECT_EQ(target, path("download.bin"));
  EXPECT_FALSE(std::filesystem::exists(path("download.bin")));
  EXPECT_NE(terminal_.str().find("\"total\": 1"), std::string::npos);
}

TEST_F(OutputSinkTest, SinkErrorsStopTheRunBeforeTheCommand) {
  testsupport::writeAll(path("plain"), "x");
  std::filesystem::create_directory(path("adir"));
  struct Case {
    std::string output;
    std::string want;
  };
  // Three refusals: an unsafe path fails validation, a parent that is a regular file fails mkdir,
  // and a directory as the target fails open. In each, nothing reaches the terminal.
  const Case cases[] = {
      {path("../escape.json"), "validation: --output 包含不安全的路径: unsafe path detected"},
      {path("plain/out.json"), "internal: 创建输出目录失败: mkdir " + path("plain") + ": Not a directory"},
      {path("adir"), "internal: 创建输出文件失败: open " + path("adir") + ": Is a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(messageOf(run({"--output", c.output})), c.want);
    EXPECT_EQ(terminal_.str(), "") << c.output;
  }
}

// closeOutputSink on a command whose context never held a sink returns success.
TEST(OutputSink, NothingToCloseWhenNothingWasOpened) {
  cli::Command bare("bare", "");
  bare.setContext(std::make_shared<cli::Context>());
  EXPECT_EQ(closeOutputSink(bare), nullptr);
}

}  // namespace
}  // namespace lvc::app
