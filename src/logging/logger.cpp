/*
 * Holds the process-wide handler behind a mutex and forwards log calls to it; also provides the
 * fan-out handler and level names. log copies the current handler under the lock but calls it
 * outside the lock. The shared_ptr copy keeps that handler alive even if setDefault replaces it
 * during the call.
 */
#include <fmt/core.h>

#include <mutex>

#include "logging/logger.hpp"

namespace lvc::logging {
namespace {

class MultiHandler final : public Handler {
 public:
  explicit MultiHandler(std::vector<std::shared_ptr<Handler>> handlers) : handlers_(std::move(handlers)) {}

  bool enabled(Level level) const override {
    for (const auto& h : handlers_) {
      if (h->enabled(level)) return true;
    }
    return false;
  }

  Status handle(const Record& record) override {
    for (const auto& h : handlers_) {
      if (!h->enabled(record.level)) continue;
      // Per the header, the first handler error is returned, so handlers after a failing one do
      // not get the record.
      LVC_TRY(h->handle(record));
    }
    return nullptr;
  }

 private:
  std::vector<std::shared_ptr<Handler>> handlers_;
};

struct DefaultLogger {
  std::mutex mu;
  // The function-local static in defaultLogger builds this default text handler on first use.
  std::shared_ptr<Handler> handler = newTextHandler(io::stderrWriter(), Level::Info);
};

DefaultLogger& defaultLogger() {
  static DefaultLogger logger;
  return logger;
}

std::shared_ptr<Handler> currentHandler() {
  DefaultLogger& d = defaultLogger();
  std::lock_guard lock(d.mu);
  return d.handler;
}

}  // namespace

std::string levelText(Level level) {
  struct Base {
    Level level;
    const char* name;
  };
  static constexpr Base kBases[] = {
      {Level::Error, "ERROR"}, {Level::Warn, "WARN"}, {Level::Info, "INFO"}, {Level::Debug, "DEBUG"}};
  // Bases are scanned from the highest level down. The first base at or below the level names it,
  // and any offset becomes a signed suffix. Level 2 is offset 2 from Info, giving "INFO+2". Level
  // -6 falls to Debug with offset -2, giving "DEBUG-2". Level 4 gives "WARN".
  int value = static_cast<int>(level);
  for (const Base& b : kBases) {
    int offset = value - static_cast<int>(b.level);
    if (offset >= 0 || b.level == Level::Debug) {
      return offset == 0 ? std::string(b.name) : fmt::format("{}{:+}", b.name, offset);
    }
  }
  return {};
}

std::shared_ptr<Handler> newMultiHandler(std::vector<std::shared_ptr<Handler>> handlers) {
  return std::make_shared<MultiHandler>(std::move(handlers));
}

void setDefault(std::shared_ptr<Handler> handler) {
  DefaultLogger& d = defaultLogger();
  std::lock_guard lock(d.mu);
  d.handler = std::move(handler);
}

// Handler errors have nowhere to go: logging must never break the program.
void log(Level level, std::string message, std::vector<Attr> attrs) {
  auto handler = currentHandler();
  // A null handler set through setDefault discards every record.
  if (handler == nullptr || !handler->enabled(level)) return;
  Record r{std::chrono::system_clock::now(), level, std::move(message), std::move(attrs)};
  (void)handler->handle(r);
}

}  // namespace lvc::logging
