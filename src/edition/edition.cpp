#include "edition/edition.hpp"

#include <shared_mutex>

namespace lvc::edition {
namespace {

std::shared_mutex& editionLock() {
  static std::shared_mutex mu;
  return mu;
}

}  // namespace

const Edition& Get() {
  static const Edition open{.name = "open"};
  std::shared_lock lock(editionLock());
  return open;
}

std::string Name() {
  const auto& e = Get();
  return e.name.empty() ? "open" : e.name;
}

}  // namespace lvc::edition
