#pragma once
// Every service request the emulator received, for tests to assert on.
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "emulator/answer.hpp"

namespace lvc::emulator {

struct LoggedRequest {
  std::string method;
  std::string path;
  Params params;
  std::map<std::string, std::string> headers;  // only the headers tests care about
  int status = 0;                              // filled in once answered
};

class RequestLog {
 public:
  // Oldest entries go first once the log is this long, so a long-running emulator stays small.
  static constexpr size_t kMaxEntries = 10000;

  // Counts the request as in flight until finish(); returns the entry's sequence number for finish.
  size_t add(LoggedRequest entry);
  // The request has been answered with `status` (0: its connection was cut).
  void finish(size_t seq, int status);
  // Forgets the entries; the peak of requests in flight starts again from those in flight now.
  void clear();
  nlohmann::json to_json() const;

 private:
  std::deque<LoggedRequest> entries_;
  size_t first_seq_ = 0;  // sequence number of entries_.front()
  int in_flight_ = 0;
  int max_in_flight_ = 0;  // since the last clear: shows whether requests were served side by side
  mutable std::mutex mu_;
};

// The header names recorded with each request.
inline constexpr std::array<std::string_view, 12> kLoggedHeaders = {
    "Authorization",        "X-Auth-Type",          "Content-Type",         "User-Agent",
    "x-vl-token",           "x-vl-upload-filename", "x-vl-upload-pathhash", "x-vl-upload-filehash",
    "x-vl-upload-filesize", "x-vl-upload-session",  "x-vl-upload-range",    "Range"};

}  // namespace lvc::emulator
