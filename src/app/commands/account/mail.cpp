// account find-password, resend-mail and bind-mail: the commands that take one e-mail address.
#include "app/commands/account/account_commands.hpp"
#include "app/commands/command_kit.hpp"

namespace lvc::app::account {
namespace {

// email receives the --email value so the shared run lambda can refuse an empty address.
struct EmailOptions : ServiceOptions {
  std::string email;
};

}  // namespace

// find-password, resend-mail and bind-mail all come from here and differ only in name, help text
// and op.
std::unique_ptr<cli::Command> newEmailCommand(const char* use, const char* shortHelp, velora::PersonalOp op) {
  auto [cmd, o] = newServiceCommand<EmailOptions>(use, shortHelp);
  o->send.text("email", "", "邮箱地址 (必需)", &o->email).always().required();
  // op is captured by value, so the lambda stays valid after this constructor has returned.
  runWith(*cmd, o, [op](Session& s, const EmailOptions& opts) -> Status {
    if (Err e = requireText(opts.email, "email 不能为空")) return e;
    return callPersonalAndPrint(s, op, opts.send.values());
  });
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newAccountFindPasswordCommand() {
  return newEmailCommand("find-password", "找回密码", velora::PersonalOp::FindPassword);
}

std::unique_ptr<cli::Command> newAccountMailResendCommand() {
  return newEmailCommand("resend-mail", "重新发送验证邮件", velora::PersonalOp::ResendMail);
}

std::unique_ptr<cli::Command> newAccountMailBindCommand() {
  return newEmailCommand("bind-mail", "绑定邮箱", velora::PersonalOp::BindMail);
}

}  // namespace lvc::app::account
