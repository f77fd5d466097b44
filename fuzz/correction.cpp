// Argument lists through the correction pipeline over the program's own command tree, and typed values
// through value normalisation against a schema property.
//   first byte even: the rest is the argument list, NUL-separated
//   first byte odd:  second byte picks the property's type and format, the rest is the value
#include <any>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/run/root_command.hpp"
#include "fuzz_support.hpp"
#include "pipeline/engine.hpp"
#include "pipeline/handlers/handlers.hpp"

namespace {

using namespace lvc;
using pipeline::ValueMap;

struct Tree {
  std::unique_ptr<pipeline::Engine> engine = app::newPipelineEngine();
  std::unique_ptr<cli::Command> root = app::newRootCommand(nullptr);
};

Tree& tree() {
  static Tree* t = [] {
    (void)fuzz::privateDir();
    return new Tree();
  }();
  return *t;
}

void correctArguments(const std::vector<std::string>& args) {
  Tree& t = tree();
  auto corrected = pipeline::runPreParse(*t.root, t.engine.get(), args);
  if (!corrected) return;
  LVC_FUZZ_CHECK(*corrected != args);
  // What the pipeline hands on must still select a command the way the parser reads it.
  (void)cli::traverse(*t.root, *corrected);
}

ValueMap propertyFor(std::uint8_t choice) {
  static const std::array<std::pair<const char*, const char*>, 8> kinds{{{"boolean", ""},
                                                                         {"integer", ""},
                                                                         {"number", ""},
                                                                         {"string", "date"},
                                                                         {"string", "datetime"},
                                                                         {"string", "date-time"},
                                                                         {"string", ""},
                                                                         {"enum", ""}}};
  const auto& [type, format] = kinds[choice % kinds.size()];
  if (std::string(type) == "enum") {
    return {{"enum", std::vector<std::any>{std::string("asc"), std::string("desc"), std::string("Name")}}};
  }
  ValueMap property{{"type", std::string(type)}};
  if (*format != '\0') property["format"] = std::string(format);
  return property;
}

void normaliseTypedValue(fuzz::Input& in) {
  ValueMap property = propertyFor(in.byte());
  pipeline::Value typed = std::string(in.rest());
  auto normalised = pipeline::handlers::normaliseValue(typed, property);
  if (normalised) (void)pipeline::handlers::valueText(*normalised);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  if (in.byte() % 2 == 0) {
    correctArguments(in.split('\0'));
  } else {
    normaliseTypedValue(in);
  }
  return 0;
}
