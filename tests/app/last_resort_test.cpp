#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "app/run/last_resort.hpp"
#include "support/test_support.hpp"

namespace lvc::app {
namespace {

// Called through a pointer, so that the compiler cannot see the throw inside a noexcept path.
void (*volatile g_thrower)() = [] { throw std::length_error("vector::reserve"); };

struct ThrowsOnDestruction {
  ~ThrowsOnDestruction() { g_thrower(); }
};

// The child's standard output goes to a file the test reads after it exited.
void redirectStdout(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 1);
  ::close(fd);
}

TEST(LastResortHandlerDeathTest, ExceptionsOutOfNoexceptPathsEndAsInternalErrors) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
  testsupport::TempDir dir("lvc-last-resort");
  const std::string noexceptOut = dir.path() + "/noexcept.json";
  const std::string destructorOut = dir.path() + "/destructor.json";
  EXPECT_EXIT(
      {
        redirectStdout(noexceptOut);
        installLastResortHandler();
        []() noexcept { g_thrower(); }();
      },
      testing::ExitedWithCode(5), "");
  EXPECT_EXIT(
      {
        redirectStdout(destructorOut);
        installLastResortHandler();
        ThrowsOnDestruction boom;
      },
      testing::ExitedWithCode(5), "");
  for (const auto& out : {noexceptOut, destructorOut}) {
    const std::string text = testsupport::readAll(out);
    EXPECT_NE(text.find("\"category\": \"internal\""), std::string::npos) << text;
    EXPECT_NE(text.find("unexpected failure: vector::reserve"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace lvc::app
