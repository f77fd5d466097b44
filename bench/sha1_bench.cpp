// Fingerprints a file the way an upload does, so scripts/bench can time it against openssl.
#include <iostream>

#include "velora/transfers/upload.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lvc_sha1_bench <file>\n";
    return 2;
  }
  auto fingerprint = lvc::velora::computeFileSHA1(argv[1]);
  if (!fingerprint) {
    std::cerr << lvc::errorText(fingerprint.error()) << "\n";
    return 1;
  }
  std::cout << fingerprint->sha1 << "  " << argv[1] << "\n";
  return 0;
}
