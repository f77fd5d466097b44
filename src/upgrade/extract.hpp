#pragma once
// Unpacking a verified release archive (.zip or .tar.gz) into a folder of its own, and finding the
// program in it.
#include <string>

#include "errors/err.hpp"

namespace lvc::upgrade {

// Writes the archive's regular files (0644) and directories (0755) below dest, which is created when
// missing. The whole archive is refused, with the offending entry named, when an entry is a link, a
// device or anything but a file or directory, or when its path is absolute or climbs out of dest;
// files are created without following links, so nothing is ever written outside dest.
Status extractArchive(const std::string& archive, const std::string& dest);

// "lvc" (or "lvc.exe") directly in dir, else the first regular file of that name in a walk of the tree in
// lexical order; empty when there is none.
std::string findBinaryInDir(const std::string& dir);

}  // namespace lvc::upgrade
