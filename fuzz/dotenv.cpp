// .env files as the program reads them at start-up.
#include <cctype>
#include <cstdint>
#include <string>

#include "app/settings/dotenv.hpp"
#include "fuzz_support.hpp"

namespace {

bool isKeyCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto pairs = lvc::app::parseDotEnv(text);
  if (!pairs) return 0;
  // Every key the reader hands on is one the environment can take.
  for (const auto& [key, value] : *pairs) {
    LVC_FUZZ_CHECK(!key.empty());
    for (char c : key) LVC_FUZZ_CHECK(isKeyCharacter(c));
  }
  return 0;
}
