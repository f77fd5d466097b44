// file add-comment and file get-comment: comments with member mentions.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "text/text.hpp"

namespace lvc::app::file {
namespace {

using velora::PersonalOp;

// fullpath and message are plain flags, not send values, so runAddComment builds the parameter map
// itself.
struct CommentOptions : FileOptions {
  std::string fullpath, message;
};

// These blanks end a mention name, and an @ may start a mention only when one of them comes just
// before it.
bool isMentionBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using MentionResolver = std::function<std::optional<std::string>(const std::string& name)>;

// "@name" after a blank (or at the start) becomes "[@ id=<id>]@name[/@]" when the resolver knows the
// name; existing markup is left alone because its "@" follows a bracket.
std::string resolveMentions(const std::string& text, const MentionResolver& resolve) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // An @ counts only at the start or right after a blank, so text such as a@b, and the ]@ inside
    // existing markup, is copied through unchanged.
    const bool starts = text[i] == '@' && (i == 0 || isMentionBreak(text[i - 1]));
    if (!starts) {
      out += text[i++];
      continue;
    }
    // The name runs to the next blank or the end of the text; for "hi @Ann ok" the name is "Ann"
    // and end points at the space after it.
    std::size_t end = i + 1;
    while (end < text.size() && !isMentionBreak(text[end])) ++end;
    const std::string name = text.substr(i + 1, end - i - 1);
    // A bare @ or a name the resolver does not know is not a mention. Only the @ is copied and
    // scanning resumes at the next character, so the name is then copied as ordinary text.
    auto id = name.empty() ? std::nullopt : resolve(name);
    if (!id) {
      out += text[i++];
      continue;
    }
    // For a known name with id 42, "@Ann" becomes "[@ id=42]@Ann[/@]". i then jumps to end so the
    // name is not copied a second time.
    out += "[@ id=" + *id + "]@" + name + "[/@]";
    i = end;
  }
  return out;
}

Status validateRemarkMessage(const std::string& message) {
  // Every well-formed mention is removed first; any "[@" or "[/@]" still left means broken markup.
  // For example "[@ id=]@x[/@]" has an empty id, does not match, and is rejected.
  static const std::regex kMention(R"(\[@ id=[^\]]+\]@[^\[]*\[/@\])");
  const std::string rest = std::regex_replace(message, kMention, "");
  if (rest.find("[@") != std::string::npos || rest.find("[/@]") != std::string::npos) {
    return plainError("--message 提及格式不正确，正确格式如: [@ id=all]@所有人[/@] 或 [@ id=1234567]@1122[/@]");
  }
  return nullptr;
}

// Everyone by name, else the library member whose name matches exactly; each lookup is one search.
MentionResolver memberResolver(Personal& personal, std::int64_t mount) {
  // The lambda captures personal by reference, so it must not outlive the session held in
  // runAddComment. Each name other than the everyone name costs one search request.
  return [&personal, mount](const std::string& name) -> std::optional<std::string> {
    // The everyone name, or "all" in any letter case, maps to the id all without a request.
    if (name == "所有人" || text::lower(name) == "all") return std::string("all");
    auto found = velora::searchLibraryMembersByKeyword(personal.client, mount, name, personal.secret);
    // A failed search, a missing or non-array list, or no exact member_name match all give
    // nullopt. The @ then stays as text instead of failing the whole comment.
    if (!found) return std::nullopt;
    auto list = found->find("list");
    if (list == found->end() || !list->is_array()) return std::nullopt;
    for (const auto& member : *list) {
      if (member.value("member_name", "") == name && member.contains("member_id")) {
        // A numeric member_id is dumped as text, so 1234567 becomes "1234567"; a string id is used
        // as it is.
        return member["member_id"].is_string() ? member["member_id"].get<std::string>()
                                               : member["member_id"].dump();
      }
    }
    return std::nullopt;
  };
}

Status runAddComment(Session& s, const CommentOptions& o) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // Mentions are resolved before validation, so typed @names have already become markup when the
  // check runs.
  const std::string message = resolveMentions(o.message, memberResolver(*personal, o.mountId()));
  if (Err e = validateRemarkMessage(message)) return e;
  // fullpath is normalised for MSYS here because, as a plain flag, it gets no path form from the
  // send machinery.
  const velora::ParamMap params{{"fullpath", cmdkit::normalizeMSYSPath(o.fullpath)}, {"message", message}};
  return printResult(s, callInLibrary(*personal, o, PersonalOp::AddFileRemarkV2, params));
}

}  // namespace

std::unique_ptr<cli::Command> newFileAddCommentCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<CommentOptions>(lib, "add-comment", "添加文件评论");
  auto& f = cmd->localFlags();
  f.string("fullpath", "", "文件完整路径 (必需)", &o->fullpath).required();
  f.string("message", "",
           "评论内容 (必需)，提及须写成 [@ id=<id>]@<名称>[/@]，例如 [@ id=all]@所有人[/@] 或 [@ id=1234567]@1122[/@]；"
           "也支持输入 @成员 自动转换",
           &o->message)
      .required();
  runWith(*cmd, o, runAddComment);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFileGetCommentCommand(const LibraryRef& lib) {
  // get-comment needs only a path, so the shared path-only constructor sends it to
  // GetFileRemarkV2.
  return newPathOnlyCommand(lib, "get-comment", "获取文件评论", "文件完整路径 (必需)", PersonalOp::GetFileRemarkV2);
}

}  // namespace lvc::app::file
