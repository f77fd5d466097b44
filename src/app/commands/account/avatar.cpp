// account upload-avatar: the picture is uploaded, then set as the account's avatar by its uri.
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/commands/account/account_commands.hpp"
#include "app/commands/command_kit.hpp"
#include "errors/error.hpp"
#include "platform/secure_files.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::app::account {
namespace {

// file is bound to --file; every other option comes from ServiceOptions.
struct AvatarOptions : ServiceOptions {
  std::string file;
};

Status runUploadAvatar(Session& s, const AvatarOptions& o) {
  if (Err e = requireText(o.file, "file 不能为空")) return e;
  // The limit is the largest size_t, so the size is not capped here and only the read itself can
  // fail.
  auto bytes = platform::readFileLimited(o.file, std::numeric_limits<std::size_t>::max());
  if (!bytes) return errors::newValidation("读取文件失败: " + errorText(bytes.error()));
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // Only the last path component is sent as the upload name, e.g. /tmp/me/face.png is sent as
  // face.png.
  const std::string name = std::filesystem::path(o.file).filename().string();
  auto uploaded = velora::uploadAvatar(personal->client, *bytes, name, "avatar", personal->secret);
  if (!uploaded) return uploaded.error();
  // A reply without a uri gives an empty string here rather than an error.
  const velora::ParamMap params{{"avatar", uploaded->value("uri", std::string())}};
  auto set = velora::setAccountInfo(personal->client, params, {}, {}, personal->secret);
  // By now the picture is already uploaded, so the message says the upload worked and only setting
  // it failed.
  if (!set) return wrapError("上传成功但设置头像失败", set.error());
  return printResult(s, set);
}

}  // namespace

std::unique_ptr<cli::Command> newAccountAvatarUploadCommand() {
  auto [cmd, o] = newServiceCommand<AvatarOptions>("upload-avatar", "上传头像");
  cmd->localFlags().string("file", "", "头像文件路径", &o->file).required();
  runWith(*cmd, o, runUploadAvatar);
  return std::move(cmd);
}

}  // namespace lvc::app::account
