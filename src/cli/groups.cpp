/*
 * Runs the checks made after parsing over the flags a command line set: the three kinds of flag
 * groups, required flags and allowed values. A flag counts as set when the command reports it
 * changed. Each check returns the first failure it finds, and the groups are checked in a fixed
 * order: together, then at least one, then exclusive.
 */
#include <algorithm>

#include "cli/internal.hpp"

namespace lvc::cli {
namespace {

// The names are taken by value, so sorting never reorders the caller's group. Group names are
// printed in declaration order, and the missing or set names in sorted order.
std::string bracketed(std::vector<std::string> names, bool sortNames) {
  if (sortNames) std::sort(names.begin(), names.end());
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ' ';
    out += names[i];
  }
  return out + "]";
}

struct Tally {
  std::vector<std::string> set;
  std::vector<std::string> unset;
};

Tally tally(const Command& cmd, const std::vector<std::string>& group) {
  Tally t;
  for (const auto& name : group) (cmd.flagChanged(name) ? t.set : t.unset).push_back(name);
  return t;
}

}  // namespace

Status Executor::checkFlagGroups(const Command& cmd) {
  for (const auto& group : cmd.requiredTogether_) {
    Tally t = tally(cmd, group);
    // Example: for group [a b c] with only a set, the message ends with "missing [b c]".
    if (!t.set.empty() && !t.unset.empty()) {
      return plainError("if any flags in the group " + bracketed(group, false) +
                        " are set they must all be set; missing " + bracketed(t.unset, true));
    }
  }
  for (const auto& group : cmd.oneRequired_) {
    if (tally(cmd, group).set.empty()) {
      return plainError("at least one of the flags in the group " + bracketed(group, false) + " is required");
    }
  }
  for (const auto& group : cmd.mutuallyExclusive_) {
    Tally t = tally(cmd, group);
    if (t.set.size() > 1) {
      return plainError("if any flags in the group " + bracketed(group, false) + " are set none of the others can be; " +
                        bracketed(t.set, true) + " were all set");
    }
  }
  return nullptr;
}

// Every unset required flag is gathered into one message, with names quoted and separated by ", ",
// instead of stopping at the first.
Status checkRequiredFlags(const Command& cmd) {
  std::string missing;
  for (const Flag* f : cmd.completeFlags()) {
    if (!f->isRequired() || f->changed()) continue;
    if (!missing.empty()) missing += ", ";
    missing += text::quote(f->name());
  }
  if (missing.empty()) return nullptr;
  return plainError("required flag(s) " + missing + " not set");
}

Status checkAllowedValues(const Command& cmd) {
  // Flags are checked in completeFlags order, and the first one whose value is rejected decides
  // the error.
  for (const Flag* f : cmd.completeFlags()) LVC_TRY(f->checkAllowedValue());
  return nullptr;
}

}  // namespace lvc::cli
