#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>

#include <string>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

class UploadBoundsTest : public LoggedInTest {};

// Each part goes from the file to the connection: a chunk size far beyond the file, under a data
// limit smaller than the file, still uploads it in one part.
TEST_F(UploadBoundsTest, AnyChunkSizeUploadsWithinMemoryBelowTheFileSize) {
  std::string bytes(48 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i >> 12);
  const std::string local = sb_.home() + "/big.bin";
  writeFile(local, bytes);
  const std::string script = "ulimit -d 40960; exec \"$0\" file create-file --mount-id 101 --file \"$HOME/big.bin\" "
                             "--fullpath /big.bin --chunk-size 9999999999999";
  auto r = sb_.run({"-c", script, LVC_BINARY}, "/bin/bash");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_EQ(requestsTo("/upload_part").size(), 1u);
  EXPECT_EQ(requestsTo("/upload_part")[0]["headers"]["x-vl-upload-range"], "0-50331647");
  auto d = file({"download", "--mount-id", "101", "--fullpath", "/big.bin", "--output", sb_.home() + "/back.bin"});
  ASSERT_EQ(d.exitCode, 0) << d.out;
  EXPECT_TRUE(readFile(sb_.home() + "/back.bin") == bytes);
}

}  // namespace
}  // namespace lvc::e2e
#endif
