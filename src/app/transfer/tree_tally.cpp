/*
 * Keeps the running record of a folder transfer that several worker threads share under one mutex.
 * The walk calls found as it discovers files, which grows the totals. Each file gets a callback
 * from progressOf that folds its bytes into one aggregate figure for the meter. record counts each
 * finished file by outcome, writes its JSON event line and redraws the meter. summary builds the
 * final document from the same counts, and failed gives the failure count used to decide removals
 * and the exit status.
 */
#include "app/transfer/tree_tally.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors/error.hpp"
#include "json/writer.hpp"

namespace lvc::app {
namespace {

using nlohmann::ordered_json;

// Sent has no fixed name because the tally's sentEvent_ supplies it, and Planned events are never
// written, so both fall through to the empty name.
const char* eventName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Instant: return "instant";
    case Outcome::Skipped: return "skipped";
    case Outcome::Failed: return "failed";
    case Outcome::Deleted: return "deleted";
    case Outcome::Sent:     // named by direction
    case Outcome::Planned:  // never written
      break;
  }
  return "";
}

// The category comes from the first errors::Error found in the chain, else kInternal, while the
// exit code and message are taken from the whole error.
ordered_json errorRecord(const Err& e) {
  const auto* record = findError<errors::Error>(e);
  return {{"category", record ? record->category : errors::kInternal},
          {"code", errors::exitCode(e)},
          {"message", errorText(e)}};
}

}  // namespace

Tally::Tally(Session& s, const char* sentEvent, const ProgressMeter& meter)
    : s_(s), sentEvent_(sentEvent), meter_(meter), report_(meter.report()) {}

Tally::~Tally() {
  if (eventsFd_ >= 0) ::close(eventsFd_);
}

// "-" sends events to the session's standard error and opens nothing; an empty path leaves events_
// null, so record writes no events. Otherwise the file is created or truncated with mode 0644, and
// this tally owns the descriptor until its destructor closes it.
Status Tally::openEvents(const std::string& events) {
  if (events == "-") events_ = &s_.err();
  if (events.empty() || events == "-") return nullptr;
  const int fd = ::open(events.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errors::newValidation(fmt::format("无法写入事件文件 {}: {}", events, std::strerror(errno)));
  eventsFd_ = fd;
  eventsFile_ = std::make_unique<io::FdWriter>(fd);
  events_ = eventsFile_.get();
  return nullptr;
}

// Called from the walk while workers may already be reporting, hence the lock; totals only grow,
// so the meter's total rises as more folders are read.
void Tally::found(std::int64_t size) {
  std::lock_guard lock(mu_);
  ++filesTotal_;
  bytesTotal_ += size;
}

// Each call gets its own counter of the last value its file reported, so the callback receives one
// file's cumulative bytes and adds only the difference: reports of 100 then 250 add 100 then 150.
// The transfer's own total is ignored in favour of the job-wide bytesTotal_.
velora::TransferProgress Tally::progressOf() {
  auto last = std::make_shared<std::int64_t>(0);
  return [this, last](std::int64_t done, std::int64_t) {
    std::lock_guard lock(mu_);
    bytesDone_ += done - *last;
    *last = done;
    report_(bytesDone_, bytesTotal_);
  };
}

void Tally::record(const std::string& relative, Outcome outcome, std::int64_t size, const std::string& sha1,
                   const Err& error, const std::string& reason) {
  // Sent adds its size to bytesMoved_; Failed keeps the error in both the event and failures_;
  // Planned counts as sent but writes no event; Deleted writes an event yet leaves files and bytes
  // done untouched.
  std::lock_guard lock(mu_);
  ordered_json event{{"event", outcome == Outcome::Sent ? sentEvent_ : eventName(outcome)},
                     {"path", relative},
                     {"bytes", size}};
  if (!sha1.empty()) event["sha1"] = sha1;
  if (!reason.empty()) event["reason"] = reason;
  switch (outcome) {
    case Outcome::Sent: ++sent_; bytesMoved_ += size; break;
    case Outcome::Instant: ++instant_; break;
    case Outcome::Skipped: ++skipped_; break;
    case Outcome::Planned: ++sent_; break;  // what a dry run would move
    case Outcome::Deleted: ++deleted_; break;
    case Outcome::Failed:
      event["error"] = errorRecord(error);
      failures_.push_back({{"path", relative}, {"error", errorRecord(error)}});
      break;
  }
  if (events_ && outcome != Outcome::Planned) (void)events_->write(json::encode(event, {.indent = 0}));
  if (outcome == Outcome::Deleted) return;
  // What was not moved byte by byte counts as done all the same.
  if (outcome == Outcome::Skipped || outcome == Outcome::Instant || outcome == Outcome::Planned) bytesDone_ += size;
  ++filesDone_;
  // Totals are clamped to at least the done counts, because failures of folders are recorded
  // without found: with 3 files found and 4 recorded, the meter shows 4 of 4.
  meter_.countFiles(filesDone_, std::max(filesTotal_, filesDone_));
  report_(bytesDone_, std::max(bytesTotal_, bytesDone_));
}

void Tally::plan(const std::string& action, const std::string& relative) {
  std::lock_guard lock(mu_);
  plan_.push_back({{"action", action}, {"path", relative}});
}

// "files" adds sent, instant, skipped and failed, so in a dry run planned files appear among the
// transferred; deletions are counted apart. An empty remote root is shown as "/", and the plan is
// added only in a dry run.
ordered_json Tally::summary(const std::string& direction, const std::string& local, const std::string& remote,
                            double seconds) const {
  std::lock_guard lock(mu_);
  ordered_json doc{{"direction", direction},
                   {"local", local},
                   {"remote", remote.empty() ? "/" : remote},
                   {"files", sent_ + instant_ + skipped_ + static_cast<std::int64_t>(failures_.size())},
                   {"transferred", sent_},
                   {"instant", instant_},
                   {"skipped", skipped_},
                   {"failed", failures_.size()},
                   {"deleted", deleted_},
                   {"bytes", bytesMoved_},
                   {"seconds", seconds},
                   {"failures", failures_}};
  if (s_.dryRun()) doc["plan"] = plan_;
  return doc;
}

std::size_t Tally::failed() const {
  std::lock_guard lock(mu_);
  return failures_.size();
}

}  // namespace lvc::app
