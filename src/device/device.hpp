#pragma once
// The description of this machine that accompanies token requests. Anything that cannot be read counts
// as empty text, so a token request never fails for want of it.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lvc::device {

// Where the description comes from; tests point these at their own files. The first readable path of
// each list is used.
struct Sources {
  std::vector<std::string> machineIdPaths{"/etc/machine-id", "/var/lib/dbus/machine-id"};
  std::string productNamePath = "/sys/class/dmi/id/product_name";
  std::vector<std::string> osReleasePaths{"/etc/os-release", "/usr/lib/os-release"};
  // The host name, or nullopt when it cannot be read.
  std::function<std::optional<std::string>()> hostName;
};

struct Description {
  std::string machineId;
  std::string osVersion;
  std::string productName;
};

Description collect(const Sources& sources = {});

// "info": {"BRAND", "CLIENT_ID", "DISPLAY", "VERSION"} as compact JSON text, DISPLAY being the host name
// followed by "(CLI)"; "device": the machine id, only when known.
std::map<std::string, std::string> params(const std::string& clientId, const Sources& sources = {});

}  // namespace lvc::device
