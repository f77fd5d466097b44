// account update-ent: the enterprise's name and logo; a logo is uploaded first and referred to by its uri.
#include <nlohmann/json.hpp>

#include "app/commands/account/account_commands.hpp"
#include "app/commands/command_kit.hpp"
#include "cmdkit/cmdkit.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::app::account {
namespace {

// name and logo are optional; logo holds a local file path, not a uri.
struct UpdateEntOptions : ServiceOptions {
  std::string entId, name, logo;
};

// The uri of the uploaded logo, or empty without --logo.
Result<std::string> uploadLogo(Personal& personal, const std::string& path) {
  // Without --logo nothing is uploaded and updateEnt receives an empty uri.
  if (path.empty()) return std::string();
  // validateLogoFile gives the bytes and name to upload; a file it rejects stops the command
  // before any request.
  auto logo = cmdkit::validateLogoFile(path);
  if (!logo) return fail(logo.error());
  // This is the same upload call as upload-avatar, with the kind "ent" in place of "avatar".
  auto uploaded = velora::uploadAvatar(personal.client, logo->bytes, logo->name, "ent", personal.secret);
  if (!uploaded) return fail(uploaded.error());
  // A reply without a uri gives empty text here, as if no logo had been given.
  return uploaded->value("uri", std::string());
}

Status runUpdateEnt(Session& s, const UpdateEntOptions& o) {
  // ent-id is the only value that is required; it is checked before the client is opened.
  if (Err e = requireText(o.entId, "ent-id 不能为空")) return e;
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // The logo is uploaded before the update, so if the update then fails the uploaded logo is left
  // unused.
  auto logoRef = uploadLogo(*personal, o.logo);
  if (!logoRef) return logoRef.error();
  if (Err e = velora::updateEnt(personal->client, o.entId, o.name, *logoRef, personal->secret)) return e;
  return printResult(s, nlohmann::ordered_json());
}

}  // namespace

std::unique_ptr<cli::Command> newAccountUpdateEntCommand() {
  auto [cmd, o] = newServiceCommand<UpdateEntOptions>("update-ent", "更新企业信息");
  auto& flags = cmd->localFlags();
  flags.string("ent-id", "", "企业ID (必需)", &o->entId).required();
  flags.string("name", "", "企业名称", &o->name);
  flags.string("logo", "", "企业Logo文件路径 (仅支持 JPG/GIF/PNG，小于500KB)", &o->logo);
  runWith(*cmd, o, runUpdateEnt);
  return std::move(cmd);
}

}  // namespace lvc::app::account
