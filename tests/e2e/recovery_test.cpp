/*
 * End-to-end checks, built only when the emulator binary is configured, of the recovery store
 * under the config directory. A service command that fails prints RECOVERY_EVENT_ID=<id> as its
 * last stderr line, writes last_error.json and appends a captured line to recovery_events.jsonl.
 * The recovery plan, execute and finalize commands then read that store and append their own
 * phases. RecoveryTest supplies the store paths and clears emulator faults after each test, and
 * LoggedInRecoveryTest logs in first so file commands reach the service. Further tests cover
 * masking of secrets, concurrent captures while another process rewrites the log, and a
 * parameterised table mapping everyday failures to plan categories and retry or stop marks.
 */
#ifdef LVC_EMULATOR_BINARY
// Failures of service commands recorded for recovery, and the recovery commands over them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;

// Prefix of the stderr line carrying the event id; the tests expect it as the final line.
const std::string kIdLine = "RECOVERY_EVENT_ID=";

// The id the frame printed on standard error, or empty.
std::string printedEventId(const RunResult& r) {
  // Returns the text between the prefix and the next newline; for err
  // "x\nRECOVERY_EVENT_ID=rcv_1\n", at is 2 and the newline sits at 25, giving a length of
  // 25-2-18=5, which is "rcv_1". Without a trailing newline, end is npos and substr takes the
  // rest.
  auto at = r.err.find(kIdLine);
  if (at == std::string::npos) return "";
  auto end = r.err.find('\n', at);
  return r.err.substr(at + kIdLine.size(), end - at - kIdLine.size());
}

std::vector<json> logLines(const std::string& path) {
  std::vector<json> out;
  std::istringstream in(readFile(path));
  // Parsing with exceptions off turns a malformed line into a discarded value instead of throwing,
  // so a torn line shows up as a non-object rather than aborting the read.
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line, nullptr, false));
  return out;
}

// Store paths derive from sb_.configDir(); emulator_ is reachable from static members and so is
// shared across tests, which is why TearDown removes any faults a test installed.
class RecoveryTest : public EmulatorTest {
 protected:
  std::string recoveryDir() const { return sb_.configDir() + "/recovery"; }
  std::string eventsPath() const { return recoveryDir() + "/recovery_events.jsonl"; }
  std::string lastErrorPath() const { return recoveryDir() + "/last_error.json"; }
  void TearDown() override { emulator_->clearFaults(); }
};

class LoggedInRecoveryTest : public RecoveryTest {
 protected:
  // A failed login is fatal in SetUp, so the test body is skipped instead of running without a
  // stored token.
  void SetUp() override {
    RecoveryTest::SetUp();
    auto r = login();
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
};

TEST_F(LoggedInRecoveryTest, ServiceErrorIsCapturedThenPlannedAnalysedAndFinalized) {
  // An error_body fault on the ls endpoint makes the service answer with an error message, which
  // the CLI reports as category api and exit 1.
  emulator_->addFault({{"path", "/m-api/1/file/ls"}, {"kind", "error_body"}, {"error_msg", "quota exhausted"}});
  auto failed = file({"ls", "--mount-id", "101", "--fullpath", "docs"});
  ASSERT_EQ(failed.exitCode, 1) << failed.err;
  EXPECT_EQ(parse(failed.out)["error"]["category"], "api");
  std::string id = printedEventId(failed);
  ASSERT_TRUE(id.starts_with("rcv_")) << failed.err;
  EXPECT_TRUE(failed.err.ends_with(kIdLine + id + "\n")) << failed.err;
  EXPECT_EQ(fileMode(recoveryDir()), 0700u);
  EXPECT_EQ(fileMode(lastErrorPath()), 0600u);
  EXPECT_EQ(fileMode(eventsPath()), 0600u);

  // Spaces around the id check that it is trimmed before lookup.
  auto byId = sb_.run({"recovery", "plan", "--event-id", " " + id + " "});
  ASSERT_EQ(byId.exitCode, 0) << byId.out << byId.err;
  auto plan = parse(byId.out);
  EXPECT_EQ(plan["event_id"], id);
  EXPECT_EQ(plan["context"]["command_path"], json({"file", "ls"}));
  EXPECT_EQ(plan["context"]["cli_error_code"], "VELORA_50000");
  // The summary keeps mount-id as the number 101, not the string.
  EXPECT_EQ(plan["context"]["args_summary"]["mount-id"], 101);
  EXPECT_EQ(plan["plan"]["category"], "unknown");
  EXPECT_EQ(plan["plan"]["agent_route"]["payload"]["replay"]["redacted_command"],
            "lvc file ls --mount-id 101 --fullpath docs");
  // The plan command succeeded, so it must print no id line of its own.
  EXPECT_EQ(printedEventId(byId), "");

  auto last = sb_.run({"recovery", "plan", "--last"});
  ASSERT_EQ(last.exitCode, 0) << last.err;
  // --last must resolve to the same event and give an identical plan.
  EXPECT_EQ(parse(last.out)["plan"], plan["plan"]);

  // For the unknown category, execute returns a bundle for an agent; its context-audit probe pulls
  // mount-id 101 out as a candidate identifier.
  auto bundle = sb_.run({"recovery", "execute", "--last"});
  ASSERT_EQ(bundle.exitCode, 0) << bundle.err;
  auto b = parse(bundle.out);
  EXPECT_EQ(b["status"], "needs_agent_action");
  EXPECT_EQ(b["probe_results"][0]["name"], "unknown_context_audit");
  EXPECT_EQ(b["probe_results"][0]["output"]["candidate_identifiers"][0]["field"], "mount-id");
  EXPECT_EQ(b["probe_results"][0]["output"]["candidate_identifiers"][0]["value"], "101");

  std::string executionFile = sb_.home() + "/execution.json";
  // Two attempts with a single action are expected to become two attempt entries, the first
  // summarised as retried.
  writeFile(executionFile, R"({"actions":["retried"],"attempts":2,"result":"ok"})");
  auto finalized = sb_.run({"recovery", "finalize", "--event-id", id, "--outcome", "recovered", "--execution-file",
                            executionFile});
  ASSERT_EQ(finalized.exitCode, 0) << finalized.err;
  EXPECT_EQ(parse(finalized.out),
            json({{"event_id", id}, {"execution_recorded", true}, {"outcome", "recovered"}, {"success", true}}));

  // Every line carries this id: plan ran twice, by id and by --last, so planned appears twice,
  // execute adds analyzed and finalize closes the sequence.
  auto events = logLines(eventsPath());
  std::vector<std::string> phases;
  for (const auto& e : events) {
    EXPECT_EQ(e["event_id"], id);
    phases.push_back(e["phase"]);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"captured", "planned", "planned", "analyzed", "finalized"}));
  EXPECT_EQ(events.back()["execution"]["attempts"].size(), 2u);
  EXPECT_EQ(events.back()["execution"]["attempts"][0]["command_summary"], "retried");
}

TEST_F(LoggedInRecoveryTest, HumanErrorTextComesBeforeTheEventId) {
  // With table format the human error text leads stderr and the id line still follows it.
  emulator_->addFault({{"path", "/m-api/1/file/ls"}, {"kind", "http500"}});
  auto failed = file({"ls", "--mount-id", "101", "--format", "table"});
  ASSERT_EQ(failed.exitCode, 1);
  std::string id = printedEventId(failed);
  ASSERT_FALSE(id.empty()) << failed.err;
  EXPECT_TRUE(failed.err.starts_with("Error: [API] ")) << failed.err;
  EXPECT_TRUE(failed.err.ends_with("\n" + kIdLine + id + "\n")) << failed.err;
}

// No login is needed: each command fails locally (bad --order value, unknown flag, no event to
// plan, missing execution file), so neither an id line nor any store file may appear.
TEST_F(RecoveryTest, ValidationErrorsAndLocalCommandsRecordNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"file", "ls", "--mount-id", "101", "--order", "size"},
        std::vector<std::string>{"file", "ls", "--no-such-flag"}, std::vector<std::string>{"recovery", "plan", "--last"},
        std::vector<std::string>{"recovery", "finalize", "--event-id", "e", "--outcome", "failed", "--execution-file",
                                 "/nonexistent.json"}}) {
    auto r = sb_.run(args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err.find(kIdLine), std::string::npos) << r.err;
  }
  EXPECT_FALSE(exists(lastErrorPath()));
  EXPECT_FALSE(exists(eventsPath()));
}

// Without a login both commands fail with exit 2, yet unlike the validation failures above they
// are captured.
TEST_F(RecoveryTest, SecretsGivenOnTheCommandLineAreMasked) {
  auto ent = sb_.run({"ent", "member", "add", "--account", "ann", "--password=SECRET-PW-1", "--name", "Ann",
                      "--client-id", "emu-client-id", "--client-secret", "SECRET-CLIENT-2", "--bearer-token",
                      "SECRET-BEARER-3"});
  ASSERT_EQ(ent.exitCode, 2) << ent.out << ent.err;
  ASSERT_FALSE(printedEventId(ent).empty()) << ent.err;
  auto personal = file({"ls", "--mount-id", "101", "--bearer-token", "SECRET-BEARER-4"});
  ASSERT_EQ(personal.exitCode, 2) << personal.out << personal.err;
  std::string id = printedEventId(personal);
  ASSERT_FALSE(id.empty()) << personal.err;

  const std::string stored = readFile(lastErrorPath()) + readFile(eventsPath());
  for (const char* secret : {"SECRET-PW-1", "SECRET-CLIENT-2", "SECRET-BEARER-3", "SECRET-BEARER-4"}) {
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
  }
  auto events = logLines(eventsPath());
  ASSERT_EQ(events.size(), 2u);
  // --password=SECRET keeps its flag and becomes --password=***, while a separate value is
  // replaced whole; the client id value is masked too.
  EXPECT_EQ(events[0]["replay"]["redacted_argv"],
            json({"lvc", "ent", "member", "add", "--account", "ann", "--password=***", "--name", "Ann", "--client-id",
                  "***", "--client-secret", "***", "--bearer-token", "***"}));
  EXPECT_EQ(events[0]["context"]["args_summary"]["password"], "***");
  EXPECT_EQ(events[0]["context"]["args_summary"]["account"], "ann");
  // The personal listing with a bad bearer token is recorded as an expired token on a read
  // operation.
  EXPECT_EQ(events[1]["context"]["cli_error_code"], "AUTH_TOKEN_EXPIRED");
  EXPECT_EQ(events[1]["context"]["operation_kind"], "read");

  auto plan = sb_.run({"recovery", "plan", "--event-id", id});
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  EXPECT_EQ(parse(plan.out)["plan"]["category"], "auth");
  EXPECT_EQ(parse(plan.out)["plan"]["should_retry"], true);
}

// A password in a group of short flags ("-vp X", "-yp X", "-vpX") is what the parser says it is: masked
// in the recovery store and in the timing report alike.
TEST_F(RecoveryTest, PasswordInGroupedShortFlagsIsMaskedWhereverTheLineIsRecorded) {
  // Each run rewrites latest.json, so after every login it holds that run's command line.
  sb_.env["LVC_PERF_REPORT"] = "auto";
  const std::vector<std::pair<std::vector<std::string>, std::string>> forms = {
      {{"-vp", "WRONG-PW-1"}, "-vp ***"}, {{"-yp", "WRONG-PW-2"}, "-yp ***"}, {{"-vpWRONG-PW-3"}, "-vp***"}};
  for (const auto& [form, masked] : forms) {
    std::vector<std::string> args{"auth", "login", "-u", "emu"};
    args.insert(args.end(), form.begin(), form.end());
    auto r = sb_.run(args);
    ASSERT_NE(r.exitCode, 0) << r.out << r.err;
    ASSERT_FALSE(printedEventId(r).empty()) << r.err;
    const std::string command = json::parse(readFile(sb_.home() + "/.lvc/perf/latest.json"))["command"];
    EXPECT_TRUE(command.ends_with(" auth login -u emu " + masked)) << command;
  }
  const std::string stored = readFile(lastErrorPath()) + readFile(eventsPath());
  EXPECT_EQ(stored.find("WRONG-PW"), std::string::npos) << stored;
  auto events = logLines(eventsPath());
  // Three failed logins give three captured lines, the last from the attached -vpX form.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2]["replay"]["redacted_argv"], json({"lvc", "auth", "login", "-u", "emu", "-vp***"}));
  EXPECT_EQ(events[2]["context"]["args_summary"]["password"], "***");
}

TEST_F(RecoveryTest, ConcurrentFailuresKeepEveryCaptureWhileAnotherProcessPrunes) {
  // Lines to keep and an expired one, so the pruning process rewrites the log while the others append.
  std::filesystem::create_directories(recoveryDir());
  writeFile(eventsPath(), R"({"event_id":"old","phase":"captured","recorded_at":"2001-01-01T00:00:00Z"})"
                          "\n"
                          R"({"event_id":"kept","phase":"planned","recorded_at":"2999-01-01T00:00:00Z"})"
                          "\n");
  // Eight listings with distinct bad tokens run in the background, each writing stderr to its own
  // file, alongside a plan for an absent id; wait returns once all nine have finished.
  std::string script = "for i in 1 2 3 4 5 6 7 8; do \"$LVC\" file ls --mount-id 101 --bearer-token bad-$i "
                       ">/dev/null 2>\"$OUT/err-$i\" & done; "
                       "\"$LVC\" recovery plan --event-id absent >/dev/null 2>&1 & wait";
  const std::string outDir = sb_.home() + "/out";
  std::filesystem::create_directories(outDir);
  auto r = runShell("bash", script,
                    {{"LVC", LVC_BINARY}, {"OUT", outDir}, {"LVC_CONFIG_DIR", sb_.configDir()},
                     {"VELORA_API_HOST", emulator_->baseURL()}, {"VELORA_USER_CLIENT_ID", "emu-user-client-id"},
                     {"VELORA_USER_CLIENT_SECRET", "emu-user-client-secret"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::set<std::string> printed;
  // Each saved stderr is wrapped in a RunResult with exit code 0 and empty stdout; a set of eight
  // means every run printed an id and no two ids collided.
  for (int i = 1; i <= 8; ++i) printed.insert(printedEventId({0, "", readFile(outDir + "/err-" + std::to_string(i))}));
  EXPECT_EQ(printed.size(), 8u);
  std::set<std::string> captured;
  for (const auto& e : logLines(eventsPath())) {
    // A line torn by interleaved writes would parse as discarded and fail here.
    ASSERT_TRUE(e.is_object()) << readFile(eventsPath());
    EXPECT_NE(e["event_id"], "old");
    if (e["phase"] == "captured") captured.insert(e["event_id"].get<std::string>());
  }
  // Captured ids must equal the printed ones as sets, so no append was lost to the rewrite and no
  // stray capture appeared.
  EXPECT_EQ(captured, printed);
  EXPECT_NE(readFile(eventsPath()).find("\"kept\""), std::string::npos);
}


// The references a bundle tells the agent to read are written by the program itself, as in the repository.
TEST_F(LoggedInRecoveryTest, ReferencesTheBundleNamesComeFromTheProgram) {
  emulator_->addFault({{"path", "/m-api/1/file/ls"}, {"kind", "error_body"}, {"error_msg", "odd"}});
  ASSERT_EQ(file({"ls", "--mount-id", "101"}).exitCode, 1);
  auto bundle = sb_.run({"recovery", "execute", "--last"});
  ASSERT_EQ(bundle.exitCode, 0) << bundle.err;
  const json refs = parse(bundle.out)["agent_task"]["must_read_refs"];
  ASSERT_EQ(refs.size(), 3u) << bundle.out;

  const std::string dir = sb_.home() + "/agent";
  // man --dir writes the references; its listing must name the same set, and each written file
  // must match the one of that name under LVC_SOURCE_DIR.
  auto written = sb_.run({"man", "--dir", dir});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  const json listed = parse(written.out)["references"];
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), std::set<std::string>(refs.begin(), refs.end()));
  for (const auto& ref : refs) {
    const std::string name = ref.get<std::string>();
    EXPECT_EQ(readFile(dir + "/" + name), readFile(std::string(LVC_SOURCE_DIR) + "/" + name)) << name;
  }
}

// What each everyday failure becomes: whether it is recorded, and the plan `recovery plan --last` makes of
// it. Where a rule decides, the error envelope's retry mark says what the plan says.
struct Situation {
  std::string name;
  std::function<void()> setup;
  std::vector<std::string> args;
  // False for failures that must leave no id line and no last_error.json.
  bool captured = true;
  std::string category;
  // Expected plan marks; should_retry must also equal the retryable mark of the error envelope,
  // which counts as false when absent.
  bool shouldRetry = false;
  bool shouldStop = false;
  // Only these keys are compared; any other members of the recorded context are ignored.
  json context = json::object();  // members the recorded context must hold
};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const Situation& s, std::ostream* os) { *os << s.name; }

class RecoverySituations : public LoggedInRecoveryTest, public ::testing::WithParamInterface<Situation> {
 public:
  // The path defaults to the ls endpoint, which kList calls.
  static void fault(json f) {
    f["path"] = f.value("path", "/m-api/1/file/ls");
    emulator_->addFault(f);
  }
  // Every token of the login gone: the access token expired, the refresh token revoked.
  static void revokeLogin() {
    // Access tokens whose expires_in is null are left alone; all others are set to expire at 0.
    const json live = emulator_->tokens();
    for (const auto& t : live["access_tokens"]) {
      if (!t["expires_in"].is_null()) emulator_->changeTokens({{"access_token", t["token"]}, {"expires_in", 0}});
    }
    for (const auto& t : live["refresh_tokens"]) emulator_->changeTokens({{"revoke", t["token"]}});
  }
};

// The plain listing most situations run against their fault.
const std::vector<std::string> kList{"file", "ls", "--mount-id", "101"};

// Each entry installs a fault or state in setup, runs args, and states what plan --last must
// conclude; entries without setup fail on their arguments alone.
std::vector<Situation> situations() {
  using R = RecoverySituations;
  return {
      {.name = "http500_with_error_body",
       .setup = [] { R::fault({{"kind", "http500"}}); },
       .args = kList,
       .category = "network",
       .shouldRetry = true,
       .context = {{"http_status", 500}, {"cli_error_code", "VELORA_50000"}, {"call_stage", "http"}}},
      {.name = "html_502_page",
       .setup = [] { R::fault({{"kind", "status"}, {"status", 502}, {"body", "<html><h1>Bad Gateway</h1></html>"}}); },
       .args = kList,
       .category = "network",
       .shouldRetry = true,
       .context = {{"http_status", 502}}},
      {.name = "stalled_request",
       .setup = [] { R::fault({{"kind", "delay"}, {"delay_ms", 4000}}); },
       .args = {"file", "ls", "--mount-id", "101", "--timeout", "1"},
       .category = "network",
       .shouldRetry = true,
       .context = {{"cli_error_code", "NETWORK_TIMEOUT"}}},
      {.name = "reset_connection",
       .setup = [] { R::fault({{"kind", "reset"}}); },
       .args = kList,
       .category = "network",
       .shouldRetry = true,
       .context = {{"cli_error_code", "NETWORK_TIMEOUT"}}},
      // A write whose connection failed may have been applied: the plan does not repeat it.
      {.name = "reset_connection_of_a_write",
       .setup = [] { R::fault({{"path", "/m-api/2/file/create_folder"}, {"kind", "reset"}}); },
       .args = {"file", "mkdir", "--mount-id", "101", "--fullpath", "made/here"},
       .category = "network",
       .shouldStop = true},
      {.name = "rate_limited_with_retry_after",
       .setup = [] {
         // The Retry-After value and request id from these headers are expected in the recorded
         // context as the strings "7" and "req-7".
         R::fault({{"kind", "status"}, {"status", 429}, {"headers", {{"Retry-After", "7"}, {"X-Request-Id", "req-7"}}}});
       },
       .args = kList,
       .category = "rate_limit",
       .shouldRetry = true,
       .context = {{"http_status", 429}, {"retry_after", "7"}, {"request_id", "req-7"},
                   {"cli_error_code", "NETWORK_RATE_LIMITED"}}},
      {.name = "token_invalid_twice",
       .setup = [] { R::fault({{"kind", "token_invalid_once"}, {"count", 2}}); },
       .args = kList,
       .category = "auth",
       .shouldRetry = true,
       .context = {{"cli_error_code", "AUTH_TOKEN_EXPIRED"}, {"http_status", 200}}},
      {.name = "revoked_refresh_token",
       .setup = R::revokeLogin,
       .args = kList,
       .category = "permission",
       .shouldStop = true,
       .context = {{"cli_error_code", "AUTH_PERMISSION_DENIED"}, {"http_status", 400}}},
      {.name = "wrong_password",
       .args = {"auth", "login", "-u", "emu", "-p", "not-the-password"},
       .category = "permission",
       .shouldStop = true,
       .context = {{"cli_error_code", "AUTH_PERMISSION_DENIED"}}},
      {.name = "missing_path",
       .args = {"file", "ls", "--mount-id", "101", "--fullpath", "no/such/folder"},
       .category = "resource",
       .shouldStop = true,
       .context = {{"cli_error_code", "RESOURCE_NOT_FOUND"}}},
      {.name = "permission_refused",
       .setup = [] {
         // A 403 status carrying error code 40300 must be classed as permission and stop.
         R::fault({{"kind", "status"}, {"status", 403}, {"error_code", 40300}, {"error_msg", "permission denied"}});
       },
       .args = kList,
       .category = "permission",
       .shouldStop = true,
       .context = {{"http_status", 403}}},
      {.name = "bad_parameter_answered_by_the_service",
       .setup = [] { R::fault({{"kind", "error_body"}, {"error_code", 40001}, {"error_msg", "bad start"}}); },
       .args = kList,
       .category = "input",
       .shouldStop = true,
       .context = {{"cli_error_code", "INPUT_MISSING_PARAM"}}},
      {.name = "local_validation_error",
       .args = {"file", "ls", "--mount-id", "101", "--order", "size"},
       .captured = false},
  };
}

TEST_P(RecoverySituations, PlanFitsTheFailure) {
  const Situation& s = GetParam();
  // Runs before the failing command, so faults and revoked tokens are in place when it calls the
  // service.
  if (s.setup) s.setup();
  auto failed = sb_.run(s.args);
  ASSERT_NE(failed.exitCode, 0) << failed.out << failed.err;
  // Whether an id line was printed must match captured.
  EXPECT_EQ(!printedEventId(failed).empty(), s.captured) << failed.err;
  auto planned = sb_.run({"recovery", "plan", "--last"});
  // An uncaptured failure leaves no last_error.json, so plan --last must fail.
  if (!s.captured) {
    EXPECT_NE(planned.exitCode, 0);
    EXPECT_FALSE(exists(lastErrorPath()));
    return;
  }
  ASSERT_EQ(planned.exitCode, 0) << planned.err;
  const json out = parse(planned.out);
  const json& plan = out["plan"];
  EXPECT_EQ(plan["category"], s.category);
  EXPECT_EQ(plan["should_retry"], s.shouldRetry);
  EXPECT_EQ(plan["should_stop"], s.shouldStop);
  for (const auto& [key, value] : s.context.items()) EXPECT_EQ(out["context"][key], value) << key;
  // The failed command's stdout is parsed as a JSON envelope, so every situation is expected to
  // print one.
  const json envelope = parse(failed.out)["error"];
  EXPECT_EQ(envelope.value("retryable", false), s.shouldRetry) << failed.out;
}

// Each name becomes the test name suffix, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Everyday, RecoverySituations, ::testing::ValuesIn(situations()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace lvc::e2e
#endif
