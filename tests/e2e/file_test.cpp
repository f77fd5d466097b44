/*
 * Compiled only when LVC_EMULATOR_BINARY is defined, these end-to-end tests run the file
 * subcommands through the fixture's file() helper against the emulator. Each test then checks two
 * things: the exit code and the JSON the program prints on stdout, and the parameters the emulator
 * recorded for an API path through requestsTo(). Calls to emulator_->addFault() change what the
 * emulator answers on a path, which lets a test reach the filtering, error and
 * interrupted-transfer branches without a real service. FileTransferTest builds on FileCommandTest
 * with an upload helper and a per-request header reader for the chunked upload protocol.
 */
#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;

// The personal file commands against the emulator, logged in as its default account.
class FileCommandTest : public LoggedInTest {
 protected:
  // Writes the bytes under the sandbox home and returns the absolute path. writeFile creates any
  // missing parent directories, so a name containing slashes also works.
  std::string localFile(const std::string& name, const std::string& bytes) {
    std::string path = sb_.home() + "/" + name;
    writeFile(path, bytes);
    return path;
  }
};

// Checks three things: a root listing sends an empty fullpath, the default page size of 100 and no
// dir parameter; a relative path gets a leading slash; and entries from other mounts are dropped
// from the printed answer.
TEST_F(FileCommandTest, ListSendsTheRootAsEmptyAndKeepsOnlyThisLibrarysEntries) {
  auto root = file({"ls", "--mount-id", "101"});
  ASSERT_EQ(root.exitCode, 0) << root.err;
  auto sent = requestsTo("/m-api/1/file/ls");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["params"]["fullpath"], "");
  EXPECT_EQ(sent[0]["params"]["size"], "100");
  EXPECT_FALSE(sent[0]["params"].contains("dir"));

  // The injected answer holds a (mount 101), b (102) and c (101). Keeping only mount 101 leaves a
  // and c, so the printed list has 2 entries, c is at index 1, and count is rewritten from 3 to 2.
  emulator_->addFault({{"path", "/m-api/1/file/ls"},
                       {"kind", "error_body"},
                       {"body", R"({"count": 3, "list": [{"filename": "a", "mount_id": 101},
                                    {"filename": "b", "mount_id": 102}, {"filename": "c", "mount_id": 101}]})"}});
  auto mixed = file({"ls", "--mount-id", "101", "--fullpath", "documents", "--dir", "1"});
  ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
  auto listing = parse(mixed.out);
  ASSERT_EQ(listing["list"].size(), 2u);
  EXPECT_EQ(listing["count"], 2);
  EXPECT_EQ(listing["list"][1]["filename"], "c");
  sent = requestsTo("/m-api/1/file/ls");
  // "documents" was passed without a slash and goes out as "/documents".
  EXPECT_EQ(sent.back()["params"]["fullpath"], "/documents");
  EXPECT_EQ(sent.back()["params"]["dir"], "1");
}

// Each case pairs bad arguments with the expected exit code and a message fragment. Exit 3 marks
// validation, while a non-positive mount id gives 5. Messages are searched in stdout's JSON
// envelope, so quotes appear there escaped as \", which is why the raw strings carry backslashes.
TEST_F(FileCommandTest, LocalValidationFailsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"ls", "--mount-id", "101", "--order", "name"},
       3,
       R"(--order 的值 \"name\" 不合法，允许值: filename asc, filename desc, last_dateline asc, last_dateline desc, )"
       "filesize asc, filesize desc"},
      {{"updates", "--mount-id", "0", "--from-datelinems", "1", "--to-datelinems", "2"}, 5, "--mount-id 必须为正整数"},
      {{"copy", "--mount-id", "101", "--target-mount-id", "102", "--target-fullpath", "/", "--overwrite", "2"},
       3,
       "overwrite 的值必须是 0 或 1"},
      {{"create-file", "--mount-id", "101", "--file", "/nonexistent/x.pdf"}, 3, "本地文件不存在: /nonexistent/x.pdf"},
      {{"image-search", "--mount-id", "101", "--image-hash", "h"},
       3,
       "必须提供 --keyword、--file 或 --image-mount-id 与 --image-hash 之一"},
      {{"image-search", "--mount-id", "101", "--keyword", "k", "--image-hash", "h"},
       3,
       "--image-mount-id 与 --image-hash 需同时提供"},
      {{"image-search", "--mount-id", "101", "--file", "a.png", "--image-hash", "h", "--image-mount-id", "1"},
       3,
       "--file 与 --image-mount-id/--image-hash 不能同时提供"},
      {{"mkdir", "--mount-id", "101", "--fullpath", "/a//b"}, 3, "路径「/a//b」中的文件(夹)名不合法: 文件名不能为空"},
      {{"rename", "--mount-id", "101", "--fullpath", "/a", "--newname", "b:c"}, 3, "不能包含下列任何字符"},
      {{"ls", "--fullpath", "/"}, 3, R"(required flag(s) \"mount-id\" not set)"},
  };
  // The first argument is the subcommand, and it labels any failing case.
  for (const auto& c : cases) {
    auto r = file(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args[0] << "\n" << r.out;
  }
  // No case may reach the emulator: every rejection has to happen locally.
  EXPECT_EQ(requestCount(), 0u);
}

// Runs the same updates call twice, first without --act and then with --act 0. An explicit zero
// must still be sent and not be treated as absent.
TEST_F(FileCommandTest, UpdatesSendActOnlyWhenGiven) {
  for (bool withAct : {false, true}) {
    std::vector<std::string> args{"updates", "--mount-id", "101", "--from-datelinems", "1", "--to-datelinems", "2"};
    if (withAct) args.insert(args.end(), {"--act", "0"});
    auto r = file(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(parse(r.out).is_array()) << r.out;
  }
  // Index 0 is the run without --act and index 1 the run with it, following the loop order false,
  // true.
  auto sent = requestsTo("/m-api/2/updates/file_updates");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0]["params"].contains("act"));
  EXPECT_EQ(sent[1]["params"]["act"], "0");
}

// The folder is made first so that both copies have an existing target.
TEST_F(FileCommandTest, CopySendsPrefixedPathsAndTheOverwriteValue) {
  ASSERT_EQ(file({"mkdir", "--mount-id", "101", "--fullpath", "copies"}).exitCode, 0);
  // With neither --fullpath nor --fullpaths, the request is still sent, but without either source
  // parameter.
  auto noSource = file({"copy", "--mount-id", "101", "--target-mount-id", "101", "--target-fullpath", "copies"});
  // Each element of "a.txt|/b.txt" gets a leading slash only if it lacks one, giving
  // "/a.txt|/b.txt".
  auto multi = file({"copy", "--mount-id", "101", "--fullpaths", "a.txt|/b.txt", "--target-mount-id", "101",
                     "--target-fullpath", "/copies", "--overwrite", "1"});
  auto sent = requestsTo("/m-api/1/file/copy");
  // The outputs of both runs are printed if the request count is wrong.
  ASSERT_EQ(sent.size(), 2u) << noSource.out << multi.out;
  EXPECT_FALSE(sent[0]["params"].contains("fullpath"));
  EXPECT_FALSE(sent[0]["params"].contains("fullpaths"));
  EXPECT_EQ(sent[0]["params"]["target_fullpath"], "/copies");
  EXPECT_EQ(sent[1]["params"]["fullpaths"], "/a.txt|/b.txt");
  EXPECT_EQ(sent[1]["params"]["overwrite"], "1");
  EXPECT_EQ(sent[1]["params"]["target_mount_id"], "101");
}

// Creates, renames (with a slashless path), inspects and deletes one folder. Afterwards, info on
// the deleted path must fail with exit 1, the code these tests see for service-side errors.
TEST_F(FileCommandTest, FolderLifecycleThroughTheService) {
  ASSERT_EQ(file({"mkdir", "--mount-id", "101", "--fullpath", "/life"}).exitCode, 0);
  auto renamed = file({"rename", "--mount-id", "101", "--fullpath", "life", "--newname", "cycle"});
  ASSERT_EQ(renamed.exitCode, 0) << renamed.out;
  EXPECT_EQ(parse(file({"info", "--mount-id", "101", "--fullpath", "cycle"}).out)["dir"], 1);
  auto deleted = file({"delete", "--mount-id", "101", "--fullpath", "/cycle"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.out;
  EXPECT_EQ(parse(deleted.out), json({{"result", "success"}}));
  auto missing = file({"info", "--mount-id", "101", "--fullpath", "/cycle"});
  EXPECT_EQ(missing.exitCode, 1) << missing.out;
}

// The printed URL must begin with the emulator's base URL; rfind(prefix, 0) == 0 is a prefix test.
// It must also point at the SSO sign-in path with a token, not at a relative link.
TEST_F(FileCommandTest, CoEditLinkBecomesAnAbsoluteSignInLink) {
  auto r = file({"cedit-url", "--mount-id", "101", "--fullpath", "readme.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string url = parse(r.out)["url"];
  EXPECT_EQ(url.rfind(emulator_->baseURL(), 0), 0u) << url;
  EXPECT_NE(url.find("/account/sso?token="), std::string::npos) << url;
  EXPECT_EQ(requestsTo("/m-api/2/file/cedit_url").at(0)["params"]["fullpath"], "/readme.txt");
}

// An open answer with an empty uris list must end in exit 1 and a message, and the output file
// must not be created.
TEST_F(FileCommandTest, DownloadWithoutAnAddressIsAServiceError) {
  emulator_->addFault({{"path", "/m-api/2/file/open"}, {"kind", "error_body"}, {"body", R"({"uris": []})"}});
  auto r = file({"download", "--mount-id", "101", "--fullpath", "/readme.txt", "--output", sb_.home() + "/a.pdf"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("响应中未找到下载地址"), std::string::npos) << r.out;
  EXPECT_FALSE(exists(sb_.home() + "/a.pdf"));
}

// Uploads: exact ranges, empty files, instant uploads, short sessions and failures.
class FileTransferTest : public FileCommandTest {
 protected:
  // Runs create-file on mount 101 with an explicit target path.
  RunResult upload(const std::string& local, const std::string& target) {
    return file({"create-file", "--mount-id", "101", "--file", local, "--fullpath", target});
  }
  // Returns the named header from each recorded request to the path, in recorded order, with an
  // empty string where a request lacks it.
  static std::vector<std::string> headerValues(const std::string& path, const std::string& header) {
    std::vector<std::string> out;
    for (const auto& r : requestsTo(path)) out.push_back(r["headers"].value(header, std::string()));
    return out;
  }
};

// Uploads 10 MiB (10485760 bytes) in 4 MiB parts. Downloads it twice to show that an existing
// download target is kept and a numbered name is used instead.
TEST_F(FileTransferTest, TenMebibytesGoInThreeExactRangesThenDownloadIdentically) {
  std::string bytes(10 * 1024 * 1024, '\0');
  // A non-uniform byte pattern, so that parts sent out of order or at the wrong offset would
  // change the downloaded bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
  auto r = upload(localFile("ten.bin", bytes), "/ten.bin");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("上传完成 (已上传): ten.bin"), std::string::npos) << r.err;
  EXPECT_EQ(parse(r.out)["fullpath"], "ten.bin");
  // Ranges are inclusive. 4194304 bytes per part gives 0-4194303 and 4194304-8388607, and the last
  // part carries the remaining 2 MiB up to byte 10485759.
  EXPECT_EQ(headerValues("/upload_part", "x-vl-upload-range"),
            (std::vector<std::string>{"0-4194303", "4194304-8388607", "8388608-10485759"}));
  EXPECT_EQ(requestsTo("/upload_finish").size(), 1u);

  // Nothing in this test creates down/ beforehand, so the download has to create the directory.
  const std::string out = sb_.home() + "/down/ten.bin";
  auto d = file({"download", "--mount-id", "101", "--fullpath", "/ten.bin", "--output", out});
  ASSERT_EQ(d.exitCode, 0) << d.out << d.err;
  // Progress and size go to stderr. 10485760 / 1048576 prints as 10.00 MB.
  EXPECT_TRUE(d.out.empty()) << d.out;
  EXPECT_NE(d.err.find("文件大小: 10.00 MB"), std::string::npos) << d.err;
  EXPECT_EQ(readFile(out), bytes);
  // An existing target is never overwritten.
  d = file({"download", "--mount-id", "101", "--fullpath", "/ten.bin", "--output", out});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  // The second download to the same path lands in ten(1).bin, with the counter placed before the
  // extension.
  EXPECT_NE(d.err.find("下载完成: " + sb_.home() + "/down/ten(1).bin (10.00 MB)"), std::string::npos) << d.err;
  EXPECT_EQ(readFile(sb_.home() + "/down/ten(1).bin"), bytes);
}

// A zero-byte file still opens and finishes a session, but sends no part.
TEST_F(FileTransferTest, EmptyFileOpensASessionWithoutParts) {
  auto r = upload(localFile("empty.txt", ""), "/empty.txt");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(requestsTo("/upload_init").size(), 1u);
  EXPECT_TRUE(requestsTo("/upload_part").empty());
  EXPECT_EQ(requestsTo("/upload_finish").size(), 1u);
}

// The first create-file has no --fullpath, so the file is stored as /x.pdf. The "~/" argument is
// not expanded by a shell here; the program expands it against HOME, which is the sandbox home
// where localFile wrote the file.
TEST_F(FileTransferTest, KnownContentUploadsInstantlyAndHomeIsExpanded) {
  localFile("x.pdf", "instant content");
  ASSERT_EQ(file({"create-file", "--mount-id", "101", "--file", "~/x.pdf"}).exitCode, 0);
  // Clears the request log so that the counts below cover only the second upload.
  emulator_->clearRequests();
  auto again = file({"create-file", "--mount-id", "101", "--file", "~/x.pdf", "--fullpath", "/copy-of-x.pdf"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_NE(again.err.find("秒传（哈希命中）"), std::string::npos) << again.err;
  EXPECT_EQ(requestsTo("/m-api/2/file/create_file").size(), 1u);
  EXPECT_TRUE(requestsTo("/upload_init").empty());
  // 15 is the length of "instant content".
  EXPECT_EQ(parse(file({"info", "--mount-id", "101", "--fullpath", "/x.pdf"}).out)["filesize"], 15);
}

// When upload_init answers 202, the upload succeeds without sending any part or finish request.
TEST_F(FileTransferTest, AcceptedSessionNeedsNoParts) {
  emulator_->addFault({{"path", "/upload_init"}, {"kind", "upload_init_202"}});
  auto r = upload(localFile("short.txt", "nothing more to send"), "/short.txt");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(requestsTo("/upload_part").empty());
  EXPECT_TRUE(requestsTo("/upload_finish").empty());
}

// A failing part must abort the session once and never finish it. The reported range 0-18 covers
// the 19 bytes of "this part will fail".
TEST_F(FileTransferTest, FailingPartAbortsTheSession) {
  emulator_->addFault({{"path", "/upload_part"}, {"kind", "http500"}});
  auto r = upload(localFile("fail.txt", "this part will fail"), "/fail.txt");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("上传失败: uploading parts: upload_part 0 (range 0-18) returned HTTP 500"), std::string::npos)
      << r.out;
  EXPECT_EQ(requestsTo("/upload_abort").size(), 1u);
  EXPECT_TRUE(requestsTo("/upload_finish").empty());
}

// Uploads 256 KiB, then breaks two downloads of it. A 404 must leave neither the output nor a
// .part file. A body cut after 100000 bytes must leave exactly those bytes in out + ".part", no
// file at the final name, and an error marked retryable.
TEST_F(FileTransferTest, BrokenDownloadsLeaveNoCompleteLookingFile) {
  std::string bytes(256 * 1024, 'd');
  ASSERT_EQ(upload(localFile("cut.bin", bytes), "/cut.bin").exitCode, 0);
  const std::string out = sb_.home() + "/cut.bin.copy";

  emulator_->addFault({{"path", "/__download/*"}, {"kind", "status"}, {"status", 404}});
  auto missing = file({"download", "--mount-id", "101", "--fullpath", "/cut.bin", "--output", out});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("下载失败，HTTP 状态码: 404"), std::string::npos) << missing.out;
  EXPECT_FALSE(exists(out));
  EXPECT_FALSE(exists(out + ".part"));

  emulator_->addFault({{"path", "/__download/*"}, {"kind", "cut_body"}, {"after_bytes", 100000}});
  auto cut = file({"download", "--mount-id", "101", "--fullpath", "/cut.bin", "--output", out});
  EXPECT_EQ(cut.exitCode, 1);
  auto envelope = parse(cut.out)["error"];
  EXPECT_NE(envelope["message"].get<std::string>().find("下载中断: "), std::string::npos) << cut.out;
  EXPECT_EQ(envelope["retryable"], true) << cut.out;
  EXPECT_FALSE(exists(out));
  EXPECT_EQ(readFile(out + ".part").size(), 100000u);
}

// Without a length in the response, no total size line is printed, yet the whole body is still
// saved.
TEST_F(FileTransferTest, DownloadWithoutLengthReportsNoTotal) {
  ASSERT_EQ(upload(localFile("nolen.txt", "streamed"), "/nolen.txt").exitCode, 0);
  emulator_->addFault({{"path", "/__download/*"}, {"kind", "no_length"}});
  const std::string out = sb_.home() + "/nolen.out";
  auto r = file({"download", "--mount-id", "101", "--fullpath", "/nolen.txt", "--output", out});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("文件大小"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(out), "streamed");
}

}  // namespace
}  // namespace lvc::e2e
#endif
