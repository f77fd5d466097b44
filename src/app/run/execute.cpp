#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>

#include "app/diagnostics/recovery_capture.hpp"
#include "app/diagnostics/timing.hpp"
#include "app/report/error_output.hpp"
#include "app/report/error_print.hpp"
#include "app/report/output_entry.hpp"
#include "app/run/build_info.hpp"
#include "app/run/command_line.hpp"
#include "app/run/execute.hpp"
#include "app/run/last_resort.hpp"
#include "app/run/root_command.hpp"
#include "app/settings/config_dir.hpp"
#include "errors/error.hpp"
#include "recovery/store.hpp"
#include "velora/transport/request_gate.hpp"

namespace lvc::app {

// The run context's key for the timing collector.

namespace {

std::atomic<cli::Context*> g_signalContext{nullptr};

// The first signal cancels the run so in-flight work ends with an ordinary error; a second one
// ends the process the default way, so a stuck run can still be stopped.
extern "C" void onTerminationSignal(int sig) {
  cli::Context* ctx = g_signalContext.load();
  if (ctx != nullptr && !ctx->cancelled()) {
    ctx->cancel();
    return;
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Installs the handlers for the run and restores the previous ones on the way out.
class SignalScope {
 public:
  explicit SignalScope(cli::Context* ctx) {
    g_signalContext.store(ctx);
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~SignalScope() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    g_signalContext.store(nullptr);
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// Prints the timing table and writes the report on every way out of Execute.
class TimingScope {
 public:
  TimingScope(const TimingCollector& collector, std::string command)
      : collector_(collector), command_(std::move(command)) {}
  // The command line the report names, once the parser has read it.
  void setCommand(std::string command) { command_ = std::move(command); }
  ~TimingScope() {
    printIfEnabled(&collector_, io::stderrWriter());
    writeReportIfEnabled(&collector_, buildVersion, command_);
  }
  TimingScope(const TimingScope&) = delete;
  TimingScope& operator=(const TimingScope&) = delete;

 private:
  const TimingCollector& collector_;
  std::string command_;
};

Err unexpectedFailure(const std::exception_ptr& thrown) {
  std::string what = "no exception";
  if (thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown exception";
    }
  }
  return errors::newInternal("unexpected failure: " + what);
}

// What a destructor or a noexcept function throws never reaches the catch in Execute: the runtime
// calls std::terminate. The run still ends as a reported internal error, not an abort without a word.
[[noreturn]] void terminateAsInternalError() {
  Err err = unexpectedFailure(std::current_exception());
  (void)printJSON(io::stdoutWriter(), err);
  std::_Exit(errors::exitCode(err));
}

int finishWithError(cli::Command& root, cli::Command* selected, Err err) {
  cli::Command* cmd = selected != nullptr ? selected : &root;
  if (isUnknownCommandError(err)) {
    cmd->setOut(&io::stderrWriter());
    cmd->printHelp();
    (void)io::stderrWriter().write("\n");
  }
  Err classified = classifyParserUsageError(err);
  printExecutionError(cmd, io::stdoutWriter(), io::stderrWriter(), classified);
  if (auto capture = lvc::recovery::latestCapture(); capture && !capture->eventId.empty()) {
    (void)io::stderrWriter().write("RECOVERY_EVENT_ID=" + capture->eventId + "\n");
  }
  return errors::exitCode(classified);
}

// A request the transport held back: a dry run ends well, with what would have been sent; mock mode,
// which has nothing to answer with yet, ends as a validation error.
int finishStopped(cli::Command& root, cli::Command* selected, const velora::RequestStop& stop) {
  if (stop.gate == velora::RequestGate::Refuse) {
    return finishWithError(root, selected, errors::newValidation(stop.text()));
  }
  output::Payload request = {{"dry_run", true}, {"method", stop.method}, {"url", stop.url}, {"params", stop.params}};
  if (stop.otherBodyBytes > 0) request["body_bytes"] = stop.otherBodyBytes;
  (void)output::writeHTMLEscapedJSON(io::stdoutWriter(), request);
  return 0;
}

// The program as it was started, then the arguments as the parser read them, secrets masked.
std::string recordedCommand(const std::vector<std::string>& argv, cli::Command& root, const cli::Args& args) {
  std::string line = argv.empty() ? std::string() : argv.front();
  for (const auto& word : maskedArguments(root, args)) line += " " + word;
  return line;
}

}  // namespace

void installLastResortHandler() { std::set_terminate(terminateAsInternalError); }

int execute(const std::vector<std::string>& argv) {
  installLastResortHandler();
  registerBuiltinConfigItems();
  loadDotEnv();
  TimingCollector collector;
  // Until the parser has read the arguments only the program is named: nothing is known to be safe to show.
  TimingScope timing(collector, argv.empty() ? std::string() : argv.front());

  auto ctx = std::make_shared<cli::Context>();
  SignalScope signals(ctx.get());

  auto initStart = std::chrono::steady_clock::now();
  lvc::recovery::resetRuntimeState();
  auto engine = newPipelineEngine();
  auto root = newRootCommand(ctx);
  collector.record("cmd_init", std::chrono::steady_clock::now() - initStart);

  cli::Args args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  if (auto corrected = pipeline::runPreParse(*root, engine.get(), args)) args = std::move(*corrected);
  captureRunFailures(*root, args);
  cli::ExecuteResult result;
  try {
    result = cli::execute(*root, args);
  } catch (...) {
    // A defect must still end as a reported internal error, never as an abort without a word.
    result.error = unexpectedFailure(std::current_exception());
  }
  timing.setCommand(recordedCommand(argv, *root, args));
  if (!result.error) return 0;
  if (const auto* stop = velora::findRequestStop(result.error)) return finishStopped(*root, result.command, *stop);
  return finishWithError(*root, result.command, result.error);
}

}  // namespace lvc::app
