// A listing printed row by row must give the bytes its whole tree gives, in every output form, and an
// answer whose rows do not all decode must print its error and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/commands/command_kit.hpp"
#include "app/report/output_entry.hpp"
#include "cli/command.hpp"
#include "output/output.hpp"
#include "support/test_support.hpp"
#include "velora/api/operation.hpp"

namespace lvc::app {
namespace {

using K = json::FieldKind;
using OJ = nlohmann::ordered_json;

const json::RecordSpec& ownerSpec() {
  static const json::RecordSpec spec{"Owner", {{"id", K::Int}, {"name", K::Text, true}}};
  return spec;
}

const json::RecordSpec& rowSpec() {
  static const json::RecordSpec spec{"Row",
                                     {{"name", K::Text},
                                      {"note", K::Text, true},
                                      {"size", K::FlexInt64},
                                      {"big", K::Int64, true},
                                      {"ratio", K::Double, true},
                                      {"ok", K::Bool},
                                      {"tags", K::FlexStringMap},
                                      {"meta", K::EmbeddedJSON},
                                      {"raw", K::RawJSON, true},
                                      {"any", K::Any},
                                      {"obj", K::Object, true},
                                      {"labels", K::TextList},
                                      {"owner", K::Record, false, &ownerSpec()},
                                      {"creator", K::OptionalRecord, false, &ownerSpec()}}};
  return spec;
}

// "items" comes before "list" among the row-list keys: a table shows it when it is a list.
const json::RecordSpec& pageSpec() {
  static const json::RecordSpec spec{"Page",
                                     {{"count", K::FlexInt, true},
                                      {"items", K::TextList, true},
                                      {"list", K::RecordList, false, &rowSpec()},
                                      {"next", K::Text, true}}};
  return spec;
}

const velora::Operation& pageOp() {
  static const velora::Operation op{"Page", "/page", velora::Method::Get, {}, false, true, velora::Shape::Record,
                                    &pageSpec()};
  return op;
}

// A run's session with the global output flags given, printing into out.
struct Tree {
  io::StringWriter out;
  std::unique_ptr<Session> session;
  explicit Tree(const std::vector<std::pair<std::string, std::string>>& flags) {
    GlobalFlags global;
    global.Format = "json";
    for (const auto& [name, value] : flags) {
      if (name == "format") global.Format = value;
      if (name == "fields") global.Fields = value;
      if (name == "jq") global.JQ = value;
    }
    session = std::make_unique<Session>(SessionSettings{.flags = global}, [] { return false; }, out, out);
    session->printer().format = output::normalizeFormat(global.Format, "json");
  }
};

// Rows whose name starts with "k" stay; the count then says how many.
const RowEdit kKeepK{[](const OJ& row) { return row.value("name", "").starts_with("k"); },
                     [](OJ& page, std::size_t kept) { page["count"] = kept; }};

// The reference: the whole tree, edited, printed the usual way.
std::string printedWhole(const std::string& body, const RowEdit* edit,
                         const std::vector<std::pair<std::string, std::string>>& flags) {
  auto tree = velora::Answer(pageOp(), body, output::rowListKeys()).decode();
  EXPECT_TRUE(tree) << body;
  if (!tree) return "";
  if (edit != nullptr && (*tree)["list"].is_array()) {
    OJ kept = OJ::array();
    for (auto& row : (*tree)["list"]) {
      if (edit->keep(row)) kept.push_back(row);
    }
    (*tree)["list"] = kept;
    edit->finish(*tree, kept.size());
  }
  Tree t(flags);
  EXPECT_EQ(t.session->print(*tree), nullptr);
  return t.out.str();
}

TEST(OutputAnswer, ListingPrintsTheBytesOfItsWholeTreeInEveryForm) {
  const std::vector<std::string> bodies = {
      // Every kind, filled, with the values a tolerant decoder turns around.
      R"({"count":"2","next":"n1","list":[)"
      R"({"name":"k1 <b>&amp;","note":"x\u2028y\u200bz","size":"42","big":9007199254740993,"ratio":0.5,"ok":true,)"
      R"("tags":{"b":"2","a":"1"},"meta":"{\"z\":1,\"a\":[1,2]}","raw":{"z":1,"a":2},"any":{"y":[1.5e300,null],"b":{}},)"
      R"("obj":{"q":1,"p":"\u001b[31mred"},"labels":["a",null],"owner":{"id":7,"name":"名字名字"},)"
      R"("creator":{"id":8},"extra":1},)"
      R"({"name":"two","size":3.5,"tags":[],"meta":"  not json ","any":"text","labels":null,"owner":null,)"
      R"("creator":null,"ratio":1e-7}]})",
      // Zero values and omitted members, a null row, a key in another case, members in any order.
      R"({"List":[null,{},{"NAME":"k-upper","Size":null,"Tags":null,"raw":null}],"next":""})",
      // A row list under a later key while an earlier one holds a list of texts.
      R"({"items":["i1","i2"],"list":[{"name":"kx","size":1},{"name":"y","size":-2}],"count":0})",
      // The last of two members naming the list decides.
      R"({"list":[{"name":"first"}],"LIST":[{"name":"k-second"},{"name":"k-third"}]})",
  };
  const std::vector<std::vector<std::pair<std::string, std::string>>> forms = {
      {},
      {{"format", "raw"}},
      {{"format", "table"}},
      {{"fields", "NAME, size,owner"}},
      {{"fields", "name"}, {"format", "table"}},
      {{"fields", "nothing"}, {"format", "raw"}},
      {{"jq", "."}},
      {{"jq", "[.list[] | .name, .big, .tags]"}},
  };
  for (const auto& body : bodies) {
    velora::Answer answer(pageOp(), body, output::rowListKeys());
    ASSERT_TRUE(answer.listing()) << "not printed row by row: " << body;
    for (const RowEdit* edit : {static_cast<const RowEdit*>(nullptr), &kKeepK}) {
      for (const auto& flags : forms) {
        Tree t(flags);
        ASSERT_EQ(outputAnswer(*t.session, answer, edit != nullptr ? *edit : RowEdit{}), nullptr);
        EXPECT_EQ(t.out.str(), printedWhole(body, edit, flags))
            << body << (edit != nullptr ? " (edited) " : " ") << (flags.empty() ? "" : flags.back().second);
      }
    }
  }
}

// Bodies a split reading must not print differently: not JSON, read the lenient way, or without rows.
std::vector<std::string> oddBodies() {
  std::string deep = "1";
  for (int i = 0; i < 9999; ++i) deep = "[" + deep + "]";
  return {R"({"list":[],"count":1})", R"({"list":null})", R"({"count":3})", R"([1])", "",
          // Repeated keys: in a row, and at the top.
          R"({"list":[{"name":"k","name":"k2"}]})", R"({"list":[{"name":"k1"}],"list":[{"name":"k2"}]})",
          // Not JSON around the rows, between them or inside one.
          R"({"list":[{"name":"k"}]} x)", R"({"list":[{"name":"k"},,{"name":"k2"}]})",
          R"({"list":[{"name":"k"} {"name":"k2"}]})", R"({"list":[{"name":"k"}],})", R"({"list":[{"name":"k"})",
          // Invalid UTF-8 and a lone surrogate become U+FFFD; nesting past the limit fails.
          "{\"list\":[{\"name\":\"k\xff\"}]}", R"({"list":[{"name":"k\ud800"}]})",
          R"({"list":[{"name":"k","any":)" + deep + "}]}", R"({"list":[{"name":"k","any":)" + deep.substr(1) + "}]}"};
}

TEST(OutputAnswer, AnswersWithoutRowsToStreamPrintWhole) {
  for (const std::string& body : oddBodies()) {
    for (const auto& flags : std::vector<std::vector<std::pair<std::string, std::string>>>{{}, {{"format", "table"}}}) {
      Tree t(flags);
      velora::Answer answer(pageOp(), body, output::rowListKeys());
      Status printed = outputAnswer(*t.session, answer, kKeepK);
      auto whole = answer.decode();
      if (!whole) {
        ASSERT_NE(printed, nullptr) << body;
        EXPECT_EQ(errorText(printed), errorText(whole.error())) << body;
        EXPECT_EQ(t.out.str(), "") << body;
        continue;
      }
      ASSERT_EQ(printed, nullptr) << body;
      EXPECT_EQ(t.out.str(), printedWhole(body, &kKeepK, flags)) << body;
    }
  }
}

TEST(OutputAnswer, ServiceErrorIsFoundTheSameInASplitBody) {
  std::vector<std::string> bodies = oddBodies();
  // The last rows are not JSON inside a row only, where finding the rows does not look.
  for (const char* rows : {R"([{"name":"k"}])", R"([{"name":5}])", R"([{"name":"k"},])", R"([{"name":"k" "size":1}])"}) {
    for (const char* error : {R"("error_code":40001,"error_msg":"bad name")", R"("error_code":"x")", R"("errno":1)"}) {
      bodies.push_back(std::string("{") + error + R"(,"list":)" + rows + "}");
      bodies.push_back(std::string(R"({"list":)") + rows + "," + error + "}");
    }
  }
  for (const auto& body : bodies) {
    Err split = velora::Answer(pageOp(), body, output::rowListKeys()).serviceError();
    Err whole = velora::Answer(pageOp(), body).serviceError();
    EXPECT_EQ(errorText(split), errorText(whole)) << body;
    EXPECT_EQ(split == nullptr, whole == nullptr) << body;
  }
}

// What a command prints for an answer and what it fails with.
std::pair<std::string, std::string> printed(const velora::Answer& answer) {
  Tree t({});
  Status status = outputAnswer(*t.session, answer, kKeepK);
  return {t.out.str(), errorText(status)};
}

TEST(OutputAnswer, CorpusDocumentsInRowsPrintAsTheWholeBodyDoes) {
  std::size_t documents = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(LVC_TESTDATA_DIR) / "json-parsing")) {
    if (entry.path().extension() != ".json") continue;
    ++documents;
    const std::string doc = testsupport::readAll(entry.path());
    for (const std::string& body : {R"({"list":[{"name":"k","any":)" + doc + "}]}", R"({"list":[)" + doc + "]}",
                                    R"({"list":[{"name":"k"},)" + doc + "]}"}) {
      EXPECT_EQ(printed(velora::Answer(pageOp(), body, output::rowListKeys())), printed(velora::Answer(pageOp(), body)))
          << entry.path().filename();
    }
  }
  EXPECT_GT(documents, 100u);
}

TEST(OutputAnswer, RowThatDoesNotDecodeAfterGoodOnesPrintsTheErrorAndNothingElse) {
  std::string good = R"({"name":"k","size":1,"labels":["a"]})";
  std::string rows = good;
  for (int i = 0; i < 200; ++i) rows += "," + good;
  for (const std::string bad : {R"({"name":5})", R"({"size":"1.5x"})", R"("row")", R"({"labels":[1]})"}) {
    const std::string body = R"({"count":2,"list":[)" + rows + "," + bad + "]}";
    for (const auto& flags : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {}, {{"format", "table"}}, {{"format", "raw"}}, {{"fields", "name"}}, {{"jq", ".list[]"}}}) {
      Tree t(flags);
      velora::Answer answer(pageOp(), body, output::rowListKeys());
      Status printed = outputAnswer(*t.session, answer, kKeepK);
      ASSERT_NE(printed, nullptr) << bad;
      EXPECT_EQ(errorText(printed), errorText(answer.decode().error())) << bad;
      EXPECT_NE(errorText(printed).find("failed to parse response: json: "), std::string::npos) << errorText(printed);
      EXPECT_EQ(t.out.str(), "") << bad;
    }
  }
}

}  // namespace
}  // namespace lvc::app
