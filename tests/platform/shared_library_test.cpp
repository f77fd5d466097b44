/*
 * Checks that SharedLibrary loads a library by file name and resolves symbols into typed function
 * pointers, and that its error texts name the library, the package to install and any missing
 * symbol.
 */
#include "platform/shared_library.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace lvc::platform {
namespace {

TEST(SharedLibrary, ResolvesAFunctionThatCanBeCalled) {
  auto libc = SharedLibrary::open("libc.so.6", "libc6");
  ASSERT_TRUE(libc.has_value()) << errorText(libc.error());
  // resolve fills a pointer of the caller's own type and returns a null Err on success. Calling it
  // and comparing with getpid proves the right symbol was bound.
  decltype(&::getpid) pid = nullptr;
  ASSERT_EQ(libc->resolve(pid, "getpid"), nullptr);
  EXPECT_EQ(pid(), ::getpid());
}

TEST(SharedLibrary, ErrorsNameWhatIsMissing) {
  auto absent = SharedLibrary::open("liblvc-absent.so.1", "lvc-absent1");
  ASSERT_FALSE(absent.has_value());
  EXPECT_TRUE(errorText(absent.error()).starts_with("无法加载 liblvc-absent.so.1 (请安装 lvc-absent1): "))
      << errorText(absent.error());

  auto libc = SharedLibrary::open("libc.so.6", "libc6");
  ASSERT_TRUE(libc.has_value());
  // On failure the out pointer is left null, which the last check confirms.
  void (*fn)() = nullptr;
  Err missing = libc->resolve(fn, "lvc_no_such_function");
  EXPECT_TRUE(errorText(missing).starts_with("libc.so.6 缺少函数 lvc_no_such_function: ")) << errorText(missing);
  EXPECT_EQ(fn, nullptr);
}

}  // namespace
}  // namespace lvc::platform
