#pragma once
// Test control: fills a folder with generated files, so that large listings can be served and timed.
#include <string>

#include "emulator/answer.hpp"

namespace lvc::emulator {

struct State;

// POST {"mount_id": 101, "folder": "big", "count": 200000}: files folder/file-000000.txt ... with
// varied names (every tenth one CJK), sizes and editors; answers {"ok": true, "count": N}.
Answer generate_folder(State& state, const std::string& body);

}  // namespace lvc::emulator
