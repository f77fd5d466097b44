/*
 * Turns a catalogue row into a request and its answer into JSON. buildOperationParams merges the
 * row's fixed values, dateline and caller options. The call functions send that map on the user,
 * enterprise or library client. interpretBody or Answer then checks the body for a service error
 * before decoding it by the row's Shape. Answer keeps the body itself and parses it only when
 * needed; for record rows with row keys it can split off the rows.
 */
#include "velora/api/operation.hpp"

#include <nlohmann/json.hpp>

#include "velora/api/api_error.hpp"
#include "velora/api/signing.hpp"

namespace lvc::velora {
namespace {

// Decodes an already parsed body by the row's shape; parse failures carry the whole body text in
// their message. RawBody ignores the parsed document and returns the text as a JSON string.
Result<nlohmann::ordered_json> decodeShape(const Operation& op, const json::Document& parsed, const std::string& body) {
  switch (op.shape) {
    case Shape::None: return nlohmann::ordered_json();
    case Shape::ApiResponse: {
      // The APIResponse decode only validates the body; its value is dropped, and success is a
      // null JSON value.
      auto r = decodeResponse(apiResponseSpec(), parsed, body);
      if (!r) return r;
      return nlohmann::ordered_json();
    }
    case Shape::Record: return decodeResponse(*op.record, parsed, body);
    case Shape::RecordList:
    case Shape::RecordMap: {
      // A nameless field whose kind is a list or map of the row's record, so the whole body
      // decodes as that one field.
      json::FieldSpec whole{"", op.shape == Shape::RecordList ? json::FieldKind::RecordList : json::FieldKind::RecordMap,
                            false, op.record};
      auto r = parsed.decodeValue(whole);
      if (!r) return fail(plainError("failed to parse response: " + r.error() + ", body: " + body));
      return *r;
    }
    case Shape::Object: {
      auto r = parsed.decodeValue({"", json::FieldKind::Object});
      if (!r) return fail(plainError("failed to parse response: " + r.error() + ", body: " + body));
      return *r;
    }
    case Shape::RawBody: return nlohmann::ordered_json(body);
  }
  return nlohmann::ordered_json();
}

}  // namespace

// Order matters: fixed values first, then dateline, which would replace a fixed entry of that
// name, then non-empty caller options over both. Example: fixed {mount_id:"3"} with options
// {mount_id:"", path:"a"} keeps mount_id "3" and adds path "a". Rows that send the caller map
// unchanged skip fixed values and dateline entirely.
ParamMap buildOperationParams(const Operation& op, const ParamMap& fixed, const ParamMap& options) {
  if (op.sendCallerMapUnchanged) return options;
  ParamMap params = fixed;
  if (op.dateline) params["dateline"] = std::to_string(unixNow());
  if (op.options) {
    for (const auto& [k, v] : options) {
      if (!v.empty()) params[k] = v;
    }
  }
  return params;
}

Result<nlohmann::ordered_json> interpretBody(const Operation& op, const std::string& body) {
  const json::Document parsed(body);
  // The service-error check runs before decoding, so an error answer surfaces as that error rather
  // than as a decoding failure.
  if (Err e = checkAPIError(parsed)) return fail(e);
  return decodeShape(op, parsed, body);
}

namespace {

// A body that came without room for the parser's padding gets it once here, rather than each reading of
// it copying the body.
std::string padded(std::string body) {
  // Reserve only when the spare capacity is short, so a body that already has room is moved
  // through untouched.
  if (body.capacity() < body.size() + json::kParsePadding) body.reserve(body.size() + json::kParsePadding);
  return body;
}

}  // namespace

Answer::Answer(const Operation& op, std::string body, std::span<const std::string_view> rowKeys)
    : op_(&op), body_(std::make_unique<const std::string>(padded(std::move(body)))) {
  // Splitting happens only for record rows that have a record spec and were given row keys; every
  // other answer parses the whole body on first use.
  if (op.shape == Shape::Record && op.record != nullptr && !rowKeys.empty()) {
    split_ = json::SplitBody::make(*body_, *op.record, rowKeys);
  }
}

const json::Document& Answer::whole() const {
  // whole_ is mutable so this const accessor can parse on the first call and reuse the document
  // afterwards.
  if (!whole_) whole_ = std::make_unique<const json::Document>(*body_);
  return *whole_;
}

// The rest of a split body holds every member the check reads, and parses exactly when the whole would.
Err Answer::serviceError() const { return checkAPIError(split_ ? split_->rest() : whole()); }

Result<nlohmann::ordered_json> Answer::decode() const { return decodeShape(*op_, whole(), *body_); }

std::optional<json::Listing> Answer::listing() const {
  if (!split_) return std::nullopt;
  return split_->listing();
}

// The row's method picks the GET or POST user request. An Answer is returned only after its body
// passed the service-error check.
Result<Answer> callUserAnswer(UserClient& client, const Operation& op, const ParamMap& fixed, const ParamMap& options,
                              const std::string& secret, std::span<const std::string_view> rowKeys) {
  ParamMap params = buildOperationParams(op, fixed, options);
  auto body = op.method == Method::Get ? client.doUserRequest(op.path, params, secret)
                                       : client.doUserPostRequest(op.path, params, secret);
  if (!body) return fail(body.error());
  Answer answer(op, std::move(*body), rowKeys);
  if (Err e = answer.serviceError()) return fail(e);
  return answer;
}

// Decodes through Answer::decode, so the body is parsed whole even though no row keys are passed.
Result<nlohmann::ordered_json> callUser(UserClient& client, const Operation& op, const ParamMap& fixed,
                                        const ParamMap& options, const std::string& secret) {
  auto answer = callUserAnswer(client, op, fixed, options, secret);
  if (!answer) return fail(answer.error());
  return answer->decode();
}

// Enterprise and library calls always go through the signed request; the row's method is not read
// here.
Result<nlohmann::ordered_json> callEnt(Client& client, const Operation& op, const ParamMap& fixed,
                                       const ParamMap& options) {
  auto body = client.doSignedRequest(op.path, buildOperationParams(op, fixed, options));
  if (!body) return fail(body.error());
  return interpretBody(op, *body);
}

// Same as callEnt, but with the library client's own signed request and credentials.
Result<nlohmann::ordered_json> callOrg(OrgClient& client, const Operation& op, const ParamMap& fixed,
                                       const ParamMap& options) {
  auto body = client.doOrgSignedRequest(op.path, buildOperationParams(op, fixed, options));
  if (!body) return fail(body.error());
  return interpretBody(op, *body);
}

}  // namespace lvc::velora
