#pragma once
// Unpacking the program from a verified release archive (.zip or .tar.gz) into a folder of its own, and
// finding it there.
#include <string>

#include "errors/err.hpp"

namespace lvc::upgrade {

// Writes what an upgrade uses of the archive below dest, which is created when missing: the files named
// "lvc" or "lvc.exe" (0644), with the folders they sit in (0755); other entries are read past. The whole
// archive is refused, with the offending entry named, when an entry is a link, a device or anything but
// a file or directory, or when its path is absolute or climbs out of dest; files are created without
// following links, so nothing is ever written outside dest. Entries that expand to more than 256 MiB in
// all are refused as well.
Status extractProgram(const std::string& archive, const std::string& dest);

// "lvc" (or "lvc.exe") directly in dir, else the first regular file of that name in a walk of the tree in
// lexical order; empty when there is none.
std::string findBinaryInDir(const std::string& dir);

}  // namespace lvc::upgrade
