#pragma once
// What a folder transfer has done so far, shared by its workers: the counts and failures of the summary,
// the event lines, the aggregate progress and, in a dry run, the plan.
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "app/session/session.hpp"
#include "app/transfer/transfers.hpp"
#include "errors/err.hpp"
#include "velora/transfers/transfer_progress.hpp"

namespace lvc::app {

enum class Outcome { Sent, Instant, Skipped, Failed, Planned, Deleted };

class Tally {
 public:
  // sentEvent names a file moved ("uploaded", "downloaded"); events is a path, "-" or empty.
  Tally(Session& s, const char* sentEvent, const ProgressMeter& meter);
  ~Tally();
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;

  Status openEvents(const std::string& events);

  // A file the walk found to consider; the progress totals grow with the walk.
  void found(std::int64_t size);
  // Bytes of one file moved so far: the meter sees the sum over all files.
  velora::TransferProgress progressOf();
  void record(const std::string& relative, Outcome outcome, std::int64_t size, const std::string& sha1,
              const Err& error = nullptr, const std::string& reason = {});
  void plan(const std::string& action, const std::string& relative);

  nlohmann::ordered_json summary(const std::string& direction, const std::string& local, const std::string& remote,
                                 double seconds) const;
  std::size_t failed() const;

 private:
  Session& s_;
  const char* sentEvent_;
  mutable std::mutex mu_;
  const ProgressMeter& meter_;
  velora::TransferProgress report_;
  io::Writer* events_ = nullptr;
  int eventsFd_ = -1;
  std::unique_ptr<io::Writer> eventsFile_;
  std::int64_t filesTotal_ = 0, bytesTotal_ = 0;
  std::int64_t filesDone_ = 0, bytesDone_ = 0, bytesMoved_ = 0;
  std::int64_t sent_ = 0, instant_ = 0, skipped_ = 0, deleted_ = 0;
  nlohmann::ordered_json failures_ = nlohmann::ordered_json::array();
  nlohmann::ordered_json plan_ = nlohmann::ordered_json::array();
};

}  // namespace lvc::app
