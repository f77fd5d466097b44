#pragma once
// Readers shared by the library file API's route files: the library whose credentials signed the call,
// who acts in it, and the node a call names.
#include <expected>
#include <set>
#include <string>
#include <vector>

#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

// The calling library and its tree.
Target org_target(const Call& call);
// The operator the call names (op_name, with op_id when it is a number), else the integration itself.
Member operator_of(const Call& call);
// The node named by `fullpath`, else by `hash`, in the calling library; absence is an error answer.
std::expected<Node, Answer> org_node(const Call& call);
// As org_node; the node must be a file, or a folder.
std::expected<Node, Answer> org_file(const Call& call);
std::expected<Node, Answer> org_folder(const Call& call);
// A required path parameter, cleaned; the root is refused.
std::expected<std::string, Answer> required_path(const Call& call, const std::string& name);
// A "|"-separated list of cleaned paths; empty items are skipped, and an empty list is refused.
std::expected<std::vector<std::string>, Answer> path_list(const Call& call, const std::string& name);
// The tags of a ";"-separated list.
std::set<std::string> tag_set(const std::string& text);
// The last name of a path.
std::string base_name(const std::string& path);

}  // namespace lvc::emulator
