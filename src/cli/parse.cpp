/*
 * Turns the words of a command line into flag settings and positional arguments. FlagParser walks
 * the words with a cursor: "--" ends flag parsing, a word beginning with "--" is a long flag, any
 * other word of two or more characters beginning with '-' is a group of short letters, and
 * everything else is positional. parseFlags runs it to set flags and collect positionals.
 * mapArguments runs it with a roles vector, so nothing is set and each word is only labelled.
 * Lookups try the command's own flags before the built-in help and version flags, so a command's
 * flag of the same name wins.
 */
#include "cli/internal.hpp"

namespace lvc::cli {
namespace {

std::string displayName(const Flag& f) {
  // Gives "-v, --verbose" when there is a shorthand, else "--verbose".
  return f.shorthand().empty() ? "--" + f.name() : "-" + f.shorthand() + ", --" + f.name();
}

Status setFlag(Flag& f, std::string_view value) {
  if (Err e = f.set(value)) {
    // For example: invalid argument "x" for "-n, --count" flag: followed by the flag's own reason.
    return plainError("invalid argument " + text::quote(value) + " for " + text::quote(displayName(f)) + " flag: " + errorText(e));
  }
  return nullptr;
}

std::string quoteChar(char c) { return std::string("'") + c + "'"; }

// Walks one command line with a cursor; each parse step consumes one argument and maybe its value.
// With roles it only notes what each argument is and sets nothing.
class FlagParser {
 public:
  FlagParser(const Command& cmd, const BuiltinFlags& builtins, const Args& args,
             std::vector<ArgumentRole>* roles = nullptr)
      : cmd_(cmd), builtins_(builtins), args_(args), roles_(roles) {}

  Result<Args> run() {
    Args positional;
    while (pos_ < args_.size()) {
      word_ = pos_;
      // pos_ moves past the word before it is parsed, so a value taken from the next word is read
      // at pos_.
      const std::string& arg = args_[pos_++];
      if (arg == "--") {
        note(word_, ArgumentRole::Kind::Flag);
        // After "--", every remaining word is positional, even one that looks like a flag.
        for (std::size_t i = pos_; i < args_.size(); ++i) note(i, ArgumentRole::Kind::Positional);
        positional.insert(positional.end(), args_.begin() + static_cast<std::ptrdiff_t>(pos_), args_.end());
        break;
      }
      // A lone "-" and any word not starting with '-' are positional.
      if (arg.size() < 2 || arg[0] != '-') {
        note(word_, ArgumentRole::Kind::Positional);
        positional.push_back(arg);
        continue;
      }
      note(word_, ArgumentRole::Kind::Flag);
      Status st = arg[1] == '-' ? parseLong(arg) : parseShortGroup(arg);
      if (st) {
        // What the failing word and those after it hold is unknown.
        for (std::size_t i = word_; i < args_.size(); ++i) note(i, ArgumentRole::Kind::Unread);
        return fail(st);
      }
    }
    return positional;
  }

 private:
  Status parseLong(const std::string& arg) {
    std::string_view body = std::string_view(arg).substr(2);
    // Rejects "---name" and "--=value". A bare "--" never reaches this point.
    if (body.empty() || body[0] == '-' || body[0] == '=') return plainError("bad flag syntax: " + arg);
    size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    Flag* f = findLong(cmd_, builtins_, name);
    if (f == nullptr) return plainError("unknown flag: --" + std::string(name));
    // The value starts after "--", the name and '='. For "--out=a.txt" that is 2 + 3 + 1 = 6.
    if (eq != std::string_view::npos) return take(*f, body.substr(eq + 1), word_, 2 + eq + 1);
    // A bool flag without "=value" is set to true and consumes no further word.
    if (f->kind() == FlagKind::Bool) return assign(*f, "true");
    // A non-bool flag that is the last word has no value to take.
    if (pos_ >= args_.size()) return plainError("flag needs an argument: --" + std::string(name));
    return takeNextWord(*f);
  }

  Status parseShortGroup(const std::string& arg) {
    std::string_view rest = std::string_view(arg).substr(1);
    while (!rest.empty()) LVC_TRY(parseShort(arg, rest));
    return nullptr;
  }

  // Consumes the first letter of rest, the unparsed tail of arg (and its value when it takes one).
  Status parseShort(std::string_view arg, std::string_view& rest) {
    const char c = rest[0];
    Flag* f = findShort(cmd_, builtins_, c);
    if (f == nullptr) return plainError("unknown shorthand flag: " + quoteChar(c) + " in -" + std::string(rest));
    // The byte index of this letter within arg. For arg "-vf" with rest "f", letter is 2.
    const std::size_t letter = arg.size() - rest.size();
    // "-f=x": the value follows the '=', at byte letter + 2.
    if (rest.size() >= 2 && rest[1] == '=') {
      std::string_view value = rest.substr(2);
      rest = {};
      return take(*f, value, word_, letter + 2);
    }
    if (f->kind() == FlagKind::Bool) {
      // A bool letter consumes only itself and the loop moves on, so "-vq" sets both flags.
      rest.remove_prefix(1);
      return assign(*f, "true");
    }
    // "-fvalue": the rest of the word is f's value, and the group ends here.
    if (rest.size() > 1) {
      std::string_view value = rest.substr(1);
      rest = {};
      return take(*f, value, word_, letter + 1);
    }
    if (pos_ >= args_.size()) {
      return plainError("flag needs an argument: " + quoteChar(c) + " in -" + std::string(rest));
    }
    rest = {};
    return takeNextWord(*f);
  }

  Status takeNextWord(Flag& f) {
    // pos_ moves past the value word, so run() does not read it again as an argument.
    const std::size_t word = pos_++;
    note(word, ArgumentRole::Kind::Value);
    return take(f, args_[word], word, 0);
  }

  // A value written on the command line, starting at byte start of word.
  Status take(Flag& f, std::string_view value, std::size_t word, std::size_t start) {
    // When mapping, the value word is recorded with its flag name and the byte where the value
    // starts, and no flag is set.
    if (roles_ == nullptr) return assign(f, value);
    (*roles_)[word].flag = f.name();
    (*roles_)[word].valueStart = start;
    return nullptr;
  }

  // When mapping, nothing is assigned, bool letters included.
  Status assign(Flag& f, std::string_view value) { return roles_ != nullptr ? nullptr : setFlag(f, value); }

  void note(std::size_t word, ArgumentRole::Kind kind) {
    // roles_ must hold one entry per word of args_, because it is indexed by word position.
    if (roles_ != nullptr) (*roles_)[word] = ArgumentRole{.kind = kind};
  }

  const Command& cmd_;
  const BuiltinFlags& builtins_;
  const Args& args_;
  std::vector<ArgumentRole>* roles_;
  size_t pos_ = 0;
  size_t word_ = 0;  // the argument being parsed
};

}  // namespace

BuiltinFlags::BuiltinFlags(const Command& cmd) {
  const std::string name = cmd.name();
  // --help is added only when the command has no flag of that name, and -h only when that letter
  // is also free.
  if (cmd.lookupFlag("help") == nullptr) {
    Flag& h = set.boolean("help", false, "help for " + name, &help);
    if (cmd.lookupShortFlag("h") == nullptr) h.shortForm("h");
  }
  // --version exists only on a root command that has a non-empty version string.
  if (!cmd.hasParent() && !cmd.version.empty() && cmd.lookupFlag("version") == nullptr) {
    set.boolean("version", false, "version for " + name, &version);
  }
}

Flag* findLong(const Command& cmd, const BuiltinFlags& builtins, std::string_view name) {
  if (Flag* f = cmd.lookupFlag(name)) return f;
  return builtins.set.lookup(name);
}

Flag* findShort(const Command& cmd, const BuiltinFlags& builtins, char letter) {
  // A one-character view over the parameter, valid only for the length of this call.
  const std::string_view l(&letter, 1);
  if (Flag* f = cmd.lookupShortFlag(l)) return f;
  return builtins.set.lookupShort(l);
}

Flag* flagAwaitingValue(const Command& cmd, const BuiltinFlags& builtins, std::string_view word) {
  // A word with '=' carries its own value, and "--" ends the flags, so neither waits for the next
  // word.
  if (word.size() < 2 || word[0] != '-' || word == "--" || word.find('=') != std::string_view::npos) return nullptr;
  if (word[1] == '-') {
    Flag* f = findLong(cmd, builtins, word.substr(2));
    return f != nullptr && f->kind() != FlagKind::Bool ? f : nullptr;
  }
  // In a group of letters only the last one can wait for a separate value.
  for (size_t i = 1; i < word.size(); ++i) {
    Flag* f = findShort(cmd, builtins, word[i]);
    if (f == nullptr) return nullptr;
    // For "-vf" with bool v and non-bool f, f waits for the next word. For "-fv", the "v" is f's
    // value, so nothing waits.
    if (f->kind() != FlagKind::Bool) return i + 1 == word.size() ? f : nullptr;
  }
  return nullptr;
}

Result<ParsedFlags> parseFlags(Command& cmd, const Args& args) {
  // With flag parsing disabled, every word is positional and help and version are never set.
  if (cmd.disableFlagParsing) return ParsedFlags{args, false, false};
  BuiltinFlags builtins(cmd);
  auto positional = FlagParser(cmd, builtins, args).run();
  if (!positional) return fail(positional.error());
  return ParsedFlags{std::move(*positional), builtins.help, builtins.version};
}

ArgumentMap mapArguments(Command& root, const Args& args) {
  Descent d = descend(root, args);
  // Every word starts labelled as a command name. The roles found for rest then overwrite the
  // words at the positions restWords gives.
  ArgumentMap map{d.command, std::vector<ArgumentRole>(args.size(), {.kind = ArgumentRole::Kind::Command})};
  std::vector<ArgumentRole> roles(d.rest.size(), {.kind = ArgumentRole::Kind::Unread});
  if (!d.command->disableFlagParsing) {
    BuiltinFlags builtins(*d.command);
    (void)FlagParser(*d.command, builtins, d.rest, &roles).run();
  }
  for (std::size_t i = 0; i < roles.size(); ++i) map.roles[d.restWords[i]] = std::move(roles[i]);
  return map;
}

}  // namespace lvc::cli

