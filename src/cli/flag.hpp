#pragma once
// Typed command-line flags and the sets that hold them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "errors/err.hpp"

namespace lvc::cli {

enum class FlagKind { Bool, String, Int, Int64, StringList };

// The value type name shown in help and reported to callers: "bool", "string", "int", "int64", "strings".
std::string_view kindName(FlagKind kind);

class Flag {
 public:
  // Storage either lives in the flag or is bound to a caller's variable.
  using Storage = std::variant<bool*, std::string*, int*, std::int64_t*, std::vector<std::string>*>;

  Flag(std::string name, FlagKind kind, std::string usage, Storage bound);
  // Owned storage is pointed to from storage_, so a flag never moves.
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  const std::string& name() const { return name_; }
  FlagKind kind() const { return kind_; }
  std::string_view typeName() const { return kindName(kind_); }
  const std::string& shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  void setUsage(std::string usage) { usage_ = std::move(usage); }
  // Default value as text, as help shows it ("false", "json", "30", "[a,b]").
  const std::string& defaultText() const { return defaultText_; }
  bool hidden() const { return hidden_; }
  bool isRequired() const { return required_; }
  // True once the command line gave this flag a value.
  bool changed() const { return changed_; }
  // The texts completion and the manual offer: the allowed or the merely offered ones.
  const std::vector<std::string>& offeredValues() const { return offered_; }
  // Null when the value is one the flag takes: an empty value passes unless the flag is required (an
  // optional flag given empty means "not set"); otherwise the flag's rejection or the validation error
  // `--name 的值 "v" 不合法，允许值: a, b`.
  Status checkAllowedValue() const;
  const std::map<std::string, std::vector<std::string>>& annotations() const { return annotations_; }

  // Declaration helpers, chainable.
  Flag& shortForm(std::string letter);
  Flag& required();
  Flag& hide();
  // The only texts the flag takes: completion offers them, and the command framework rejects any other
  // value once the command line is parsed, before the run function (checkAllowedValue).
  Flag& allowed(std::vector<std::string> values);
  // The error for a value outside the allowed ones, in place of the standard one.
  Flag& rejectedWith(std::function<Err(const std::string& value)> error);
  // Texts completion offers for a flag that takes any text (its reader makes sense of others).
  Flag& offered(std::vector<std::string> values);
  Flag& annotate(std::string key, std::vector<std::string> values);

  // Parses text into the value and marks the flag changed. Bools accept 1/0/t/f/true/false in any case
  // shown by common parsers; ints accept decimal and 0x/0o/0b prefixes; a string list splits on commas
  // and appends (the first set on the command line replaces the default). Errors carry the reason only,
  // e.g. "invalid syntax" or "value out of range".
  Status set(std::string_view text);
  // The current value as text, in the same form as defaultText().
  std::string valueText() const;

  bool boolValue() const;
  const std::string& stringValue() const;
  int intValue() const;
  std::int64_t int64Value() const;
  const std::vector<std::string>& listValue() const;

  // Records the current value as the default (called once by FlagSet after construction).
  void captureDefault();

 private:
  friend class FlagSet;  // stores the declared default without marking the flag changed
  std::string name_;
  FlagKind kind_;
  std::string usage_;
  std::string shorthand_;
  std::string defaultText_;
  bool hidden_ = false;
  bool required_ = false;
  bool changed_ = false;
  bool listReplaced_ = false;
  std::vector<std::string> offered_;
  bool onlyOffered_ = false;
  std::function<Err(const std::string&)> rejection_;
  std::map<std::string, std::vector<std::string>> annotations_;
  // Owned storage for flags not bound to a caller's variable.
  std::variant<bool, std::string, int, std::int64_t, std::vector<std::string>> owned_;
  Storage storage_;
};

// An ordered collection of flags; lookups by long name and by one-letter short form.
class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Declares a flag holding its own value, or bound to *bind when bind is not null (the variable
  // receives the default at once). Declaring a name twice in one set replaces nothing: it returns the
  // existing flag.
  Flag& boolean(const std::string& name, bool def, const std::string& usage, bool* bind = nullptr);
  Flag& string(const std::string& name, const std::string& def, const std::string& usage,
               std::string* bind = nullptr);
  Flag& integer(const std::string& name, int def, const std::string& usage, int* bind = nullptr);
  Flag& int64(const std::string& name, std::int64_t def, const std::string& usage, std::int64_t* bind = nullptr);
  Flag& stringList(const std::string& name, const std::vector<std::string>& def, const std::string& usage,
                   std::vector<std::string>* bind = nullptr);

  Flag* lookup(std::string_view name) const;
  Flag* lookupShort(std::string_view letter) const;
  bool empty() const { return flags_.empty(); }
  // Flags in declaration order.
  std::vector<Flag*> all() const;
  // Flags sorted by name in byte order (the order help and enumerations use).
  std::vector<Flag*> sorted() const;

 private:
  Flag& add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace lvc::cli
