/*
 * Implements storage, parsing and checking for a single flag, and declaration and lookup for flag
 * sets. A flag always reads and writes through storage_, which points either at a variable the
 * caller bound or at the flag's own owned_ variant. FlagSet's typed declarers write the default
 * through that pointer, and add records the default's text before returning the flag. Flag::set
 * parses command-line text and sets changed_, the mark that the required-flag, group and
 * allowed-value checks read.
 */
#include "cli/flag.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <limits>

#include "cli/internal.hpp"
#include "errors/error.hpp"

namespace lvc::cli {
namespace {

// Items are joined with commas and no spaces, and an empty list gives "[]", the text help compares
// against to hide a default.
std::string joinList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  return out + "]";
}

// Empty text yields no items, but every comma splits, so "a,,b" gives three items and "a," gives
// "a" and "". On the last item, find returns npos, so substr takes the remainder.
std::vector<std::string> splitCommas(std::string_view text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    items.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace

std::string_view kindName(FlagKind kind) {
  switch (kind) {
    case FlagKind::Bool: return "bool";
    case FlagKind::String: return "string";
    case FlagKind::Int: return "int";
    case FlagKind::Int64: return "int64";
    case FlagKind::StringList: return "strings";
  }
  return "";
}

Flag::Flag(std::string name, FlagKind kind, std::string usage, Storage bound)
    : name_(std::move(name)), kind_(kind), usage_(std::move(usage)), storage_(bound) {
  // When no variable is bound, owned_ switches to a value-initialized alternative of the matching
  // type, and storage_ is pointed into it. Because of that inner pointer, copying is deleted. The
  // kind and the pointer type must agree, because set uses std::get, which throws
  // std::bad_variant_access on a mismatch.
  std::visit(
      [this](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if (p != nullptr) return;
        owned_ = T{};
        storage_ = &std::get<T>(owned_);
      },
      bound);
}

Flag& Flag::shortForm(std::string letter) {
  shorthand_ = std::move(letter);
  return *this;
}

Flag& Flag::required() {
  required_ = true;
  return *this;
}

Flag& Flag::hide() {
  hidden_ = true;
  return *this;
}

// allowed and offered share offered_ and differ only in onlyOffered_, so whichever is called last
// decides whether other values are rejected.
Flag& Flag::allowed(std::vector<std::string> values) {
  offered_ = std::move(values);
  onlyOffered_ = true;
  return *this;
}

Flag& Flag::rejectedWith(std::function<Err(const std::string& value)> error) {
  rejection_ = std::move(error);
  return *this;
}

Flag& Flag::offered(std::vector<std::string> values) {
  offered_ = std::move(values);
  onlyOffered_ = false;
  return *this;
}

Status Flag::checkAllowedValue() const {
  // An unchanged flag is never checked, so a declared default outside the list passes. With
  // allowed {"json", "text"}, "--format=xml" returns rejection_ if one is set, and otherwise the
  // standard validation error.
  if (!onlyOffered_ || !changed_) return nullptr;
  const std::string value = valueText();
  if (value.empty() && !required_) return nullptr;
  if (std::ranges::find(offered_, value) != offered_.end()) return nullptr;
  if (rejection_) return rejection_(value);
  return errors::newValidation(
      fmt::format("--{} 的值 {} 不合法，允许值: {}", name_, text::quote(value), fmt::join(offered_, ", ")));
}

Flag& Flag::annotate(std::string key, std::vector<std::string> values) {
  annotations_[std::move(key)] = std::move(values);
  return *this;
}

// A parse failure returns before changed_ is set, so a bad value leaves both the stored value and
// changed() untouched. Ints are parsed within the bounds of the target type before narrowing.
Status Flag::set(std::string_view text) {
  switch (kind_) {
    case FlagKind::Bool: {
      auto v = parseBool(text);
      if (!v) return v.error();
      *std::get<bool*>(storage_) = *v;
      break;
    }
    case FlagKind::String:
      *std::get<std::string*>(storage_) = std::string(text);
      break;
    case FlagKind::Int: {
      auto v = parseInt(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
      if (!v) return v.error();
      *std::get<int*>(storage_) = static_cast<int>(*v);
      break;
    }
    case FlagKind::Int64: {
      auto v = parseInt(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
      if (!v) return v.error();
      *std::get<std::int64_t*>(storage_) = *v;
      break;
    }
    case FlagKind::StringList: {
      auto& list = *std::get<std::vector<std::string>*>(storage_);
      // The first occurrence on the command line replaces the default; later ones append.
      if (!listReplaced_) list.clear();
      listReplaced_ = true;
      for (auto& item : splitCommas(text)) list.push_back(std::move(item));
      break;
    }
  }
  changed_ = true;
  return nullptr;
}

std::string Flag::valueText() const {
  switch (kind_) {
    case FlagKind::Bool: return boolValue() ? "true" : "false";
    case FlagKind::String: return stringValue();
    case FlagKind::Int: return std::to_string(intValue());
    case FlagKind::Int64: return std::to_string(int64Value());
    case FlagKind::StringList: return joinList(listValue());
  }
  return "";
}

// Each accessor uses get_if, so asking for the wrong kind returns false, empty or 0 instead of
// throwing.
bool Flag::boolValue() const {
  auto* p = std::get_if<bool*>(&storage_);
  return p != nullptr && **p;
}

const std::string& Flag::stringValue() const {
  static const std::string empty;
  auto* p = std::get_if<std::string*>(&storage_);
  return p != nullptr ? **p : empty;
}

int Flag::intValue() const {
  auto* p = std::get_if<int*>(&storage_);
  return p != nullptr ? **p : 0;
}

std::int64_t Flag::int64Value() const {
  auto* p = std::get_if<std::int64_t*>(&storage_);
  return p != nullptr ? **p : 0;
}

const std::vector<std::string>& Flag::listValue() const {
  static const std::vector<std::string> empty;
  auto* p = std::get_if<std::vector<std::string>*>(&storage_);
  return p != nullptr ? **p : empty;
}

void Flag::captureDefault() { defaultText_ = valueText(); }

Flag& FlagSet::boolean(const std::string& name, bool def, const std::string& usage, bool* bind) {
  // If the name already exists, the existing flag is returned as it is, and the second call's
  // default, usage and bind are ignored. The default is written through storage_ directly rather
  // than through set, so changed_ stays false and a list is not marked as replaced.
  if (Flag* f = lookup(name)) return *f;
  auto f = std::make_unique<Flag>(name, FlagKind::Bool, usage, bind);
  *std::get<bool*>(f->storage_) = def;
  return add(std::move(f));
}

Flag& FlagSet::string(const std::string& name, const std::string& def, const std::string& usage,
                      std::string* bind) {
  if (Flag* f = lookup(name)) return *f;
  auto f = std::make_unique<Flag>(name, FlagKind::String, usage, bind);
  *std::get<std::string*>(f->storage_) = def;
  return add(std::move(f));
}

Flag& FlagSet::integer(const std::string& name, int def, const std::string& usage, int* bind) {
  if (Flag* f = lookup(name)) return *f;
  auto f = std::make_unique<Flag>(name, FlagKind::Int, usage, bind);
  *std::get<int*>(f->storage_) = def;
  return add(std::move(f));
}

Flag& FlagSet::int64(const std::string& name, std::int64_t def, const std::string& usage, std::int64_t* bind) {
  if (Flag* f = lookup(name)) return *f;
  auto f = std::make_unique<Flag>(name, FlagKind::Int64, usage, bind);
  *std::get<std::int64_t*>(f->storage_) = def;
  return add(std::move(f));
}

Flag& FlagSet::stringList(const std::string& name, const std::vector<std::string>& def, const std::string& usage,
                          std::vector<std::string>* bind) {
  if (Flag* f = lookup(name)) return *f;
  auto f = std::make_unique<Flag>(name, FlagKind::StringList, usage, bind);
  *std::get<std::vector<std::string>*>(f->storage_) = def;
  return add(std::move(f));
}

Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
  // The default's text is captured here, after the declarer has stored the value, so defaultText
  // reflects the declared default and not the zero value from construction.
  flag->captureDefault();
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag* FlagSet::lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name() == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::lookupShort(std::string_view letter) const {
  // An empty letter would match every flag declared without a shorthand, so it is refused here.
  if (letter.empty()) return nullptr;
  for (const auto& f : flags_) {
    if (f->shorthand() == letter) return f.get();
  }
  return nullptr;
}

std::vector<Flag*> FlagSet::all() const {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (const auto& f : flags_) out.push_back(f.get());
  return out;
}

std::vector<Flag*> FlagSet::sorted() const {
  auto out = all();
  // The sort is stable, so flags with equal names keep their declaration order.
  std::stable_sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return out;
}

}  // namespace lvc::cli
