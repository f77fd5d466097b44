#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>

#include <string>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

// A signal ends long local work (a --jq program, hashing a big file) promptly with the ordinary
// cancelled-run error. The script starts the program ($0), waits until the work is under way, sends
// the signal and reports the exit code; a run that ignores the signal is killed after 20 seconds.
class CancelTest : public LoggedInTest {
 protected:
  RunResult interrupted(const std::string& command, const std::string& underWay, const std::string& signal) {
    const std::string script = "\"$0\" " + command + " >\"$HOME/out\" 2>\"$HOME/err\" & pid=$!\n" +
                               "for i in $(seq 1 1000); do " + underWay + " && break; sleep 0.01; done\n" +
                               "kill -" + signal + " $pid\n" +
                               // Until it has exited (a zombie until the wait below) or 20 seconds passed.
                               "for i in $(seq 1 200); do state=$(awk '/^State:/{print $2}' /proc/$pid/status " +
                               "2>/dev/null); [ -z \"$state\" ] || [ \"$state\" = Z ] && break; sleep 0.1; done\n" +
                               "kill -KILL $pid 2>/dev/null; wait $pid; echo $?\n";
    auto r = sb_.run({"-c", script, LVC_BINARY}, "/bin/bash");
    return {std::stoi(r.out.empty() ? "-1" : r.out), readFile(sb_.home() + "/out"), readFile(sb_.home() + "/err")};
  }
};

TEST_F(CancelTest, JqProgramsThatNeverFinishStopOnTheFirstSignal) {
  struct Case {
    const char* program;
    const char* signal;
  };
  for (const Case& c : {Case{"def f: f; f", "TERM"}, Case{"last(range(1e15))", "INT"}}) {
    const std::string command = "file ls --mount-id 101 --jq '" + std::string(c.program) + "'";
    // The evaluation runs on a thread of its own, named for this.
    auto r = interrupted(command, "grep -qs '^lvc-jq$' /proc/$pid/task/*/comm", c.signal);
    EXPECT_EQ(r.exitCode, 5) << c.program << r.out << r.err;
    EXPECT_NE(r.out.find("context canceled"), std::string::npos) << c.program << r.out;
  }
}

TEST_F(CancelTest, HashingABigFileStopsOnTheFirstSignal) {
  const std::string big = sb_.home() + "/sparse.bin";
  ASSERT_EQ(sb_.run({"-c", "truncate -s 64G \"$0\"", big}, "/bin/bash").exitCode, 0);
  auto r = interrupted("file create-file --mount-id 101 --file " + big,
                       "grep -qs 正在计算文件哈希 \"$HOME/err\"", "INT");
  EXPECT_EQ(r.exitCode, 5) << r.out << r.err;
  EXPECT_NE(r.out.find("context canceled"), std::string::npos) << r.out;
  EXPECT_TRUE(requestsTo("/m-api/2/file/create_file").empty());
}

}  // namespace
}  // namespace lvc::e2e
#endif
