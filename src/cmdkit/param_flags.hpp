#pragma once
// Flags whose values travel as service parameters, declared once: the declaration names the flag, binds
// its value and says how it is sent, so a run function builds its parameter map without naming a flag
// again. The parameter is the flag's name in snake_case unless `as` names another.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "velora/transport/params.hpp"

namespace lvc::cmdkit {

// How a path flag's value is written before it travels.
enum class PathForm {
  AsTyped,
  MSYSRepaired,       // normalizeMSYSPath
  SlashPrefixed,      // slashPrefixed
  SlashPrefixedList,  // slashPrefixedPaths ("|" list)
  SlashConverted,     // slashConverted (empty becomes "/")
  MSYSRepairedComma,  // normalizeMSYSPathsComma ("," list)
  MSYSRepairedList,   // normalizeMSYSPaths ("|" list)
};

// When a value is sent. Text: when not empty; integers: when above 0; switches: "1" when set.
enum class Send { Usual, Always, WhenGiven, FromZero, NonZero, OneOrZero };

class ParamFlag {
 public:
  explicit ParamFlag(cli::Flag& flag);
  // Another parameter name than the flag's snake_case form.
  ParamFlag& as(std::string param);
  // Sent even when empty, zero or off (a switch then travels as "0").
  ParamFlag& always();
  // Sent whenever the command line gave it, zero included.
  ParamFlag& whenGiven();
  // An integer sent when 0 or more: a negative value (the default -1) means "not given".
  ParamFlag& fromZero();
  // An integer sent whenever it is not 0, negative values included.
  ParamFlag& nonZero();
  // An integer switch sent always: "1" when it is exactly 1, "0" for any other value.
  ParamFlag& oneOrZero();
  ParamFlag& path(PathForm form);
  ParamFlag& required();
  ParamFlag& hide();
  // The only texts it takes (cli::Flag::allowed: checked once the command line is parsed, offered by
  // completion).
  ParamFlag& allowed(std::vector<std::string> values);
  cli::Flag& flag() { return *flag_; }

  // Adds this flag's parameter to params when its rule says it travels.
  void addTo(velora::ParamMap& params) const;
  // The value in the form it travels in (the path form applied).
  std::string text() const;

 private:
  cli::Flag* flag_;
  std::string param_;
  Send send_ = Send::Usual;
  PathForm path_ = PathForm::AsTyped;
};

// The parameter-carrying flags of one command, in declaration order.
class ParamFlags {
 public:
  // The flag set later declarations go to; returns *this for chaining the first declaration.
  ParamFlags& on(cli::Command& cmd);

  ParamFlag& text(const std::string& name, const std::string& def, const std::string& usage,
                  std::string* bind = nullptr);
  ParamFlag& integer(const std::string& name, int def, const std::string& usage, int* bind = nullptr);
  ParamFlag& int64(const std::string& name, std::int64_t def, const std::string& usage,
                   std::int64_t* bind = nullptr);
  ParamFlag& toggle(const std::string& name, const std::string& usage, bool* bind = nullptr);

  // Every declared parameter that travels under its rule.
  velora::ParamMap values() const;

 private:
  cli::FlagSet& flagSet() const;
  ParamFlag& add(cli::Flag& flag);
  cli::FlagSet* flags_ = nullptr;
  std::vector<std::unique_ptr<ParamFlag>> rows_;
};

// "chunk-size" -> "chunk_size".
std::string snakeCase(const std::string& flagName);

}  // namespace lvc::cmdkit
