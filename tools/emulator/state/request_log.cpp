/*
 * Records requests in a bounded deque, with sequence numbers that stay valid as old entries are
 * dropped. It also counts the requests in flight and their peak. add returns the sequence number
 * that finish later uses to set the status; to_json reads everything under the same lock.
 */
#include "emulator/state/request_log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lvc::emulator {

size_t RequestLog::add(LoggedRequest entry) {
  std::lock_guard lock(mu_);
  entries_.push_back(std::move(entry));
  max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
  if (entries_.size() > kMaxEntries) {
    entries_.pop_front();
    ++first_seq_;
  }
  // Sequence numbers do not restart when entries are dropped or cleared. After 10001 adds,
  // first_seq_ is 1 and the newest entry is 10000.
  return first_seq_ + entries_.size() - 1;
}

void RequestLog::finish(size_t seq, int status) {
  std::lock_guard lock(mu_);
  --in_flight_;
  // A request whose entry was dropped or cleared still leaves the in-flight count, but its status
  // has nowhere to go.
  if (seq >= first_seq_ && seq - first_seq_ < entries_.size()) entries_[seq - first_seq_].status = status;
}

void RequestLog::clear() {
  std::lock_guard lock(mu_);
  first_seq_ += entries_.size();
  entries_.clear();
  max_in_flight_ = in_flight_;
}

nlohmann::json RequestLog::to_json() const {
  std::lock_guard lock(mu_);
  auto list = nlohmann::json::array();
  for (const auto& e : entries_) {
    list.push_back({{"method", e.method}, {"path", e.path}, {"params", e.params},
                    {"headers", e.headers}, {"status", e.status}});
  }
  return {{"requests", list}, {"in_flight", in_flight_}, {"max_in_flight", max_in_flight_}};
}

}  // namespace lvc::emulator
