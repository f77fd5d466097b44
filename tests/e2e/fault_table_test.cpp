/*
 * Runs the command-line program against a shared service emulator once per fault row and checks
 * how it fails. Each row's setup installs emulator faults or plants local state. `execute` then
 * starts the program, either directly in the sandbox or through `unshare` and a bash script that
 * mounts a small or always-full disk. If the row has an `Interrupt`, the run is interrupted once
 * its phase is seen. `runRow` then checks the exit code, the start of the message, the files on
 * disk, the aborted upload session and any extra check. Faults are cleared before and after every
 * row because all rows share one emulator.
 */
#ifdef LVC_EMULATOR_BINARY
// What the program does when the service, the network, the disk, the stored state or the user lets it
// down, one row per fault: what goes wrong, the command, the exit code, how the message starts, what
// must be on disk afterwards and, for uploads, that the session was aborted at the emulator. Every row
// ends within 30 seconds or fails as hung.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <glob.h>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Passed to `runWithin` and `finish`. `runRow` reads an exit code of -1 as a run still going at
// this limit and fails the row as hung.
constexpr auto kRowLimit = 30s;
// How long a long phase may take to get under way before the row gives up on it.
constexpr auto kPhaseLimit = 20s;
// 1 MiB. With the upload chunk size of 262144 this makes four parts: 1048576 / 262144 = 4.
constexpr std::size_t kFileSize = 1 << 20;
// Replaced wherever it occurs inside an argument, so "{home}/up.bin" becomes the sandbox home
// followed by "/up.bin".
constexpr const char* kHome = "{home}";
// The row's own remote file name: rows share one emulator.
constexpr const char* kRemote = "{remote}";

// Declared ahead so that `Interrupt` can name `FaultTable` in its callback types.
class FaultTable;

// Where the command runs: in the sandbox, or in a mount namespace where home/full is a small tmpfs
// or the always-full device.
enum class Place { Sandbox, SmallDisk, FullDevice };

// Done to the run once it is in the phase that `underWay` recognises: a signal sent, or a change made
// behind its back.
struct Interrupt {
  // Zero sends no signal: `execute` sends one only when this is non-zero.
  int signal = 0;
  // Polled for up to kPhaseLimit. When empty, the row is not interrupted and `meddle` is never
  // called.
  std::function<bool(FaultTable&, const Running&)> underWay;
  // Called after the signal when a row sets both.
  std::function<void(FaultTable&)> meddle;
};

// An empty `message` or `messageHas` accepts any message: `rfind("", 0)` returns 0 and `find("")`
// returns 0.
struct Row {
  std::string name;
  std::function<void(FaultTable&)> setup;
  std::vector<std::string> command;  // kHome and kRemote stand for the sandbox's home and the remote name
  // `message` is checked only when this is non-zero, but `messageHas` is checked on success too.
  int exitCode = 0;
  std::string message;     // how the error message starts (JSON envelope, else standard error)
  std::string messageHas;  // a part the message must hold
  std::vector<std::string> present, absent;  // below home; below "full/": in the namespace's disk
  // When set, `expectSessionAborted` requires exactly one successful abort of the first part's
  // session and no finish request.
  bool sessionAborted = false;
  Interrupt interrupt;
  Place place = Place::Sandbox;
  std::function<void(FaultTable&, const RunResult&)> check;  // what else must hold
};

// googletest finds this by argument-dependent lookup, so a failing row is shown by its name
// instead of a byte dump of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Deterministic bytes. For example, i = 0 gives 0, i = 1 gives 131 >> 3 = 16, and i = 2 gives 262
// >> 3 = 32.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  return bytes;
}

std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
  // The search resumes after the inserted value, so a value that itself contains the placeholder
  // is never replaced again and the loop cannot run forever.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// Runs the command inside a mount namespace; afterwards "full.list" in home names what is in home/full.
// Without root, the namespace maps us to root to mount, and the program runs as us again.
const char* kSmallDiskScript = R"(mount -t tmpfs -o size=256k tmpfs "$HOME/full" || exit 111
$LVC_AS_CALLER "$0" "$@"; rc=$?
ls -A "$HOME/full" > "$HOME/full.list"; exit $rc)";
// Bind-mounting needs an existing target, so an empty regular file is created first. Exit 111
// marks a failed setup rather than a program result. "$0" is LVC_BINARY, because `commandLine`
// passes it right after the script. The program's status is kept in rc so that the listing step
// does not replace it. When run as root, LVC_AS_CALLER is unset and expands to nothing. `stat -c
// %F` records the file type, so a check can see that the device was still mounted there.
const char* kFullDeviceScript = R"(: > "$HOME/full" && mount --bind /dev/full "$HOME/full" || exit 111
$LVC_AS_CALLER "$0" "$@"; rc=$?
stat -c %F "$HOME/full" > "$HOME/full.list"; exit $rc)";

// The helpers are public because the row lambdas and free functions below drive the fixture
// through them.
class FaultTable : public LoggedInTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    // With the file backend the stored login is kept below home, which is where the vault rows
    // overwrite it.
    sb_.env["LVC_KEYCHAIN_BACKEND"] = "file";
    if (getuid() != 0) {
      // The scripts run as namespace root in order to mount. These options map back to the
      // caller's user and group so that the program itself runs unprivileged.
      sb_.env["LVC_AS_CALLER"] =
          "unshare --map-user=" + std::to_string(getuid()) + " --map-group=" + std::to_string(getgid()) + " --";
    }
    LoggedInTest::SetUp();
    // Drops faults that an earlier row in the same process may have left on the shared emulator.
    emulator_->clearFaults();
  }
  // Clears again so that a row that stopped early does not leave its faults to the next row.
  void TearDown() override { emulator_->clearFaults(); }

 public:
  std::string home() const { return sb_.home(); }
  // Unique to the sandbox, so that no row meets another's remote files.
  std::string remote() const { return fs::path(sb_.home()).filename().string() + ".bin"; }
  Sandbox& sandbox() { return sb_; }
  static const EmulatorProcess& emulator() { return *emulator_; }
  static void fault(const json& f) { emulator_->addFault(f); }
  static void clearRequests() { emulator_->clearRequests(); }
  static std::vector<json> sent(const std::string& path) { return requestsTo(path); }
  static json tokens() { return emulator_->tokens(); }
  static void revoke(const std::string& token) { emulator_->changeTokens({{"revoke", token}}); }
  // A run still going at kRowLimit comes back with exit code -1, which the fault-table checks read
  // as hung.
  RunResult lvc(std::vector<std::string> args) { return sb_.runWithin(kRowLimit, args); }

  // A local file of kFileSize patterned bytes, its content unique to the sandbox: content the service
  // holds already would be stored without any upload.
  std::string localFile(const std::string& name) {
    const std::string path = home() + "/" + name;
    // Prefixing the home path makes the content differ for each sandbox, and the cut to kFileSize
    // keeps the size, and so the part count, the same.
    writeFile(path, (home() + patterned(kFileSize)).substr(0, kFileSize));
    return path;
  }
  // The remote file in library 101, uploaded without faults, then a clean request log.
  void remoteFile() {
    auto up = lvc({"file", "create-file", "--mount-id", "101", "--file", localFile("src.bin"), "--fullpath",
                   "/" + remote()});
    ASSERT_EQ(up.exitCode, 0) << up.out << up.err;
    // Row checks that count requests then see only the row's own command.
    clearRequests();
  }
  // The access token this sandbox's login sends.
  std::string accessToken() {
    // The token is read from the last recorded ls request. If none was recorded, the result is an
    // empty string.
    EXPECT_EQ(lvc({"file", "ls", "--mount-id", "101"}).exitCode, 0);
    const auto calls = sent("/m-api/1/file/ls");
    return calls.empty() ? std::string() : calls.back()["params"].value("token", "");
  }
  static int refreshes() {
    int n = 0;
    // The comparison adds 1 for each token request whose grant type is refresh_token and 0 for the
    // rest.
    for (const auto& r : sent("/m-api/oauth2/token2")) n += r["params"].value("grant_type", "") == "refresh_token";
    return n;
  }

  void runRow(const Row& row);

 private:
  // `binary` is an output: it receives the program to execute, LVC_BINARY or /usr/bin/unshare.
  std::vector<std::string> commandLine(const Row& row, std::string& binary) const;
  std::string namespaceUnavailable(Place place) const;
  RunResult execute(const Row& row);
  void expectOnDisk(const Row& row, const std::string& path, bool wanted) const;
  void expectSessionAborted() const;
};

// Returns an empty string when the place can be used, and otherwise the reason `runRow` gives for
// skipping. The probe mounts a small tmpfs and runs `true` as the caller in the same kind of
// namespace, so a host that forbids either skips the row instead of failing it.
std::string FaultTable::namespaceUnavailable(Place place) const {
  if (place == Place::Sandbox) return {};
  if (!exists("/usr/bin/unshare")) return "no /usr/bin/unshare";
  fs::create_directories(home() + "/probe");
  const std::string script = "mount -t tmpfs -o size=16k tmpfs \"$HOME/probe\" && $LVC_AS_CALLER true";
  // The probe row has no command, so `commandLine` yields only the unshare prefix: the options,
  // "/bin/bash", "-c", the script and LVC_BINARY.
  Row probe{.place = place};
  std::string binary;
  auto argv = commandLine(probe, binary);
  // After the options and the shell, the row script and binary are replaced by the probe script.
  argv.resize(2);  // unshare's options, then the shell
  argv.insert(argv.end(), {"-c", script});
  auto r = sb_.runWithin(kRowLimit, argv, binary);
  return r.exitCode == 0 ? std::string() : "cannot mount a tmpfs in a mount namespace (unshare): " + r.err;
}

std::vector<std::string> FaultTable::commandLine(const Row& row, std::string& binary) const {
  std::vector<std::string> args;
  // Home is replaced before the remote name. Each argument is handled on its own, so the argument
  // count never changes.
  for (const auto& a : row.command) args.push_back(replaced(replaced(a, kHome, home()), kRemote, remote()));
  binary = LVC_BINARY;
  if (row.place == Place::Sandbox) return args;
  binary = "/usr/bin/unshare";
  // "-m" gives a new mount namespace. Without root, "-r" also maps the caller to root inside a new
  // user namespace so that mounting is allowed.
  std::vector<std::string> argv{getuid() == 0 ? "-m" : "-rm", "/bin/bash", "-c",
                                row.place == Place::SmallDisk ? kSmallDiskScript : kFullDeviceScript, LVC_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

RunResult FaultTable::execute(const Row& row) {
  // The small-disk script mounts over home/full, so that directory must exist first. The
  // full-device script creates its own target file.
  if (row.place == Place::SmallDisk) fs::create_directories(home() + "/full");
  std::string binary;
  const auto argv = commandLine(row, binary);
  Running running = sb_.start(argv, binary);
  if (row.interrupt.underWay) {
    // A phase that never begins fails the row without stopping it: the signal and meddling still
    // go ahead, and the remaining checks still report.
    const bool underWay = pollUntil([&] { return row.interrupt.underWay(*this, running); }, kPhaseLimit);
    EXPECT_TRUE(underWay) << "the phase to interrupt never began: " << running.errSoFar();
    if (row.interrupt.signal != 0) running.signal(row.interrupt.signal);
    if (row.interrupt.meddle) row.interrupt.meddle(*this);
  }
  // Waits up to kRowLimit, giving an exit code of -1 if the program is still running then.
  return running.finish(kRowLimit);
}

void FaultTable::expectOnDisk(const Row& row, const std::string& path, bool wanted) const {
  bool there = exists(home() + "/" + path);
  // A mount made in the namespace is gone once it ends, so "full/…" paths are looked up in the
  // listing the script wrote. For example, "full/f.bin.part" becomes "f.bin.part" and must match a
  // whole line. The leading "\n" lets the first line match too.
  if (row.place != Place::Sandbox && path.starts_with("full/")) {
    const std::string listing = "\n" + readFile(home() + "/full.list");
    there = listing.find("\n" + path.substr(5) + "\n") != std::string::npos;
  }
  EXPECT_EQ(there, wanted) << path << (wanted ? " is missing" : " must not be there");
}

void FaultTable::expectSessionAborted() const {
  const auto parts = sent("/upload_part");
  ASSERT_FALSE(parts.empty()) << "no part was sent";
  // The session of the first part sent is taken as the one that must be aborted.
  const std::string session = parts[0]["headers"].value("x-vl-upload-session", "");
  int aborted = 0;
  for (const auto& r : sent("/upload_abort")) {
    // Counts only aborts of that session that the emulator answered with status 200. A failed
    // abort attempt does not count.
    aborted += r["headers"].value("x-vl-upload-session", "") == session && r["status"] == 200;
  }
  EXPECT_EQ(aborted, 1) << "session " << session << " was not aborted once";
  // A finish request would mean the interrupted upload was completed anyway.
  EXPECT_TRUE(sent("/upload_finish").empty());
}

// The message of the JSON error envelope, or standard error when the command printed no envelope.
std::string messageOf(const RunResult& r) {
  // Parsing without exceptions: text that is not JSON yields a discarded value, which is not an
  // object, so stderr is used.
  const auto doc = json::parse(r.out, nullptr, false);
  if (doc.is_object() && doc.contains("error")) return doc["error"].value("message", "");
  return r.err;
}

void FaultTable::runRow(const Row& row) {
  // Checked before setup, so nothing is planted for a row that is skipped.
  if (const std::string why = namespaceUnavailable(row.place); !why.empty()) GTEST_SKIP() << why;
  if (row.setup) row.setup(*this);
  // An ASSERT inside a setup lambda ends only that lambda, so the row stops here instead of
  // running the command against half-made state.
  if (HasFatalFailure()) return;
  const auto started = std::chrono::steady_clock::now();
  const RunResult r = execute(row);
  // Fatal, because the remaining checks mean nothing for a run that was still going.
  ASSERT_NE(r.exitCode, -1) << "still running after " << kRowLimit.count() << " s: " << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, kRowLimit);
  EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
  const std::string message = messageOf(r);
  if (row.exitCode != 0) {
    // `rfind` at position 0 tests only for a prefix. For example, "failed to parse response: "
    // matches "failed to parse response: body: …".
    EXPECT_EQ(message.rfind(row.message, 0), 0u) << "message: " << message;
  }
  // Applied to successful rows too. The default empty string always matches.
  EXPECT_NE(message.find(row.messageHas), std::string::npos) << "message: " << message;
  for (const auto& p : row.present) expectOnDisk(row, p, true);
  for (const auto& p : row.absent) expectOnDisk(row, p, false);
  if (row.sessionAborted) expectSessionAborted();
  if (row.check) row.check(*this, r);
}

// --- what each row needs ---------------------------------------------------------------------------

std::vector<std::string> ls() { return {"file", "ls", "--mount-id", "101"}; }

std::vector<std::string> upload() {
  // The 262144-byte chunk splits the 1 MiB file into four parts, so part 0 can be delayed or cut
  // while the others wait.
  return {"file", "create-file", "--mount-id", "101", "--file", std::string(kHome) + "/up.bin", "--fullpath",
          std::string("/") + kRemote, "--chunk-size", "262144"};
}

std::vector<std::string> download(const std::string& to) {
  return {"file", "download", "--mount-id", "101", "--fullpath", std::string("/") + kRemote, "--output",
          std::string(kHome) + "/" + to};
}

std::function<void(FaultTable&)> faultOn(const json& f) {
  // The lambda holds a copy of the fault, which is installed when the row's setup runs.
  return [f](FaultTable&) { FaultTable::fault(f); };
}

std::function<void(FaultTable&)> uploadWith(const json& f) {
  return [f](FaultTable& t) {
    // The local file is written before the fault is installed. The fault only affects requests, so
    // order matters only for the files the command reads.
    t.localFile("up.bin");
    FaultTable::fault(f);
  };
}

std::function<void(FaultTable&)> downloadWith(const json& f, const std::string& stallLimit = "") {
  return [f, stallLimit](FaultTable& t) {
    // The file is uploaded before the fault is installed, so a fault with no path, such as
    // stall_body, does not hit this preparatory upload.
    t.remoteFile();
    // Stays in the sandbox environment for later `lvc` calls in the same row as well.
    if (!stallLimit.empty()) t.sandbox().env["LVC_STALL_TIMEOUT"] = stallLimit;
    FaultTable::fault(f);
  };
}

// The content every emulator holds from the start ("welcome\n").
const char* kWelcomeSha1 = "85fcd345dd2c8f9e3199adb5459a5e1dc2d4e76c";

// A terminal title sequence and a clear-screen sequence lie between head and body. The
// table-format row expects "</head><body>" joined, so the whole sequence, including its text, must
// be dropped from what is shown.
const std::string kHtml502 =
    "<html><head><title>502 Bad Gateway</title></head>\x1b]0;owned\x07\x1b[2J<body>"
    "<h1>502 Bad Gateway</h1></body></html>";

// The vault entry of the stored login.
const char* kLoginEntry = ".lvc/keychain/lvc-cli/YXV0aC10b2tlbg";

std::string modulePartition(const std::string& home, std::string baseURL) {
  for (char& c : baseURL) {
    if (c == '/' || c == ':') c = '_';
  }
  return home + "/.lvc/cache/ent_module_config-" + baseURL;
}

// The recovery store's files, below home.
const char* kRecoveryLog = ".lvc/recovery/recovery_events.jsonl";
const char* kLastFailure = ".lvc/recovery/last_error.json";

// A FIFO where the program keeps a file: nothing ever writes to it, so a reader that opens it waits.
void plantFifo(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  // Mode 0600. A second FIFO at the same path makes mkfifo fail and the setup assertion fire.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// The ls that fails with a service error, its failure recorded for recovery.
std::function<void(FaultTable&)> failingLsAfter(const std::function<void(FaultTable&)>& plant) {
  return [plant](FaultTable& t) {
    // The state is planted first, and then the next ls is made to fail so that the failure is
    // written to the recovery store.
    plant(t);
    FaultTable::fault({{"path", "/m-api/1/file/ls"}, {"kind", "http500"}});
  };
}

// --- long phases, and how each shows it is under way ----------------------------------------------

bool jqRunning(FaultTable&, const Running& run) {
  // Zeroed so that `globfree` after a failed or empty search has nothing to release.
  glob_t found{};
  // Each thread's name is checked, because the name "lvc-jq" may be carried by a thread other than
  // the main one. Once the process has gone, nothing matches and the result is false.
  const std::string pattern = "/proc/" + std::to_string(run.pid()) + "/task/*/comm";
  bool running = false;
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    // Files under comm end in a newline, hence the comparison with "lvc-jq\n".
    for (std::size_t i = 0; i < found.gl_pathc && !running; ++i) running = readFile(found.gl_pathv[i]) == "lvc-jq\n";
  }
  globfree(&found);
  return running;
}

// Recognises the hashing phase by its progress line on stderr.
bool hashing(FaultTable&, const Running& run) { return run.errSoFar().find("正在计算文件哈希") != std::string::npos; }

bool partSent(FaultTable&, const Running&) { return !FaultTable::sent("/upload_part").empty(); }

bool registered(FaultTable&, const Running&) { return !FaultTable::sent("/m-api/2/file/create_file").empty(); }

// The same number of bytes, other content: only what is sent can tell.
void rewriteUpload(FaultTable& t) {
  std::string bytes = readFile(t.home() + "/up.bin");
  // Inverting every bit keeps the length, so only the bytes sent can show the change.
  for (char& c : bytes) c = static_cast<char>(~c);
  writeFile(t.home() + "/up.bin", bytes);
}

// The part file appears with the first piece of the body; the bytes themselves are gathered into large
// writes, so its size says nothing while the body stalls.
bool bodyArriving(FaultTable& t, const Running&) {
  std::error_code ec;
  // The error_code overload keeps the poll from throwing while the directory or file is still
  // being created.
  return fs::exists(t.home() + "/dl/f.bin.part", ec) && !ec;
}

std::vector<Row> signalRows() {
  std::vector<Row> rows;
  // Each of the four rows below is made once per signal, giving names ending "_by_SIGINT" and
  // "_by_SIGTERM".
  for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
    const std::string by = std::string("_by_") + name;
    rows.push_back({.name = "hashing_a_huge_file_stops" + by,
                    .setup = [](FaultTable& t) {
                      const std::string huge = t.home() + "/huge.bin";
                      writeFile(huge, "");
                      // 64 << 30 is 64 GiB, mostly holes, so creating it is quick while reading it
                      // through takes far longer than the row limit.
                      fs::resize_file(huge, std::uintmax_t{64} << 30);  // sparse: hashing it takes minutes
                    },
                    .command = {"file", "create-file", "--mount-id", "101", "--file", std::string(kHome) + "/huge.bin"},
                    .exitCode = 5,
                    .message = "上传失败: hashing ",
                    .messageHas = "context canceled",
                    .interrupt = {signal, hashing},
                    .check = [](FaultTable&, const RunResult&) {
                      // Interrupted during hashing, the program never registers the file with the
                      // service.
                      EXPECT_TRUE(FaultTable::sent("/m-api/2/file/create_file").empty());
                    }});
    rows.push_back({.name = "upload_stops_and_aborts_its_session" + by,
                    .setup = uploadWith({{"path", "/upload_part"}, {"kind", "delay"}, {"delay_ms", 10000}}),
                    .command = upload(),
                    .exitCode = 5,
                    .message = "上传失败: uploading parts: upload_part 0: ",
                    .messageHas = "context canceled",
                    .sessionAborted = true,
                    .interrupt = {signal, partSent}});
    rows.push_back({.name = "download_stops_without_a_final_file" + by,
                    .setup = downloadWith({{"kind", "stall_body"}, {"after_bytes", 65536}, {"delay_ms", 10000}}),
                    .command = download("dl/f.bin"),
                    .exitCode = 1,
                    .message = "下载中断: ",
                    .messageHas = "context canceled",
                    .present = {"dl/f.bin.part"},
                    .absent = {"dl/f.bin"},
                    .interrupt = {signal, bodyArriving}});
    rows.push_back({.name = "endless_jq_program_stops" + by,
                    .command = {"file", "ls", "--mount-id", "101", "--jq", "def f: f; f"},
                    .exitCode = 5,
                    .message = "",
                    .messageHas = "context canceled",
                    .interrupt = {signal, jqRunning}});
  }
  return rows;
}

std::vector<Row> serviceRows() {
  return {
      {.name = "http_500_with_an_error_body",
       .setup = faultOn({{"path", "/m-api/1/file/ls"}, {"kind", "http500"}}),
       .command = ls(),
       .exitCode = 1,
       .message = "error_code: 50000, error_msg: internal server error"},
      {.name = "http_500_with_a_text_body",
       .setup = faultOn({{"path", "/m-api/1/file/ls"}, {"kind", "http500"}, {"body", "Internal Server Error"}}),
       .command = ls(),
       .exitCode = 5,
       .message = "failed to parse response: ",
       .messageHas = "body: Internal Server Error"},
      {.name = "html_error_page_with_status_502",
       .setup = faultOn({{"path", "/m-api/1/file/ls"}, {"kind", "status"}, {"status", 502}, {"body", kHtml502}}),
       .command = ls(),
       .exitCode = 5,
       .message = "failed to parse response: ",
       .messageHas = "<h1>502 Bad Gateway</h1>"},
      {.name = "html_error_page_shown_to_a_person_without_its_control_sequences",
       .setup = faultOn({{"path", "/m-api/1/file/ls"}, {"kind", "status"}, {"status", 502}, {"body", kHtml502}}),
       .command = {"file", "ls", "--mount-id", "101", "--format", "table"},
       .exitCode = 5,
       .message = "Error: [INTERNAL] failed to parse response: ",
       .messageHas = "</head><body><h1>502 Bad Gateway</h1>",
       .check = [](FaultTable&, const RunResult& r) { EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err; }},
      // A name the service hands out reaches the terminal without its control sequences.
      {.name = "download_name_with_terminal_control_sequences",
       .setup =
           [](FaultTable&) {
             // The fault makes the open call answer with this body: a download address for the
             // content every emulator holds, and a name carrying control sequences.
             const json answer = {{"uris", {FaultTable::emulator().baseURL() + "/__download/" + kWelcomeSha1}},
                                  {"fullpath", "/a\x1b]0;owned\x07\x1b[2Jb.txt"}};
             FaultTable::fault({{"path", "/m-api/2/file/open"}, {"kind", "error_body"}, {"body", answer.dump()}});
           },
       .command = {"file", "download", "--mount-id", "101", "--hash", "h1", "--output", std::string(kHome) + "/dl/"},
       .exitCode = 0,
       .present = {"dl/a\x1b]0;owned\x07\x1b[2Jb.txt"},
       .check = [](FaultTable& t, const RunResult& r) {
         EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
         EXPECT_NE(r.err.find("下载完成: " + t.home() + "/dl/ab.txt ("), std::string::npos) << r.err;
       }},
      {.name = "service_that_never_answers",
       .setup =
           [](FaultTable& t) {
             // With a one-second stall limit and an 8-second delay, the stall must end the request
             // long before the row limit.
             t.sandbox().env["LVC_STALL_TIMEOUT"] = "1";
             FaultTable::fault({{"path", "/m-api/1/file/ls"}, {"kind", "delay"}, {"delay_ms", 8000}});
           },
       .command = ls(),
       .exitCode = 1,
       .message = "request failed: ",
       .messageHas = "transfer stalled: no data for 1 s"},
      {.name = "token_rejected_twice",
       .setup = faultOn({{"path", "/m-api/1/file/ls"}, {"kind", "token_invalid_once"}, {"count", 2}}),
       .command = ls(),
       .exitCode = 2,
       .message = "error_code: 40102",
       .check = [](FaultTable&, const RunResult&) {
         EXPECT_EQ(FaultTable::refreshes(), 1);
         EXPECT_EQ(FaultTable::sent("/m-api/1/file/ls").size(), 2u);
       }},
      // A token the service no longer takes is refreshed although its own expiry lies ahead.
      {.name = "revoked_access_token",
       .setup = [](FaultTable& t) { FaultTable::revoke(t.accessToken()); FaultTable::clearRequests(); },
       .command = ls(),
       .exitCode = 0,
       .check = [](FaultTable&, const RunResult&) {
         EXPECT_EQ(FaultTable::refreshes(), 1);
         const auto tried = FaultTable::sent("/m-api/1/file/ls");
         ASSERT_EQ(tried.size(), 2u);
         EXPECT_NE(tried[0]["params"]["token"], tried[1]["params"]["token"]);
       }},
      {.name = "revoked_login",
       .setup =
           [](FaultTable& t) {
             // The access token and every refresh token are revoked, so the one refresh that is
             // attempted fails and the command ends with 40102.
             FaultTable::revoke(t.accessToken());
             const json live = FaultTable::tokens();
             for (const auto& r : live["refresh_tokens"]) FaultTable::revoke(r["token"]);
             FaultTable::clearRequests();
           },
       .command = ls(),
       .exitCode = 2,
       .message = "error_code: 40102",
       .check = [](FaultTable&, const RunResult&) { EXPECT_EQ(FaultTable::refreshes(), 1); }},
  };
}

std::vector<Row> transferRows() {
  return {
      {.name = "reset_before_an_upload_part",
       .setup = uploadWith({{"path", "/upload_part"}, {"kind", "drop"}}),
       .command = upload(),
       .exitCode = 5,
       .message = "上传失败: uploading parts: upload_part 0: ",
       .sessionAborted = true},
      {.name = "reset_in_the_middle_of_an_upload_part",
       .setup = uploadWith({{"path", "/upload_part"}, {"kind", "cut_request"}, {"after_bytes", 65536}}),
       .command = upload(),
       .exitCode = 5,
       .message = "上传失败: uploading parts: upload_part 0: ",
       .sessionAborted = true},
      {.name = "reset_before_a_download_body",
       .setup = downloadWith({{"path", "/__download/*"}, {"kind", "drop"}}),
       .command = download("dl/f.bin"),
       .exitCode = 1,
       .message = "下载请求失败: ",
       .absent = {"dl/f.bin", "dl/f.bin.part"}},
      {.name = "reset_in_the_middle_of_a_download_body",
       .setup = downloadWith({{"kind", "cut_body"}, {"after_bytes", 100000}}),
       .command = download("dl/f.bin"),
       .exitCode = 1,
       .message = "下载中断: ",
       .messageHas = "已下载 100000 字节",
       .present = {"dl/f.bin.part"},
       .absent = {"dl/f.bin"}},
      {.name = "download_body_that_stalls",
       .setup = downloadWith({{"kind", "stall_body"}, {"after_bytes", 65536}, {"delay_ms", 8000}}, "1"),
       .command = download("dl/f.bin"),
       .exitCode = 1,
       .message = "下载中断: ",
       .messageHas = "transfer stalled: no data for 1 s",
       .present = {"dl/f.bin.part"},
       .absent = {"dl/f.bin"}},
      // The service keys content by the fingerprint: content that is not the fingerprinted one must never
      // be registered under it.
      {.name = "file_changed_between_fingerprint_and_upload",
       .setup = uploadWith({{"path", "/upload_init"}, {"kind", "delay"}, {"delay_ms", 2000}}),
       .command = upload(),
       .exitCode = 5,
       .message = "上传失败: uploading parts: 本地文件在上传过程中被修改: ",
       .sessionAborted = true,
       .interrupt = {.underWay = registered, .meddle = rewriteUpload}},
      {.name = "disk_full_during_a_download",
       .setup = [](FaultTable& t) { t.remoteFile(); },
       .command = download("full/f.bin"),
       .exitCode = 5,
       .message = "写入文件失败: ",
       .messageHas = "No space left on device",
       .present = {"full/f.bin.part"},
       .absent = {"full/f.bin"},
       .place = Place::SmallDisk},
  };
}

std::vector<Row> localStateRows() {
  return {
      {.name = "disk_full_during_output",
       .setup = [](FaultTable&) { ASSERT_TRUE(FaultTable::emulator().generateFolder(101, "/many", 3000)); },
       .command = {"file", "ls", "--mount-id", "101", "--fullpath", "/many", "--size", "3000", "--output",
                   std::string(kHome) + "/full/ls.json"},
       .exitCode = 5,
       .message = "",
       .messageHas = "No space left on device",
       .absent = {"full/ls.json"},
       .place = Place::SmallDisk,
       .check = [](FaultTable& t, const RunResult&) { EXPECT_EQ(readFile(t.home() + "/full.list"), ""); }},
      // A device named as the output is written to, never passed over for a numbered file beside it.
      {.name = "download_to_a_device_that_is_always_full",
       .setup = [](FaultTable& t) { t.remoteFile(); },
       .command = download("full"),
       .exitCode = 5,
       .message = "写入文件失败: ",
       .messageHas = "No space left on device",
       .absent = {"full(1)", "full.part"},
       .place = Place::FullDevice,
       .check = [](FaultTable& t, const RunResult&) {
         // The output path is still the device after the run, which shows that it was written to
         // rather than replaced.
         EXPECT_EQ(readFile(t.home() + "/full.list"), "character special file\n");
       }},
      {.name = "output_to_a_device_that_is_always_full",
       .command = {"file", "ls", "--mount-id", "101", "--output", std::string(kHome) + "/full"},
       .exitCode = 5,
       .message = "",
       .messageHas = "No space left on device",
       .place = Place::FullDevice,
       .check = [](FaultTable& t, const RunResult&) {
         EXPECT_EQ(readFile(t.home() + "/full.list"), "character special file\n");
         for (const auto& entry : fs::directory_iterator(t.home())) {
           // No temporary file from an atomic write may be left beside the device.
           EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
         }
       }},
      // Another hand in the recovery store: the failing command and the recovery commands end at once,
      // nothing is created where a link points, an endless line is passed over.
      {.name = "fifo_in_place_of_the_recovery_log",
       .setup = failingLsAfter([](FaultTable& t) { plantFifo(t.home() + "/" + kRecoveryLog); }),
       .command = ls(),
       .exitCode = 1,
       .message = "error_code: 50000, error_msg: internal server error",
       .check = [](FaultTable& t, const RunResult&) {
         const RunResult plan = t.lvc({"recovery", "plan", "--last"});
         // An exit code of -1 would mean the plan command was still reading the FIFO at the row
         // limit.
         EXPECT_NE(plan.exitCode, -1) << "recovery plan waited on the FIFO";
         EXPECT_NE(plan.exitCode, 0);
         EXPECT_NE(messageOf(plan).find("not a regular file"), std::string::npos) << messageOf(plan);
       }},
      {.name = "fifo_in_place_of_the_last_failure",
       .setup = [](FaultTable& t) { plantFifo(t.home() + "/" + kLastFailure); },
       .command = {"recovery", "plan", "--last"},
       .exitCode = 5,
       .message = "读取失败快照失败: ",
       .messageHas = "not a regular file"},
      {.name = "dangling_link_in_place_of_the_recovery_log",
       .setup = failingLsAfter([](FaultTable& t) {
         fs::create_directories(t.home() + "/.lvc/recovery");
         // The link points to a file that does not exist. `planted` being absent afterwards shows
         // that the log was not written through the link.
         fs::create_symlink(t.home() + "/planted", t.home() + "/" + kRecoveryLog);
       }),
       .command = ls(),
       .exitCode = 1,
       .message = "error_code: 50000, error_msg: internal server error",
       .absent = {"planted"}},
      {.name = "endless_line_in_the_recovery_log",
       .setup = failingLsAfter([](FaultTable& t) {
         fs::create_directories(t.home() + "/.lvc/recovery");
         // A single 64 MiB line with no earlier newline.
         writeFile(t.home() + "/" + kRecoveryLog, std::string(64 << 20, 'x') + "\n");
       }),
       .command = ls(),
       .exitCode = 1,
       .message = "error_code: 50000, error_msg: internal server error",
       .check = [](FaultTable& t, const RunResult&) {
         // After the failing command the log must be under 1 MiB, and `recovery plan` must still
         // succeed.
         EXPECT_LT(fs::file_size(t.home() + "/" + kRecoveryLog), 1u << 20);
         const RunResult plan = t.lvc({"recovery", "plan", "--last"});
         EXPECT_EQ(plan.exitCode, 0) << plan.out << plan.err;
       }},
      // A cache folder that is a link to elsewhere: cleaning leaves it and what it points to alone.
      {.name = "cache_folder_that_is_a_link_elsewhere",
       .setup = [](FaultTable& t) {
         writeFile(t.home() + "/outside/1.json", "{}");
         fs::create_directories(t.home() + "/.lvc/cache/p");
         // `exists` follows links, so "present" for the link also needs its target to still be
         // there.
         fs::create_directory_symlink(t.home() + "/outside", t.home() + "/.lvc/cache/p/mount_ent");
       },
       .command = {"cache", "clean"},
       .present = {"outside/1.json", ".lvc/cache/p/mount_ent"}},
      {.name = "corrupt_vault_entry",
       .setup = [](FaultTable& t) { writeFile(t.home() + "/" + kLoginEntry, "\x01\x02 not a sealed value"); },
       .command = ls(),
       .exitCode = 2,
       .message = "保存的登录已损坏，请运行 lvc auth login 重新登录",
       .present = {kLoginEntry},
       .check = [](FaultTable& t, const RunResult&) {
         // The program must stop before sending any request with a login it cannot read. Logging
         // in again must then make ls work.
         EXPECT_TRUE(FaultTable::sent("/m-api/1/file/ls").empty());
         ASSERT_EQ(t.lvc({"auth", "login", "-u", "emu", "-p", "emu-password"}).exitCode, 0);
         EXPECT_EQ(t.lvc(ls()).exitCode, 0);
       }},
      {.name = "corrupt_vault_key",
       .setup = [](FaultTable& t) { writeFile(t.home() + "/.lvc/keychain/.key", "short"); },
       .command = ls(),
       .exitCode = 2,
       .message = "保存的登录已损坏，请运行 lvc auth login 重新登录",
       .check = [](FaultTable& t, const RunResult&) {
         ASSERT_EQ(t.lvc({"auth", "login", "-u", "emu", "-p", "emu-password"}).exitCode, 0);
         EXPECT_EQ(t.lvc(ls()).exitCode, 0);
       }},
      // A snapshot that cannot be read counts as missing: asked again, and written whole.
      {.name = "corrupt_cache_snapshots",
       .setup =
           [](FaultTable& t) {
             // The mkdir runs before the snapshots are damaged, so their files are then
             // overwritten below.
             ASSERT_EQ(t.lvc({"file", "mkdir", "--mount-id", "101", "--fullpath", "/notes"}).exitCode, 0);
             const std::string partition = modulePartition(t.home(), FaultTable::emulator().baseURL());
             // A JSON text cut off in the middle, and on the next line nine bytes beginning with a
             // NUL. The explicit length keeps the NUL, which would otherwise end the C string.
             writeFile(partition + "/ent_module.json", "{\"saved_at\": \"2026-12-1");
             writeFile(partition + "/mount_ent/101.json", std::string("\0\x01garbage", 9));
             FaultTable::clearRequests();
           },
       .command = {"file", "link", "create", "--mount-id", "101", "--fullpath", "notes", "--dir", "1",
                   "--annotation-view"},
       .exitCode = 0,
       .check = [](FaultTable& t, const RunResult&) {
         const std::string partition = modulePartition(t.home(), FaultTable::emulator().baseURL());
         // The snapshots must be rewritten as whole JSON, and the entity list fetched from the
         // service exactly once.
         EXPECT_TRUE(json::parse(readFile(partition + "/ent_module.json"), nullptr, false)["payload"].contains("list"));
         EXPECT_EQ(json::parse(readFile(partition + "/mount_ent/101.json"), nullptr, false)["ent_id"], 1);
         EXPECT_EQ(FaultTable::sent("/m-api/1/account/ent").size(), 1u);
       }},
  };
}

std::vector<Row> allRows() {
  std::vector<Row> rows = serviceRows();
  // Rows run in this order: service, transfer, local state, signals. Row names become test names,
  // so they must be unique and made only of letters, digits and underscores.
  for (auto part : {transferRows(), localStateRows(), signalRows()}) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

// Each parameter is one row, run by `runRow` with the row from `allRows`.
TEST_P(FaultTable, Row) { runRow(GetParam()); }

// The generator lambda names each test after its row, for example
// "Faults/FaultTable.Row/revoked_login".
INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(allRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace lvc::e2e
#endif
