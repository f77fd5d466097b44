/*
 * Tests logging::setup, which creates a logs directory under the given config directory and
 * returns a FileLogger holding a writer and a Debug-level JSON handler. When the directory cannot
 * be used, writer stays null but handler is still set and accepts records without error. Some
 * tests replace the process-wide default handler to route console and file output together.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "logging/logger.hpp"
#include "support/test_support.hpp"

namespace lvc::logging {
namespace {

using testsupport::modeOf;
using testsupport::readAll;
using testsupport::writeAll;

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty()) << "mkdtemp failed";
    dir_ = tmp_.path();
  }
  // setDefault changes global state, so each test ends by installing a stderr text handler at
  // Info, keeping later tests unaffected.
  void TearDown() override { setDefault(newTextHandler(io::stderrWriter(), Level::Info)); }

  testsupport::TempDir tmp_{"lvc-logsetup"};
  std::string dir_;
};

TEST_F(SetupTest, CreatesOwnerOnlyLogFileAndWritesJSONAtDebug) {
  // The logs directory gets mode 0700 and the log file 0600, and the file handler accepts Debug
  // records.
  FileLogger fl = logging::setup(dir_ + "/conf");
  ASSERT_NE(fl.writer, nullptr);
  EXPECT_EQ(modeOf(dir_ + "/conf/logs"), 0700u);
  EXPECT_EQ(modeOf(dir_ + "/conf/logs/lvc.log"), 0600u);

  ASSERT_TRUE(fl.handler->enabled(Level::Debug));
  ASSERT_EQ(fl.handler->handle({std::chrono::system_clock::now(), Level::Debug, "hello", {{"n", std::int64_t{1}}}}),
            nullptr);
  // The file is parsed only after close, as one JSON line.
  ASSERT_EQ(fl.close(), nullptr);

  auto j = nlohmann::json::parse(readAll(dir_ + "/conf/logs/lvc.log"));
  EXPECT_EQ(j["level"], "DEBUG");
  EXPECT_EQ(j["msg"], "hello");
  EXPECT_EQ(j["n"], 1);
}

TEST_F(SetupTest, UnusableDirectoryGivesALoggerWithoutWriter) {
  // A regular file stands where the config directory should be, so no logs directory can be
  // created under it.
  writeAll(dir_ + "/file", "not a directory");
  FileLogger fl = logging::setup(dir_ + "/file");
  EXPECT_EQ(fl.writer, nullptr);
  ASSERT_NE(fl.handler, nullptr);
  EXPECT_EQ(fl.handler->handle({std::chrono::system_clock::now(), Level::Error, "dropped", {}}), nullptr);
  EXPECT_EQ(fl.close(), nullptr);
}

TEST_F(SetupTest, ConsoleGetsWarningsWhileTheFileGetsEverything) {
  FileLogger fl = logging::setup(dir_);
  ASSERT_NE(fl.writer, nullptr);
  io::StringWriter console;
  // Console and file share one multi handler. The console keeps its own Warn minimum while the
  // file handler also records Debug and Info, so debug and info reach only the file.
  setDefault(newMultiHandler({newTextHandler(console, Level::Warn), fl.handler}));

  debug("step one");
  info("step two", {{"k", std::string("v")}});
  warn("careful");

  ASSERT_EQ(fl.close(), nullptr);
  std::string file = readAll(dir_ + "/logs/lvc.log");
  EXPECT_NE(file.find("\"msg\":\"step one\""), std::string::npos);
  EXPECT_NE(file.find("\"msg\":\"step two\",\"k\":\"v\""), std::string::npos);
  EXPECT_NE(file.find("\"msg\":\"careful\""), std::string::npos);
  EXPECT_EQ(console.str().find("step"), std::string::npos);
  EXPECT_NE(console.str().find("level=WARN msg=careful\n"), std::string::npos);
}

TEST_F(SetupTest, AnUnusableFileLoggerStillLetsTheConsoleWork) {
  writeAll(dir_ + "/file", "x");
  FileLogger fl = logging::setup(dir_ + "/file");
  io::StringWriter console;
  setDefault(newMultiHandler({newTextHandler(console, Level::Warn), fl.handler}));
  error("still shown");
  EXPECT_NE(console.str().find("level=ERROR msg=\"still shown\""), std::string::npos);
}

// The handler from setup shares ownership of the writer, so it keeps writing after the FileLogger
// that held it has gone out of scope.
TEST_F(SetupTest, HandlerKeepsTheWriterAliveAfterTheFileLoggerIsGone) {
  std::shared_ptr<Handler> h;
  {
    FileLogger fl = logging::setup(dir_);
    h = fl.handler;
  }
  ASSERT_EQ(h->handle({std::chrono::system_clock::now(), Level::Info, "late", {}}), nullptr);
  EXPECT_NE(readAll(dir_ + "/logs/lvc.log").find("late"), std::string::npos);
}

}  // namespace
}  // namespace lvc::logging
