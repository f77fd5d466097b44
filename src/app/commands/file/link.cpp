// The file link group: shared links with their options, and the annotation check on creation.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/commands/file/file_commands.hpp"
#include "cache/store.hpp"
#include "cmdkit/cmdkit.hpp"
#include "cmdkit/text_parts.hpp"
#include "errors/error.hpp"
#include "text/text.hpp"
#include "velora/api/ent_module_config.hpp"

namespace lvc::app::file {
namespace {

using velora::PersonalOp;

// The options every link command that sets a link shares, and the flags their checks read.
struct LinkOptions : FileOptions {
  // These fields are bound to the flags whose values the checks in getPublicParams and
  // runLinkCreate read.
  std::string deadline, startline, authems, dir, scope;
  bool edit = false;
};

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A mainland mobile number: 1, then 3 to 9, then nine digits.
bool isMobileNumber(std::string_view s) {
  // 13812345678 passes; 12812345678, a ten-digit number and any non-digit fail.
  return s.size() == 11 && s[0] == '1' && s[1] >= '3' && s[1] <= '9' &&
         std::all_of(s.begin() + 2, s.end(), isAsciiDigit);
}

// local@domain.tld: the top-level part is the text after the last dot of the domain, two letters or more.
bool isEmailAddress(std::string_view s) {
  // Only ASCII letters, digits and "._%+-" are allowed before the '@'; the domain may hold
  // letters, digits, dots and dashes.
  auto inLocal = [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || std::string_view("._%+-").contains(c); };
  auto inDomain = [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-'; };
  const auto at = s.find('@');
  // The first '@' splits the text, so a second '@' fails the domain check. An empty local part is
  // rejected.
  if (at == std::string_view::npos || at == 0 || !std::all_of(s.begin(), s.begin() + at, inLocal)) return false;
  const std::string_view domain = s.substr(at + 1);
  const auto dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view tld = domain.substr(dot + 1);
  return tld.size() >= 2 && std::all_of(tld.begin(), tld.end(), isAsciiLetter) &&
         std::all_of(domain.begin(), domain.begin() + dot, inDomain);
}

Status checkIdentities(const std::string& authems) {
  for (std::string_view part : cmdkit::splitAll(authems, ';')) {
    const std::string entry(text::trim(part));
    if (!entry.empty() && !isMobileNumber(entry) && !isEmailAddress(entry)) {
      return errors::newValidation("authems 格式错误，需为手机号或邮箱: " + entry);
    }
  }
  return nullptr;
}

// The link settings, checked, as the parameters that carry them.
Result<velora::ParamMap> getPublicParams(const LinkOptions& o) {
  // The checks run in order: deadline, start time, identities required for scope 3, each
  // identity's form, then edit against anonymous scope. The first failure is returned.
  if (Err e = cmdkit::validateDeadline(o.deadline)) return fail(e);
  if (Err e = cmdkit::validateStartline(o.startline)) return fail(e);
  // Scope 3 needs at least one identity; the default scope is "0".
  if (o.scope == "3" && o.authems.empty()) return fail(errors::newValidation("authems 不允许为空"));
  if (Err e = checkIdentities(o.authems)) return fail(e);
  // Collaborative editing cannot be switched on for a link that anyone may open.
  if (o.edit && o.scope == "0") return fail(errors::newValidation("匿名访问的外链无法开启编辑权限"));
  return o.send.values();
}

void declareLinkSettings(LinkOptions& o) {
  auto& f = o.send;
  // Defaults to "2d" and is checked by cmdkit::validateDeadline before sending.
  f.text("deadline", "2d", "过期时间戳(秒)或字符串(如2d/1w/1m/1y), -1永不失效", &o.deadline);
  f.text("auth", "100", "权限: 100预览, 110预览+下载, 111预览+下载+上传, 101预览+上传, 001仅上传")
      .allowed({"100", "110", "111", "101", "001"});
  f.text("password", "", "外链密码");
  f.text("scope", "0", "访问范围: 0所有人, 1仅企业成员, 3需身份验证", &o.scope).allowed({"0", "1", "3"});
  f.text("startline", "", "生效时间戳(正整数秒)，不传则立即生效", &o.startline);
  f.text("emails", "", "发送到邮箱地址列表，分号分隔");
  f.text("content", "", "发送邮箱时告知的内容");
  f.toggle("keep", "外链不随文件修改而更新 (不添加此参数则随文件更新)");
  f.text("access-limit", "", "访问次数限制，默认不限制");
  f.text("authems", "", "scope为3时身份验证的邮箱或手机号，分号分隔", &o.authems);
  f.toggle("annotation-view", "开启批注显示");
  f.toggle("edit", "允许协同编辑", &o.edit);
}

// The library id of a command whose own hidden --mount-id replaces the group's: not needed, not used.
void hideGroupMountID(cli::Command& cmd) { cmd.localFlags().string("mount-id", "", "mount-id").hide(); }

// The allowed extensions ("pdf|docx") of an annotation setting: an object with "extension", or a JSON
// text holding such an object.
Result<std::string> parseAnnotationExtension(const std::string& raw) {
  // Surrounding whitespace is trimmed, and an empty setting means no allowed extensions rather
  // than an error.
  std::string body(text::trim(raw));
  if (body.empty()) return std::string();
  auto failure = [](const std::string& why) { return fail(errors::newInternal("解析 annotation 配置失败: " + why)); };
  try {
    // A setting stored as a JSON string is decoded first: "\"{\\\"extension\\\":\\\"pdf\\\"}\""
    // becomes {"extension":"pdf"}, which is then parsed as the object.
    if (body.front() == '"') body = nlohmann::json::parse(body).get<std::string>();
    auto setting = nlohmann::json::parse(body);
    if (!setting.is_object()) return failure("not a JSON object: " + body);
    auto extension = setting.find("extension");
    // A missing or null "extension" gives an empty list.
    if (extension == setting.end() || extension->is_null()) return std::string();
    // A non-string "extension" throws a json type error, which the catch below turns into the same
    // internal failure.
    return extension->get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    return failure(e.what());
  }
}

// Annotation display needs the enterprise's annotation module, and for files an allowed extension.
Status validateAnnotationView(velora::UserClient& client, const std::string& secret, std::int64_t mountId,
                              const std::string& path, const std::string& dir) {
  auto config = velora::newEntModuleConfigWithStore(client, secret, cache::cacheStoreFromEnv());
  // The module setting is fetched even for folders, so a failure to read it stops folder links
  // too; only after that are folders (dir "1") let through.
  auto raw = config.moduleSetting(mountId, "", "annotation");
  if (!raw) return raw.error();
  if (dir == "1") return nullptr;
  auto list = parseAnnotationExtension(*raw);
  if (!list) return list.error();
  // An extension counts only after the last slash or backslash: "/a.b/c" has none, and
  // "/x/report.PDF" gives "pdf".
  const auto nameStart = path.find_last_of("/\\");
  const auto dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart);
  if (!hasExtension) {
    return errors::newValidation("文件 " + cmdkit::quote(path) + " 没有扩展名，无法开启批注显示，允许的扩展名: " + *list);
  }
  const std::string extension = text::lower(path.substr(dot + 1));
  // Each "|"-separated entry is trimmed and compared without regard to case, so " PDF " allows
  // "pdf".
  for (std::string_view allowed : cmdkit::splitAll(*list, '|')) {
    if (text::lower(text::trim(allowed)) == extension) return nullptr;
  }
  return errors::newValidation("文件扩展名 " + cmdkit::quote(extension) + " 不支持批注显示，允许的扩展名: " + *list);
}

Status runLinkCreate(Session& s, const LinkOptions& o) {
  auto params = getPublicParams(o);
  if (!params) return params.error();
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // The annotation check runs only when the parameters carry "annotation_view".
  if (params->contains("annotation_view")) {
    // Present because the fullpath flag is marked always().
    const std::string& path = params->at("fullpath");
    if (Err e = validateAnnotationView(personal->client, personal->secret, o.mountId(), path, o.dir)) return e;
  }
  return printResult(s, callInLibrary(*personal, o, PersonalOp::CreateFileLink, *params));
}

// Updating runs the same setting checks as creation but not the annotation check, and is sent
// without the library id.
Status runLinkUpdate(Session& s, const LinkOptions& o) {
  auto params = getPublicParams(o);
  if (!params) return params.error();
  return callPersonalAndPrint(s, PersonalOp::UpdateFileLink, *params);
}

std::unique_ptr<cli::Command> newFileLinkCreateCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<LinkOptions>(lib, "create", "创建文件外链");
  // Both sent even when empty.
  o->send.text("fullpath", "", "文件路径").path(cmdkit::PathForm::MSYSRepaired).always().required();
  o->send.text("dir", "", "是否文件夹", &o->dir).always().required();
  declareLinkSettings(*o);
  runWith(*cmd, o, runLinkCreate);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFileLinkUpdateCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<LinkOptions>(lib, "update", "更新文件链接设置");
  // The link is found by its code alone, so --mount-id is hidden for this command.
  o->send.text("code", "", "外链code (必需)").always().required();
  declareLinkSettings(*o);
  hideGroupMountID(*cmd);
  runWith(*cmd, o, runLinkUpdate);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFileLinkCloseCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "close", "关闭文件外链");
  o->send.text("code", "", "外链唯一code (必需)").always().required();
  runWith(*cmd, o, passOn(PersonalOp::CloseFileLink));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFileLinkListCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "list", "获取文件外链列表");
  o->send.text("fullpath", "", "文件路径 (必需)").path(cmdkit::PathForm::MSYSRepaired).always().required();
  o->send.text("state", "", "外链状态: -1全部, 1开启, 0关闭(默认未关闭)");
  runWith(*cmd, o, passOn(PersonalOp::GetFileLinks));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFileLinkDetailCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "detail", "获取文件外链详情");
  o->send.text("code", "", "外链code (必需)").always().required();
  hideGroupMountID(*cmd);
  // Like update, the call carries only the link code and settings, without a library id.
  runWith(*cmd, o, [](Session& s, const FileOptions& opts) {
    return callPersonalAndPrint(s, PersonalOp::GetFileLinkDetail, opts.send.values());
  });
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newFileLinkCommand(const LibraryRef& lib) {
  auto cmd = newFileSubgroup("link", "文件外链操作");
  // Subcommands are added in this order.
  for (auto make : {newFileLinkCreateCommand, newFileLinkCloseCommand, newFileLinkListCommand,
                    newFileLinkUpdateCommand, newFileLinkDetailCommand}) {
    cmd->addCommand(make(lib));
  }
  return cmd;
}

}  // namespace lvc::app::file
