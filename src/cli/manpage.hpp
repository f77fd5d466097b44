#pragma once
// Manual pages in roff, written from a live command tree: one page per available command, named
// after its path ("lvc-file-ls.1"), with its synopsis, description, flags, sub-commands and examples.
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace lvc::cli {

struct ManPage {
  std::string fileName;  // "lvc.1", "lvc-file-ls.1"
  std::string text;
};

// source names the program and its version in the pages' footers ("lvc 1.2.0").
std::vector<ManPage> manPages(const Command& root, const std::string& source);

}  // namespace lvc::cli
