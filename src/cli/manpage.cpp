/*
 * Renders roff manual pages from a command tree. manPages starts a depth-first walk at the root,
 * collect adds one page for each command it reaches and recurses into the available children, and
 * page builds the sections from the command's help text, flags and children. All user text passes
 * through roff, so backslashes, hyphens and a leading dot or quote cannot be read as roff escapes
 * or requests. Page names come from the command path with spaces turned into hyphens, and the same
 * names are used for the cross-references in COMMANDS and SEE ALSO.
 */
#include "cli/manpage.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>


namespace lvc::cli {
namespace {

// Text as roff shows it: backslashes and hyphens escaped, and no line taken for a request.
std::string roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // A '.' or '\'' at the start of a line would begin a roff request, so the zero-width \& is put
    // in front to keep it as text. lineStart comes from the previous character, so only the first
    // character of each line is checked.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::string pageName(const Command& cmd) {
  std::string name = cmd.commandPath();
  // "lvc file ls" becomes "lvc-file-ls", which is both the file name stem and the name other pages
  // refer to.
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

std::string flagItem(const Flag& f) {
  std::string item = ".TP\n";
  if (!f.shorthand().empty()) item += "\\fB" + roff("-" + f.shorthand()) + "\\fR, ";
  item += "\\fB" + roff("--" + f.name()) + "\\fR";
  // A bool flag takes no value, so only the other kinds show their type as an italic placeholder.
  if (f.kind() != FlagKind::Bool) item += " \\fI" + std::string(f.typeName()) + "\\fR";
  item += "\n" + roff(f.usage());
  if (!f.offeredValues().empty()) item += roff(fmt::format(" ({})", fmt::join(f.offeredValues(), ", ")));
  const std::string& d = f.defaultText();
  // Defaults that read as unset (empty, false, 0, an empty list) are left out. A default of "10"
  // adds " [10]".
  if (!d.empty() && d != "false" && d != "0" && d != "[]") item += roff(" [" + d + "]");
  return item + "\n";
}

std::string flagSection(const char* title, const std::vector<Flag*>& flags) {
  std::string out;
  for (const Flag* f : flags) {
    if (!f->hidden()) out += flagItem(*f);
  }
  // A section with no visible flags is dropped, heading and all.
  return out.empty() ? out : std::string(".SH ") + title + "\n" + out;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string page(const Command& cmd, const std::string& source) {
  const std::string name = pageName(cmd);
  const Command* root = &cmd;
  while (root->parent() != nullptr) root = root->parent();
  std::string out = ".TH \"" + upper(name) + "\" \"1\" \"\" \"" + roff(source) + "\" \"" + roff(root->name()) +
                    " manual\"\n";
  out += ".SH NAME\n" + roff(name + " - " + cmd.shortHelp) + "\n";
  out += ".SH SYNOPSIS\n.B " + roff(cmd.useLine()) + "\n";
  // Without long help, the short help serves as the description.
  out += ".SH DESCRIPTION\n" + roff(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp) + "\n";
  out += flagSection("OPTIONS", cmd.ownFlags());
  out += flagSection("INHERITED OPTIONS", cmd.inheritedFlags());
  std::string children;
  for (const Command* child : cmd.commands()) {
    if (child->isAvailable()) children += ".TP\n\\fB" + roff(pageName(*child)) + "\\fR(1)\n" + roff(child->shortHelp) + "\n";
  }
  if (!children.empty()) out += ".SH COMMANDS\n" + children;
  if (!cmd.example.empty()) out += ".SH EXAMPLES\n.nf\n" + roff(cmd.example) + "\n.fi\n";
  if (cmd.hasParent()) out += ".SH SEE ALSO\n\\fB" + roff(pageName(*cmd.parent())) + "\\fR(1)\n";
  return out;
}

void collect(const Command& cmd, const std::string& source, std::vector<ManPage>& pages) {
  pages.push_back({pageName(cmd) + ".1", page(cmd, source)});
  for (const Command* child : cmd.commands()) {
    // An unavailable child is skipped together with its whole subtree, so its descendants get no
    // pages either.
    if (child->isAvailable()) collect(*child, source, pages);
  }
}

}  // namespace

std::vector<ManPage> manPages(const Command& root, const std::string& source) {
  std::vector<ManPage> pages;
  collect(root, source, pages);
  return pages;
}

}  // namespace lvc::cli
