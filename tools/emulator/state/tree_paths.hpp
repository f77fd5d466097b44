#pragma once
// Small helpers shared by the tree's source files.
#include <cstdint>
#include <string>

#include "emulator/state/file_tree.hpp"

namespace lvc::emulator {

std::string parent_of(const std::string& path);
// Strictly below the folder ("a/b" is inside "a"; "ab" and "a" are not).
bool is_inside(const std::string& path, const std::string& folder);
std::string join_path(const std::string& folder, const std::string& name);
TreeError not_found(const std::string& what);
TreeError conflict(const std::string& msg);
TreeError bad_param(const std::string& msg);
int64_t now_seconds();
int64_t now_millis();

}  // namespace lvc::emulator
