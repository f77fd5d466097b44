/*
 * Checks single file names and "/"-separated paths typed on the command line. checkFileName
 * returns a plain error describing the first rule a name breaks. validateFileName,
 * validateFullpath and validateFullpaths turn that text into a validation error, adding the
 * offending path where there is one. validateFullpaths splits its input on "|" and checks each
 * path in turn.
 */
#include <fmt/format.h>

#include "cmdkit/cmdkit.hpp"
#include "cmdkit/text_parts.hpp"
#include "errors/error.hpp"
#include "text/utf8.hpp"

namespace lvc::cmdkit {
namespace {

constexpr std::size_t kMaxNameChars = 255;

}  // namespace

Status checkFileName(std::string_view name) {
  // This test must come first: the trailing-dot test below calls name.back(), which needs at least
  // one character.
  if (name.empty()) return plainError("文件名不能为空");
  if (name.find_first_of("/\\:*?\"<>|") != std::string_view::npos) {
    return plainError(fmt::format("文件名「{}」不能包含下列任何字符: / \\ : * ? \" < > |", name));
  }
  // The limit counts code points, not bytes, so a name of 255 CJK characters passes although it
  // takes 765 bytes.
  if (text::countRunes(name) > kMaxNameChars) {
    return plainError(fmt::format("文件名「{}」的长度不能超过 {} 个字符", name, kMaxNameChars));
  }
  if (name.back() == '.') return plainError(fmt::format("文件名「{}」无效: 不能以 . 结尾", name));
  return nullptr;
}

Status validateFileName(std::string_view name) {
  Err e = checkFileName(name);
  return e ? errors::newValidation(e->text()) : nullptr;
}

// A leading and a trailing "/" leave empty first and last pieces; any other empty piece is a name.
Status validateFullpath(std::string_view path) {
  // An empty path passes. "/" passes too, since it splits into two empty edge pieces, while "a//b"
  // fails because its middle empty piece is checked as a name.
  if (path.empty()) return nullptr;
  auto names = splitAll(path, '/');
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool edge = i == 0 || i + 1 == names.size();
    if (edge && names[i].empty()) continue;
    if (Err e = checkFileName(names[i])) {
      return errors::newValidation(fmt::format("路径「{}」中的文件(夹)名不合法: {}", path, e->text()));
    }
  }
  return nullptr;
}

Status validateFullpaths(std::string_view paths) {
  // An empty list splits into one empty path, which passes. So does a list with a doubled "|".
  for (std::string_view path : splitAll(paths, '|')) LVC_TRY(validateFullpath(path));
  return nullptr;
}

}  // namespace lvc::cmdkit
