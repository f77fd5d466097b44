#pragma once
// What the personal file commands share: the library they work in, their options records and the usual
// call-and-print.
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/commands/command_kit.hpp"
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "velora/api/clients.hpp"
#include "velora/api/operation.hpp"
#include "velora/api/personal_operations.hpp"
#include "velora/transport/params.hpp"

namespace lvc::app::file {

// The part every file command's options record starts with: its library and the flags that travel as
// parameters.
struct FileOptions : ServiceOptions {
  LibraryRef library;
  std::int64_t mountId() const { return library->mountId; }
};

// A file command with its options record (derived from FileOptions).
template <class Options>
cli::CommandWith<Options> fileCommand(const LibraryRef& library, const char* use, const char* shortHelp) {
  auto made = newServiceCommand<Options>(use, shortHelp);
  made.options->library = library;
  return made;
}

// One operation in the command's library with params, sent as they are (the parameter flags already left
// out what does not travel).
Result<nlohmann::ordered_json> callInLibrary(Personal& personal, const FileOptions& o, velora::PersonalOp op,
                                             const velora::ParamMap& params);
// The same, the answer kept undecoded for printing.
Result<velora::Answer> answerInLibrary(Personal& personal, const FileOptions& o, velora::PersonalOp op,
                                       const velora::ParamMap& params);
// The usual run: open the client, call the operation in the library, print.
Status callAndPrint(Session& s, const FileOptions& o, velora::PersonalOp op, const velora::ParamMap& params);
// The run of a command that only passes its parameter flags on to one operation in its library.
inline auto passOn(velora::PersonalOp op) {
  return [op](Session& s, const FileOptions& o) { return callAndPrint(s, o, op, o.send.values()); };
}

// A command whose one flag, the required --fullpath (MSYS-repaired, sent even when empty), goes to op.
std::unique_ptr<cli::Command> newPathOnlyCommand(const LibraryRef& lib, const char* use, const char* shortHelp,
                                                 const char* usage, velora::PersonalOp op);

// A group inside the file group: its help, with no library id required for it.
std::unique_ptr<cli::Command> newFileSubgroup(const char* use, const char* shortHelp);

}  // namespace lvc::app::file
