#pragma once
// Response records are declared once as field tables. Decoding a body against a table yields the record's
// canonical value: the declared members in declared order, zero values for absent members, omit-when-empty
// members left out when empty and body keys the record lacks dropped, so printing a record is encoding
// that value. Decoding follows a strict typed decoder, except for the service's tolerant field kinds.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>  // a listing holds its head by value
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lvc::json {

enum class FieldKind {
  Text,            // JSON string only
  Int,             // JSON integer within 64 bits only
  Int64,           // as Int
  Bool,            // JSON boolean only
  Double,          // any JSON number
  FlexInt,         // number or numeric string; fraction, exponent, overflow or null give 0
  FlexInt64,       // as FlexInt
  FlexStringMap,   // object of strings; null or [] give an empty map
  EmbeddedJSON,    // a JSON value, or a string holding one; empty encodes as ""
  RawJSON,         // any JSON value kept as sent; "empty" means absent
  Any,             // any JSON value, decoded generically
  Object,          // JSON object, decoded generically
  TextList,        // list of strings
  TextMap,         // object of strings
  TextListMap,     // object of string lists
  RawJSONMap,      // object of JSON values kept as sent
  AnyList,         // list of any JSON values
  Record,          // nested record, always present
  RecordList,      // list of nested records
  RecordMap,       // object of key to nested record
  OptionalRecord,  // nested record that may be absent (null)
};

struct RecordSpec;

struct FieldSpec {
  std::string key;
  FieldKind kind;
  bool omitEmpty = false;
  const RecordSpec* record = nullptr;  // for Record, RecordList, RecordMap and OptionalRecord
};

struct RecordSpec {
  std::string name;
  std::vector<FieldSpec> fields;
};

// The value, or the text of the decoding problem.
using Decoded = std::expected<nlohmann::ordered_json, std::string>;

Decoded decodeRecord(const RecordSpec& spec, std::string_view text);
Decoded decodeRecordValue(const RecordSpec& spec, const nlohmann::json& value);
Decoded decodeRecordValue(const RecordSpec& spec, const nlohmann::ordered_json& value);

// Decodes a whole body as one value of a field's kind, for answers that are a bare list of records or a
// generic object; the field's key only names it in error texts.
Decoded decodeValue(const FieldSpec& shape, std::string_view text);

// How decoding problems name a value: "object", "array", "string", "bool", "null" or "number <text>".
std::string describe(const nlohmann::ordered_json& value);
// Member names match this way when no member has the exact name.
bool equalFoldASCII(std::string_view a, std::string_view b);

// A record whose list of rows is decoded one row at a time, whenever the rows are asked for, so that a
// large listing never exists as one tree. Valid while the Document it came from lives.
struct Listing {
  nlohmann::ordered_json head;  // the record, its row-list member an empty list
  std::string key;              // the row-list member
  // Hands the rows in order, each the value decodeRecord gives it, to take until take returns false;
  // the problem of the first row that does not decode the fast way, or none.
  using Take = std::function<bool(nlohmann::ordered_json&& row)>;
  std::function<std::optional<std::string>(const Take& take)> rows;
};

// A body parsed once, for every reading of it (the service-error check, then the record). Decoding gives
// what decodeRecord and decodeValue of the text give, errors included.
class Document {
 public:
  // capacity: the bytes readable from text.data(); with room for the parser's padding the text is not copied.
  explicit Document(std::string_view text, std::size_t capacity = 0);
  explicit Document(const std::string& text);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  Decoded decodeRecord(const RecordSpec& spec) const;
  Decoded decodeValue(const FieldSpec& shape) const;

 private:
  friend class SplitBody;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Bytes a body needs readable after its end for the parser to read it in place.
inline constexpr std::size_t kParsePadding = 64;

// A body read without building its whole document, for a record with a large list of rows: the rows stay
// text, each parsed on its own when the rows are asked for, and the rest of the body is a small document of
// its own. The rows are those of the first member named in keys that the record declares as a list of
// records. Valid while the text it was made from lives unchanged.
class SplitBody {
 public:
  // Nothing unless the body is an object holding a non-empty list there and every part of it parses the
  // fast way; a Document of the whole body then says what it is.
  static std::unique_ptr<const SplitBody> make(const std::string& text, const RecordSpec& spec,
                                               std::span<const std::string_view> keys);
  // The body with its rows left out, for reading the members around them.
  const Document& rest() const { return *rest_; }
  // The record as decodeRecord of the whole body gives it, its rows left to the listing's row pass; nothing
  // when the rest of the record does not decode the fast way.
  std::optional<Listing> listing() const;

 private:
  SplitBody() = default;
  std::optional<std::string> eachRow(std::size_t list, const Listing::Take& take) const;
  const RecordSpec* spec_ = nullptr;
  std::size_t field_ = 0;
  std::size_t longest_ = 0;
  std::string restText_;  // the body, each list of rows replaced by its number in lists_
  std::unique_ptr<Document> rest_;
  std::vector<std::vector<std::string_view>> lists_;
};

// Parses a JSON document keeping member order. Invalid UTF-8 and unpaired surrogate escapes inside
// strings become U+FFFD rather than failing the document; nesting deeper than 10000 levels fails.
Decoded parseDocument(std::string_view text);

}  // namespace lvc::json
