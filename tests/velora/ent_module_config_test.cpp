/*
 * Tests an enterprise module lookup that answers from a disk cache or from a loopback list
 * service. ListService serves the enterprise and mount lists and counts requests per path. The
 * fixture points a UserClient at it and gives the cache store a frozen clock, so snapshot ages are
 * exact. Each test checks what get and moduleSetting return, how many service calls they cost, and
 * which files remain in the cache partition for that service's base URL.
 */
#include "velora/api/ent_module_config.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "support/stub_server.hpp"
#include "support/test_support.hpp"

namespace lvc::velora {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

// ListService sends the enterprise list only for this path; any other path gets the mount list
// body.
constexpr const char* kEntPath = "/m-api/1/account/ent";
constexpr const char* kMountPath = "/m-api/1/account/mount";
// The store's clock always returns this instant, so a snapshot saved at kNow minus an age is
// exactly that old.
const cache::Time kNow = sys_days{2024y / May / 1} + 12h;

// The first ent_id is a string and the second a number, yet both are found by the text keys "7"
// and "8". Only annotation carries a setting.
constexpr const char* kEntList = R"({"list": [
  {"ent_id": "7", "modules": ["annotation", "watermark"], "modules_setting": {"annotation": {"exts": ["pdf", "docx"]}}},
  {"ent_id": 8, "modules": []}]})";
// Mount 101 maps to enterprise 7 and 102 to 8; 555 appears in neither list.
constexpr const char* kMountList = R"({"list": [{"mount_id": 101, "ent_id": 7}, {"mount_id": 102, "ent_id": 8}]})";

// A loopback service answering the enterprise and mount lists, counting the requests per path.
class ListService {
 public:
  ListService() {
    // The catch-all route counts every GET by its path, so calls() can tell the two endpoints
    // apart.
    server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      ++calls_[req.path];
      // The body is chosen under the lock, so a concurrent answer() swap is seen either whole or
      // not at all.
      res.set_content(req.path == kEntPath ? entBody_ : mountBody_, "application/json");
    });
    EXPECT_TRUE(server_.start());
  }

  std::string base() const { return server_.base(); }
  int calls(const std::string& path) {
    std::lock_guard lock(mu_);
    return calls_[path];
  }
  // Counts only the two known paths; requests to any other path are left out.
  int allCalls() { return calls(kEntPath) + calls(kMountPath); }
  void answer(std::string entBody, std::string mountBody) {
    std::lock_guard lock(mu_);
    entBody_ = std::move(entBody);
    mountBody_ = std::move(mountBody);
  }

 private:
  std::mutex mu_;
  std::map<std::string, int> calls_;
  std::string entBody_ = kEntList;
  std::string mountBody_ = kMountList;
  testsupport::StubServer server_;  // last: stops before what its handlers use goes
};

class EntModuleConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    store_ = cache::newStore(dir_.path());
    store_.Now = [] { return kNow; };
  }
  // Every call builds a new EntModuleConfig over the same store, so one lookup's result reaches
  // the next only through the store.
  EntModuleConfig config() { return newEntModuleConfigWithStore(client_, "secret", store_); }
  std::string partition() const { return entModulePartition(client_.BaseURL); }
  fs::path at(const std::string& relative) const {
    // Cache files live under the sanitized partition name derived from this service's base URL.
    return fs::path(dir_.path()) / cache::sanitize(partition()) / relative;
  }

  testsupport::TempDir dir_{"lvc-ent-module"};
  ListService service_;
  UserClient client_ = newUserClient("tok", service_.base(), {});
  cache::Store store_;
};

std::string modulesOf(const Result<nlohmann::ordered_json>& item) {
  return item ? item->at("modules").dump() : "error: " + errorText(item.error());
}

const errors::Error* asError(const Err& err) { return findError<errors::Error>(err); }

TEST_F(EntModuleConfigTest, FreshSnapshotAnswersAndStaleOneIsRefreshedOnce) {
  struct Case {
    const char* name;
    minutes age;
    int wantCalls;
  };
  const std::string cached = R"({"list": [{"ent_id": 7, "modules": ["cached"]}]})";
  // The staleness cutoff lies between 59 and 61 minutes. A snapshot dated 10 minutes in the future
  // counts as fresh and costs no call.
  for (const Case& c : {Case{"59 minutes", 59min, 0}, Case{"61 minutes", 61min, 1}, Case{"future", -10min, 0}}) {
    ASSERT_EQ(store_.saveEntModuleConfig(partition(), kNow - c.age, cached), nullptr);
    int before = service_.calls(kEntPath);
    auto item = config().get(0, "7");
    EXPECT_EQ(service_.calls(kEntPath) - before, c.wantCalls) << c.name;
    EXPECT_EQ(modulesOf(item), c.wantCalls ? R"(["annotation","watermark"])" : R"(["cached"])") << c.name;

    auto snapshot = store_.loadEntModuleConfig(partition());
    ASSERT_TRUE(snapshot) << c.name;
    // A refresh rewrites savedAt to kNow; a fresh snapshot keeps its original time.
    EXPECT_EQ(snapshot->savedAt, c.wantCalls ? kNow : kNow - c.age) << c.name;
    EXPECT_EQ(snapshot->freshness, cache::kFresh) << c.name;
  }
  EXPECT_EQ(service_.calls(kMountPath), 0);
}

TEST_F(EntModuleConfigTest, CorruptSnapshotCountsAsMissing) {
  // Both truncated JSON and well-formed JSON with a payload that is not a list count as missing.
  // The list is fetched once, and the snapshot is replaced by the two-entry service answer.
  for (const char* text : {"{\"saved_at\": \"2024-05-01T11:", R"({"saved_at": "2024-05-01T11:30:00Z", "payload": [1]})"}) {
    fs::create_directories(at(""));
    testsupport::writeAll(at("ent_module.json"), text);
    int before = service_.calls(kEntPath);
    EXPECT_EQ(modulesOf(config().get(0, "8")), "[]") << text;
    EXPECT_EQ(service_.calls(kEntPath) - before, 1) << text;
    auto snapshot = store_.loadEntModuleConfig(partition());
    ASSERT_TRUE(snapshot) << text;
    EXPECT_EQ(json::parse(snapshot->payload)["list"].size(), 2u) << text;
  }
}

// What one service told is never taken for another's answer.
TEST_F(EntModuleConfigTest, EachServiceHasACacheOfItsOwn) {
  ASSERT_EQ(store_.saveEntModuleConfig(partition(), kNow, R"({"list": [{"ent_id": 7, "modules": ["cached"]}]})"),
            nullptr);
  EXPECT_EQ(modulesOf(config().get(0, "7")), R"(["cached"])");
  EXPECT_EQ(service_.calls(kEntPath), 0);

  // The second service shares the same store, but its base URL gives a different partition, so the
  // cached "7" entry is not seen.
  ListService other;
  UserClient otherClient = newUserClient("tok", other.base(), {});
  EXPECT_EQ(modulesOf(newEntModuleConfigWithStore(otherClient, "secret", store_).get(0, "7")),
            R"(["annotation","watermark"])");
  EXPECT_EQ(other.calls(kEntPath), 1);
  EXPECT_NE(entModulePartition(other.base()), partition());
  // The partition ignores the case of the scheme and a trailing slash, so these two URLs share one
  // cache.
  EXPECT_EQ(entModulePartition("HTTP://127.0.0.1:1/"), entModulePartition("http://127.0.0.1:1"));
}

TEST_F(EntModuleConfigTest, MissingArgumentsFailWithoutAServiceCall) {
  // A mount id of 0 or below with an empty ent_id is rejected as a validation error, and so is an
  // empty module name, all before any request.
  auto noKey = config().get(0, "");
  ASSERT_FALSE(noKey);
  ASSERT_NE(asError(noKey.error()), nullptr);
  EXPECT_EQ(asError(noKey.error())->category, errors::kValidation);
  EXPECT_EQ(errorText(noKey.error()), "需提供 mount_id 或 ent_id");
  EXPECT_EQ(errorText(config().get(-3, "").error()), "需提供 mount_id 或 ent_id");
  EXPECT_EQ(errorText(config().moduleSetting(101, "7", "").error()), "模块名不能为空");
  EXPECT_EQ(service_.allCalls(), 0);
}

TEST_F(EntModuleConfigTest, MountEnterpriseIsLearnedOnceAndKept) {
  EXPECT_EQ(modulesOf(config().get(101, "")), R"(["annotation","watermark"])");
  EXPECT_EQ(service_.calls(kMountPath), 1);
  EXPECT_EQ(service_.calls(kEntPath), 1);
  auto kept = store_.loadMountEnt(partition(), 101);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->entId, 7);

  // Long after the enterprise list went stale, the mount's enterprise still comes from the cache.
  store_.Now = [] { return kNow + 24h * 30; };
  EXPECT_EQ(modulesOf(config().get(101, "")), R"(["annotation","watermark"])");
  EXPECT_EQ(service_.calls(kMountPath), 1);
  // After 30 days the enterprise list is stale and is fetched again. The mount-to-enterprise link
  // is still taken from its own cache file.
  EXPECT_EQ(service_.calls(kEntPath), 2);
}

TEST_F(EntModuleConfigTest, UnknownMountOrEnterpriseIsAValidationError) {
  auto mount = config().get(555, "");
  ASSERT_FALSE(mount);
  EXPECT_EQ(errorText(mount.error()), "未找到 mount_id=555 对应的企业");
  // A mount that is not found leaves no mount_ent file, so a later lookup asks the service again.
  EXPECT_FALSE(fs::exists(at("mount_ent/555.json")));

  // "07" does not match ent 7, so keys are compared as text, not as numbers.
  auto ent = config().get(0, "07");
  ASSERT_FALSE(ent);
  EXPECT_EQ(errorText(ent.error()), "未找到 ent_id=07 对应的企业");
  ASSERT_NE(asError(ent.error()), nullptr);
  EXPECT_EQ(asError(ent.error())->category, errors::kValidation);
}

TEST_F(EntModuleConfigTest, ModuleSettingNeedsTheModuleSwitchedOn) {
  struct Case {
    const char* module;
    const char* wantSetting;  // nullptr: fails as not enabled
    const char* wantMessage;
  };
  // Module names match case-sensitively. An enabled module without a setting yields an empty
  // string. The error message escapes quotes and newlines in the name.
  const Case cases[] = {
      {"annotation", R"({"exts":["pdf","docx"]})", nullptr},
      {"watermark", "", nullptr},
      {"ocr", nullptr, R"(模块 "ocr" 未开启)"},
      {"Annotation", nullptr, R"(模块 "Annotation" 未开启)"},
      {"a\"b\n", nullptr, R"(模块 "a\"b\n" 未开启)"},
  };
  for (const auto& c : cases) {
    auto setting = config().moduleSetting(0, "7", c.module);
    if (c.wantSetting) {
      ASSERT_TRUE(setting) << c.module << ": " << errorText(setting.error());
      EXPECT_EQ(*setting, c.wantSetting);
      continue;
    }
    ASSERT_FALSE(setting) << c.module;
    EXPECT_EQ(errorText(setting.error()), c.wantMessage);
    ASSERT_NE(asError(setting.error()), nullptr);
    EXPECT_EQ(asError(setting.error())->reason, "module_not_enabled");
    EXPECT_EQ(asError(setting.error())->category, errors::kValidation);
  }
  EXPECT_EQ(modulesOf(config().get(0, "8")), "[]");
  // All lookups in this test, including the one for ent 8, are served by a single enterprise list
  // fetch that is kept in the store.
  EXPECT_EQ(service_.calls(kEntPath), 1);
}

TEST_F(EntModuleConfigTest, ServiceErrorsPassThroughAndNothingIsKept) {
  // Both endpoints answer with error bodies; each error's reason carries the service's error_code.
  service_.answer(R"({"error_code": 50001, "error_msg": "busy"})", R"({"error_code": 50002, "error_msg": "down"})");
  auto ent = config().get(0, "7");
  ASSERT_FALSE(ent);
  ASSERT_NE(asError(ent.error()), nullptr);
  EXPECT_EQ(asError(ent.error())->reason, "error_code=50001");
  EXPECT_FALSE(fs::exists(at("ent_module.json")));

  auto mount = config().get(101, "");
  ASSERT_FALSE(mount);
  ASSERT_NE(asError(mount.error()), nullptr);
  EXPECT_EQ(asError(mount.error())->reason, "error_code=50002");
  EXPECT_FALSE(fs::exists(at("mount_ent/101.json")));
}

TEST_F(EntModuleConfigTest, CacheThatCannotBeWrittenDoesNotFailTheAnswer) {
  // A plain file at the store root makes every cache write fail. The lookups still succeed, but
  // both endpoints are called again each round because nothing is kept.
  fs::path blocker = fs::path(dir_.path()) / "blocker";
  testsupport::writeAll(blocker, "a file where the cache root should be");
  store_.Root = blocker.string();
  for (int round = 1; round <= 2; ++round) {
    EXPECT_EQ(modulesOf(config().get(101, "")), R"(["annotation","watermark"])");
    EXPECT_EQ(service_.calls(kMountPath), round);
    EXPECT_EQ(service_.calls(kEntPath), round);
  }
}

}  // namespace
}  // namespace lvc::velora
