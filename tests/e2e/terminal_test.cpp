// What a person at a terminal gets, driven through a pseudo-terminal, beside what a pipe gets.
#include <gtest/gtest.h>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

// Substring test behind every check below; an empty part always matches.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A logged-in sandbox whose runs through the pseudo-terminal see a capable terminal type unless a
// test sets TERM itself.
class TerminalTest : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    // Set after the base SetUp so it overrides whatever TERM the sandbox environment carried; the
    // dumb-terminal case later replaces it again.
    sb_.env["TERM"] = "xterm";
  }
  // Only writes the bytes into a file under the sandbox home and returns its path; the callers
  // then hand that path to create-file.
  std::string upload(const std::string& name, const std::string& bytes) {
    const std::string local = sb_.home() + "/" + name;
    writeFile(local, bytes);
    return local;
  }
};

TEST_F(TerminalTest, LoginAsksForThePasswordWithoutEchoOnlyAtATerminal) {
  // runInTerminal types the answer once the prompt text appears; the password must not come back
  // in the captured terminal output, which shows that echo was off while it was read.
  auto asked = sb_.runInTerminal({"auth", "login", "-u", "emu"}, "密码: ", "emu-password\n");
  EXPECT_EQ(asked.exitCode, 0) << asked.out;
  EXPECT_FALSE(has(asked.out, "emu-password")) << asked.out;
  EXPECT_EQ(sb_.run({"auth", "status"}).exitCode, 0);

  // Through a pipe there is no prompt to answer, so the login must fail and its message must point
  // at the password instead.
  auto piped = sb_.run({"auth", "login", "-u", "emu"});
  EXPECT_NE(piped.exitCode, 0);
  EXPECT_FALSE(has(piped.err + piped.out, "密码: "));
  EXPECT_TRUE(has(piped.out + piped.err, "password")) << piped.out << piped.err;
}

TEST_F(TerminalTest, ProgressIsRedrawnInPlaceAndSummedUpOnlyAtATerminal) {
  // 3 * 1024 * 1024 bytes prints as 3.00 MB, so the final progress line reads 3.00 MB / 3.00 MB at
  // 100.0%.
  const std::string local = upload("big.bin", std::string(3 * 1024 * 1024, 'x'));
  auto term = sb_.runInTerminal({"file", "create-file", "--mount-id", "101", "--file", local, "--fullpath", "/t.bin"});
  ASSERT_EQ(term.exitCode, 0) << term.out;
  EXPECT_TRUE(has(term.out, "\r上传进度: 3.00 MB / 3.00 MB (100.0%)")) << term.out;
  // The erase-to-end-of-line sequence shows the progress line is rewritten in place rather than
  // appended.
  EXPECT_TRUE(has(term.out, "\x1b[K")) << term.out;
  EXPECT_TRUE(has(term.out, "\r\x1b[K已上传: 3.00 MB，用时 ")) << term.out;

  // Other bytes: the same content would complete at once, without progress.
  const std::string other = upload("other.bin", std::string(3 * 1024 * 1024, 'y'));
  // Through a pipe the progress goes to standard error as plain lines, with no carriage returns
  // and no closing elapsed-time summary.
  auto piped = sb_.run({"file", "create-file", "--mount-id", "101", "--file", other, "--fullpath", "/p.bin"});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(has(piped.err, "上传进度: 3.00 MB / 3.00 MB (100.0%) 速度: ")) << piped.err;
  EXPECT_FALSE(has(piped.err, "\r")) << piped.err;
  EXPECT_FALSE(has(piped.err, "用时")) << piped.err;

  // A dumb terminal cannot redraw: it gets the plain lines.
  sb_.env["TERM"] = "dumb";
  const std::string third = upload("third.bin", std::string(3 * 1024 * 1024, 'z'));
  // Still a pseudo-terminal, but with TERM=dumb the output must carry no erase sequence.
  auto dumb = sb_.runInTerminal({"file", "create-file", "--mount-id", "101", "--file", third, "--fullpath", "/d.bin"});
  ASSERT_EQ(dumb.exitCode, 0) << dumb.out;
  EXPECT_FALSE(has(dumb.out, "\x1b[K")) << dumb.out;
}

TEST_F(TerminalTest, DestructiveCommandsAskAtATerminalUnlessToldYes) {
  // asked says whether the confirmation question must show, cleared whether exactly one clear
  // request must reach the emulator.
  struct Case {
    const char* name;
    bool terminal;
    std::vector<std::string> extra;
    std::string answer;
    bool asked, cleared;
  };
  // Only "y" confirms, so "yes" declines. With --dry-run nothing is asked or sent, and a pipe is
  // cleared without a question.
  const Case cases[] = {
      {"declined", true, {}, "n\n", true, false},
      {"anything but y declines", true, {}, "yes\n", true, false},
      {"confirmed", true, {}, "y\n", true, true},
      {"--yes skips the question", true, {"--yes"}, "", false, true},
      {"--dry-run asks nothing and sends nothing", true, {"--dry-run"}, "", false, false},
      {"a pipe is never asked", false, {}, "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the clear-request count below belongs to this case alone.
    emulator_->clearRequests();
    std::vector<std::string> args{"file", "clear", "--mount-id", "101"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = c.terminal ? sb_.runInTerminal(args, "[y/N] ", c.answer) : sb_.run(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(has(r.out + r.err, "清空回收站: --mount-id 101"), c.asked) << r.out << r.err;
    // The cancel notice shows exactly when a question was asked and not confirmed.
    EXPECT_EQ(has(r.out + r.err, "已取消"), c.asked && !c.cleared) << r.out;
    EXPECT_EQ(requestsTo("/m-api/1/file/clear").size(), c.cleared ? 1u : 0u);
  }
}

// Destroying library files asks as del-completely does, and the question never shows a secret.
TEST_F(TerminalTest, LibraryDeleteAsksOnlyToDestroyAndMasksSecretsInTheQuestion) {
  // base sends the file to the recycle bin; only the copy with --destroy must ask. The echoed
  // command line must mask the org secret and must not show either secret value.
  const std::vector<std::string> base{"ent", "--client-secret", "ent-S3cret", "file", "del", "--org-client-id",
                                      "emu-org-client-1", "--org-client-secret", "emu-org-secret-1",
                                      "--fullpath", "/nothing-here"};
  std::vector<std::string> destroy = base;
  destroy.push_back("--destroy");
  emulator_->clearRequests();
  auto asked = sb_.runInTerminal(destroy, "[y/N] ", "n\n");
  EXPECT_EQ(asked.exitCode, 0) << asked.out << asked.err;
  const std::string shown = asked.out + asked.err;
  EXPECT_TRUE(has(shown, "删除文件(夹): ")) << shown;
  EXPECT_TRUE(has(shown, "--org-client-secret ***")) << shown;
  EXPECT_FALSE(has(shown, "ent-S3cret")) << shown;
  EXPECT_FALSE(has(shown, "emu-org-secret-1")) << shown;
  EXPECT_TRUE(has(shown, "已取消")) << shown;
  EXPECT_EQ(requestsTo("/m-open/1/file/del").size(), 0u);

  // The request log is not cleared between the two runs, so a count of 1 also shows the declined
  // run sent nothing.
  auto toRecycleBin = sb_.runInTerminal(base);
  EXPECT_FALSE(has(toRecycleBin.out + toRecycleBin.err, "[y/N]")) << toRecycleBin.out << toRecycleBin.err;
  EXPECT_EQ(requestsTo("/m-open/1/file/del").size(), 1u);
}

TEST_F(TerminalTest, DownloadToStandardOutputWritesTheBytesThere) {
  std::string bytes(300 * 1024, '\0');
  // 31 is odd, so i * 31 taken modulo 256 runs through all 256 byte values, NUL included; any text
  // handling of standard output would alter them.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  const std::string local = upload("data.bin", bytes);
  ASSERT_EQ(sb_.run({"file", "create-file", "--mount-id", "101", "--file", local, "--fullpath", "/data.bin"}).exitCode,
            0);
  auto r = sb_.run({"file", "download", "--mount-id", "101", "--fullpath", "/data.bin", "--output", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, bytes);
  EXPECT_TRUE(has(r.err, "下载完成: 标准输出 (300.00 KB)")) << r.err;
  // "-" names standard output, so no file called "-" may appear in the home directory.
  EXPECT_FALSE(exists(sb_.home() + "/-"));

  // Bytes that do not match what the service announced still fail the download.
  emulator_->addFault({{"path", "/__download/*"}, {"kind", "status"}, {"status", 404}});
  auto failed = sb_.run({"file", "download", "--mount-id", "101", "--fullpath", "/data.bin", "--output", "-"});
  EXPECT_NE(failed.exitCode, 0);
  EXPECT_TRUE(failed.out.empty() || has(failed.out, "下载失败")) << failed.out;
}

// man renders a page for each visible command into --dir; the root page lists subcommands and each
// page carries its options, sort choices and inherited options.
TEST_F(TerminalTest, ManualPagesComeFromTheLiveCommandTree) {
  const std::string dir = sb_.home() + "/man";
  auto r = sb_.run({"man", "--dir", dir});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string root = readFile(dir + "/lvc.1");
  EXPECT_TRUE(has(root, ".SH COMMANDS")) << root;
  EXPECT_TRUE(has(root, "\\fBlvc\\-file\\fR(1)")) << root;
  EXPECT_FALSE(has(root, "lvc\\-man")) << "hidden commands stay out";
  const std::string ls = readFile(dir + "/lvc-file-ls.1");
  EXPECT_TRUE(has(ls, ".TH \"LVC-FILE-LS\" \"1\"")) << ls;
  EXPECT_TRUE(has(ls, "\\fB\\-\\-mount\\-id\\fR \\fIint\\fR")) << ls;
  EXPECT_TRUE(has(ls, "(filename asc, filename desc")) << ls;
  EXPECT_TRUE(has(ls, ".SH INHERITED OPTIONS")) << ls;
}

}  // namespace
}  // namespace lvc::e2e
