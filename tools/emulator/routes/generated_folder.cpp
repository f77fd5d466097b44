/*
 * Fills a folder of one library's tree with generated files for test control. generate_folder
 * parses the JSON body and checks mount_id, folder and count. It then writes the files in index
 * order through put_file, alternating two editors. The first failed write stops the loop and
 * returns its error, and the files already written stay in place.
 */
#include "emulator/routes/generated_folder.hpp"

#include <nlohmann/json.hpp>

#include "emulator/digest.hpp"
#include "emulator/routes.hpp"

namespace lvc::emulator {
namespace {

// Enough for a 200,000-entry benchmark with room to spare, small enough that a typo cannot exhaust memory.
constexpr int64_t kMaxGenerated = 2'000'000;

std::string generated_name(int64_t i) {
  char digits[24];
  // Zero-padded to six digits: i=7 gives file-000007.txt and i=20 gives 报告-000020.txt.
  std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(i));
  // Wide characters make table columns measure display width, not bytes.
  return (i % 10 == 0 ? std::string("报告-") : std::string("file-")) + digits + ".txt";
}

}  // namespace

Answer generate_folder(State& state, const std::string& body) {
  // With exceptions off, malformed text yields a discarded value, which the is_object check
  // rejects.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return error_answer(code::kBadParam, "body must be a JSON object", 400);
  const auto mount = doc.value("mount_id", nlohmann::json());
  const auto count = doc.value("count", nlohmann::json());
  const auto folder = clean_path(doc.value("folder", std::string()));
  if (!mount.is_number_integer() || !count.is_number_integer() || count.get<int64_t>() < 0 ||
      count.get<int64_t>() > kMaxGenerated || !folder || folder->empty()) {
    return error_answer(code::kBadParam, "expected mount_id, a folder and a count of 0 to 2000000", 400);
  }
  FileTree* tree = state.trees.by_mount(mount.get<int64_t>());
  if (tree == nullptr) return error_answer(code::kNotFound, "unknown mount_id", 404);
  const Member editors[] = {{1, "Emu User"}, {2, "Second User"}};
  for (int64_t i = 0; i < count.get<int64_t>(); ++i) {
    const std::string name = generated_name(i);
    // The hash comes from the name, so an index always gets the same hash; the size is i*37 %
    // 100000, for example 111 for i=3.
    FileWrite write{*folder + "/" + name, sha1_hex(name), i * 37 % 100000};
    if (auto put = tree->put_file(write, editors[i % 2]); !put) return error_answer(put.error().code, put.error().msg);
  }
  return json_answer({{"ok", true}, {"count", count}});
}

}  // namespace lvc::emulator
