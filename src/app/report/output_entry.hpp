#pragma once
// Results of commands: --fields, --jq and --format applied, written to the command's standard output.
#include "app/session/session.hpp"
#include "errors/err.hpp"
#include "io/writer.hpp"
#include "output/output.hpp"
#include "velora/api/operation.hpp"

#include <cstddef>
#include <functional>

namespace lvc::app {

// How a command changes the rows of a listing before they print: the rows it keeps, then its fix of the
// rest of the object once the number of rows kept is known. Either may be absent.
struct RowEdit {
  std::function<bool(const output::Payload& row)> keep;
  std::function<void(output::Payload& object, std::size_t kept)> finish;
};
// Prints an answer as the session prints its value after edit: a listing row by row, so that it never exists
// as one tree, anything else whole. An answer that does not decode prints its error and nothing else.
Status outputAnswer(Session& s, const velora::Answer& answer, const RowEdit& edit = {});

}  // namespace lvc::app
