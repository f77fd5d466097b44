// Runs the writer over a public corpus of valid, invalid and implementation-defined JSON documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "support/test_support.hpp"

namespace lvc::json {
namespace {

namespace fs = std::filesystem;

struct CorpusFile {
  std::string name;
  std::string bytes;
};

// Reads every .json file in the corpus directory, skipping other files, in the order the directory
// yields them.
std::vector<CorpusFile> corpus() {
  std::vector<CorpusFile> files;
  for (const auto& entry : fs::directory_iterator(fs::path(LVC_TESTDATA_DIR) / "json-parsing")) {
    if (entry.path().extension() != ".json") continue;
    files.push_back({entry.path().filename().string(), testsupport::readAll(entry.path())});
  }
  return files;
}

// Returns nothing for any text the reference parser rejects, so tests can test validity without
// catching exceptions.
std::optional<nlohmann::json> parse(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

TEST(JsonCorpus, ValidDocumentsRoundTripThroughTheWriter) {
  auto files = corpus();
  ASSERT_GT(files.size(), 100u);
  for (const auto& file : files) {
    // Only files named with the y_ prefix must parse; the others are skipped in this test.
    if (file.name.rfind("y_", 0) != 0) continue;
    auto value = parse(file.bytes);
    ASSERT_TRUE(value.has_value()) << file.name;
    // Both compact and indented output must parse back to a value equal to the original.
    for (int indent : {0, 2}) {
      auto back = parse(encode(*value, {.indent = indent}));
      ASSERT_TRUE(back.has_value()) << file.name;
      EXPECT_EQ(*back, *value) << file.name;
    }
  }
}

TEST(JsonCorpus, EveryDocumentThatParsesEncodesToValidJson) {
  for (const auto& file : corpus()) {
    auto value = parse(file.bytes);
    if (!value) continue;
    // Output with escapeHTML on must still parse.
    EXPECT_TRUE(parse(encode(*value, {.escapeHTML = true})).has_value()) << file.name;
  }
}

TEST(JsonCorpus, AnyBytesQuotedAsATextGiveValidJson) {
  // Invalid UTF-8 and control bytes in the invalid documents must still produce a strict JSON string.
  for (const auto& file : corpus()) {
    std::string quoted;
    // Every corpus file is quoted, the invalid ones included, and the result must parse as a
    // single string.
    appendQuoted(quoted, file.bytes, false);
    auto back = parse(quoted);
    ASSERT_TRUE(back.has_value()) << file.name;
    EXPECT_TRUE(back->is_string()) << file.name;
  }
}

}  // namespace
}  // namespace lvc::json
