#include "terminal/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.hpp"

namespace lvc::terminal {
namespace {

int columnsOf(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 0;
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One line from fd, read a byte at a time so that nothing after it is taken from the stream. A signal
// handled meanwhile ends the wait with no answer: the program's handlers are its interrupt and
// termination, which end a question as they end everything else. stop, when given, is asked every
// 100 ms as well, for a signal that came just before the wait began.
std::optional<std::string> readLine(int fd, const std::function<bool()>& stop) {
  std::string line;
  char c = 0;
  for (;;) {
    if (stop && stop()) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, stop ? 100 : -1);
    if (polled < 0 && errno == EINTR) return std::nullopt;
    if (polled == 0) continue;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) return std::nullopt;
    if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Turns echo off on fd for its lifetime; does nothing for what is not a terminal.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Type-ahead is dropped, as password prompts do: it was typed before the question.
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

Terminal describe(Streams terminals, const std::optional<std::string>& noColor, const std::optional<std::string>& term,
                  int columns) {
  Terminal t;
  t.stdinIsTerminal = terminals.in;
  t.stderrIsTerminal = terminals.err;
  const bool dumb = term.has_value() && *term == "dumb";
  t.canRedraw = terminals.err && !dumb;
  // Any value of NO_COLOR, even an empty one, asks for no colour (no-color.org).
  const bool colorWanted = !dumb && !noColor.has_value();
  t.color = terminals.err && colorWanted;
  t.outputColor = terminals.out && colorWanted;
  if (columns > 0) t.width = columns;
  return t;
}

const Terminal& current() {
  static const Terminal t = describe({.in = platform::isTerminal(STDIN_FILENO),
                                      .out = platform::isTerminal(STDOUT_FILENO),
                                      .err = platform::isTerminal(STDERR_FILENO)},
                                     platform::getEnv("NO_COLOR"), platform::getEnv("TERM"), columnsOf(STDERR_FILENO));
  return t;
}

// Where a question shows: standard error when it is a terminal, else the controlling terminal (standard
// error sent to a file must not hide the question from the person answering), else standard error.
class QuestionStream {
 public:
  QuestionStream() {
    if (::isatty(STDERR_FILENO) == 0) own_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  ~QuestionStream() {
    if (own_ >= 0) ::close(own_);
  }
  QuestionStream(const QuestionStream&) = delete;
  QuestionStream& operator=(const QuestionStream&) = delete;
  int fd() const { return own_ >= 0 ? own_ : STDERR_FILENO; }

 private:
  int own_ = -1;
};

std::optional<std::string> ask(std::string_view question, bool hideInput, const std::function<bool()>& stop) {
  const QuestionStream shown;
  if (!hideInput) {
    writeAll(shown.fd(), question);
    return readLine(STDIN_FILENO, stop);
  }
  // Echo goes off before the question shows, so nothing typed in answer to it is ever echoed.
  EchoOff quiet(STDIN_FILENO);
  writeAll(shown.fd(), question);
  auto answer = readLine(STDIN_FILENO, stop);
  // The Enter the person typed was not echoed either.
  writeAll(shown.fd(), "\n");
  return answer;
}

}  // namespace lvc::terminal
