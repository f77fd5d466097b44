// file cedit-url: a co-editing address, turned into a sign-in link.
#include <nlohmann/json.hpp>

#include "app/commands/file/file_commands.hpp"
#include "app/report/output_entry.hpp"
#include "cmdkit/cmdkit.hpp"
#include "velora/api/signing.hpp"

namespace lvc::app::file {
namespace {

// A relative editing address becomes absolute, then a sign-in link that opens it.
Status signInEditURL(const std::string& apiHost, nlohmann::ordered_json& result, const Personal& personal) {
  auto url = result.find("url");
  // A missing url, a non-string url or an empty one is not an error: the result is left untouched
  // and is printed as the service sent it.
  if (url == result.end() || !url->is_string() || url->get<std::string>().empty()) return nullptr;
  std::string target = url->get<std::string>();
  // Only an address that does not start with "http" is prefixed; for example "/edit/1" becomes
  // apiHost + "/edit/1", while a full address is kept as it is.
  if (!target.starts_with("http")) target = apiHost + target;
  // The access token and secret sign the link, and the link overwrites the url field in place. The
  // print in runCEditURL therefore shows the sign-in link instead of the raw address, and a
  // signing failure is returned without printing anything.
  auto link = velora::buildSSOURL(apiHost, personal.client.accessToken(), target, personal.secret);
  if (!link) return link.error();
  *url = *link;
  return nullptr;
}

Status runCEditURL(Session& s, const FileOptions& o) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // All flag values go to GetCEditURLV2, including the edit toggle when it is set; the answer is
  // then rewritten before it is printed.
  auto result = callInLibrary(*personal, o, velora::PersonalOp::GetCEditURLV2, o.send.values());
  if (!result) return result.error();
  if (Err e = signInEditURL(s.apiHost(), *result, *personal)) return e;
  return s.print(*result);
}

}  // namespace

std::unique_ptr<cli::Command> newFileCEditURLCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "cedit-url", "获取协同编辑链接");
  o->send.text("fullpath", "", "文件完整路径 (必需)").path(cmdkit::PathForm::SlashConverted).required();
  o->send.toggle("edit", "编辑模式 (不添加此参数则为预览)");
  runWith(*cmd, o, runCEditURL);
  return std::move(cmd);
}

}  // namespace lvc::app::file
