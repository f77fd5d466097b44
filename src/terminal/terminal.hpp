#pragma once
// What the program may assume about the terminal it runs in. Only a person at a terminal gets
// prompts, redrawn progress lines or colour; pipes, scripts and agents always see the plain forms.
#include <optional>
#include <string>
#include <string_view>

namespace lvc::terminal {

struct Terminal {
  bool stdinIsTerminal = false;
  bool stderrIsTerminal = false;
  bool color = false;      // standard error is a terminal, NO_COLOR is unset and TERM is not "dumb"
  bool canRedraw = false;  // a progress line may be rewritten in place on standard error
  int width = 80;          // columns of standard error's terminal
};

// What the environment says, given whether each stream is a terminal (the pure part, for tests).
Terminal describe(bool stdinIsTerminal, bool stderrIsTerminal, const std::optional<std::string>& noColor,
                  const std::optional<std::string>& term, int columns);

// The process's terminal, looked at once.
const Terminal& current();

// Writes question to standard error and reads one line from standard input (without its line end);
// nothing when standard input ended or failed. With hideInput the terminal does not echo the answer.
std::optional<std::string> ask(std::string_view question, bool hideInput = false);

// Asks "<question> [y/N] " and says whether the answer was exactly "y" or "Y".
bool confirm(std::string_view question);

}  // namespace lvc::terminal
