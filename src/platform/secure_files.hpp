#pragma once
// File operations for secrets: whole-file replacement that concurrent writers cannot interleave,
// create-once publication, bounded reads, and the machine identifier that binds local secrets.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "errors/err.hpp"

namespace lvc::platform {

// Writes data to a fresh, uniquely named temporary file beside path with the given mode, flushes it,
// renames it over path and flushes the directory: readers see the old or the new content, never a mix,
// even when several writers race.
Status replaceFile(const std::string& path, std::string_view data, unsigned mode);
// Publishes data at path only when nothing is there yet, written whole before it becomes visible.
// True when this call created the file, false when path already existed.
Result<bool> createFileOnce(const std::string& path, std::string_view data, unsigned mode);
// Reads into buffer until it is full or the file ends, retrying interrupted reads; the byte count,
// or -1 with errno set when a read fails.
std::ptrdiff_t readFull(int fd, std::span<char> buffer);
// The whole content of a regular file of at most maxBytes; anything else is an error.
Result<std::string> readFileLimited(const std::string& path, std::size_t maxBytes);

// This machine's identifier: /etc/machine-id, else /var/lib/dbus/machine-id.
Result<std::string> machineId();
// The identifier held in one file, white space trimmed; an empty file is an error.
Result<std::string> readMachineId(const std::string& path);

}  // namespace lvc::platform
