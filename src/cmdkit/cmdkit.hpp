#pragma once
// What every service command shares: flag rejections and range checks, validators of names,
// paths, timers, rules and link times with their exact messages, local path repair and expansion,
// local file checks, and the size and unique-name helpers of downloads.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "errors/err.hpp"
#include "text/quote.hpp"

namespace lvc::cmdkit {

// Values in messages are shown double-quoted with escapes.
using text::quote;

// The rejection (cli::Flag::rejectedWith) of a flag whose values outside its allowed ones fail with a
// message of their own, a validation error.
std::function<Err(const std::string&)> rejectedAsInvalid(std::string message);
// Judges only a flag given on the command line; commands hand in the flag they declared, so a check can
// never read a flag the command does not have.
Status checkIntFlagInRange(const cli::Flag& flag, std::int64_t min, std::int64_t max);
Status checkRange(std::string_view name, std::int64_t value, std::int64_t min, std::int64_t max);
std::string formatRange(std::int64_t min, std::int64_t max);

// Value validators; each reports a validation error.
Status validateDeadline(std::string_view value);
Status validateStartline(std::string_view value);
Status validateLifecycleRule(std::string_view type, std::string_view rule);
Status validateRemindTimer(std::string_view timer);
Status validateFileName(std::string_view name);
Status validateFullpath(std::string_view path);
Status validateFullpaths(std::string_view paths);
// Their parts, reporting plain errors that the validators above put into their own messages.
Status validateLifecycleTimeRule(std::string_view rule);
Status validateTimerPeriod(std::string_view period);
Status validateTimerField(std::string_view field, std::int64_t min, std::int64_t max);
Status checkFileName(std::string_view name);

// Library paths a Windows MSYS shell rewrote; the root is empty where cygpath is absent.
std::string getMSYSRoot();
std::string normalizeMSYSPath(const std::string& path);
std::string normalizeMSYSPaths(const std::string& paths);
std::string normalizeMSYSPathsComma(const std::string& paths);
// The same with an explicit root (the seam the tests use).
std::string normalizeMSYSPathWithRoot(const std::string& path, const std::string& root);
// What getMSYSRoot caches: "cygpath -w /" when cygpath is on PATH and succeeds, trimmed of white space
// and trailing separators; empty otherwise.
std::string computeMSYSRoot();

// Path forms of the commands: MSYS repair then a leading "/" on a non-empty path; the "|" list form
// with every non-empty element prefixed; backslashes to "/" then the leading "/" (an empty path
// becomes "/", the root).
std::string slashPrefixed(const std::string& path);
std::string slashPrefixedPaths(const std::string& paths);
std::string slashConverted(const std::string& path);

// Local paths: a leading "~" is the home directory.
std::string expandHomePath(const std::string& path);

struct LogoFile {
  std::string bytes;
  std::string name;
};
Result<LogoFile> validateLogoFile(const std::string& path);
Status validateImageFile(const std::string& path);
Status validateSearchScope(std::string_view text);

// "512 B", "1.50 KB", "1.00 MB", "1.00 GB".
std::string formatSize(std::int64_t n);
// path when nothing exists there, else the first free "stem(N).ext"; stops with an error after many
// candidates or on any error other than "does not exist". A dangling link counts as taken.
Result<std::string> generateUniquePath(const std::string& path);

}  // namespace lvc::cmdkit
