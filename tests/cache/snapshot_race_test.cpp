/*
 * Forks a writer process that saves generations 1 to kWrites of one large snapshot while the
 * parent keeps loading the same entry, and fails if any load is undecodable, truncated or mixes
 * two generations. The parent polls with waitpid(WNOHANG), so it reads only while the child is
 * still running. It then checks the child's exit status and that the last stored payload is
 * generation kWrites. The two helpers build and judge payloads so that the generation shows in
 * every item.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cache/store.hpp"
#include "support/test_support.hpp"

namespace lvc::cache {
namespace {

constexpr int kWrites = 60;
// Many items make each save take long, which widens the window in which a reader could catch a
// partial file.
constexpr std::size_t kItems = 4000;

// A large list whose every item names its generation, so that a mix of two writes shows.
std::string payload(int generation) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < kItems; ++i) list.push_back("generation-" + std::to_string(generation) + "-padding");
  return nlohmann::json{{"list", list}}.dump();
}

// Empty when the payload is whole and of one generation, else what is wrong with it.
std::string problemWith(const std::string& text) {
  // Parsing with exceptions disabled turns malformed text into a discarded value instead of
  // throwing, so a torn file is reported as a problem rather than aborting the test.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.contains("list")) return "undecodable payload";
  const auto& list = value["list"];
  if (list.size() != kItems) return "list of " + std::to_string(list.size()) + " items";
  for (const auto& item : list) {
    // Every item of one generation is the same string, so comparing each item with the first
    // catches a file that holds items from two generations.
    if (item != list.front()) return "items of two generations";
  }
  return {};
}

TEST(SnapshotRace, ReaderInAnotherProcessNeverSeesAPartialFile) {
  testsupport::TempDir dir("lvc-cache-race");
  ASSERT_FALSE(dir.path().empty());
  Store store = newStore(dir.path());
  // Saving generation 0 first makes the entry exist before the child starts, so a missing file can
  // never count as a valid read.
  ASSERT_EQ(store.saveEntModuleConfig("race", Time{}, payload(0)), nullptr);

  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  // The child reports a failed save through exit code 1, and _exit ends the forked copy without
  // running the copied process's exit handlers.
  if (writer == 0) {
    for (int g = 1; g <= kWrites; ++g) {
      if (store.saveEntModuleConfig("race", Time{}, payload(g)) != nullptr) ::_exit(1);
    }
    ::_exit(0);
  }

  int reads = 0, failures = 0, status = 0;
  std::string firstProblem;
  while (::waitpid(writer, &status, WNOHANG) == 0) {
    auto loaded = store.loadEntModuleConfig("race");
    std::string problem = loaded ? problemWith(loaded->payload) : errorText(loaded.error());
    ++reads;
    // failures counts every bad read, but only the first problem's text is kept for the message.
    if (!problem.empty() && failures++ == 0) firstProblem = problem;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer failed to save";
  EXPECT_EQ(failures, 0) << "of " << reads << " reads; first: " << firstProblem;
  EXPECT_GT(reads, 0);

  auto last = store.loadEntModuleConfig("race");
  ASSERT_TRUE(last);
  EXPECT_EQ(nlohmann::json::parse(last->payload), nlohmann::json::parse(payload(kWrites)));
}

}  // namespace
}  // namespace lvc::cache
