// account change-password: the refresh token proves the login the change belongs to.
#include <nlohmann/json.hpp>

#include "app/commands/account/account_commands.hpp"
#include "app/commands/command_kit.hpp"
#include "app/settings/config_dir.hpp"
#include "auth/velora_token.hpp"
#include "errors/error.hpp"

namespace lvc::app::account {
namespace {

struct ChangePasswordOptions : ServiceOptions {
  std::string oldPassword, newPassword, refreshToken;
};

Status runChangePassword(Session& s, const ChangePasswordOptions& o) {
  if (o.oldPassword.empty() || o.newPassword.empty()) {
    return errors::newValidation("old-password 和 new-password 不能为空");
  }
  // The client first: a missing login is reported as such before the refresh token is looked for.
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  std::string refreshToken = o.refreshToken;
  if (refreshToken.empty()) refreshToken = auth::loadVeloraRefreshToken(defaultConfigDir());
  if (refreshToken.empty()) return errors::newAuth("refresh_token 为空，请先登录或通过 --refresh-token 传入");
  if (Err e = velora::changePassword(personal->client, o.oldPassword, o.newPassword, refreshToken, personal->secret)) {
    return e;
  }
  return printResult(s, nlohmann::ordered_json());
}

}  // namespace

std::unique_ptr<cli::Command> newAccountPasswordChangeCommand() {
  auto [cmd, o] = newServiceCommand<ChangePasswordOptions>("change-password", "修改密码");
  auto& flags = cmd->localFlags();
  flags.string("old-password", "", "旧密码 (必需)", &o->oldPassword).required();
  flags.string("new-password", "", "新密码 (必需)", &o->newPassword).required();
  flags.string("refresh-token", "", "Refresh Token", &o->refreshToken);
  runWith(*cmd, o, runChangePassword);
  return std::move(cmd);
}

}  // namespace lvc::app::account
