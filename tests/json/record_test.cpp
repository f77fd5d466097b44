/*
 * Tests record decoding. A RecordSpec names a record and lists its fields, each with a FieldKind,
 * an omit-when-empty flag and, for nested kinds, a pointer to the inner spec. decodeRecord turns a
 * JSON body into an ordered_json object holding exactly those fields in declared order.
 * decodeValue and decodeRecordValue take a single field shape or an already parsed value.
 * parseDocument is the lenient parser, and the fast decoding path must match its results and its
 * error texts.
 */
#include "json/record.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "support/test_support.hpp"

namespace lvc::json {
namespace {

using nlohmann::ordered_json;
using K = FieldKind;

// Markers that are not JSON text, so they cannot clash with a real member or a decoded result.
constexpr const char* kAbsent = "<absent>";
constexpr const char* kError = "<error>";

struct KindCase {
  FieldKind kind;
  std::string member;    // JSON text of member "v", or kAbsent
  std::string expected;  // compact JSON of the decoded member, or kError
};

// Decodes a one-field record R with member v and returns that member's compact dump, or kError
// when decoding fails.
std::string decodeOne(FieldKind kind, const std::string& member) {
  RecordSpec spec{"R", {{"v", kind}}};
  std::string body = member == kAbsent ? "{}" : "{\"v\":" + member + "}";
  auto decoded = decodeRecord(spec, body);
  if (!decoded) return kError;
  return decoded->at("v").dump();
}

TEST(RecordDecode, EachFieldKindAcceptsItsValuesAndRejectsOthers) {
  // Example: Int accepts 9223372036854775807 but rejects one more, and rejects 2.0 and 1e2 even
  // though they are whole. FlexInt reads a quoted digit string as a number, but gives 0 for
  // fractions, exponents or overflow. It fails on words, empty strings, a leading space, leading
  // zeros, booleans and containers.
  const std::vector<KindCase> cases = {
      {K::Text, R"("a")", R"("a")"}, {K::Text, "null", R"("")"}, {K::Text, kAbsent, R"("")"},
      {K::Text, "5", kError}, {K::Text, "true", kError}, {K::Text, "{}", kError},
      {K::Int, "5", "5"}, {K::Int, "-5", "-5"}, {K::Int, "null", "0"}, {K::Int, kAbsent, "0"},
      {K::Int, "9223372036854775807", "9223372036854775807"}, {K::Int, "9223372036854775808", kError},
      {K::Int, "1.5", kError}, {K::Int, "1e2", kError}, {K::Int, "2.0", kError}, {K::Int, R"("5")", kError},
      {K::Int64, "-9223372036854775808", "-9223372036854775808"}, {K::Int64, "9007199254740993", "9007199254740993"},
      {K::Bool, "true", "true"}, {K::Bool, "null", "false"}, {K::Bool, "1", kError}, {K::Bool, R"("true")", kError},
      {K::Double, "1.5", "1.5"}, {K::Double, "2", "2.0"}, {K::Double, kAbsent, "0.0"}, {K::Double, R"("1")", kError},
      {K::FlexInt, "5", "5"}, {K::FlexInt, R"("5")", "5"}, {K::FlexInt, R"("-12")", "-12"},
      {K::FlexInt, "null", "0"}, {K::FlexInt, kAbsent, "0"}, {K::FlexInt, "1.5", "0"}, {K::FlexInt, R"("1.5")", "0"},
      {K::FlexInt, R"("1e3")", "0"}, {K::FlexInt, "9223372036854775808", "0"}, {K::FlexInt, "true", kError},
      {K::FlexInt, R"("abc")", kError}, {K::FlexInt, R"("")", kError}, {K::FlexInt, R"(" 5")", kError},
      {K::FlexInt, R"("007")", kError}, {K::FlexInt, "[]", kError}, {K::FlexInt, "{}", kError},
      {K::FlexInt64, R"("9007199254740993")", "9007199254740993"},
      {K::FlexStringMap, "[]", "{}"}, {K::FlexStringMap, "null", "{}"}, {K::FlexStringMap, kAbsent, "null"},
      {K::FlexStringMap, R"({"b":"1","a":null})", R"({"a":"","b":"1"})"}, {K::FlexStringMap, R"({"a":1})", kError},
      {K::FlexStringMap, "[1]", kError}, {K::FlexStringMap, R"("x")", kError},
      {K::EmbeddedJSON, R"(" {\"b\":1,\"a\":2} ")", R"({"b":1,"a":2})"}, {K::EmbeddedJSON, R"("   ")", R"("")"},
      {K::EmbeddedJSON, R"("plain words ")", R"("plain words")"}, {K::EmbeddedJSON, R"("42")", "42"},
      {K::EmbeddedJSON, R"("\"q\"")", R"("q")"}, {K::EmbeddedJSON, "\"\xE3\x80\x80x\xE3\x80\x80\"", R"("x")"},
      {K::EmbeddedJSON, R"({"b":1,"a":[2]})", R"({"b":1,"a":[2]})"}, {K::EmbeddedJSON, "7", "7"},
      {K::EmbeddedJSON, "null", R"("")"}, {K::EmbeddedJSON, kAbsent, R"("")"},
      {K::RawJSON, R"({"b":1,"a":2})", R"({"b":1,"a":2})"}, {K::RawJSON, "null", "null"}, {K::RawJSON, "1.5", "1.5"},
      {K::RawJSON, kAbsent, "null"},
      {K::Any, R"({"b":1,"a":{"d":1,"c":2}})", R"({"a":{"c":2,"d":1},"b":1})"}, {K::Any, "false", "false"},
      {K::Any, "12345678901234567890", "12345678901234567890"}, {K::Any, kAbsent, "null"},
      {K::Object, R"({"b":1,"a":2})", R"({"a":2,"b":1})"}, {K::Object, "null", "null"}, {K::Object, "[]", kError},
      {K::Object, R"("x")", kError},
      {K::TextList, R"(["a",null])", R"(["a",""])"}, {K::TextList, "[]", "[]"}, {K::TextList, "null", "null"},
      {K::TextList, kAbsent, "null"}, {K::TextList, "[1]", kError}, {K::TextList, R"("a")", kError},
      {K::TextMap, R"({"b":"x","a":"y"})", R"({"a":"y","b":"x"})"}, {K::TextMap, "null", "null"},
      {K::TextMap, R"({"a":1})", kError}, {K::TextMap, "[]", kError},
      {K::TextListMap, R"({"n":null,"m":["a"]})", R"({"m":["a"],"n":null})"}, {K::TextListMap, R"({"m":"a"})", kError},
      {K::TextListMap, R"({"m":[1]})", kError},
      {K::RawJSONMap, R"({"z":{"y":1,"x":2},"a":null})", R"({"a":null,"z":{"y":1,"x":2}})"},
      {K::RawJSONMap, "[]", kError},
      {K::AnyList, R"([1,"a",{"b":1,"a":2}])", R"([1,"a",{"a":2,"b":1}])"}, {K::AnyList, "null", "null"},
      {K::AnyList, "{}", kError},
  };
  // EmbeddedJSON parses a string member as JSON after trimming surrounding space and keeps it as
  // trimmed text when it does not parse; a non-string member passes through. Maps and Any values
  // come out with sorted keys, while RawJSON values keep their order. FlexStringMap gives {} for
  // null or an empty list, but null when absent.
  for (const auto& c : cases) {
    EXPECT_EQ(decodeOne(c.kind, c.member), c.expected)
        << "kind " << static_cast<int>(c.kind) << ", member " << c.member;
  }
}

// Compact output with no trailing newline, so decoded records compare as exact strings.
std::string compact(const ordered_json& value) { return encode(value, {.indent = 0, .trailingNewline = false}); }

TEST(RecordDecode, MembersFollowDeclaredOrderAndUnknownKeysAreDropped) {
  // Output follows the spec order zeta, alpha, mid rather than the body's order, and the extra
  // keys are dropped.
  RecordSpec spec{"R", {{"zeta", K::Text}, {"alpha", K::Int}, {"mid", K::Bool}}};
  auto decoded = decodeRecord(spec, R"({"extra":[1],"mid":true,"alpha":3,"zeta":"z","more":{}})");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(compact(*decoded), R"({"zeta":"z","alpha":3,"mid":true})");
}

TEST(RecordDecode, OmitWhenEmptyDropsZeroValuesButKeepsPresentRawAndAnyValues) {
  static const RecordSpec inner{"Inner", {{"x", K::Int, true}}};
  RecordSpec spec{"R",
                  {{"t", K::Text, true}, {"i", K::FlexInt, true}, {"b", K::Bool, true}, {"d", K::Double, true},
                   {"l", K::TextList, true}, {"m", K::TextMap, true}, {"f", K::FlexStringMap, true},
                   {"e", K::EmbeddedJSON, true}, {"r", K::RawJSON, true}, {"a", K::Any, true},
                   {"o", K::OptionalRecord, true, &inner}, {"n", K::Record, true, &inner}}};
  auto absent = decodeRecord(spec, "{}");
  ASSERT_TRUE(absent) << absent.error();
  // A nested record is a value, never empty; the others are gone.
  EXPECT_EQ(compact(*absent), R"({"n":{}})");

  auto empty = decodeRecord(spec, R"({"t":"","i":"0","b":false,"d":0.0,"l":[],"m":{},"f":[],"e":" ",)"
                                  R"("r":null,"a":false,"o":null,"n":null})");
  ASSERT_TRUE(empty) << empty.error();
  // Zero values that are present are dropped too, including "0" for FlexInt and whitespace for
  // EmbeddedJSON. A present raw null and a present Any false stay, and the plain record n becomes
  // {} even from null.
  EXPECT_EQ(compact(*empty), R"({"r":null,"a":false,"n":{}})");

  auto full = decodeRecord(spec, R"({"n":{"x":1},"o":{"x":2},"e":"\"\"","i":"7","l":["a"]})");
  ASSERT_TRUE(full) << full.error();
  // An embedded value that holds an empty string is not an empty embedded value.
  EXPECT_EQ(compact(*full), R"({"i":7,"l":["a"],"e":"","o":{"x":2},"n":{"x":1}})");
}

TEST(RecordDecode, EmptyEmbeddedJsonEncodesAsEmptyString) {
  RecordSpec spec{"R", {{"property", K::EmbeddedJSON}}};
  // Absent, null, empty and whitespace-only members all give the empty string.
  for (const char* body : {"{}", R"({"property":null})", R"({"property":""})", R"({"property":"  \n"})"}) {
    auto decoded = decodeRecord(spec, body);
    ASSERT_TRUE(decoded) << body;
    EXPECT_EQ(compact(*decoded), R"({"property":""})") << body;
  }
}

// Function-local statics give the specs a fixed address, because nested fields hold pointers to
// their inner spec.
const RecordSpec& itemSpec() {
  static const RecordSpec spec{"Item", {{"hash", K::Text}, {"size", K::FlexInt64}}};
  return spec;
}

const RecordSpec& listSpec() {
  static const RecordSpec spec{"Listing",
                               {{"count", K::FlexInt, true},
                                {"list", K::RecordList, false, &itemSpec()},
                                {"first", K::Record, false, &itemSpec()},
                                {"maybe", K::OptionalRecord, false, &itemSpec()},
                                {"gone", K::OptionalRecord, true, &itemSpec()}}};
  return spec;
}

TEST(RecordDecode, NestedRecordsAndListsDecodeRecursively) {
  // A null list element decodes as a zero item. The absent Record first is filled with zeros, the
  // absent OptionalRecord maybe becomes null, and gone, which omits when empty, does not appear.
  auto decoded = decodeRecord(listSpec(), R"({"list":[{"size":"12","hash":"h","x":1},null],"count":"2"})");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(compact(*decoded),
            R"({"count":2,"list":[{"hash":"h","size":12},{"hash":"","size":0}],)"
            R"("first":{"hash":"","size":0},"maybe":null})");

  // A null list stays null, and a present optional record is decoded in full, with its missing
  // fields at zero.
  auto withOptional = decodeRecord(listSpec(), R"({"list":null,"maybe":{"hash":"m"},"gone":{"size":1}})");
  ASSERT_TRUE(withOptional) << withOptional.error();
  EXPECT_EQ(compact(*withOptional),
            R"({"list":null,"first":{"hash":"","size":0},"maybe":{"hash":"m","size":0},)"
            R"("gone":{"hash":"","size":1}})");
}

TEST(RecordDecode, ANestedMismatchFailsTheWholeRecordAndNamesThePath) {
  // The second element's hash is a number, so the whole record fails. The message gives the dotted
  // path Listing.list.hash and the offending value.
  auto bad = decodeRecord(listSpec(), R"({"list":[{"hash":"a"},{"hash":5}]})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("Listing.list.hash"), std::string::npos) << bad.error();
  EXPECT_NE(bad.error().find("number 5"), std::string::npos) << bad.error();

  // Each body puts a wrong JSON type under a nested field, the last one a FlexInt64 string that is
  // not a number.
  for (const char* body : {R"({"list":{}})", R"({"list":[1]})", R"({"first":[]})", R"({"maybe":"x"})",
                           R"({"list":[{"size":"big"}]})"}) {
    EXPECT_FALSE(decodeRecord(listSpec(), body)) << body;
  }
}

TEST(RecordDecode, TopLevelNullGivesTheZeroRecordAndOtherNonObjectsFail) {
  // Whitespace around a top-level null is accepted and yields the all-zero record.
  auto zero = decodeRecord(itemSpec(), " null ");
  ASSERT_TRUE(zero) << zero.error();
  EXPECT_EQ(compact(*zero), R"({"hash":"","size":0})");
  // Empty text, non-objects, HTML, trailing text, a truncated object and an embedded NUL all fail,
  // each with an error that begins with "json: ".
  const std::vector<std::string> bodies = {"",  "  ", "[]", "5", "\"x\"", "<html>502 Bad Gateway</html>",
                                           R"({"hash":"a"} x)", R"({"hash":"a")", std::string("{}\0x", 4)};
  for (const auto& body : bodies) {
    auto decoded = decodeRecord(itemSpec(), body);
    EXPECT_FALSE(decoded) << body;
    if (!decoded) {
      EXPECT_TRUE(decoded.error().starts_with("json: ")) << decoded.error();
    }
  }
}

TEST(RecordDecode, KeysMatchIgnoringLetterCaseWhenNoExactKeyExists) {
  RecordSpec spec{"R", {{"hash", K::Text}, {"mount_id", K::FlexInt}}};
  // HASH and Mount_ID match hash and mount_id only because no exact key is present; the output
  // uses the declared names.
  auto decoded = decodeRecord(spec, R"({"HASH":"x","Mount_ID":3})");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(compact(*decoded), R"({"hash":"x","mount_id":3})");
}

TEST(RecordDecode, DecodeValueReadsABareListOfRecords) {
  // A FieldSpec describes the whole body here, so a bare array decodes element by element; null
  // stays null and an object fails.
  FieldSpec shape{"RolesResponse", K::RecordList, false, &itemSpec()};
  auto decoded = decodeValue(shape, R"([{"hash":"a"},{"size":"3"}])");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(compact(*decoded), R"([{"hash":"a","size":0},{"hash":"","size":3}])");
  auto null = decodeValue(shape, "null");
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->is_null());
  EXPECT_FALSE(decodeValue(shape, R"({"list":[]})"));
}

TEST(RecordDecode, ValueOverloadsMatchTextDecoding) {
  auto viaText = decodeRecord(listSpec(), R"({"count":"4","list":[{"hash":"h"}]})");
  // A parsed value must decode exactly as the same text does, and an array given where a record is
  // expected fails.
  auto viaValue = decodeRecordValue(listSpec(), nlohmann::json::parse(R"({"count":"4","list":[{"hash":"h"}]})"));
  ASSERT_TRUE(viaText && viaValue);
  EXPECT_EQ(compact(*viaText), compact(*viaValue));
  EXPECT_FALSE(decodeRecordValue(listSpec(), nlohmann::json::array()));
}

// The shape of the service's file-information answer, with keys it sends but the record lacks.
TEST(RecordDecode, FileInformationAnswerKeepsExactlyTheDeclaredKeys) {
  // filesize is past 32 bits and arrives as a string. last_member_id 7.0 gives 0 under FlexInt,
  // lock null gives 0, the absent favorite and uri are omitted, and share, version and error_code
  // are dropped. property is parsed from its string with its key order kept.
  static const RecordSpec spec{
      "FileInfoResponseV2",
      {{"hash", K::Text}, {"mount_id", K::FlexInt}, {"dir", K::FlexInt}, {"fullpath", K::Text},
       {"filename", K::Text}, {"filehash", K::Text}, {"filesize", K::FlexInt64}, {"create_member_id", K::FlexInt},
       {"create_member_name", K::Text}, {"create_dateline", K::FlexInt}, {"last_member_id", K::FlexInt},
       {"last_member_name", K::Text}, {"last_dateline", K::FlexInt}, {"lock", K::FlexInt},
       {"favorite", K::RawJSON, true}, {"uri", K::Text, true}, {"preview", K::Text}, {"thumbnail", K::Text},
       {"property", K::EmbeddedJSON}}};
  const char* body = R"({"property":"{\"tag\":\"a\",\"color\":1}","filesize":"5368709120","dir":0,)"
                     R"("hash":"9f1c","mount_id":"1001","fullpath":"docs/报告.pdf","filename":"报告.pdf",)"
                     R"("filehash":"e3b0","create_member_id":7,"create_member_name":"Li",)"
                     R"("create_dateline":"1700000000",)"
                     R"("last_member_id":7.0,"last_member_name":"Li","last_dateline":1700000001,"lock":null,)"
                     R"("preview":"","thumbnail":"t.png","share":{"x":1},"version":3,"error_code":0})";
  auto decoded = decodeRecord(spec, body);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(compact(*decoded),
            R"({"hash":"9f1c","mount_id":1001,"dir":0,"fullpath":"docs/报告.pdf","filename":"报告.pdf",)"
            R"("filehash":"e3b0","filesize":5368709120,"create_member_id":7,"create_member_name":"Li",)"
            R"("create_dateline":1700000000,"last_member_id":0,"last_member_name":"Li","last_dateline":1700000001,)"
            R"("lock":0,"preview":"","thumbnail":"t.png","property":{"tag":"a","color":1}})");
}

TEST(ParseDocument, InvalidTextInsideStringsBecomesReplacementCharacters) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Invalid bytes and unpaired surrogate escapes each become U+FFFD. A truncated multibyte
  // sequence gives one replacement per byte, a valid pair after a lone surrogate is kept, and an
  // escaped backslash before u starts no escape.
  const std::vector<Case> cases = {
      {"[\"a\xFF" "b\"]", "[\"a\xEF\xBF\xBD" "b\"]"},
      {"[\"\xE4\xB8\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
      {R"(["\ud800x"])", "[\"\xEF\xBF\xBDx\"]"},
      {R"(["\udc00\ud83d\ude00"])", "[\"\xEF\xBF\xBD\xF0\x9F\x98\x80\"]"},
      {R"(["\ud800\ud83d\ude00"])", "[\"\xEF\xBF\xBD\xF0\x9F\x98\x80\"]"},
      {R"(["\\ud800"])", R"(["\\ud800"])"},
  };
  for (const auto& c : cases) {
    auto parsed = parseDocument(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->dump(), c.expected) << c.text;
  }
}

TEST(ParseDocument, RejectsNestingBeyondTenThousandLevels) {
  // 10000 levels is the deepest nesting accepted; one more fails with an error that mentions
  // depth.
  EXPECT_TRUE(parseDocument(std::string(10000, '[') + std::string(10000, ']')));
  auto deep = parseDocument(std::string(10001, '[') + std::string(10001, ']'));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().find("depth"), std::string::npos);
  // Brackets inside strings do not count.
  EXPECT_TRUE(parseDocument("[\"" + std::string(20000, '[') + "\"]"));
}

TEST(RecordCorpus, EveryCorpusDocumentDecodesOrFailsCleanly) {
  // For n_ files both decodings must fail, and for y_ files the Any decoding must succeed. Any
  // record that does decode is an object, and other files may go either way.
  RecordSpec spec{"Small", {{"a", K::Text}, {"n", K::FlexInt}, {"any", K::Any}, {"raw", K::EmbeddedJSON}}};
  FieldSpec anyShape{"doc", K::Any};
  size_t files = 0;
  const auto dir = std::filesystem::path(LVC_TESTDATA_DIR) / "json-parsing";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    std::string name = entry.path().filename().string();
    std::string text = testsupport::readAll(entry.path());
    auto record = decodeRecord(spec, text);
    auto any = decodeValue(anyShape, text);
    if (name.starts_with("n_")) {
      EXPECT_FALSE(record) << name;
      EXPECT_FALSE(any) << name;
    }
    if (name.starts_with("y_")) {
      EXPECT_TRUE(any) << name << ": " << any.error();
    }
    if (record) {
      EXPECT_TRUE(record->is_object()) << name;
    }
  }
  EXPECT_GT(files, 100u);
}

// Bodies are read by a fast parser first; what it reads must be what the lenient reading gives, and what
// is not JSON must fail with the lenient reading's own words.
TEST(RecordCorpus, FastAndLenientReadingsAgreeOnEveryDocument) {
  // Raw keeps parsed key order, so it must dump exactly as the lenient parse does. Any is compared
  // after a round trip through nlohmann::json, which sorts keys as Any does.
  const FieldSpec raw{"doc", K::RawJSON};
  const FieldSpec any{"doc", K::Any};
  const auto dir = std::filesystem::path(LVC_TESTDATA_DIR) / "json-parsing";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    const std::string name = entry.path().filename().string();
    const std::string text = testsupport::readAll(entry.path());
    auto lenient = parseDocument(text);
    auto asRaw = decodeValue(raw, text);
    auto asAny = decodeValue(any, text);
    if (!lenient) {
      ASSERT_FALSE(asRaw) << name;
      ASSERT_FALSE(asAny) << name;
      // When the lenient parser fails, both decodings must fail with exactly its error text.
      EXPECT_EQ(asRaw.error(), lenient.error()) << name;
      EXPECT_EQ(asAny.error(), lenient.error()) << name;
      continue;
    }
    ASSERT_TRUE(asRaw && asAny) << name;
    EXPECT_EQ(asRaw->dump(), lenient->dump()) << name;
    EXPECT_EQ(asAny->dump(), ordered_json(nlohmann::json(*lenient)).dump()) << name;
  }
}

TEST(RecordDecode, FastReadingKeepsTheTolerantRules) {
  // The rows field refers back to this same spec, so nested rows follow the same tolerant rules;
  // the static gives the spec the fixed address it points to.
  static const RecordSpec spec{"R",
                               {{"flex", K::FlexInt},
                                {"flex64", K::FlexInt64},
                                {"map", K::FlexStringMap},
                                {"embedded", K::EmbeddedJSON},
                                {"big", K::Int64},
                                {"any", K::Any},
                                {"text", K::Text},
                                {"rows", K::RecordList, true, &spec}}};
  struct Case {
    std::string body;
    std::string expected;
  };
  // The zero values shared by several expected outputs for the fields after flex and flex64.
  const std::string zero = R"("map":null,"embedded":"","big":0,"any":null,"text":"")";
  const std::vector<Case> cases = {
      // Every tolerant kind, in a nested record too.
      {R"({"flex":"12","flex64":"-7","map":[],"embedded":"{\"b\":1,\"a\":2}","rows":[{"flex":1.5,"map":null}]})",
       R"({"flex":12,"flex64":-7,"map":{},"embedded":{"b":1,"a":2},"big":0,"any":null,"text":"",)"
       R"("rows":[{"flex":0,"flex64":0,"map":{},"embedded":"","big":0,"any":null,"text":""}]})"},
      // Integers past 2^53 stay exact; past 2^63 they are no int64.
      {R"({"big":9007199254740993,"flex64":"9007199254740993","any":[9007199254740993,18446744073709551615]})",
       R"({"flex":0,"flex64":9007199254740993,"map":null,"embedded":"","big":9007199254740993,)"
       R"("any":[9007199254740993,18446744073709551615],"text":""})"},
      {R"({"flex":9223372036854775808})", R"({"flex":0,"flex64":0,)" + zero + "}"},
      {R"({"big":9223372036854775808})", "<error>"},
      // A repeated key counts once, with its last value, in its first place: here before the other case.
      {R"({"text":"first","TEXT":"other case","text":"last","any":{"k":1,"k":2}})",
       R"({"flex":0,"flex64":0,"map":null,"embedded":"","big":0,"any":{"k":2},"text":"other case"})"},
      {R"({"flex":true,"flex":1})", R"({"flex":1,"flex64":0,)" + zero + "}"},
      // Invalid UTF-8 and lone surrogates become U+FFFD.
      {"{\"text\":\"a\xFF" "b\",\"any\":[\"\\udc00\"]}",
       "{\"flex\":0,\"flex64\":0,\"map\":null,\"embedded\":\"\",\"big\":0,\"any\":[\"\xEF\xBF\xBD\"],"
       "\"text\":\"a\xEF\xBF\xBD" "b\"}"},
      {R"({"flex":"1e3"})", R"({"flex":0,"flex64":0,)" + zero + "}"},
      {R"({"flex":"x"})", "<error>"},
      {R"({"list":[1,)", "<error>"},
  };
  for (const auto& c : cases) {
    auto decoded = decodeRecord(spec, c.body);
    // The rows field omits when empty, so it appears only where the body gives it.
    EXPECT_EQ(decoded ? compact(*decoded) : std::string("<error>"), c.expected) << c.body;
  }
}

TEST(RecordDecode, DeepNestingIsReadUpToTheSameLimit) {
  const FieldSpec any{"doc", K::Any};
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The fast path must accept exactly 10000 levels and build the same tree as the lenient parse,
  // then fail at 10001 with the same error.
  auto deepest = decodeValue(any, nested(10000));
  ASSERT_TRUE(deepest) << deepest.error();
  EXPECT_EQ(deepest->dump(), parseDocument(nested(10000))->dump());
  auto tooDeep = decodeValue(any, nested(10001));
  ASSERT_FALSE(tooDeep);
  EXPECT_EQ(tooDeep.error(), parseDocument(nested(10001)).error());
}

}  // namespace
}  // namespace lvc::json
