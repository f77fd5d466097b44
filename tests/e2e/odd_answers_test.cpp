#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;

class OddAnswersTest : public LoggedInTest {};

// An empty folder: the service answers no entries and a count of 0.
TEST_F(OddAnswersTest, EmptyFolderListsInEveryOutputForm) {
  ASSERT_EQ(file({"mkdir", "--mount-id", "101", "--fullpath", "/empty"}).exitCode, 0);
  for (std::vector<std::string> form : {std::vector<std::string>{}, {"--format", "table"}, {"--format", "raw"},
                                        {"--fields", "filename"}, {"--jq", ".list | length"}}) {
    std::vector<std::string> args{"ls", "--mount-id", "101", "--fullpath", "/empty"};
    args.insert(args.end(), form.begin(), form.end());
    auto r = file(args);
    ASSERT_EQ(r.exitCode, 0) << (form.empty() ? "json" : form.back()) << r.out << r.err;
  }
  EXPECT_EQ(parse(file({"ls", "--mount-id", "101", "--fullpath", "/empty"}).out), json::parse(R"({"list": []})"));
}

// Without a loadable libjq only --jq fails, saying what to install; the other forms still print.
TEST_F(OddAnswersTest, UnloadableJqLibraryFailsOnlyTheJqForm) {
  sb_.breakLibrary("libjq.so.1");
  auto plain = file({"ls", "--mount-id", "101"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  auto jq = file({"ls", "--mount-id", "101", "--jq", ".list | length"});
  EXPECT_NE(jq.exitCode, 0);
  EXPECT_EQ(jq.out.find("\n0\n"), std::string::npos) << jq.out;
  EXPECT_NE((jq.out + jq.err).find("无法加载 libjq.so.1 (请安装 libjq1)"), std::string::npos) << jq.out << jq.err;
}

// Every list-returning command, with its list empty, null or missing, in every output form: each
// ends with an exit code of its own (never a crash), and JSON output stays JSON.
TEST_F(OddAnswersTest, EmptyNullAndMissingListsNeverEndTheProcess) {
  struct Command {
    std::string path;
    std::vector<std::string> args;
    std::string listKey;
  };
  const std::vector<Command> commands = {
      {"/m-api/1/file/ls", {"ls", "--mount-id", "101"}, "list"},
      {"/m-api/2/file/search", {"search", "--mount-id", "101", "--keyword", "a"}, "list"},
      {"/m-api/1/file/recycle", {"recycle", "--mount-id", "101"}, "list"},
      {"/m-api/2/file/history", {"history", "--mount-id", "101", "--fullpath", "/a"}, "list"},
      {"/m-api/2/updates/file_updates",
       {"updates", "--mount-id", "101", "--from-datelinems", "1", "--to-datelinems", "2"},
       "list"},
      {"/m-api/1/file/queue", {"queue", "--mount-id", "101", "--queue-id", "1"}, "list"},
      {"/m-api/2/file/get_filereminds", {"get-reminds"}, "list"},
      {"/m-api/1/file/file_link_list", {"link", "list", "--mount-id", "101", "--fullpath", "/a"}, "owner"},
      {"/m-api/1/file/get_member_permissions", {"permission", "member", "--mount-id", "101", "--fullpath", "/a"},
       "list"},
      {"/m-api/1/file/get_group_permissions", {"permission", "group", "--mount-id", "101", "--fullpath", "/a"},
       "list"},
      {"/m-api/2/file/image_search", {"image-search", "--mount-id", "101", "--keyword", "a"}, "list"},
  };
  // The empty folder above goes through every form; the table writer is the one that walks the rows.
  const std::vector<std::vector<std::string>> forms = {{}, {"--format", "table"}};
  for (const auto& command : commands) {
    for (const json& answer :
         {json{{command.listKey, json::array()}, {"count", 0}}, json{{command.listKey, nullptr}}, json::object()}) {
      for (const auto& form : forms) {
        emulator_->addFault({{"path", command.path}, {"kind", "error_body"}, {"body", answer.dump()}});
        std::vector<std::string> args = command.args;
        args.insert(args.end(), form.begin(), form.end());
        auto r = file(args);
        emulator_->clearFaults();  // also when the command did not get as far as the call
        const std::string what = command.args[0] + " " + answer.dump() + " " + (form.empty() ? "" : form.back());
        EXPECT_GE(r.exitCode, 0) << what;
        EXPECT_LE(r.exitCode, 5) << what << r.out << r.err;
        if (form.empty() || form[0] != "--format") {
          EXPECT_FALSE(parse(r.out).is_discarded()) << what << r.out;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lvc::e2e
#endif
