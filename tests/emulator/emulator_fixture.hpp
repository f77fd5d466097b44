#pragma once
// An emulator served in-process on 127.0.0.1 with a free port, and a tiny client that signs like each family.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <thread>

#include "emulator/answer.hpp"
#include "emulator/config.hpp"
#include "emulator/server.hpp"

namespace lvc::emulator {

struct Reply {
  bool received = false;  // false: the transfer failed (connection dropped, refused)
  int status = 0;
  std::string raw;
  httplib::Headers headers;
  std::shared_ptr<nlohmann::json> json;  // null when the body is not JSON

  const nlohmann::json& body() const;
  // A response header, empty when absent.
  std::string header(const std::string& name) const;
  // error_code of the body, 0 when there is none.
  long long error_code() const;
};

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Personal family: adds token and sign (unless the caller already put them in).
  Reply user_get(const std::string& path, Params params, const std::string& token = "emu-access-token",
                 const std::string& secret = "emu-user-client-secret");
  Reply user_post(const std::string& path, Params params, const std::string& token = "emu-access-token",
                  const std::string& secret = "emu-user-client-secret");
  // Library family: adds dateline, org_client_id and sign.
  Reply org_post(const std::string& path, Params params, const std::string& id = "emu-org-client-1",
                 const std::string& secret = "emu-org-secret-1");
  // Enterprise family: adds dateline, client_id and sign.
  Reply ent_post(const std::string& path, Params params, const std::string& id = "emu-client-id",
                 const std::string& secret = "emu-client-secret");

  Reply get(const std::string& path, const Params& params, const httplib::Headers& headers = {});
  Reply post(const std::string& path, const Params& params);
  Reply control(const std::string& method, const std::string& path, const std::string& body = "");
  // Any request on the fixture's connection: for the upload server and download addresses.
  Reply send(const std::string& method, const std::string& path, const httplib::Headers& headers,
             const std::string& body = "");
  // The service requests logged since the last clear.
  nlohmann::json logged();
  int port() const { return port_; }
  // Arms one fault through the control endpoint.
  void arm(const std::string& fault_json);

  Config config = default_config();  // tests may change it in their constructor

 private:
  std::unique_ptr<Server> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = 0;
};

}  // namespace lvc::emulator
