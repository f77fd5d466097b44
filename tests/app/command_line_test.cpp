/*
 * Checks which command-line words are masked as secrets, using the real root command tree so that
 * each word is judged by how the parser reads it.
 */
#include <gtest/gtest.h>

#include "app/run/command_line.hpp"
#include "app/run/root_command.hpp"

namespace lvc::app {
namespace {

// Joins the words with single spaces, so an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// The real command tree: which words are secret follows from what the parser makes of them, grouped
// short flags included, never from how a word looks.
TEST(MaskedArguments, SecretValuesAsTheParserReadsThem) {
  auto root = newRootCommand(nullptr);
  using Args = std::vector<std::string>;
  // In "-u -p -p" the first -p is the value of -u and only the second -p takes the password.
  // "--password --token" gives --password the word --token as its value. With "-xpS3cret" the
  // parser cannot read the word, so the whole word is masked. With the unknown "--passwords", both
  // it and its following word are masked.
  const std::pair<Args, const char*> cases[] = {
      {{"auth", "login", "-u", "emu", "-p", "S3cret"}, "auth login -u emu -p ***"},
      {{"auth", "login", "-u", "emu", "-pS3cret"}, "auth login -u emu -p***"},
      {{"auth", "login", "-u", "emu", "-p=S3cret"}, "auth login -u emu -p=***"},
      {{"auth", "login", "-u", "emu", "--password=S3cret"}, "auth login -u emu --password=***"},
      {{"auth", "login", "-u", "emu", "-vp", "S3cret"}, "auth login -u emu -vp ***"},
      {{"auth", "login", "-u", "emu", "-yp", "S3cret"}, "auth login -u emu -yp ***"},
      {{"auth", "login", "-u", "emu", "-vpS3cret"}, "auth login -u emu -vp***"},
      {{"auth", "login", "-u", "-p", "-p", "S3cret"}, "auth login -u -p -p ***"},
      {{"auth", "login", "--password", "--token", "x"}, "auth login --password *** x"},
      {{"-y", "--bearer-token", "T0ken", "file", "ls"}, "-y --bearer-token *** file ls"},
      {{"file", "ls", "--mount-id", "101", "--bearer-token=T0ken"}, "file ls --mount-id 101 --bearer-token=***"},
      {{"auth", "login", "--passwords", "S3cret"}, "auth login *** ***"},
      {{"auth", "login", "-u", "emu", "-xpS3cret"}, "auth login -u emu ***"},
      {{"version"}, "version"},
      {{}, ""},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(joined(maskedArguments(*root, args)), want);
}

}  // namespace
}  // namespace lvc::app
