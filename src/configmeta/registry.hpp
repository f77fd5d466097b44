#pragma once
// The registry of environment variables the program reads, for listing and masking.
#include <string>
#include <string_view>
#include <vector>

namespace lvc::configmeta {

struct ConfigItem {
  std::string name;
  std::string category;
  std::string description;
  std::string defaultValue;
  std::string example;
  bool sensitive = false;
  bool hidden = false;
};

// The first registration of a name wins.
void registerItem(const std::string& name, const std::string& category, const std::string& description,
              const std::string& defaultValue, const std::string& example, bool sensitive);
// All items sorted by category rank (core, auth, network, security, runtime, debug, external; unknown
// ranks as core), then by name in byte order.
std::vector<ConfigItem> all();
// Items whose category equals the text exactly.
std::vector<ConfigItem> byCategory(const std::string& category);

struct Resolved {
  std::string value;  // masked when the item is sensitive
  bool set = false;   // set to the empty text counts as set
};
Resolved resolve(const std::string& name);
// Keeps the first and last two bytes of texts longer than four bytes; shorter ones become asterisks.
std::string maskValue(std::string_view text);
int categoryRank(std::string_view category);

}  // namespace lvc::configmeta
