// Personal API: the account's password, mail, devices, servers, settings, enterprise profile and avatar.
#include <nlohmann/json.hpp>

#include "emulator/digest.hpp"
#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// An empty JSON object is the success body for calls that report nothing back.
Answer ok() { return json_answer(json::object()); }

// Only checks that email contains an '@'; nothing is sent or stored. The three mail routes share
// this handler.
Answer needs_email(const Call& call) {
  if (call.text("email").find('@') == std::string::npos) return error_answer(code::kBadParam, "invalid email");
  return ok();
}

// The login account of the caller, if it has one.
const Account* account_of(const Call& call) {
  // A linear scan of the configured accounts matching on member id. The returned pointer points
  // into config.
  for (const auto& [name, account] : call.state.config.accounts) {
    if (account.member.member_id == call.caller.member->member_id) return &account;
  }
  return nullptr;
}

// The old password arrives as its MD5; a refresh token must come along.
Answer change_password(const Call& call) {
  // The checks run in this order: refresh_token, then new_password, then the old password.
  if (call.text("refresh_token").empty()) return error_answer(code::kBadParam, "refresh_token required");
  if (call.text("new_password").empty()) return error_answer(code::kBadParam, "new_password required");
  const Account* account = account_of(call);
  // A caller with no login account skips the old-password check. On success nothing in the config
  // changes.
  if (account != nullptr && md5_hex(account->password) != call.text("old_password")) {
    return error_answer(code::kBadParam, "old password is wrong");
  }
  return ok();
}

Answer ent_info(const Call& call) {
  const Config& c = call.state.config;
  // Compared as decimal text, so "07" does not match ent_id 7, and a missing ent_id is not found.
  if (call.text("ent_id") != std::to_string(c.ent_id)) return error_answer(code::kNotFound, "enterprise not found");
  return json_answer({{"ent_id", c.ent_id},
                      {"name", c.ent_name},
                      {"domain", "emulator.invalid"},
                      {"member_count", c.accounts.size()},
                      {"org_count", c.libraries.size()}});
}

// The device with id 1 is always reported as the current one.
json device_json(const Device& d) {
  return {{"device_id", d.device_id}, {"device_name", d.name}, {"os_name", "Linux"}, {"state", d.state},
          {"allow_edit", 1},          {"allow_delete", 1},     {"is_current_device", d.device_id == 1 ? 1 : 0}};
}

Answer device_list(const Call& call) {
  // Device reads and writes all happen under personal.mu.
  std::lock_guard lock(call.state.personal.mu);
  json list = json::array();
  for (const auto& d : call.state.personal.devices) list.push_back(device_json(d));
  return json_answer({{"devices", list}});
}

// Only the exact strings "0" and "1" are accepted; an empty or absent state is rejected.
std::expected<int64_t, Answer> zero_or_one(const Call& call) {
  const std::string state = call.text("state");
  if (state != "0" && state != "1") return std::unexpected(error_answer(code::kBadParam, "state must be 0 or 1"));
  return state == "1" ? 1 : 0;
}

// Matches the device id against the parameter as decimal text. The result points into the vector,
// so the caller must hold personal.mu while using it.
Device* device_named(PersonalStore& store, const Call& call) {
  for (auto& d : store.devices) {
    if (std::to_string(d.device_id) == call.text("device_id")) return &d;
  }
  return nullptr;
}

Answer toggle_device(const Call& call) {
  // The state is validated before the lock is taken, so bad input never waits on the mutex.
  const auto state = zero_or_one(call);
  if (!state) return state.error();
  std::lock_guard lock(call.state.personal.mu);
  Device* d = device_named(call.state.personal, call);
  if (d == nullptr) return error_answer(code::kNotFound, "device not found");
  d->state = *state;
  return ok();
}

Answer delete_device(const Call& call) {
  std::lock_guard lock(call.state.personal.mu);
  auto& devices = call.state.personal.devices;
  const Device* d = device_named(call.state.personal, call);
  if (d == nullptr) return error_answer(code::kNotFound, "device not found");
  // The index comes from the pointer's offset in the vector; erasing shifts the later devices
  // down.
  devices.erase(devices.begin() + (d - devices.data()));
  return ok();
}

Answer disable_new_device(const Call& call) {
  const auto state = zero_or_one(call);
  if (!state) return state.error();
  std::lock_guard lock(call.state.personal.mu);
  call.state.personal.disable_new_device = *state;
  return ok();
}

Answer servers(const Call& call) {
  // type defaults to "upload", giving the hostname "emulator-upload". host is the bound base_url
  // and port is 0.
  const std::string type = call.text("type").empty() ? "upload" : call.text("type");
  return json_answer(json::array({{{"host", call.state.base_url}, {"hostname", "emulator-" + type}, {"port", 0},
                                   {"https", 0}, {"path", "/"}}}));
}

Answer settings(const Call& call) {
  std::lock_guard lock(call.state.personal.mu);
  // Reports only the disable_new_device flag, read under the lock.
  return json_answer(
      {{"list", json::array({{{"setting", "disable_new_device"}, {"value", call.state.personal.disable_new_device}}})}});
}

Answer software(const Call& call) {
  // The download link hangs off the same base_url the server is bound to.
  return json_answer(json::array({{{"url", call.state.base_url + "/download/lvc"}, {"device_name", "Linux"}}}));
}

// Checks only the enterprise id; nothing is changed.
Answer update_ent(const Call& call) {
  if (call.text("ent_id") != std::to_string(call.state.config.ent_id)) {
    return error_answer(code::kNotFound, "enterprise not found");
  }
  return ok();
}

// The picture itself is not kept; the answer names where it would be.
Answer upload_avatar(const Call& call) {
  const std::string type = call.text("type");
  if (type != "avatar" && type != "ent") return error_answer(code::kBadParam, "invalid type");
  std::lock_guard lock(call.state.personal.mu);
  // The counter advances under the lock, so each call gets a distinct name; with next_upload at 3
  // and type avatar the uri is "avatar/3.img" and the counter becomes 4.
  const std::string uri = type + "/" + std::to_string(call.state.personal.next_upload++) + ".img";
  return json_answer({{"uri", uri}, {"url", call.state.base_url + "/" + uri}});
}

Answer set_info(const Call& call) {
  std::lock_guard lock(call.state.personal.mu);
  // An empty or absent avatar leaves the stored one, and the answer always returns the current
  // value.
  if (!call.text("avatar").empty()) call.state.personal.avatar = call.text("avatar");
  return json_answer({{"avatar", call.state.personal.avatar}});
}

}  // namespace

// The three mail routes share needs_email.
void add_account_routes(RouteTable& table) {
  table["/m-api/1/account/findpassword"] = needs_email;
  table["/m-api/1/account/resend_mail"] = needs_email;
  table["/m-api/1/account/bind_mail"] = needs_email;
  table["/m-api/1/account/changepassword"] = change_password;
  table["/m-api/1/account/ent_info"] = ent_info;
  table["/m-api/1/account/device_list"] = device_list;
  table["/m-api/1/account/toggle_device"] = toggle_device;
  table["/m-api/1/account/del_device"] = delete_device;
  table["/m-api/1/account/disable_new_device"] = disable_new_device;
  table["/m-api/1/account/servers"] = servers;
  table["/m-api/1/account/setting"] = settings;
  table["/m-api/1/account/software"] = software;
  table["/m-api/1/account/update_ent"] = update_ent;
  table["/m-api/1/account/upload_avatar"] = upload_avatar;
  table["/m-api/1/account/set_info"] = set_info;
}

}  // namespace lvc::emulator
