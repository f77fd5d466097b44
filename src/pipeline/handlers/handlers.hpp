#pragma once
// The correction handlers: flag-name and flag-shape repairs run before parsing, value normalisation
// against a schema after it, and the no-op handlers of the remaining phases.
//
// Value representation used by ParamValueHandler and the normalise* functions:
//   Context::Params       name -> std::any holding std::string, bool, std::int64_t or double.
//   Context::Schema       "properties" -> std::any holding ValueMap (parameter name -> property).
//   property (ValueMap)   "enum" -> std::vector<std::any> (text entries are compared),
//                         "type" -> std::string ("string", "number", "integer", "boolean", ...),
//                         "format" -> std::string ("date", "datetime", "date-time", ...).
// A correction's Original/Corrected hold the values' text forms (see valueText).
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/engine.hpp"

namespace lvc::pipeline::handlers {

using NameSet = std::set<std::string>;

// camelCase, PascalCase, snake_case and spaced names to kebab-case: mountId -> mount-id,
// URLPath -> url-path, a__b -> a--b. Non-ASCII letters outside Latin-1, Greek and Cyrillic pass as they are.
std::string toKebabCase(std::string_view name);

// "--pageSize=20" -> "--page-size=20" when the typed name is unknown and its kebab form is known.
std::optional<std::string> tryNormaliseFlag(std::string_view arg, const NameSet& known);

struct StickySplit {
  std::string flag;   // "--" and the known name
  std::string value;  // the rest of the typed name
};
// "--size20" -> "--size" "20": the longest prefix of an unknown name that is (or kebab-cases to) a known name.
std::optional<StickySplit> trySplitSticky(std::string_view arg, const NameSet& known);

// "--fullpth" -> "--fullpath": the single nearest candidate within edit distance 1 (names of up to
// three bytes) or 2. Ties, "help" and "version" are left alone.
std::optional<std::string> tryFuzzyMatch(std::string_view arg, const NameSet& known,
                                         const std::vector<std::string>& candidates);

// Each returns the replacement value, or nullopt when the value stays as it is.
std::optional<Value> normaliseValue(const Value& v, const ValueMap& property);
std::optional<Value> normaliseBoolean(const Value& v);
std::optional<Value> normaliseInteger(const Value& v);
std::optional<Value> normaliseNumber(const Value& v);
std::optional<Value> normaliseEnum(const Value& v, const std::vector<Value>& allowed);
std::optional<Value> normaliseDate(const Value& v, std::string_view format);

// An instant and the UTC offset its wall clock is shown in.
struct ZonedTime {
  std::int64_t unixSeconds = 0;
  int offsetSeconds = 0;
};
// "2024-03-05" for format "date", otherwise "2024-03-05T10:00:00Z" / "...+02:00".
std::string formatDate(const ZonedTime& t, std::string_view format);
// Trims white space and drops every "," and "_".
std::string stripNumberGrouping(std::string_view s);
// "enum", "boolean", "number", "date" or "value".
std::string classifyCorrection(const ValueMap& property);
// Text form of a value: text as it is, true/false, decimal integers, shortest %g-style doubles;
// empty for any other type.
std::string valueText(const Value& v);

class RegisterHandler : public Handler {
 public:
  Status handle(Context& ctx) override;
  std::string name() const override { return "register"; }
  Phase phase() const override { return Phase::Register; }
};

class AliasHandler : public Handler {
 public:
  Status handle(Context& ctx) override;
  std::string name() const override { return "alias"; }
  Phase phase() const override { return Phase::PreParse; }
};

class StickyHandler : public Handler {
 public:
  Status handle(Context& ctx) override;
  std::string name() const override { return "sticky"; }
  Phase phase() const override { return Phase::PreParse; }
};

class ParamNameHandler : public Handler {
 public:
  Status handle(Context& ctx) override;
  std::string name() const override { return "paramname"; }
  Phase phase() const override { return Phase::PreParse; }
};

class ParamValueHandler : public Handler {
 public:
  Status handle(Context& ctx) override;
  std::string name() const override { return "paramvalue"; }
  Phase phase() const override { return Phase::PostParse; }
};

class PreRequestHandler : public Handler {
 public:
  Status handle(Context& ctx) override;
  std::string name() const override { return "prerequest"; }
  Phase phase() const override { return Phase::PreRequest; }
};

class PostResponseHandler : public Handler {
 public:
  Status handle(Context& ctx) override;
  std::string name() const override { return "postresponse"; }
  Phase phase() const override { return Phase::PostResponse; }
};

// The seven handlers in registration order: register, alias, sticky, paramname, paramvalue,
// prerequest, postresponse.
std::vector<std::shared_ptr<Handler>> allHandlers();

}  // namespace lvc::pipeline::handlers
