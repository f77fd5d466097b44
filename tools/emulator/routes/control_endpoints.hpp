#pragma once
// Test control under /__emulator/: the request log, fault injection, latency and token lifetimes.
// Never signed: loopback only.
#include <string>
#include <string_view>

#include "emulator/answer.hpp"

namespace lvc::emulator {

struct State;

bool is_control_path(std::string_view path);

Answer control_answer(State& state, std::string_view method, std::string_view path, const std::string& body);

}  // namespace lvc::emulator
