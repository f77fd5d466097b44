// file copy and file move: one or several paths to a folder of this or another library.
#include <nlohmann/json.hpp>

#include "app/commands/file/file_commands.hpp"
#include "app/report/output_entry.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::app::file {
namespace {

using cmdkit::PathForm;

// The source paths and the target of a copy or a move, validated.
Result<velora::ParamMap> transferParams(const FileOptions& o) {
  // Starts from every collected send value. The helper returns an empty string for a key that was
  // not given, so an absent flag is passed to the validators as empty text.
  velora::ParamMap params = o.send.values();
  auto sent = [&params](const char* name) {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  };
  // The single path, the path list and the target are each checked, and the first failure is
  // returned before any session is opened.
  if (Err e = cmdkit::validateFullpath(sent("fullpath"))) return fail(e);
  if (Err e = cmdkit::validateFullpaths(sent("fullpaths"))) return fail(e);
  if (Err e = cmdkit::validateFullpath(sent("target_fullpath"))) return fail(e);
  return params;
}

Status runCopy(Session& s, const FileOptions& o) {
  auto params = transferParams(o);
  if (!params) return params.error();
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // Copy uses the dedicated copyFile call with the library's mount id instead of callAndPrint, and
  // it gets back the raw response body.
  auto body = velora::copyFile(personal->client, o.mountId(), *params, personal->secret);
  if (!body) return body.error();
  // Printed as the service answered it; an answer that is not JSON is shown as text.
  auto value = nlohmann::ordered_json::parse(*body, nullptr, false);
  return s.print(value.is_discarded() ? nlohmann::ordered_json(*body) : value);
}

Status runMove(Session& s, const FileOptions& o) {
  auto params = transferParams(o);
  if (!params) return params.error();
  // Move runs the same validation, then goes through callAndPrint with MoveFile.
  return callAndPrint(s, o, velora::PersonalOp::MoveFile, *params);
}

void declareTransferFlags(FileOptions& o, const char* pathHelp, const char* pathsHelp, const char* mountHelp,
                          const char* targetHelp) {
  // Neither source flag is required, so either the single path or the |-separated list may be
  // used. The target mount id travels as text and is required along with the target path.
  o.send.text("fullpath", "", pathHelp).path(PathForm::SlashPrefixed);
  o.send.text("fullpaths", "", pathsHelp).path(PathForm::SlashPrefixedList);
  o.send.text("target-mount-id", "", mountHelp).required();
  o.send.text("target-fullpath", "", targetHelp).path(PathForm::SlashPrefixed).required();
}

}  // namespace

std::unique_ptr<cli::Command> newFileCopyCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "copy", "复制文件(夹)");
  declareTransferFlags(*o, "要复制文件的路径(单文件复制)", "要复制文件的路径(多文件复制,|分隔)", "复制到的mount_id",
                       "复制到的目录路径(不含文件名)");
  // Only "0" or "1" is accepted for overwrite; any other value fails with the invalid-value
  // message given here.
  o->send.text("overwrite", "", "是否覆盖同名文件,0不覆盖,1覆盖,默认0")
      .allowed({"0", "1"})
      .flag()
      .rejectedWith(cmdkit::rejectedAsInvalid("overwrite 的值必须是 0 或 1"));
  runWith(*cmd, o, runCopy);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFileMoveCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "move", "移动文件(夹)");
  // Move shares the transfer flags with copy but has no overwrite flag.
  declareTransferFlags(*o, "文件路径(单文件)", "多文件路径(分隔)", "移动到的mount_id (必需)", "移动到的路径 (必需)");
  runWith(*cmd, o, runMove);
  return std::move(cmd);
}

}  // namespace lvc::app::file
