#pragma once
// Folder permissions as both file APIs read and write them.
#include <expected>
#include <string>
#include <vector>

#include "emulator/state/file_notes.hpp"
#include "emulator/routes.hpp"

namespace lvc::emulator {

// What a library member may do in a folder that sets nothing for them.
const std::vector<std::string>& inherited_permissions();
// The grants a call addresses: external members (is_out=1), departments (is_group=1), or members.
Grants& grants_of(const Call& call, FolderAccess& access);
// The parameter `name` as {"<id>": ["<permission>", ...], ...}.
std::expected<Grants, Answer> grants_param(const Call& call, const std::string& name);

}  // namespace lvc::emulator
