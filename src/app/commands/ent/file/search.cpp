// ent file search: files of the library by name, tag or content.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {
namespace {

struct SearchOptions : PageOptions {
  std::string scope;
};

// The checks come before the client: a bad search never costs a binding.
Status runSearch(Session& s, const SearchOptions& o) {
  LVC_TRY(checkPage(o.start, o.size, true));
  if (!o.scope.empty()) LVC_TRY(cmdkit::validateSearchScope(o.scope));
  return openAndCall(s, LibraryFileOp::SearchFiles, o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileSearchCommand() {
  auto [cmd, o] = newServiceCommand<SearchOptions>("search", "文件搜索");
  auto& f = o->send;
  f.text("keywords", "", "搜索关键字 (必需)").required();
  f.text("path", "", "需要搜索的文件夹, 默认空搜索整个库").path(cmdkit::PathForm::MSYSRepaired);
  f.text("scope", "",
         "搜索范围, JSON数组字符串, 可选值: filename(文件名)、tag(标签)、content(全文), "
         "默认[\"filename\",\"tag\"], 例如: '[\"filename\",\"content\"]'",
         &o->scope);
  declarePage(*o);
  runWith(*cmd, o, runSearch);
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
