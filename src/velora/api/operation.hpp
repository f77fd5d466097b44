#pragma once
// One generic call behind every service operation: a catalogue row says where the parameters go and
// what the answer becomes; the call builds the map, sends it on the family's path and decodes.
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"
#include "json/record.hpp"
#include "velora/api/clients.hpp"
#include "velora/transport/params.hpp"

namespace lvc::velora {

enum class Method { Get, Post };

// What the body becomes once it passed the service-error check.
enum class Shape {
  None,         // nothing; success is the absence of a service error
  ApiResponse,  // nothing, after the body also decoded as APIResponse (enterprise writes)
  Record,       // the record of the row
  RecordList,   // a JSON list of the row's record
  RecordMap,    // a JSON object of key to the row's record
  Object,       // the body as a generic JSON object
  RawBody,      // the body text itself, as a JSON string
};

struct Operation {
  const char* name;
  const char* path;
  Method method;
  std::vector<const char*> fixed;  // parameters the operation sets from its own arguments
  bool dateline = false;           // adds dateline (current Unix seconds)
  bool options = true;             // takes a caller map of further parameters
  Shape shape = Shape::None;
  const json::RecordSpec* record = nullptr;
  bool sendCallerMapUnchanged = false;  // empty caller values travel too
};

// A catalogue row and the enum value that names it.
template <class Id>
struct CatalogueRow {
  Id id;
  Operation op;
};

// The rows placed at their enum's index, so a lookup by enum cannot miss (Id::Count sizes the table).
template <class Id>
std::vector<Operation> indexedCatalogue(std::vector<CatalogueRow<Id>> rows) {
  std::vector<Operation> table(static_cast<std::size_t>(Id::Count), Operation{nullptr, nullptr, Method::Get, {}});
  for (auto& row : rows) table[static_cast<std::size_t>(row.id)] = std::move(row.op);
  return table;
}

// Builds the parameter map of an operation: fixed values, dateline, then non-empty caller options
// (a caller entry replaces a fixed one of the same name).
ParamMap buildOperationParams(const Operation& op, const ParamMap& fixed, const ParamMap& options);
// Service-error check, then the row's decoding.
Result<nlohmann::ordered_json> interpretBody(const Operation& op, const std::string& body);

// An answer, parsed once and decoded when it is printed: whole, or as a listing whose rows are decoded one
// at a time. A record with rows under one of rowKeys is read without building the whole body's document.
class Answer {
 public:
  Answer(const Operation& op, std::string body, std::span<const std::string_view> rowKeys = {});
  // The service's error in the body, as checkAPIError finds it.
  Err serviceError() const;
  // interpretBody's value, errors included.
  Result<nlohmann::ordered_json> decode() const;
  // The record with its rows left to the listing's row pass, when the body was read split. Valid while the
  // answer lives.
  std::optional<json::Listing> listing() const;

 private:
  const json::Document& whole() const;
  const Operation* op_;
  std::unique_ptr<const std::string> body_;  // the documents read it in place
  std::unique_ptr<const json::SplitBody> split_;
  mutable std::unique_ptr<const json::Document> whole_;  // parsed when first needed
};

// As callUser, the answer kept undecoded once it passed the service-error check.
Result<Answer> callUserAnswer(UserClient& client, const Operation& op, const ParamMap& fixed, const ParamMap& options,
                              const std::string& secret, std::span<const std::string_view> rowKeys = {});

Result<nlohmann::ordered_json> callUser(UserClient& client, const Operation& op, const ParamMap& fixed,
                                        const ParamMap& options, const std::string& secret);
Result<nlohmann::ordered_json> callEnt(Client& client, const Operation& op, const ParamMap& fixed,
                                       const ParamMap& options);
Result<nlohmann::ordered_json> callOrg(OrgClient& client, const Operation& op, const ParamMap& fixed,
                                       const ParamMap& options);

}  // namespace lvc::velora
