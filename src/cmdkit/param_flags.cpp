/*
 * Declares command-line flags whose values travel as service parameters. ParamFlags::on must be
 * called first to pick the command's local flag set, otherwise flagSet throws logic_error. Each
 * declaration registers the cli flag and keeps a ParamFlag row for it, and the row's builder calls
 * set its parameter name, send rule and path form. values() then asks every row to render its text
 * and decide, through travels, whether that text enters the map.
 */
#include "cmdkit/param_flags.hpp"

#include <algorithm>
#include <stdexcept>

#include "cmdkit/cmdkit.hpp"

namespace lvc::cmdkit {
namespace {

// Int flags are read through intValue and every other kind through int64Value, so this is only
// meaningful for integer flags.
std::int64_t integerValue(const cli::Flag& flag) {
  return flag.kind() == cli::FlagKind::Int ? flag.intValue() : flag.int64Value();
}

// An explicit rule decides alone. Only Usual falls through to the per-kind test, so an Int left at
// 0 stays home under Usual but travels under always().
bool travels(const cli::Flag& flag, Send send, const std::string& text) {
  if (send == Send::Always) return true;
  if (send == Send::WhenGiven) return flag.changed();
  if (send == Send::FromZero) return integerValue(flag) >= 0;
  if (send == Send::NonZero) return integerValue(flag) != 0;
  // The value still needs shaping, which text() does by rendering "1" or "0".
  if (send == Send::OneOrZero) return true;
  switch (flag.kind()) {
    case cli::FlagKind::Bool:
      return flag.boolValue();
    case cli::FlagKind::Int:
    case cli::FlagKind::Int64:
      return integerValue(flag) > 0;
    default:
      // String flags are tested on the text after its path form is applied. A form that turns an
      // empty value into something non-empty therefore makes the flag travel.
      return !text.empty();
  }
}

// AsTyped returns the value unchanged.
std::string inPathForm(const std::string& value, PathForm form) {
  switch (form) {
    case PathForm::MSYSRepaired:
      return normalizeMSYSPath(value);
    case PathForm::SlashPrefixed:
      return slashPrefixed(value);
    case PathForm::SlashPrefixedList:
      return slashPrefixedPaths(value);
    case PathForm::SlashConverted:
      return slashConverted(value);
    case PathForm::MSYSRepairedComma:
      return normalizeMSYSPathsComma(value);
    case PathForm::MSYSRepairedList:
      return normalizeMSYSPaths(value);
    case PathForm::AsTyped:
      break;
  }
  return value;
}

}  // namespace

// Only hyphens change and letter case is kept, so "Chunk-Size" becomes "Chunk_Size".
std::string snakeCase(const std::string& flagName) {
  std::string out = flagName;
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// The default parameter name is fixed here, and as() overrides it later.
ParamFlag::ParamFlag(cli::Flag& flag) : flag_(&flag), param_(snakeCase(flag.name())) {}

ParamFlag& ParamFlag::as(std::string param) {
  param_ = std::move(param);
  return *this;
}

ParamFlag& ParamFlag::always() {
  send_ = Send::Always;
  return *this;
}

ParamFlag& ParamFlag::whenGiven() {
  send_ = Send::WhenGiven;
  return *this;
}

ParamFlag& ParamFlag::fromZero() {
  send_ = Send::FromZero;
  return *this;
}

ParamFlag& ParamFlag::nonZero() {
  send_ = Send::NonZero;
  return *this;
}

ParamFlag& ParamFlag::oneOrZero() {
  send_ = Send::OneOrZero;
  return *this;
}

ParamFlag& ParamFlag::path(PathForm form) {
  path_ = form;
  return *this;
}

// These forward to the cli flag and return the row, so a declaration can chain them.
ParamFlag& ParamFlag::required() {
  flag_->required();
  return *this;
}

ParamFlag& ParamFlag::hide() {
  flag_->hide();
  return *this;
}

ParamFlag& ParamFlag::allowed(std::vector<std::string> values) {
  flag_->allowed(std::move(values));
  return *this;
}

std::string ParamFlag::text() const {
  // Under oneOrZero, a value of 1 gives "1", and 2 or -1 both give "0".
  if (send_ == Send::OneOrZero) return integerValue(*flag_) == 1 ? "1" : "0";
  switch (flag_->kind()) {
    case cli::FlagKind::Bool:
      return flag_->boolValue() ? "1" : "0";
    case cli::FlagKind::Int:
    case cli::FlagKind::Int64:
      return std::to_string(integerValue(*flag_));
    case cli::FlagKind::String:
      return inPathForm(flag_->stringValue(), path_);
    case cli::FlagKind::StringList:
      break;
  }
  // Reached for StringList flags, which have no single-parameter form.
  throw std::logic_error("list flag \"" + flag_->name() + "\" cannot travel as one parameter");
}

void ParamFlag::addTo(velora::ParamMap& params) const {
  std::string value = text();
  // text() runs before the send rule is checked, so a list flag throws even when it would not
  // travel.
  if (travels(*flag_, send_, value)) params[param_] = std::move(value);
}

// Calling this again sends later declarations to another command; rows declared earlier stay.
ParamFlags& ParamFlags::on(cli::Command& cmd) {
  flags_ = &cmd.localFlags();
  return *this;
}

cli::FlagSet& ParamFlags::flagSet() const {
  if (flags_ == nullptr) throw std::logic_error("parameter flags declared before on(command)");
  return *flags_;
}

ParamFlag& ParamFlags::add(cli::Flag& flag) {
  // Rows are held by unique_ptr, so the reference returned stays valid when rows_ grows.
  rows_.push_back(std::make_unique<ParamFlag>(flag));
  return *rows_.back();
}

ParamFlag& ParamFlags::text(const std::string& name, const std::string& def, const std::string& usage,
                            std::string* bind) {
  return add(flagSet().string(name, def, usage, bind));
}

ParamFlag& ParamFlags::integer(const std::string& name, int def, const std::string& usage, int* bind) {
  return add(flagSet().integer(name, def, usage, bind));
}

ParamFlag& ParamFlags::int64(const std::string& name, std::int64_t def, const std::string& usage,
                             std::int64_t* bind) {
  return add(flagSet().int64(name, def, usage, bind));
}

ParamFlag& ParamFlags::toggle(const std::string& name, const std::string& usage, bool* bind) {
  return add(flagSet().boolean(name, false, usage, bind));
}

velora::ParamMap ParamFlags::values() const {
  velora::ParamMap params;
  // Rows run in declaration order. A later row with the same parameter name overwrites an earlier
  // one's value.
  for (const auto& row : rows_) row->addTo(params);
  return params;
}

}  // namespace lvc::cmdkit
