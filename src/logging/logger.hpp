#pragma once
// Structured logging: records with a message and named attributes, handlers by level, one process-wide
// logger, and a size-rotated JSON-lines file.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "errors/err.hpp"
#include "io/writer.hpp"

namespace lvc::logging {

enum class Level { Debug = -4, Info = 0, Warn = 4, Error = 8 };

struct Attr {
  using Value = std::variant<std::string, std::int64_t, double, bool>;
  std::string key;
  Value value;
};

struct Record {
  std::chrono::system_clock::time_point time;
  Level level;
  std::string message;
  std::vector<Attr> attrs;
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual bool enabled(Level level) const = 0;
  virtual Status handle(const Record& record) = 0;
};

// "time=2026-01-02T03:04:05.678+08:00 level=INFO msg=\"...\" key=value" lines.
std::shared_ptr<Handler> newTextHandler(io::Writer& w, Level minLevel);
// {"time":"...","level":"INFO","msg":"...",<attrs in order>} lines.
std::shared_ptr<Handler> newJSONHandler(io::Writer& w, Level minLevel);
// The same, keeping the writer alive for as long as the handler lives.
std::shared_ptr<Handler> newJSONHandler(std::shared_ptr<io::Writer> w, Level minLevel);
// Passes each record to every enabled handler in order; the first handler error is returned.
std::shared_ptr<Handler> newMultiHandler(std::vector<std::shared_ptr<Handler>> handlers);

// "DEBUG", "INFO", "WARN", "ERROR"; levels in between read like "INFO+2".
std::string levelText(Level level);
// RFC 3339 in local time with its offset ("Z" for UTC): exactly three fraction digits (millis), or up to
// nine with trailing zeros dropped (nano).
std::string formatRFC3339Millis(std::chrono::system_clock::time_point t);
std::string formatRFC3339Nano(std::chrono::system_clock::time_point t);

// The process-wide logger. Before setDefault it writes text records at info and above to standard error;
// a null handler discards everything.
void setDefault(std::shared_ptr<Handler> handler);
void log(Level level, std::string message, std::vector<Attr> attrs = {});
inline void debug(std::string m, std::vector<Attr> a = {}) { log(Level::Debug, std::move(m), std::move(a)); }
inline void info(std::string m, std::vector<Attr> a = {}) { log(Level::Info, std::move(m), std::move(a)); }
inline void warn(std::string m, std::vector<Attr> a = {}) { log(Level::Warn, std::move(m), std::move(a)); }
inline void error(std::string m, std::vector<Attr> a = {}) { log(Level::Error, std::move(m), std::move(a)); }

// Appends to a file and rotates it to path.1, path.2 ... when a write would pass maxSize.
class RotatingWriter final : public io::Writer {
 public:
  RotatingWriter(std::string path, std::int64_t maxSize, int maxBackups);
  ~RotatingWriter() override;
  Status open();
  Status write(std::string_view data) override;
  Status close();
  std::string backupName(int i) const;

 private:
  Status reopenLocked();
  void rotate();
  struct State;
  std::unique_ptr<State> state_;
};

inline constexpr std::int64_t kLogMaxSize = 5 * 1024 * 1024;
inline constexpr int kLogMaxBackups = 2;

struct FileLogger {
  std::shared_ptr<RotatingWriter> writer;  // null when file logging is off
  std::shared_ptr<Handler> handler;        // JSON at debug level to writer, or discarding
  Status close();
};

// Creates dir/logs (0700) and opens dir/logs/lvc.log (0600); failures give a logger without writer.
FileLogger setup(const std::string& configDir);

}  // namespace lvc::logging
