// Service answers through every decoding the program does: each distinct answer shape of the personal,
// enterprise and library catalogues (service-error check included), the token answer, the special
// readings of file updates and queue status, and the redaction debug logs apply. A decoded value is
// then encoded as output would print it, and a listing read split row by row must agree with the whole.
//   first byte: which decoding (modulo their number: 0 token answer, 1 file updates, 2 queue status,
//   3 service errors and redaction, then the catalogues' shapes); the rest: the body
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "output/output.hpp"
#include "velora/api/api_error.hpp"
#include "velora/api/auth_client.hpp"
#include "velora/api/enterprise_operations.hpp"
#include "velora/api/operation.hpp"
#include "velora/api/personal_operations.hpp"
#include "velora/transport/redaction.hpp"

namespace {

using namespace lvc;
using nlohmann::ordered_json;
using Decoder = std::function<void(const std::string& body)>;

void encodeAsOutput(const ordered_json& value) { (void)json::encodeChecked(value); }

// The simdjson reading and the tree reading of one body must agree whenever both accept it.
void checkBothReadingsAgree(const json::RecordSpec& spec, const std::string& body) {
  auto fast = json::decodeRecord(spec, body);
  auto tree = json::parseDocument(body);
  if (!fast || !tree) return;
  auto slow = json::decodeRecordValue(spec, *tree);
  LVC_FUZZ_CHECK(slow.has_value());
  LVC_FUZZ_CHECK(*slow == *fast);
}

// A body read split for printing row by row must give what the whole body gives: the same service-error
// verdict and, when every row decodes, the same record with the same rows in place.
void checkSplitReadingAgrees(const velora::Operation& op, const std::string& body) {
  const velora::Answer answer(op, body, output::rowListKeys());
  LVC_FUZZ_CHECK(static_cast<bool>(answer.serviceError()) == static_cast<bool>(velora::checkAPIError(body)));
  auto listing = answer.listing();
  if (!listing) return;
  ordered_json rows = ordered_json::array();
  auto problem = listing->rows([&](ordered_json&& row) {
    rows.push_back(std::move(row));
    return true;
  });
  if (problem) return;
  auto whole = answer.decode();
  LVC_FUZZ_CHECK(whole.has_value());
  listing->head[listing->key] = std::move(rows);
  LVC_FUZZ_CHECK(listing->head == *whole);
}

Decoder operationDecoder(const velora::Operation& op) {
  return [&op](const std::string& body) {
    auto decoded = velora::interpretBody(op, body);
    if (decoded) encodeAsOutput(*decoded);
    if (op.shape == velora::Shape::Record) {
      checkBothReadingsAgree(*op.record, body);
      checkSplitReadingAgrees(op, body);
    }
  };
}

// One decoder per distinct (shape, record) of the catalogues: rows sharing both decode alike.
void addCatalogue(std::vector<Decoder>& out, std::set<std::pair<int, const void*>>& seen,
                  const std::vector<velora::Operation>& ops) {
  for (const auto& op : ops) {
    if (seen.insert({static_cast<int>(op.shape), op.record}).second) out.push_back(operationDecoder(op));
  }
}

std::vector<Decoder> allDecoders() {
  // The special readings first: their selector bytes stay put when a catalogue grows.
  std::vector<Decoder> out;
  out.push_back([](const std::string& body) {
    auto decoded = json::decodeRecord(velora::tokenResponseSpec(), body);
    if (decoded) encodeAsOutput(*decoded);
    checkBothReadingsAgree(velora::tokenResponseSpec(), body);
  });
  out.push_back([](const std::string& body) {
    auto decoded = velora::interpretFileUpdates(body);
    if (decoded) encodeAsOutput(*decoded);
  });
  out.push_back([](const std::string& body) {
    auto decoded = velora::interpretQueueStatus(body);
    if (decoded) encodeAsOutput(*decoded);
  });
  out.push_back([](const std::string& body) {
    (void)velora::checkAPIError(body);
    (void)velora::isTokenInvalidResponse(body);
    (void)velora::redactBody(body);
    (void)velora::redactTokenBody(body);
  });
  std::set<std::pair<int, const void*>> seen;
  addCatalogue(out, seen, velora::personalOperations());
  addCatalogue(out, seen, velora::enterpriseOperations());
  addCatalogue(out, seen, velora::libraryFileOperations());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<Decoder> decoders = [] {
    (void)fuzz::privateDir();
    return allDecoders();
  }();
  fuzz::Input in(data, size);
  const auto& decode = decoders[in.byte() % decoders.size()];
  decode(std::string(in.rest()));
  return 0;
}
