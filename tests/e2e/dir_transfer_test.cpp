// Whole folders both ways against the emulator: trees with empty folders and non-ASCII names, re-runs
// that send nothing, links and special files left alone, faults survived by retries, a killed download
// resumed with a range, dry runs that change nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/emulator_test.hpp"
#include "support/test_support.hpp"

namespace lvc::e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::readAll;
using testsupport::TempDir;
using testsupport::writeAll;

// The fixture's helpers run a command for either storage family with its credentials, snapshot
// local trees, build sample trees, and read counters and request logs back from the emulator.
class DirTransferTest : public LoggedInTest {
 protected:
  // The family's command with its library flags, then args.
  RunResult dir(const std::string& family, std::vector<std::string> args) {
    // "ent" runs ent file with the org client pair; any other family name runs the personal file
    // command on mount 101.
    std::vector<std::string> full = family == "ent" ? std::vector<std::string>{"ent", "file"}
                                                    : std::vector<std::string>{"file", "--mount-id", "101"};
    if (family == "ent") full.insert(full.end(), {"--org-client-id", "emu-org-client-1", "--org-client-secret", "emu-org-secret-1"});
    full.insert(full.end(), args.begin(), args.end());
    return sb_.run(full);
  }
  // Every file under root, by relative path, with its bytes; folders as entries with a trailing "/".
  static std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string rel = fs::relative(e.path(), root).generic_string();
      if (e.is_directory()) {
        out[rel + "/"] = "";
      } else {
        out[rel] = readAll(e.path());
      }
    }
    return out;
  }
  // Content of its own for each tag: content the service already holds would go up instantly.
  static void makeSampleTree(const std::string& root, const std::string& tag = "") {
    // Four files (one empty, one of 300000 bytes, non-ASCII names including a space) and two
    // folders that hold no files. The tag changes only a.txt and b.bin, so the other two files
    // have the same content for every tag.
    fs::create_directories(root + "/docs/报告/深层");
    fs::create_directories(root + "/empty/inner-empty");
    writeAll(root + "/a.txt", "alpha" + tag);
    writeAll(root + "/docs/b.bin", std::string(300000, 'b') + tag);
    writeAll(root + "/docs/报告/年度 总结.md", "年度总结\n");
    writeAll(root + "/docs/报告/深层/zero", "");
  }
  // Picks the five counters from the summary, so tests can compare them as one JSON object.
  static nlohmann::json countsOf(const RunResult& r) {
    auto doc = parse(r.out);
    return {{"files", doc["files"]}, {"transferred", doc["transferred"]}, {"instant", doc["instant"]},
            {"skipped", doc["skipped"]}, {"failed", doc["failed"]}};
  }
  // Counts logged requests with the given HTTP method; each comparison adds 0 or 1.
  static std::size_t requestsWithMethod(const std::string& method) {
    std::size_t n = 0;
    const auto log = emulator_->requests();
    for (const auto& r : log["requests"]) n += r["method"] == method;
    return n;
  }
};

TEST_F(DirTransferTest, TreeGoesUpAndComesBackByteForByteAndReRunsSendNothing) {
  for (const std::string family : {"personal", "ent"}) {
    SCOPED_TRACE(family);
    TempDir up("lvc-up"), down("lvc-down");
    makeSampleTree(up.path(), family);
    const std::string remote = "/trees/" + family;
    // The events file sits beside the uploaded folder, named after it, so it is neither uploaded
    // nor counted among the files.
    const std::string events = up.path() + "/../" + fs::path(up.path()).filename().string() + ".events";
    auto sent = dir(family, {"upload-dir", "--local", up.path(), "--fullpath", remote, "--jobs", "16", "--events", events});
    ASSERT_EQ(sent.exitCode, 0) << sent.err << sent.out;
    // Content the service holds from elsewhere (the empty file, the file both families share) goes up
    // instantly.
    auto counts = countsOf(sent);
    // Each file is either transferred or instant, and which one depends on what the service
    // already holds, so only the sum of 4 is fixed.
    EXPECT_EQ(counts["transferred"].get<int>() + counts["instant"].get<int>(), 4) << counts;
    EXPECT_EQ(counts["files"], 4);
    EXPECT_EQ(counts["failed"], 0);
    std::ifstream lines(events);
    std::size_t uploaded = 0;
    for (std::string line; std::getline(lines, line);) {
      auto event = parse(line);
      EXPECT_TRUE(event["event"] == "uploaded" || event["event"] == "instant") << line;
      // Every event line carries a sha1 string, so four lines means one per file.
      uploaded += event["sha1"].is_string();
    }
    EXPECT_EQ(uploaded, 4u);
    // Removed here because it lies outside the temporary folder.
    fs::remove(events);

    // The upload used 16 jobs and this download uses 1; the trees must match either way.
    auto fetched = dir(family, {"download-dir", "--fullpath", remote, "--local", down.path() + "/copy", "--jobs", "1"});
    ASSERT_EQ(fetched.exitCode, 0) << fetched.err << fetched.out;
    EXPECT_EQ(treeOf(down.path() + "/copy"), treeOf(up.path()));

    // Cleared so the checks below see only the re-runs' requests.
    emulator_->clearRequests();
    auto again = dir(family, {"upload-dir", "--local", up.path(), "--fullpath", remote});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(countsOf(again), (nlohmann::json{{"files", 4}, {"transferred", 0}, {"instant", 0}, {"skipped", 4}, {"failed", 0}}));
    auto fetchedAgain = dir(family, {"download-dir", "--fullpath", remote, "--local", down.path() + "/copy"});
    ASSERT_EQ(fetchedAgain.exitCode, 0) << fetchedAgain.err;
    EXPECT_EQ(parse(fetchedAgain.out)["skipped"], 4);
    // No PUT and no /__download/ path means neither re-run moved content; listing requests are
    // allowed.
    EXPECT_EQ(requestsWithMethod("PUT"), 0u) << "no content went up";
    const auto log = emulator_->requests();
    for (const auto& r : log["requests"]) {
      EXPECT_FALSE(r["path"].get<std::string>().starts_with("/__download/")) << "no content came down";
    }
  }
}

TEST_F(DirTransferTest, ContentTheServiceHoldsIsInstantAndLinksAndSpecialFilesAreLeftAlone) {
  TempDir up("lvc-up");
  writeAll(up.path() + "/one.txt", "same bytes");
  fs::create_directories(up.path() + "/copy");
  writeAll(up.path() + "/copy/two.txt", "same bytes");
  // Two links (to a file and to a folder) and a FIFO: with the two regular files that makes 5
  // entries. The 3 special ones are skipped, and the two identical contents give one transfer and
  // one instant upload.
  fs::create_symlink("/etc/hostname", up.path() + "/link");
  fs::create_directory_symlink("/etc", up.path() + "/etc-link");
  ASSERT_EQ(::mkfifo((up.path() + "/pipe").c_str(), 0600), 0);
  auto sent = dir("personal", {"upload-dir", "--local", up.path(), "--fullpath", "/instant", "--jobs", "1",
                               "--events", "-"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(countsOf(sent), (nlohmann::json{{"files", 5}, {"transferred", 1}, {"instant", 1}, {"skipped", 3}, {"failed", 0}}));
  // With --events "-", events go to standard error as JSON lines.
  EXPECT_NE(sent.err.find(R"("event":"skipped","path":"etc-link")"), std::string::npos) << sent.err;
  EXPECT_NE(sent.err.find("符号链接"), std::string::npos);
  EXPECT_NE(sent.err.find("特殊文件"), std::string::npos);
  auto listed = parse(file({"ls", "--mount-id", "101", "--fullpath", "/instant"}).out);
  std::set<std::string> names;
  for (const auto& e : listed["list"]) names.insert(e["filename"].get<std::string>());
  // Only the real folder and file arrive at the remote top level; no link, etc-link or pipe.
  EXPECT_EQ(names, (std::set<std::string>{"copy", "one.txt"}));
}

TEST_F(DirTransferTest, FaultsOnFivePercentAndResetsOnOnePercentEndWithEveryFileInPlace) {
  TempDir up("lvc-up");
  // 300 files spread round-robin over seven folders by i % 7; for example, file 8 goes to
  // d1/f008.txt.
  for (int i = 0; i < 7; ++i) fs::create_directories(fmt::format("{}/d{}", up.path(), i));
  for (int i = 0; i < 300; ++i) writeAll(fmt::format("{}/d{}/f{:03}.txt", up.path(), i % 7, i), fmt::format("file {}", i));
  // 5% of all requests answer 500 with a fixed seed, and 1% reset the connection; --retries 10
  // must absorb both so all 300 files transfer.
  emulator_->addFault({{"path", "*"}, {"kind", "http500"}, {"rate", 0.05}, {"seed", 42}});
  emulator_->addFault({{"path", "*"}, {"kind", "reset"}, {"rate", 0.01}});
  auto sent = dir("personal", {"upload-dir", "--local", up.path(), "--fullpath", "/faulty", "--retries", "10"});
  // Cleared before the download, so the comparison runs without faults.
  emulator_->clearFaults();
  ASSERT_EQ(sent.exitCode, 0) << sent.err << sent.out;
  EXPECT_EQ(parse(sent.out)["transferred"], 300);
  TempDir down("lvc-down");
  auto fetched = dir("personal", {"download-dir", "--fullpath", "/faulty", "--local", down.path()});
  ASSERT_EQ(fetched.exitCode, 0) << fetched.err;
  EXPECT_EQ(treeOf(down.path()), treeOf(up.path()));
}

TEST_F(DirTransferTest, KilledDownloadIsResumedWithARangeAndVerifies) {
  TempDir up("lvc-up"), down("lvc-down");
  // 64 MiB of zeros, with the first byte of each 4 KiB page set to its page index cast to char.
  // Page 1 holds 1 and page 256 wraps to 0, so bytes written at the wrong offset show up in the
  // comparison.
  std::string big(64 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
  writeAll(up.path() + "/big.bin", big);
  ASSERT_EQ(dir("personal", {"upload-dir", "--local", up.path(), "--fullpath", "/big"}).exitCode, 0);

  const std::int64_t half = 32 << 20;
  // The download body stalls for 30 s after 32 MiB, holding the first run half way.
  emulator_->addFault({{"path", "/__download/*"}, {"kind", "stall_body"}, {"after_bytes", half}, {"delay_ms", 30000}});
  auto running = sb_.start({"file", "--mount-id", "101", "download-dir", "--fullpath", "/big", "--local", down.path()});
  const std::string part = down.path() + "/big.bin.part";
  std::error_code ec;
  // Polls up to 600 × 50 ms (30 s) for the .part file to come within 1 MiB of the stall point.
  for (int i = 0; i < 600 && !(fs::exists(part, ec) && fs::file_size(part, ec) >= static_cast<std::uintmax_t>(half - (1 << 20))); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(fs::file_size(part, ec), static_cast<std::uintmax_t>(half - (1 << 20))) << running.errSoFar();
  // SIGKILL gives the program no chance to clean up, so the .part file stays as it is.
  ASSERT_TRUE(running.signal(SIGKILL));
  running.finish(std::chrono::seconds(10));
  emulator_->clearFaults();
  // Cleared so only the resumed run's requests are examined.
  emulator_->clearRequests();

  auto resumed = dir("personal", {"download-dir", "--fullpath", "/big", "--local", down.path()});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(readAll(down.path() + "/big.bin"), big);
  // After a verified resume the content sits under the final name and the .part file is gone.
  EXPECT_FALSE(fs::exists(part));
  std::vector<std::string> ranges;
  const auto log = emulator_->requests();
  for (const auto& r : log["requests"]) {
    if (r["path"].get<std::string>().starts_with("/__download/")) ranges.push_back(r["headers"].value("Range", ""));
  }
  // Exactly one content request, with a Range starting at or past the bytes already held, so the
  // first half is not fetched again; substr(6) skips "bytes=".
  ASSERT_EQ(ranges.size(), 1u) << log.dump();
  EXPECT_TRUE(ranges[0].starts_with("bytes=")) << ranges[0];
  EXPECT_GE(std::stoll(ranges[0].substr(6)), half - (1 << 20));
}

TEST_F(DirTransferTest, DryRunPlansWithListingsOnly) {
  TempDir up("lvc-up"), down("lvc-down");
  makeSampleTree(up.path());
  ASSERT_EQ(dir("personal", {"upload-dir", "--local", up.path(), "--fullpath", "/planned"}).exitCode, 0);
  writeAll(up.path() + "/new.txt", "new");
  emulator_->clearRequests();
  auto planned = dir("personal", {"--dry-run", "upload-dir", "--local", up.path(), "--fullpath", "/planned"});
  ASSERT_EQ(planned.exitCode, 0) << planned.err;
  auto doc = parse(planned.out);
  // Only the file added after the first upload is planned; the four already present count as
  // skipped.
  EXPECT_EQ(doc["plan"], (nlohmann::json::array({{{"action", "upload"}, {"path", "new.txt"}}})));
  EXPECT_EQ(doc["skipped"], 4);
  auto fetchPlan = dir("personal", {"--dry-run", "download-dir", "--fullpath", "/planned", "--local", down.path()});
  ASSERT_EQ(fetchPlan.exitCode, 0) << fetchPlan.err;
  // Planning a download into an empty folder counts 4 transfers but writes nothing.
  EXPECT_EQ(parse(fetchPlan.out)["transferred"], 4);
  EXPECT_TRUE(treeOf(down.path()).empty());
  const auto log = emulator_->requests();
  // Only listing requests reached the emulator in either dry run.
  for (const auto& r : log["requests"]) EXPECT_EQ(r["path"], "/m-api/1/file/ls") << r;
}

TEST_F(DirTransferTest, OneFailedFileGivesExitOneWithTheSummaryAndBadFlagsAreRefusedFirst) {
  TempDir up("lvc-up");
  writeAll(up.path() + "/ok.txt", "fine");
  writeAll(up.path() + "/bad.txt", "refused");
  // The first create_file call returns a permission error body once (count 1). With --jobs 1,
  // exactly one of the two files fails and the other transfers.
  emulator_->addFault({{"path", "/m-api/2/file/create_file"}, {"kind", "error_body"}, {"count", 1},
                       {"body", R"({"error_code": 40301, "error_msg": "no right"})"}});
  auto sent = dir("personal", {"upload-dir", "--local", up.path(), "--fullpath", "/partial", "--jobs", "1"});
  emulator_->clearFaults();
  EXPECT_EQ(sent.exitCode, 1) << sent.err;
  auto doc = parse(sent.out);
  EXPECT_EQ(doc["failed"], 1);
  EXPECT_EQ(doc["transferred"], 1);
  ASSERT_EQ(doc["failures"].size(), 1u);
  EXPECT_EQ(doc["failures"][0]["error"]["category"], "auth");
  // Standard error holds exactly one line.
  EXPECT_EQ(std::count(sent.err.begin(), sent.err.end(), '\n'), 1) << sent.err;

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each bad flag exits 3: --jobs 0, --retries 11 (one above the 10 accepted elsewhere), and
  // --local naming a file instead of a folder.
  for (const Case& c : std::vector<Case>{
           {{"upload-dir", "--local", up.path(), "--jobs", "0"}, "--jobs"},
           {{"upload-dir", "--local", up.path(), "--retries", "11"}, "--retries"},
           {{"upload-dir", "--local", up.path() + "/ok.txt"}, "本地目录不存在"},
       }) {
    auto r = dir("personal", c.args);
    EXPECT_EQ(r.exitCode, 3) << c.message << r.err;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
  }
}

// Mirrors: what the source lacks leaves the destination, remote removals to the recycle bin, and only
// when every transfer went through and the count is within --max-delete.
TEST_F(DirTransferTest, DeleteMirrorsBothWaysWithinItsLimitAndOnlyAfterEveryTransferSucceeded) {
  for (const std::string family : {"personal", "ent"}) {
    SCOPED_TRACE(family);
    TempDir up("lvc-up"), down("lvc-down");
    const std::string remote = "/mirror/" + family;
    fs::create_directories(up.path() + "/keep");
    fs::create_directories(up.path() + "/gone/deep");
    writeAll(up.path() + "/keep/k.txt", "keep " + family);
    writeAll(up.path() + "/gone/deep/g.txt", "gone " + family);
    writeAll(up.path() + "/top.txt", "top " + family);
    ASSERT_EQ(dir(family, {"upload-dir", "--local", up.path(), "--fullpath", remote}).exitCode, 0);
    ASSERT_EQ(dir(family, {"download-dir", "--fullpath", remote, "--local", down.path()}).exitCode, 0);

    fs::remove_all(up.path() + "/gone");
    fs::remove(up.path() + "/top.txt");
    // gone/ counts as one item together with top.txt, making 2 deletions. --max-delete 1 refuses
    // both, exits 1 and deletes nothing.
    auto limited = dir(family, {"upload-dir", "--local", up.path(), "--fullpath", remote, "--delete", "--max-delete", "1"});
    EXPECT_EQ(limited.exitCode, 1) << limited.err;
    EXPECT_NE(limited.err.find("将删除 2 项，超过 --max-delete 1"), std::string::npos) << limited.err;
    EXPECT_EQ(parse(limited.out)["deleted"], 0);

    auto mirrored = dir(family, {"upload-dir", "--local", up.path(), "--fullpath", remote, "--delete", "--events", "-"});
    ASSERT_EQ(mirrored.exitCode, 0) << mirrored.err;
    // The deleted event names the folder gone, not the files inside it.
    EXPECT_EQ(parse(mirrored.out)["deleted"], 2);
    EXPECT_NE(mirrored.err.find(R"("event":"deleted","path":"gone")"), std::string::npos) << mirrored.err;
    const auto recycled = family == "ent" ? sb_.run({"ent", "file", "--org-client-id", "emu-org-client-1",
                                                     "--org-client-secret", "emu-org-secret-1", "recycle"})
                                          : file({"recycle", "--mount-id", "101"});
    // The recycle listing shows the removed path without its leading slash.
    EXPECT_NE(recycled.out.find(remote.substr(1) + "/top.txt"), std::string::npos) << recycled.out;

    // The local copy follows; a local file the filter leaves out stays.
    writeAll(down.path() + "/notes.tmp", "mine");
    // The local --delete removes gone and top.txt (2 items), while notes.tmp, which --exclude
    // keeps out of the comparison, stays.
    auto local = dir(family, {"download-dir", "--fullpath", remote, "--local", down.path(), "--delete", "--exclude", "*.tmp"});
    ASSERT_EQ(local.exitCode, 0) << local.err;
    EXPECT_EQ(parse(local.out)["deleted"], 2);
    EXPECT_EQ(treeOf(down.path()), (std::map<std::string, std::string>{
                                       {"keep/", ""}, {"keep/k.txt", "keep " + family}, {"notes.tmp", "mine"}}));
  }
  // A failed transfer: nothing is removed.
  TempDir up("lvc-up");
  // new.txt is uploaded, then removed locally while newer.txt is added. The injected fault makes
  // newer.txt's create_file fail, so the mirror must keep new.txt on the remote side.
  writeAll(up.path() + "/new.txt", "new");
  ASSERT_EQ(dir("personal", {"upload-dir", "--local", up.path(), "--fullpath", "/mirror/failing"}).exitCode, 0);
  writeAll(up.path() + "/newer.txt", "newer");
  fs::remove(up.path() + "/new.txt");
  emulator_->addFault({{"path", "/m-api/2/file/create_file"}, {"kind", "error_body"}, {"count", 1},
                       {"body", R"({"error_code": 40301, "error_msg": "no right"})"}});
  auto failing = dir("personal", {"upload-dir", "--local", up.path(), "--fullpath", "/mirror/failing", "--delete"});
  emulator_->clearFaults();
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_EQ(parse(failing.out)["deleted"], 0);
  EXPECT_NE(file({"ls", "--mount-id", "101", "--fullpath", "/mirror/failing"}).out.find("new.txt"), std::string::npos);
}

TEST_F(DirTransferTest, IncludeAndExcludeSelectTheSameFilesBothWays) {
  TempDir up("lvc-up"), down("lvc-down");
  fs::create_directories(up.path() + "/src/lib");
  fs::create_directories(up.path() + "/build");
  for (const char* name : {"src/a.cpp", "src/lib/b.cpp", "src/lib/b.o", "build/c.cpp", "README.md", "x.cpp"}) {
    writeAll(up.path() + "/" + name, std::string("filtered ") + name);
  }
  const std::vector<std::string> filters = {"--include", "**.cpp,*.md", "--exclude", "build/**"};
  auto args = [&](std::vector<std::string> head) {
    head.insert(head.end(), filters.begin(), filters.end());
    return head;
  };
  auto sent = dir("personal", args({"upload-dir", "--local", up.path(), "--fullpath", "/filtered", "--events", "-"}));
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(parse(sent.out)["files"], 4);
  // Everything comes back through the same filters, however much more the remote side holds.
  ASSERT_EQ(dir("personal", {"upload-dir", "--local", up.path(), "--fullpath", "/filtered-all"}).exitCode, 0);
  auto fetched = dir("personal", args({"download-dir", "--fullpath", "/filtered-all", "--local", down.path()}));
  ASSERT_EQ(fetched.exitCode, 0) << fetched.err;
  std::set<std::string> files;
  for (const auto& [path, bytes] : treeOf(down.path())) {
    if (!path.ends_with("/")) files.insert(path);
  }
  EXPECT_EQ(files, (std::set<std::string>{"README.md", "src/a.cpp", "src/lib/b.cpp", "x.cpp"}));
  // "[abc" is an unterminated bracket expression, rejected as a validation error with exit 3.
  auto bad = dir("personal", {"upload-dir", "--local", up.path(), "--include", "[abc"});
  EXPECT_EQ(bad.exitCode, 3);
}

// The files of a folder that were opened or read while run ran, by name (inotify sees every process).
std::set<std::string> filesReadDuring(const std::string& folder, const std::function<void()>& run) {
  // Non-blocking, so the read loop ends once the queued events are drained after run returns.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  // Watches the folder's own entries only, not its subfolders.
  EXPECT_GE(::inotify_add_watch(fd, folder.c_str(), IN_OPEN | IN_ACCESS), 0);
  run();
  std::set<std::string> names;
  alignas(inotify_event) char buf[64 * 1024];
  // Events are variable-length: a header followed by len bytes of name, which is how the loop
  // advances through the buffer.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      // len 0 marks an event on the watched folder itself; folder events are skipped too.
      if (event->len > 0 && !(event->mask & IN_ISDIR)) names.insert(event->name);
      p += sizeof(inotify_event) + event->len;
    }
  }
  ::close(fd);
  return names;
}

TEST_F(DirTransferTest, AReRunReadsNoUnchangedFileThanksToTheHashCache) {
  TempDir up("lvc-up"), down("lvc-down");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeAll(up.path() + "/" + name, std::string("cached ") + name);
  // Files changed within the file system's clock tick are not remembered: let them settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ASSERT_EQ(dir("personal", {"upload-dir", "--local", up.path(), "--fullpath", "/cached"}).exitCode, 0);
  // b.txt is changed after the upload; the re-run must open only b.txt and take the other two from
  // the hash cache.
  writeAll(up.path() + "/b.txt", "changed b");
  RunResult again;
  const auto read = filesReadDuring(up.path(), [&] {
    again = dir("personal", {"upload-dir", "--local", up.path(), "--fullpath", "/cached"});
  });
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(read, (std::set<std::string>{"b.txt"}));
  EXPECT_EQ(parse(again.out)["transferred"], 1);
  EXPECT_EQ(parse(again.out)["skipped"], 2);

  // Downloads compare through the same cache.
  ASSERT_EQ(dir("personal", {"download-dir", "--fullpath", "/cached", "--local", down.path()}).exitCode, 0);
  // The second download runs after the wait, so the files it found can be remembered; the third
  // run must then read none of them.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ASSERT_EQ(dir("personal", {"download-dir", "--fullpath", "/cached", "--local", down.path()}).exitCode, 0);
  const auto fetchedRead = filesReadDuring(down.path(), [&] {
    auto r = dir("personal", {"download-dir", "--fullpath", "/cached", "--local", down.path()});
    EXPECT_EQ(parse(r.out)["skipped"], 3) << r.out;
  });
  EXPECT_TRUE(fetchedRead.empty()) << *fetchedRead.begin();
}

}  // namespace
}  // namespace lvc::e2e
