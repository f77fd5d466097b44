#pragma once
// The two ways an error reaches the user: the JSON envelope and the human lines.
#include "errors/err.hpp"
#include "io/writer.hpp"

namespace lvc::app {

// {"error": {...}} with members in byte order, two-space indent, HTML characters unescaped.
Status printJSON(io::Writer& w, const Err& err);
Status printHumanAt(io::Writer& w, const Err& err, int verbosity);

}  // namespace lvc::app
