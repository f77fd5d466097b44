// account toggle-device, delete-device and disable-new-device: the devices the account signs in from.
#include "app/commands/account/account_commands.hpp"
#include "app/commands/command_kit.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::app::account {
namespace {

using velora::PersonalOp;

// deviceId receives --device-id only for delete-device, so that runDelete can check the same value
// it sends.
struct DeviceOptions : ServiceOptions {
  std::string deviceId;
};

Status runDelete(Session& s, const DeviceOptions& o) {
  if (Err e = requireText(o.deviceId, "device-id 不能为空")) return e;
  // The request carries every sent value; requireText only stops an empty id before any request is
  // made.
  return callPersonalAndPrint(s, PersonalOp::DeleteDevice, o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newAccountDeviceToggleCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("toggle-device", "启用/禁用设备");
  // toggle-device makes no checks of its own: both values go to ToggleDevice as typed, and state
  // is not limited to 1 or 0 here.
  o->send.text("device-id", "", "设备ID (必需)").always().required();
  o->send.text("state", "", "状态: 1启用/0禁用 (必需)").always().required();
  runWith(*cmd, o, passOnPersonal(PersonalOp::ToggleDevice));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newAccountDeviceDeleteCommand() {
  auto [cmd, o] = newServiceCommand<DeviceOptions>("delete-device", "删除设备");
  // Registering with send and binding to o->deviceId means one flag both fills the request and
  // feeds the empty check.
  o->send.text("device-id", "", "设备ID (必需)", &o->deviceId).always().required();
  runWith(*cmd, o, runDelete);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newAccountDeviceDisableNewCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("disable-new-device", "启用/禁用\"禁用新设备登录\"功能");
  // Unlike toggle-device, state is limited to 1 or 0, and any other value is rejected with the
  // message given below.
  o->send.text("state", "", "状态: 1(启用\"禁用新设备\"功能) / 0(禁用该功能) (必需)")
      .allowed({"1", "0"})
      .always()
      .required()
      .flag()
      .rejectedWith(cmdkit::rejectedAsInvalid("state 必须为 1(启用) 或 0(禁用)"));
  runWith(*cmd, o, passOnPersonal(PersonalOp::DisableNewDevice));
  return std::move(cmd);
}

}  // namespace lvc::app::account
