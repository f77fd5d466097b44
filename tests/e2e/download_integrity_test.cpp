/*
 * Uploads files to the emulator as a logged-in user and fetches them back with file download.
 * Tests arm emulator faults or replace the service's file/open answer to control what arrives.
 * They check that content not matching the announced size or SHA-1 stays under a .part name, that
 * concurrent runs to one output each get a whole numbered copy, and how folder and device outputs
 * are named. They also check the modes of created folders and that shown addresses lose their
 * credentials and query.
 */
#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Downloads that must never leave a wrong file under the target's name.
class DownloadIntegrityTest : public LoggedInTest {
 protected:
  // Uploads bytes as /<name> and answers the service's file/open map for it.
  json uploaded(const std::string& name, const std::string& bytes) {
    // The source copy has a src- prefix so it never collides with the download outputs written
    // into the same home.
    const std::string local = sb_.home() + "/src-" + name;
    writeFile(local, bytes);
    auto up = file({"create-file", "--mount-id", "101", "--file", local, "--fullpath", "/" + name});
    EXPECT_EQ(up.exitCode, 0) << up.out << up.err;
    // Without --output, download prints the service's answer as JSON; tests read filesize,
    // filehash and uris from it.
    auto open = file({"download", "--mount-id", "101", "--fullpath", "/" + name});
    EXPECT_EQ(open.exitCode, 0) << open.out;
    return parse(open.out);
  }
  RunResult download(const std::string& name, const std::string& output) {
    return file({"download", "--mount-id", "101", "--fullpath", "/" + name, "--output", output});
  }
  // The file/open answer replaced, once, by the given map.
  static void answerOpenWith(const json& answer) {
    emulator_->addFault({{"path", "/m-api/2/file/open"}, {"kind", "error_body"}, {"body", answer.dump()}});
  }
  static std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Sorted so comparisons do not depend on directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // Byte i is (i*131)>>3 truncated to a char; for example, i=1 gives 16 and i=2 gives 32. A
    // truncated body or a misplaced range therefore differs from the original.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    return bytes;
  }
};

TEST_F(DownloadIntegrityTest, ParallelRunsToOneOutputEachGetAWholeFileOfTheirOwn) {
  const std::string bytes = patterned(6 * 1024 * 1024);
  uploaded("big.bin", bytes);
  // Eight runs at once, all aimed at the same --output; $0 is the program.
  const std::string script =
      "for i in 1 2 3 4 5 6 7 8; do \"$0\" file download --mount-id 101 --fullpath /big.bin "
      "--output \"$HOME/par/big.bin\" >\"$HOME/out$i\" 2>&1 & done; "
      "failed=0; for job in $(jobs -p); do wait \"$job\" || failed=$((failed+1)); done; echo \"failed=$failed\"";
  // bash receives the program as $0. The script starts eight downloads in the background, waits
  // for each, and prints how many failed.
  auto r = sb_.run({"-c", script, LVC_BINARY}, "/bin/bash");
  ASSERT_EQ(r.out, "failed=0\n") << readFile(sb_.home() + "/out1");
  // One run keeps big.bin and the other seven get big(1) to big(7). In sorted order, "big("
  // precedes "big." because '(' is below '.'.
  const std::vector<std::string> want = {"big(1).bin", "big(2).bin", "big(3).bin", "big(4).bin",
                                         "big(5).bin", "big(6).bin", "big(7).bin", "big.bin"};
  ASSERT_EQ(namesIn(sb_.home() + "/par"), want);
  // Every copy must equal the full 6 MiB source, so no run may have overwritten or truncated
  // another's file.
  for (const auto& name : want) EXPECT_TRUE(readFile(sb_.home() + "/par/" + name) == bytes) << name;
}

// What the service announced (size, SHA-1) decides; the body alone cannot tell it is whole.
TEST_F(DownloadIntegrityTest, ContentThatDiffersFromTheAnnouncedOneStaysAPartFile) {
  const std::string bytes = patterned(256 * 1024);
  const json answer = uploaded("doc.bin", bytes);
  // 256 KiB is 262144 bytes, the figure the expected error messages quote.
  ASSERT_EQ(answer["filesize"], bytes.size()) << answer.dump();
  const std::string realHash = answer["filehash"];
  json altered = answer;
  // Forty 'a' characters form a well-formed hash that cannot match the uploaded bytes.
  altered["filehash"] = std::string(40, 'a');

  struct Case {
    std::string name;
    std::function<void()> arm;
    std::string wantInMessage;
    // Zero means the part file's size is not checked for that case.
    std::size_t partSize;
  };
  const std::vector<Case> cases = {
      {"body ends early without a length",
       [] { emulator_->addFault({{"path", "/__download/*"}, {"kind", "short_body"}, {"after_bytes", 1000}}); },
       "收到 1000 字节，应为 262144 字节", 1000},
      {"error page sent with status 200",
       [] { emulator_->addFault({{"path", "/__download/*"}, {"kind", "error_body"}}); }, "应为 262144 字节", 0},
      {"bytes that are not the registered ones", [&] { answerOpenWith(altered); },
       "SHA-1 为 " + realHash + "，应为 " + std::string(40, 'a'), bytes.size()},
  };
  for (const auto& c : cases) {
    // Each case writes into its own folder named by its index (0, 1, 2), so one case's part file
    // never meets the next.
    const std::string out = sb_.home() + "/" + std::to_string(&c - cases.data()) + "/doc.bin";
    c.arm();
    auto r = download("doc.bin", out);
    EXPECT_EQ(r.exitCode, 1) << c.name << r.out;
    const json error = parse(r.out)["error"];
    EXPECT_NE(error.value("message", "").find(c.wantInMessage), std::string::npos) << c.name << r.out;
    // Each of these failures is marked retryable.
    EXPECT_EQ(error["retryable"], true) << c.name;
    EXPECT_FALSE(exists(out)) << c.name;
    ASSERT_TRUE(exists(out + ".part")) << c.name;
    if (c.partSize > 0) {
      EXPECT_EQ(readFile(out + ".part").size(), c.partSize) << c.name;
    }
  }
}

TEST_F(DownloadIntegrityTest, AnswerWithoutSizeOrHashKeepsWhatArrived) {
  const json answer = uploaded("plain.txt", "plain content");
  // The answer keeps only the addresses, with no size or hash to compare against, so a body cut
  // after 5 bytes is accepted as complete: "plain".
  answerOpenWith({{"uris", answer["uris"]}});
  emulator_->addFault({{"path", "/__download/*"}, {"kind", "short_body"}, {"after_bytes", 5}});
  const std::string out = sb_.home() + "/plain.txt";
  auto r = download("plain.txt", out);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(readFile(out), "plain");
}

TEST_F(DownloadIntegrityTest, OutputNamingAFolderReceivesTheRemoteName) {
  uploaded("report.pdf", "pdf bytes");
  fs::create_directories(sb_.home() + "/existing");
  auto intoExisting = download("report.pdf", sb_.home() + "/existing");
  ASSERT_EQ(intoExisting.exitCode, 0) << intoExisting.out;
  // A second download into the same folder does not overwrite; it takes the numbered name
  // report(1).pdf.
  auto again = download("report.pdf", sb_.home() + "/existing");
  ASSERT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(namesIn(sb_.home() + "/existing"), (std::vector<std::string>{"report(1).pdf", "report.pdf"}));
  EXPECT_EQ(readFile(sb_.home() + "/existing/report(1).pdf"), "pdf bytes");

  // A trailing slash on a missing path creates the folder and places the remote name inside it.
  auto intoNew = download("report.pdf", sb_.home() + "/fresh/");
  ASSERT_EQ(intoNew.exitCode, 0) << intoNew.out;
  EXPECT_EQ(namesIn(sb_.home() + "/fresh"), (std::vector<std::string>{"report.pdf"}));
  // The numbering applies to the file, never to the folder given as output.
  EXPECT_FALSE(exists(sb_.home() + "/existing(1)"));
}

TEST_F(DownloadIntegrityTest, MissingFoldersAre0755WhateverTheUmask) {
  uploaded("m.txt", "m");
  // umask 000 would otherwise let new folders get mode 0777. exec makes bash's exit code the
  // program's own.
  const std::string script = "umask 000; exec \"$0\" file download --mount-id 101 --fullpath /m.txt --output "
                             "\"$HOME/a/b/m.txt\"";
  auto r = sb_.run({"-c", script, LVC_BINARY}, "/bin/bash");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(fileMode(sb_.home() + "/a"), 0755u);
  EXPECT_EQ(fileMode(sb_.home() + "/a/b"), 0755u);
}

TEST_F(DownloadIntegrityTest, AddressIsShownWithoutCredentialsOrQuery) {
  const json answer = uploaded("s.txt", "secret-free");
  std::string address = answer["uris"][0];
  const std::string plain = address;
  // Inserts user credentials right after the scheme; a query token and a fragment are appended
  // below.
  address.insert(address.find("://") + 3, "user:pw-secret@");
  answerOpenWith({{"uris", {address + "?token=tk-secret#frag"}}});
  auto r = download("s.txt", sb_.home() + "/s.txt");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("开始下载: " + plain + "\n"), std::string::npos) << r.err;
  // No "secret" anywhere in stderr covers both the credentials and the query token.
  EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
  // The log file keeps the service's answer that handed the address out: without its query as well.
  const std::string log = readFile(sb_.configDir() + "/logs/lvc.log");
  EXPECT_NE(log.find(plain), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

// A device named as the output (/dev/null, reached through a link so that a failure stays in the
// sandbox) is written to, never passed over for a numbered file beside it.
TEST_F(DownloadIntegrityTest, DeviceAsOutputIsWrittenTo) {
  uploaded("d.txt", "device bytes");
  const std::string sink = sb_.home() + "/sink";
  fs::create_symlink("/dev/null", sink);
  auto r = download("d.txt", sink);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("下载完成: " + sink + " ("), std::string::npos) << r.err;
  // No numbered sibling and no part file appear, and the link itself is not replaced.
  EXPECT_FALSE(exists(sink + "(1)"));
  EXPECT_FALSE(exists(sink + ".part"));
  EXPECT_EQ(fs::read_symlink(sink), "/dev/null");
}

}  // namespace
}  // namespace lvc::e2e
#endif
