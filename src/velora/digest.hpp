#pragma once
// Message digests as lower-case hex text.
#include <cstddef>
#include <string>
#include <string_view>

namespace lvc::velora {

std::string hexText(const unsigned char* bytes, std::size_t n);
std::string md5Hex(std::string_view data);
std::string sha256Hex(std::string_view data);

}  // namespace lvc::velora
