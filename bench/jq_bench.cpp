// Runs a jq expression over a JSON file the way --jq does, so scripts/bench can time it against jq.
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "io/writer.hpp"
#include "output/output.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: lvc_jq_bench <file.json> <expression>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto payload = lvc::output::Payload::parse(text, nullptr, false);
  if (!in || payload.is_discarded()) {
    std::cerr << "cannot read JSON from " << argv[1] << "\n";
    return 2;
  }
  text = std::string();
  if (lvc::Err err = lvc::output::applyJQ(lvc::io::stdoutWriter(), payload, argv[2])) {
    std::cerr << err->text() << "\n";
    return 1;
  }
  return 0;
}
