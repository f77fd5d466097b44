/*
 * Keeps a process-wide list of configuration items behind a shared_mutex. Registration takes the
 * lock exclusively and reads take it shared. all() copies the items under the lock and sorts the
 * copy outside it. resolve reads the environment variable and masks it when the registered item is
 * sensitive.
 */
#include "configmeta/registry.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace lvc::configmeta {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::vector<ConfigItem> items;
};

Registry& registry() {
  // Initialising a function-local static is thread-safe, so the first callers from several threads
  // share one registry.
  static Registry r;
  return r;
}

}  // namespace

int categoryRank(std::string_view category) {
  static constexpr std::array<std::string_view, 7> kOrder = {"core",    "auth",  "network", "security",
                                                             "runtime", "debug", "external"};
  auto it = std::find(kOrder.begin(), kOrder.end(), category);
  return it == kOrder.end() ? 0 : static_cast<int>(it - kOrder.begin());
}

void registerItem(const std::string& name, const std::string& category, const std::string& description,
              const std::string& defaultValue, const std::string& example, bool sensitive) {
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  bool known = std::any_of(r.items.begin(), r.items.end(), [&](const ConfigItem& i) { return i.name == name; });
  // A repeated name is ignored even when its other fields differ.
  if (known) return;
  // Items registered here are never hidden.
  r.items.push_back({name, category, description, defaultValue, example, sensitive, false});
}

std::vector<ConfigItem> all() {
  std::vector<ConfigItem> items;
  {
    Registry& r = registry();
    std::shared_lock lock(r.mu);
    items = r.items;
  }
  // The stable sort keeps registration order among items with equal rank and name.
  std::stable_sort(items.begin(), items.end(), [](const ConfigItem& a, const ConfigItem& b) {
    int ra = categoryRank(a.category);
    int rb = categoryRank(b.category);
    return ra != rb ? ra < rb : a.name < b.name;
  });
  return items;
}

std::vector<ConfigItem> byCategory(const std::string& category) {
  std::vector<ConfigItem> items = all();
  // Filtering the sorted copy keeps the sort order.
  std::erase_if(items, [&](const ConfigItem& i) { return i.category != category; });
  return items;
}

Resolved resolve(const std::string& name) {
  // An unregistered variable that is set is still returned, unmasked.
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return {};
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  auto it = std::find_if(r.items.begin(), r.items.end(), [&](const ConfigItem& i) { return i.name == name; });
  bool sensitive = it != r.items.end() && it->sensitive;
  return {sensitive ? maskValue(value) : std::string(value), true};
}

std::string maskValue(std::string_view text) {
  // "abcd" gives "****" and "abcdef" gives "ab**ef"; an empty text stays empty.
  if (text.size() <= 4) return std::string(text.size(), '*');
  std::string out(text);
  std::fill(out.begin() + 2, out.end() - 2, '*');
  return out;
}

}  // namespace lvc::configmeta
