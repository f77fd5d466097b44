/*
 * Shared plumbing for the personal file commands. Each call into the service gets the mount
 * parameters of the command's library merged with the caller's parameters, and the result comes
 * back either decoded as JSON or as a raw answer for the output layer. callAndPrint opens the
 * personal client, makes that call and prints the result. newPathOnlyCommand builds a command
 * whose single --fullpath flag reaches the service through passOn and callAndPrint.
 */
#include "app/commands/file/file_common.hpp"

#include <nlohmann/json.hpp>

#include "app/run/root_command.hpp"
#include "output/output.hpp"

namespace lvc::app::file {

namespace {

// Starts from the library's mount parameters and then inserts params. A range insert leaves keys
// that are already present untouched, so a mount parameter keeps its value when params holds the
// same key.
velora::ParamMap libraryParams(const FileOptions& o, const velora::ParamMap& params) {
  velora::ParamMap fixed = velora::mountParams(o.mountId());
  fixed.insert(params.begin(), params.end());
  return fixed;
}

}  // namespace

Result<nlohmann::ordered_json> callInLibrary(Personal& personal, const FileOptions& o, velora::PersonalOp op,
                                             const velora::ParamMap& params) {
  // params goes out twice: merged with the mount parameters as the fixed set, and on its own as
  // the second map.
  return velora::callPersonal(personal.client, op, libraryParams(o, params), params, personal.secret);
}

Result<velora::Answer> answerInLibrary(Personal& personal, const FileOptions& o, velora::PersonalOp op,
                                       const velora::ParamMap& params) {
  // The enum is turned into its operation here, and the output layer's row-list keys are handed to
  // the call.
  return velora::callUserAnswer(personal.client, velora::personalOperation(op), libraryParams(o, params), params,
                                personal.secret, output::rowListKeys());
}

Status callAndPrint(Session& s, const FileOptions& o, velora::PersonalOp op, const velora::ParamMap& params) {
  auto personal = openPersonal(s);
  // A failed client open is returned as is, and no call is made.
  if (!personal) return personal.error();
  return printResult(s, callInLibrary(*personal, o, op, params));
}

std::unique_ptr<cli::Command> newPathOnlyCommand(const LibraryRef& lib, const char* use, const char* shortHelp,
                                                 const char* usage, velora::PersonalOp op) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, use, shortHelp);
  // Beyond being required, the path is MSYS-repaired and marked always, so it is sent even when
  // empty.
  o->send.text("fullpath", "", usage).path(cmdkit::PathForm::MSYSRepaired).always().required();
  runWith(*cmd, o, passOn(op));
  // The explicit move is needed because a structured binding is not moved implicitly on return.
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFileSubgroup(const char* use, const char* shortHelp) {
  // The empty third argument is the group's long help.
  return newCommandGroup(use, shortHelp, "");
}

}  // namespace lvc::app::file
