#include "emulator_fixture.hpp"

#include <nlohmann/json.hpp>

#include "emulator/signing.hpp"

namespace lvc::emulator {

namespace {

// With no response there is nothing to copy, so the default Reply comes back with received false
// and status 0.
Reply reply_of(const httplib::Result& res) {
  Reply r;
  if (!res) return r;
  r.received = true;
  r.status = res->status;
  r.raw = res->body;
  r.headers = res->headers;
  // Parsing with exceptions off marks a non-JSON body as discarded, which leaves json null for
  // body() to stand in for.
  auto parsed = nlohmann::json::parse(res->body, nullptr, false);
  if (!parsed.is_discarded()) r.json = std::make_shared<nlohmann::json>(std::move(parsed));
  return r;
}

httplib::Params to_http(const Params& params) { return {params.begin(), params.end()}; }

// try_emplace keeps any token the caller chose, and an existing sign is left alone, so a test can
// send a sign of its own.
Params signed_user(Params params, const std::string& token, const std::string& secret) {
  params.try_emplace("token", token);
  if (!params.contains("sign")) params["sign"] = signature(params, secret, {});
  return params;
}

// Unlike signed_user, sign is always recomputed, after the fixed dateline and the family's id
// parameter are in place.
Params signed_open(Params params, const char* id_name, const std::string& id, const std::string& secret) {
  params.try_emplace("dateline", "1700000000");
  params.try_emplace(id_name, id);
  params["sign"] = signature(params, secret, {"filehash", "filesize"});
  return params;
}

}  // namespace

// A Reply without parsed JSON returns one shared static null value, so body() always yields a
// reference.
const nlohmann::json& Reply::body() const {
  static const nlohmann::json empty;
  return json ? *json : empty;
}

std::string Reply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Arrays, non-JSON bodies and objects without error_code all count as success, 0.
long long Reply::error_code() const {
  return body().is_object() && body().contains("error_code") ? body().at("error_code").get<long long>() : 0;
}

// config is read here, after the test's constructor, so changes made there take effect.
void EmulatorTest::SetUp() {
  server_ = std::make_unique<Server>(config);
  auto port = server_->bind("127.0.0.1", 0);
  // A failed bind ends SetUp before the thread starts; TearDown's checks cope with that.
  ASSERT_TRUE(port.has_value()) << port.error();
  serving_ = std::thread([this] { server_->listen(); });
  port_ = *port;
  client_ = std::make_unique<httplib::Client>("127.0.0.1", *port);
  client_->set_read_timeout(10, 0);
  // This client's connection is shared by every helper below, so the server sees the whole test as
  // one connection.
  client_->set_keep_alive(true);  // as the client does: a badly read request shows up in the next one
  client_->set_tcp_nodelay(true);
}

// Releasing the client first closes the open connection before stop is called; the join comes last
// and waits for listen to return.
void EmulatorTest::TearDown() {
  client_.reset();  // closes the kept-alive connection, so the server need not wait for it to idle out
  if (server_) server_->stop();
  if (serving_.joinable()) serving_.join();
}

Reply EmulatorTest::user_get(const std::string& path, Params params, const std::string& token,
                             const std::string& secret) {
  return get(path, signed_user(std::move(params), token, secret));
}

Reply EmulatorTest::user_post(const std::string& path, Params params, const std::string& token,
                              const std::string& secret) {
  return post(path, signed_user(std::move(params), token, secret));
}

Reply EmulatorTest::org_post(const std::string& path, Params params, const std::string& id,
                             const std::string& secret) {
  return post(path, signed_open(std::move(params), "org_client_id", id, secret));
}

Reply EmulatorTest::ent_post(const std::string& path, Params params, const std::string& id,
                             const std::string& secret) {
  return post(path, signed_open(std::move(params), "client_id", id, secret));
}

Reply EmulatorTest::get(const std::string& path, const Params& params, const httplib::Headers& headers) {
  return reply_of(client_->Get(path, to_http(params), headers));
}

Reply EmulatorTest::post(const std::string& path, const Params& params) {
  return reply_of(client_->Post(path, to_http(params)));
}

// GET and DELETE go out without a body; any other method is sent as a JSON POST.
Reply EmulatorTest::control(const std::string& method, const std::string& path, const std::string& body) {
  if (method == "GET") return reply_of(client_->Get(path));
  if (method == "DELETE") return reply_of(client_->Delete(path));
  return reply_of(client_->Post(path, body, "application/json"));
}

// Methods other than GET and PUT are all sent as POST with an octet-stream body.
Reply EmulatorTest::send(const std::string& method, const std::string& path, const httplib::Headers& headers,
                         const std::string& body) {
  if (method == "GET") return reply_of(client_->Get(path, headers));
  if (method == "PUT") return reply_of(client_->Put(path, headers, body, "application/octet-stream"));
  return reply_of(client_->Post(path, headers, body, "application/octet-stream"));
}

nlohmann::json EmulatorTest::logged() { return control("GET", "/__emulator/requests").body().at("requests"); }

// ASSERT_EQ inside a void helper returns only from arm; the calling test carries on after the
// failure is recorded.
void EmulatorTest::arm(const std::string& fault_json) {
  const Reply r = control("POST", "/__emulator/faults", fault_json);
  ASSERT_EQ(r.status, 200) << r.raw;
}

}  // namespace lvc::emulator
