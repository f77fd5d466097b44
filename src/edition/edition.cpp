/*
 * Returns the fixed open edition under a shared lock on a process-wide mutex; name falls back to
 * "open" when the name is empty.
 */
#include "edition/edition.hpp"

#include <shared_mutex>

namespace lvc::edition {
namespace {

std::shared_mutex& editionLock() {
  static std::shared_mutex mu;
  return mu;
}

}  // namespace

const Edition& get() {
  static const Edition open{.name = "open"};
  std::shared_lock lock(editionLock());
  return open;
}

std::string name() {
  const auto& e = get();
  return e.name.empty() ? "open" : e.name;
}

}  // namespace lvc::edition
