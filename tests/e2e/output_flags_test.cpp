/*
 * End-to-end checks of --output and -o on the version command. Output goes to the named file, with
 * its parent directory created and an existing file truncated, while stdout and stderr stay empty.
 * Unsafe paths fail with exit code 3 and create nothing. A path that cannot be opened as a file
 * exits 5, and both errors are reported on the terminal rather than in the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "e2e/harness.hpp"

namespace lvc::e2e {
namespace {

TEST(OutputFlag, WritesTheFileCreatingItsDirectoryAndPrintsNothing) {
  Sandbox sb;
  std::string file = sb.home() + "/sub/out.json";
  auto r = sb.run({"version", "--format", "json", "--output", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  auto doc = nlohmann::json::parse(readFile(file));
  EXPECT_TRUE(doc.contains("version"));
}

TEST(OutputFlag, ShortFormTruncatesAnExistingFile) {
  Sandbox sb;
  std::string file = sb.home() + "/out.txt";
  writeFile(file, std::string(4096, 'x'));
  auto r = sb.run({"version", "-o", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string text = readFile(file);
  EXPECT_TRUE(text.starts_with("Version:")) << text;
  // A run of eleven x's could only survive if the 4096-byte content had been overwritten in place
  // without truncation.
  EXPECT_EQ(text.find('x' + std::string(10, 'x')), std::string::npos);
}

TEST(OutputFlag, UnsafePathsFailWithCodeThreeOnTheTerminal) {
  Sandbox sb;
  // Parent traversal, a tilde, two shell metacharacters and a right-to-left override character,
  // each of which must be rejected before anything is written.
  const std::string paths[] = {"../out.json", "~/out.json", "out|tee.json", "out;rm.json", "out\u202Etxt.json"};
  for (const auto& p : paths) {
    auto r = sb.run({"version", "--output", p});
    EXPECT_EQ(r.exitCode, 3) << p;
    EXPECT_NE((r.out + r.err).find("--output 包含不安全的路径: unsafe path detected"), std::string::npos) << p;
  }
  // Any entry other than .lvc in the home directory fails the test, so a rejected path must create
  // neither a file nor a directory.
  for (const auto& entry : std::filesystem::directory_iterator(sb.home())) {
    EXPECT_EQ(entry.path().filename(), ".lvc") << "an unsafe --output must create nothing";
  }
}

TEST(OutputFlag, SinkFailureIsReportedOnTheTerminalNotInTheFile) {
  Sandbox sb;
  std::filesystem::create_directories(sb.home() + "/taken");
  // A directory already sits at the output path, so opening it as a file fails.
  auto r = sb.run({"version", "--format", "json", "--output", sb.home() + "/taken"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_NE((r.out + r.err).find("创建输出文件失败: open " + sb.home() + "/taken: Is a directory"), std::string::npos)
      << r.out << r.err;
}

}  // namespace
}  // namespace lvc::e2e
