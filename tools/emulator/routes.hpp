#pragma once
// The service paths the emulator answers, and what a route handler sees.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/answer.hpp"
#include "emulator/config.hpp"
#include "emulator/state/content_store.hpp"
#include "emulator/state/directory.hpp"
#include "emulator/state/faults.hpp"
#include "emulator/state/file_notes.hpp"
#include "emulator/state/file_tree.hpp"
#include "emulator/state/link_store.hpp"
#include "emulator/state/personal_store.hpp"
#include "emulator/state/request_log.hpp"
#include "emulator/signing.hpp"
#include "emulator/state/tokens.hpp"
#include "emulator/state/upload_sessions.hpp"

namespace lvc::emulator {

// Everything the emulator keeps between requests.
struct State {
  explicit State(Config c);
  Config config;
  ContentStore store;
  Trees trees;
  TokenStore tokens;
  Uploads uploads;
  RequestLog log;
  Faults faults;
  LinkStore links;
  NoteBook notes;
  Directory directory;
  PersonalStore personal;
  std::string base_url;  // "http://host:port", set once bound and before serving starts
  std::atomic<int64_t> next_queue_id{1};
  std::atomic<bool> stopping{false};  // set when the server stops: held answers give up
  std::atomic<int> latency_ms{0};     // every request but the control calls waits this long before its answer
};

// One verified request, as a route handler sees it.
struct Call {
  const Params& params;
  Caller caller;
  State& state;

  // The parameter's value, or empty when absent.
  std::string text(const std::string& name) const;
  // A decimal parameter; absent gives the fallback, malformed gives nothing.
  std::optional<int64_t> number(const std::string& name, int64_t fallback) const;
};

// Library calls act for the integration rather than a person.
inline const Member kOpenApi{0, "open api"};

using Handler = std::function<Answer(const Call&)>;
using RouteTable = std::map<std::string, Handler, std::less<>>;

void add_personal_routes(RouteTable& table);
void add_personal_change_routes(RouteTable& table);
void add_personal_address_routes(RouteTable& table);
void add_create_file_routes(RouteTable& table);
void add_library_routes(RouteTable& table);
void add_enterprise_answers(RouteTable& table);
void add_directory_routes(RouteTable& table);
void add_org_admin_routes(RouteTable& table);
void add_token_endpoint(RouteTable& table);
void add_account_ent_routes(RouteTable& table);
void add_library_member_routes(RouteTable& table);
void add_link_routes(RouteTable& table);
void add_remark_remind_routes(RouteTable& table);
void add_lifecycle_routes(RouteTable& table);
void add_permission_routes(RouteTable& table);
void add_account_routes(RouteTable& table);
void add_favorite_routes(RouteTable& table);
void add_contact_routes(RouteTable& table);
void add_library_admin_routes(RouteTable& table);
void add_org_file_routes(RouteTable& table);
void add_org_file_settings_routes(RouteTable& table);

RouteTable all_routes();

// A whole decimal number and nothing else.
std::optional<int64_t> parse_int(std::string_view text);

// The error answer for a failed tree operation.
Answer tree_error(const TreeError& e);

}  // namespace lvc::emulator
