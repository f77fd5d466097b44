#include "device/device.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <nlohmann/json.hpp>

#include "device/os_release.hpp"
#include "json/writer.hpp"
#include "platform/secure_files.hpp"
#include "text/text.hpp"

namespace lvc::device {
namespace {

// Far more than any of the sources holds; a larger file is not what it claims to be.
constexpr std::size_t kMaxSourceBytes = 64 * 1024;

std::string trimmed(std::string_view s) { return std::string(text::trim(s, " \t\r\n")); }

// Read to the end rather than by the reported size: kernel attribute files report a size they do not hold.
std::string readText(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO in place of a file must not hang us
  if (fd < 0) return {};
  std::string out(kMaxSourceBytes + 1, '\0');
  std::ptrdiff_t got = platform::readFull(fd, out);
  ::close(fd);
  out.resize(got < 0 || static_cast<std::size_t>(got) > kMaxSourceBytes ? 0 : static_cast<std::size_t>(got));
  return out;
}

// The trimmed content of the first path that reads as non-blank text; empty when none does.
std::string readFirst(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (std::string text = trimmed(readText(path)); !text.empty()) return text;
  }
  return {};
}

std::optional<std::string> systemHostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

std::string display(const Sources& sources) {
  auto host = sources.hostName ? sources.hostName() : systemHostName();
  return (host ? trimmed(*host) : std::string()) + "(CLI)";
}

}  // namespace

Description collect(const Sources& sources) {
  Description d;
  d.machineId = readFirst(sources.machineIdPaths);
  d.osVersion = trimmed(osVersion(parseOSRelease(readFirst(sources.osReleasePaths))));
  d.productName = readFirst({sources.productNamePath});
  return d;
}

std::map<std::string, std::string> params(const std::string& clientId, const Sources& sources) {
  const Description d = collect(sources);
  nlohmann::ordered_json info{
      {"BRAND", d.productName}, {"CLIENT_ID", clientId}, {"DISPLAY", display(sources)}, {"VERSION", d.osVersion}};
  // HTML characters escaped as common JSON encoders write them.
  std::map<std::string, std::string> params{
      {"info", json::encode(info, {.indent = 0, .escapeHTML = true, .trailingNewline = false})}};
  if (!d.machineId.empty()) params["device"] = d.machineId;
  return params;
}

}  // namespace lvc::device
