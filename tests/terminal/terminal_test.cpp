/*
 * Checks describe, which turns the streams' terminal flags, NO_COLOR, TERM and a reported width
 * into a Terminal; inputs are passed directly, so no real environment or terminal is consulted.
 */
#include "terminal/terminal.hpp"

#include <gtest/gtest.h>

namespace lvc::terminal {
namespace {

TEST(Terminal, OnlyATerminalThatCanRedrawGetsRedrawingAndColour) {
  struct Case {
    const char* name;
    bool stderrTerminal;
    std::optional<std::string> noColor, term;
    bool redraw, color;
  };
  const Case cases[] = {
      {"a pipe", false, std::nullopt, "xterm", false, false},
      {"a terminal", true, std::nullopt, "xterm-256color", true, true},
      {"no TERM at all", true, std::nullopt, std::nullopt, true, true},
      {"NO_COLOR set, even empty", true, "", "xterm", true, false},
      {"a dumb terminal", true, std::nullopt, "dumb", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // out and err both follow the case flag, and outputColor is expected to match color in every
    // case.
    const Terminal t = describe({.out = c.stderrTerminal, .err = c.stderrTerminal}, c.noColor, c.term, 0);
    EXPECT_EQ(t.canRedraw, c.redraw);
    EXPECT_EQ(t.color, c.color);
    EXPECT_EQ(t.outputColor, c.color);
  }
}

TEST(Terminal, WidthComesFromTheTerminalElseEighty) {
  EXPECT_EQ(describe({.in = true, .err = true}, std::nullopt, "xterm", 132).width, 132);
  // A width of 0 means none was reported, and describe falls back to 80.
  EXPECT_EQ(describe({.in = true, .err = true}, std::nullopt, "xterm", 0).width, 80);
  EXPECT_TRUE(describe({.in = true}, std::nullopt, "xterm", 0).stdinIsTerminal);
}

}  // namespace
}  // namespace lvc::terminal
