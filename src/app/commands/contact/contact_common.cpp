/*
 * Implements the value checks and the login-first call shared by the contact commands.
 */
#include "app/commands/contact/contact_common.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "errors/error.hpp"

namespace lvc::app::contact {
namespace {

// 11 digits: 1, then 3 to 9, then any nine.
bool isMobileNumber(const std::string& text) {
  const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Short-circuiting reads text[1] only after the size is known to be 11; "13800000000" passes,
  // "12000000000" fails on its second digit.
  return digits && text.size() == 11 && text[0] == '1' && text[1] >= '3';
}

}  // namespace

Status checkState(const std::string& state) {
  // Empty means the flag was left out, so there is nothing to check.
  if (state.empty() || state == "0" || state == "1") return nullptr;
  return errors::newValidation("--state 的值必须是 0 或 1");
}

Status checkPhone(const std::string& phone) {
  if (phone.empty() || isMobileNumber(phone)) return nullptr;
  return errors::newValidation("--phone 必须是有效的中国大陆手机号");
}

Status checkAfterLogin(Session& s, velora::PersonalOp op, const velora::ParamMap& params,
                       const std::function<Status()>& check) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // The check runs only once client and secret have opened, and its error is returned unchanged.
  if (Err e = check()) return e;
  return printResult(s, velora::callPersonal(personal->client, op, params, params, personal->secret));
}

}  // namespace lvc::app::contact
