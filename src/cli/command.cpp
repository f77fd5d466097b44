/*
 * Implements the command tree. Each Command owns its children through unique_ptr, kept sorted by
 * name, and holds a non-owning pointer to its parent. Lookups of flags, output streams and the
 * context walk up the parent chain, so a setting on an ancestor reaches every descendant until a
 * nearer command sets its own. The typed flag readers go through declaredFlag, which throws
 * std::logic_error for a name the command does not see or for a flag of the wrong kind.
 */
#include "cli/command.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <stdexcept>

namespace lvc::cli {
namespace {

void collect(const FlagSet& set, std::set<std::string>& seen, std::vector<Flag*>& out) {
  for (Flag* f : set.all()) {
    // The first flag met under a name wins, so a local flag collected first hides a persistent one
    // of the same name.
    if (seen.insert(f->name()).second) out.push_back(f);
  }
}

void sortByName(std::vector<Flag*>& flags) {
  std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
}

}  // namespace

Command::Command(std::string use, std::string shortHelp) : use(std::move(use)), shortHelp(std::move(shortHelp)) {}

// The name is the use text up to the first space, e.g. "get <id>" gives "get"; without a space it
// is the whole text.
std::string Command::name() const { return use.substr(0, use.find(' ')); }

std::string Command::commandPath() const {
  return parent_ != nullptr ? parent_->commandPath() + " " + name() : name();
}

std::string Command::useLine() const {
  // The parent's command path prefixes this command's use text, e.g. "lvc file" and "get <id>"
  // give "lvc file get <id>".
  std::string line = parent_ != nullptr ? parent_->commandPath() + " " + use : use;
  if (!disableFlagsInUseLine && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

Command& Command::root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

Command& Command::addCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  // upper_bound puts a child after any child of the same name, so the order stays sorted and
  // same-named children keep their order of addition.
  auto pos = std::upper_bound(children_.begin(), children_.end(), child,
                              [](const auto& a, const auto& b) { return a->name() < b->name(); });
  return **children_.insert(pos, std::move(child));
}

std::unique_ptr<Command> Command::removeCommand(Command* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<Command> out = std::move(*it);
  children_.erase(it);
  // The detached command becomes a root, so its paths and inherited lookups no longer reach the
  // old parent.
  out->parent_ = nullptr;
  return out;
}

std::vector<Command*> Command::commands() const {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.push_back(c.get());
  return out;
}

Command* Command::childByName(const std::string& nameOrAlias) const {
  // Exact names are checked before aliases, so one child's alias never hides another child's name.
  for (const auto& c : children_) {
    if (c->name() == nameOrAlias) return c.get();
  }
  for (const auto& c : children_) {
    if (std::find(c->aliases.begin(), c->aliases.end(), nameOrAlias) != c->aliases.end()) return c.get();
  }
  return nullptr;
}

bool Command::isAvailable() const {
  if (hidden) return false;
  if (run) return true;
  // A command without a run function counts only if some child is available.
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->isAvailable(); });
}

Flag* Command::lookupFlag(std::string_view name) const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    // Only this command's local flags are consulted; ancestors contribute only their persistent
    // flags.
    if (c == this) {
      if (Flag* f = local_.lookup(name)) return f;
    }
    if (Flag* f = c->persistent_.lookup(name)) return f;
  }
  return nullptr;
}

Flag* Command::lookupShortFlag(std::string_view letter) const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    Flag* f = c == this ? local_.lookupShort(letter) : nullptr;
    if (f == nullptr) f = c->persistent_.lookupShort(letter);
    // A flag hidden by a nearer one of the same name brings none of its short forms along.
    if (f != nullptr) return lookupFlag(f->name()) == f ? f : nullptr;
  }
  return nullptr;
}

std::vector<Flag*> Command::completeFlags() const {
  auto out = ownFlags();
  auto inherited = inheritedFlags();
  out.insert(out.end(), inherited.begin(), inherited.end());
  sortByName(out);
  return out;
}

std::vector<Flag*> Command::inheritedFlags() const {
  std::set<std::string> seen;
  std::vector<Flag*> own;
  collect(local_, seen, own);
  collect(persistent_, seen, own);
  std::vector<Flag*> out;
  // The seen set, already holding this command's own names, drops shadowed ancestor flags, and a
  // nearer ancestor hides a farther one.
  for (const Command* c = parent_; c != nullptr; c = c->parent_) collect(c->persistent_, seen, out);
  sortByName(out);
  return out;
}

std::vector<Flag*> Command::ownFlags() const {
  std::set<std::string> seen;
  std::vector<Flag*> out;
  collect(local_, seen, out);
  collect(persistent_, seen, out);
  sortByName(out);
  return out;
}

Flag& Command::declaredFlag(std::string_view name, std::initializer_list<FlagKind> kinds) const {
  Flag* f = lookupFlag(name);
  if (f == nullptr) {
    throw std::logic_error("flag \"" + std::string(name) + "\" is not declared on \"" + commandPath() + "\"");
  }
  // An empty kinds list accepts any kind, which flagChanged relies on.
  if (kinds.size() != 0 && std::find(kinds.begin(), kinds.end(), f->kind()) == kinds.end()) {
    throw std::logic_error("flag \"" + std::string(name) + "\" of \"" + commandPath() + "\" is a " +
                           std::string(f->typeName()) + " flag");
  }
  return *f;
}

std::string Command::flagString(std::string_view name) const {
  return declaredFlag(name, {FlagKind::String}).stringValue();
}

bool Command::flagBool(std::string_view name) const { return declaredFlag(name, {FlagKind::Bool}).boolValue(); }

int Command::flagInt(std::string_view name) const { return declaredFlag(name, {FlagKind::Int}).intValue(); }

std::int64_t Command::flagInt64(std::string_view name) const {
  const Flag& f = declaredFlag(name, {FlagKind::Int, FlagKind::Int64});
  return f.kind() == FlagKind::Int ? f.intValue() : f.int64Value();
}

std::vector<std::string> Command::flagList(std::string_view name) const {
  return declaredFlag(name, {FlagKind::StringList}).listValue();
}

bool Command::flagChanged(std::string_view name) const { return declaredFlag(name, {}).changed(); }

void Command::markFlagsRequiredTogether(std::vector<std::string> names) { requiredTogether_.push_back(std::move(names)); }

void Command::markFlagsMutuallyExclusive(std::vector<std::string> names) {
  mutuallyExclusive_.push_back(std::move(names));
}

void Command::markFlagsOneRequired(std::vector<std::string> names) { oneRequired_.push_back(std::move(names)); }

io::Writer& Command::out() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    // The writer is not owned; a writer set on an ancestor must outlive every command that reaches
    // it.
    if (c->out_ != nullptr) return *c->out_;
  }
  return io::stdoutWriter();
}

io::Writer& Command::err() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return *c->err_;
  }
  return io::stderrWriter();
}

std::shared_ptr<Context> Command::context() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->context_) return c->context_;
  }
  // One shared background context serves every command without its own, so cancelling it is seen
  // by all of them.
  static const auto background = std::make_shared<Context>();
  return background;
}

}  // namespace lvc::cli
