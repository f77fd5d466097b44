/*
 * Tests turning an operation's description into request parameters, decoding answer bodies by
 * shape, and calling the service through the user, enterprise and organisation clients.
 * RecordingServer is a loopback stub that answers every GET and POST with one fixed body and
 * records each request's method, path and parameters under a mutex. The tests read that record
 * afterwards to see what each client sent. PinnedClock fixes the dateline to kNow, so expected
 * parameter maps can name the exact dateline. The tests are table-driven, with SCOPED_TRACE naming
 * the failing row.
 */
#include "velora/api/operation.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "support/stub_server.hpp"
#include "velora/api/signing.hpp"
#include "velora/pinned_clock.hpp"

namespace lvc::velora {
namespace {

using namespace std::chrono_literals;
using json::FieldKind;

// The dateline every request carries while a PinnedClock is alive, written as decimal text in the
// expected maps.
constexpr std::int64_t kNow = testsupport::kPinnedNow;
using testsupport::PinnedClock;

// A record with an int id and a text name: decoding keeps only these two keys, in this order, and
// fills a missing one with 0 or "" (a null body becomes {"id":0,"name":""}).
const json::RecordSpec kItem{"Item", {{"id", FieldKind::Int}, {"name", FieldKind::Text}}};

// Answers every request with one body and keeps what each request carried (query or form alike).
class RecordingServer {
 public:
  // Catch-all patterns mean any path and both methods land in answer(). A failed start is reported
  // through EXPECT_TRUE, but construction still goes on, so the later request checks fail as well.
  explicit RecordingServer(std::string body) : body_(std::move(body)) {
    server_.routes()
        .Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); })
        .Post(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    EXPECT_TRUE(server_.start());
  }

  std::string base() const { return server_.base(); }
  // Returns a copy under the lock, because handlers append from the server's threads while the
  // test reads.
  std::vector<std::pair<std::string, ParamMap>> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  // httplib puts query and form parameters into req.params alike, so GET and POST requests are
  // recorded and compared the same way.
  void answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    seen_.push_back({req.method + " " + req.path, ParamMap(req.params.begin(), req.params.end())});
    res.set_content(body_, "application/json");
  }

  std::string body_;
  std::mutex mu_;
  std::vector<std::pair<std::string, ParamMap>> seen_;
  testsupport::StubServer server_;  // last: stops before what its handlers use goes
};

// The Operation fields used here, in order, are name, path, method, fixed parameter names, a
// dateline flag, an options flag, shape, record and a final flag. Traced: options override fixed
// values that share a name ("path" becomes "/b"), an empty option ("order") is dropped, and the
// dateline is added only when its flag is set. With the final flag set, the caller's options come
// back untouched, with the empty "order" kept and no dateline added.
TEST(OperationParams, FixedDatelineAndNonEmptyOptionsOrTheCallerMapAsGiven) {
  PinnedClock clock;
  const std::string now = std::to_string(kNow);
  const ParamMap fixed{{"mount_id", "7"}, {"path", "/a"}};
  const ParamMap options{{"path", "/b"}, {"order", ""}, {"page", "2"}};
  struct Case {
    const char* name;
    Operation op;
    ParamMap want;
  };
  const Case cases[] = {
      {"dateline and options",
       {"Op", "/p", Method::Get, {"mount_id", "path"}, true, true},
       {{"dateline", now}, {"mount_id", "7"}, {"page", "2"}, {"path", "/b"}}},
      {"no dateline", {"Op", "/p", Method::Get, {"mount_id", "path"}, false, true},
       {{"mount_id", "7"}, {"page", "2"}, {"path", "/b"}}},
      {"no options", {"Op", "/p", Method::Get, {"mount_id", "path"}, true, false},
       {{"dateline", now}, {"mount_id", "7"}, {"path", "/a"}}},
      {"caller map unchanged", {"Op", "/p", Method::Get, {}, false, true, Shape::Object, nullptr, true}, options},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildOperationParams(c.op, fixed, options), c.want);
  }
}

// None ignores even a non-JSON body, and ApiResponse with result 1 yields null. Record drops
// unknown keys and orders fields by the spec, and list and map shapes decode each element or value
// as a record. Object passes the JSON through; its dump comes out key-sorted ("a" before "b").
// RawBody returns the text as a JSON string.
TEST(OperationBody, EachShapeDecodesAfterTheServiceErrorCheck) {
  struct Case {
    Shape shape;
    const char* body;
    const char* want;  // compact JSON of the result
  };
  const Case cases[] = {
      {Shape::None, "<html>not json</html>", "null"},
      {Shape::ApiResponse, R"({"result":1,"msg":"done"})", "null"},
      {Shape::Record, R"({"name":"n","extra":1,"id":3})", R"({"id":3,"name":"n"})"},
      {Shape::Record, "null", R"({"id":0,"name":""})"},
      {Shape::RecordList, R"([{"id":1}])", R"([{"id":1,"name":""}])"},
      {Shape::RecordMap, R"({"k":{"name":"x"}})", R"({"k":{"id":0,"name":"x"}})"},
      {Shape::Object, R"({"b":1,"a":[true]})", R"({"a":[true],"b":1})"},
      {Shape::RawBody, "plain text", R"("plain text")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Operation op{"Op", "/p", Method::Get, {}, false, true, c.shape, &kItem};
    auto res = interpretBody(op, c.body);
    ASSERT_TRUE(res) << errorText(res.error());
    EXPECT_EQ(res->dump(), c.want);
  }
}

// Each body is valid text but wrong for its shape: non-JSON or a string result for ApiResponse,
// text for an int id, an object where a list is expected and the reverse. The error quotes the
// whole body and holds no errors::Error, which keeps parse failures apart from service errors.
TEST(OperationBody, UndecodableBodiesFailWithTheWholeBody) {
  struct Case {
    Shape shape;
    const char* body;
  };
  const Case cases[] = {
      {Shape::ApiResponse, "<html>502</html>"},     {Shape::ApiResponse, R"({"result":"1"})"},
      {Shape::Record, R"({"id":"x"})"},             {Shape::RecordList, R"({"id":1})"},
      {Shape::RecordMap, R"([1])"},                 {Shape::Object, "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Operation op{"Op", "/p", Method::Get, {}, false, true, c.shape, &kItem};
    auto res = interpretBody(op, c.body);
    ASSERT_FALSE(res);
    std::string text = errorText(res.error());
    EXPECT_TRUE(text.starts_with("failed to parse response: json: ")) << text;
    EXPECT_TRUE(text.ends_with(std::string(", body: ") + c.body)) << text;
    EXPECT_EQ(findError<errors::Error>(res.error()), nullptr);
  }
}

// A body carrying error_code is a service error even for shapes that otherwise ignore the body.
// Here code 40001 maps to the validation category, and the message joins the code and the text.
TEST(OperationBody, ServiceErrorWinsOverEveryShape) {
  for (Shape shape : {Shape::None, Shape::RawBody, Shape::Record, Shape::Object}) {
    Operation op{"Op", "/p", Method::Get, {}, false, true, shape, &kItem};
    auto res = interpretBody(op, R"({"error_code":40001,"error_msg":"bad name","id":1})");
    ASSERT_FALSE(res);
    const auto* err = findError<errors::Error>(res.error());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->category, errors::kValidation);
    EXPECT_EQ(err->message, "error_code: 40001, error_msg: bad name");
  }
}

// One call per client family against the same recorder, so the five recorded requests appear in
// call order.
TEST(OperationCall, EachFamilySendsTheBuiltMapOnItsPath) {
  PinnedClock clock;
  RecordingServer server(R"({"id":5,"name":"n"})");
  UserClient user = newUserClient("tok", server.base(), {});
  Client ent = newClient("cid", "cs", server.base(), {});
  OrgClient org = newOrgClient("ocid", "os", server.base(), {});
  const ParamMap options{{"keep", "1"}, {"drop", ""}};
  Operation get{"Get", "/m-api/1/get", Method::Get, {"mount_id"}, true, true, Shape::Record, &kItem};
  Operation post{"Post", "/m-api/1/post", Method::Post, {}, false, true, Shape::RawBody};
  Operation unchanged{"Link", "/m-api/1/link", Method::Get, {}, false, true, Shape::Object, nullptr, true};
  Operation entOp{"Ent", "/m-open/1/ent/op", Method::Post, {}, true, true, Shape::ApiResponse};
  Operation orgOp{"Org", "/m-open/1/file/op", Method::Post, {}, false, true, Shape::None};

  // The get operation takes mount_id from the fixed map and sets the dateline flag.
  auto got = callUser(user, get, {{"mount_id", "7"}}, options, "us");
  ASSERT_TRUE(got) << errorText(got.error());
  EXPECT_EQ(got->dump(), R"({"id":5,"name":"n"})");
  // RawBody returns the answer text verbatim rather than decoded JSON.
  auto raw = callUser(user, post, {}, options, "us");
  ASSERT_TRUE(raw) << errorText(raw.error());
  EXPECT_EQ(*raw, R"({"id":5,"name":"n"})");
  ASSERT_TRUE(callUser(user, unchanged, {}, options, "us"));
  ASSERT_TRUE(callEnt(ent, entOp, {}, options));
  ASSERT_TRUE(callOrg(org, orgOp, {}, options));

  const std::string now = std::to_string(kNow);
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 5u);
  struct Want {
    const char* request;
    std::vector<std::string> names;
  };
  // Names appear in sorted order, the order in which ParamMap keys are read back. The user family
  // adds token and sign, the enterprise family adds client_id, and the organisation family adds
  // org_client_id. None of the client secrets ("cs", "os") appears as a parameter. Only the
  // unchanged operation sends the empty "drop".
  const Want wants[] = {
      {"GET /m-api/1/get", {"dateline", "keep", "mount_id", "sign", "token"}},
      {"POST /m-api/1/post", {"keep", "sign", "token"}},
      {"GET /m-api/1/link", {"drop", "keep", "sign", "token"}},
      {"POST /m-open/1/ent/op", {"client_id", "dateline", "keep", "sign"}},
      {"POST /m-open/1/file/op", {"dateline", "keep", "org_client_id", "sign"}},
  };
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, wants[i].request);
    std::vector<std::string> names;
    for (const auto& [name, value] : seen[i].second) names.push_back(name);
    EXPECT_EQ(names, wants[i].names) << wants[i].request;
  }
  // Confirms the pinned dateline value itself, not only its presence.
  EXPECT_EQ(seen[0].second.at("dateline"), now);
  EXPECT_EQ(seen[2].second.at("drop"), "");
}

}  // namespace
}  // namespace lvc::velora
