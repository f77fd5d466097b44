#pragma once
// What the program may assume about the terminal it runs in. Only a person at a terminal gets
// prompts, redrawn progress lines or colour; pipes, scripts and agents always see the plain forms.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lvc::terminal {

struct Terminal {
  bool stdinIsTerminal = false;
  bool stderrIsTerminal = false;
  bool color = false;        // standard error is a terminal, NO_COLOR is unset and TERM is not "dumb"
  bool outputColor = false;  // the same for standard output
  bool canRedraw = false;  // a progress line may be rewritten in place on standard error
  int width = 80;          // columns of standard error's terminal
};

// Which standard streams are terminals.
struct Streams {
  bool in = false;
  bool out = false;
  bool err = false;
};

// What the environment says, given which streams are terminals (the pure part, for tests).
Terminal describe(Streams terminals, const std::optional<std::string>& noColor, const std::optional<std::string>& term,
                  int columns);

// The process's terminal, looked at once.
const Terminal& current();

// Writes question to standard error and reads one line from standard input (without its line end);
// nothing when standard input ended or failed, when a handled signal interrupted the wait, or once stop
// (the run's cancellation, asked while waiting) says so. With hideInput the terminal does not echo the
// answer.
std::optional<std::string> ask(std::string_view question, bool hideInput = false,
                               const std::function<bool()>& stop = {});

}  // namespace lvc::terminal
