/*
 * Builds config list, which shows the items known to the configmeta registry. runConfigList
 * selects them by --category (all when empty), drops hidden ones unless --show-hidden, and hands
 * the rest to the JSON writer or the table writer. The JSON writer resolves every item to report
 * is_set. The table writer resolves items only when --show-values asks for a value column.
 */
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/run/root_command.hpp"
#include "configmeta/registry.hpp"
#include "output/output.hpp"

namespace lvc::app {
namespace {

struct ConfigListOptions {
  std::string category;
  bool showValues = false;
  bool showHidden = false;
  bool json = false;
};

// Optional fields are left out when empty; current_value appears only with showValues and a set,
// non-empty value, while is_set is always present.
Status writeConfigJSON(io::Writer& w, const std::vector<configmeta::ConfigItem>& items, bool showValues) {
  output::Payload list = output::Payload::array();
  for (const auto& item : items) {
    auto resolved = configmeta::resolve(item.name);
    output::Payload entry;
    entry["name"] = item.name;
    entry["category"] = item.category;
    entry["description"] = item.description;
    if (!item.defaultValue.empty()) entry["default_value"] = item.defaultValue;
    if (!item.example.empty()) entry["example"] = item.example;
    if (item.sensitive) entry["sensitive"] = true;
    if (showValues && resolved.set && !resolved.value.empty()) entry["current_value"] = resolved.value;
    entry["is_set"] = resolved.set;
    list.push_back(std::move(entry));
  }
  output::Payload doc;
  doc["kind"] = "config_list";
  // The count is taken after the category and hidden filters.
  doc["count"] = items.size();
  doc["configs"] = std::move(list);
  return output::writeJSON(w, doc);
}

// Columns padded to the widest cell by display width, so CJK text lines up on a terminal.
std::string alignedRows(const std::vector<std::vector<std::string>>& rows) {
  std::vector<int> widths;
  for (const auto& row : rows) {
    // Rows may differ in length, so widths grows to the longest row seen.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], output::displayWidth(row[i]));
  }
  std::string text;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      text += row[i];
      // Every cell but the last is padded to its column's widest cell plus two spaces: a column 6
      // wide holding "auth" (width 4) gets 4 spaces.
      if (i + 1 < row.size()) text.append(static_cast<size_t>(widths[i] - output::displayWidth(row[i]) + 2), ' ');
    }
    text += '\n';
  }
  return text;
}

Status writeConfigTable(io::Writer& w, const std::vector<configmeta::ConfigItem>& items, bool showValues) {
  // With nothing to show, the message replaces the table and the closing count line.
  if (items.empty()) return w.write("没有找到匹配的配置项。\n");
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"分类", "配置项", "描述", "默认值"});
  rows.push_back({"────", "──────", "────", "──────"});
  // The value column is added to both header rows so they stay as long as the data rows.
  if (showValues) {
    rows[0].emplace_back("当前值");
    rows[1].emplace_back("──────");
  }
  for (const auto& item : items) {
    std::vector<std::string> row{item.category, item.name, item.description,
                                 item.defaultValue.empty() ? "(空)" : item.defaultValue};
    if (showValues) {
      auto resolved = configmeta::resolve(item.name);
      // Unset items show "(未设置)", but a set empty value shows an empty cell.
      row.push_back(resolved.set ? resolved.value : "(未设置)");
    }
    rows.push_back(std::move(row));
  }
  std::string text = alignedRows(rows);
  text += fmt::format("\n共 {} 个配置项。使用 --show-values 查看当前值，--show-hidden 显示隐藏项。\n", items.size());
  return w.write(text);
}

Status runConfigList(cli::Command& cmd, const ConfigListOptions& opts) {
  auto items = opts.category.empty() ? configmeta::all() : configmeta::byCategory(opts.category);
  if (!opts.showHidden) {
    // The hidden filter runs after the category filter, so both apply.
    std::erase_if(items, [](const configmeta::ConfigItem& item) { return item.hidden; });
  }
  if (opts.json) return writeConfigJSON(cmd.out(), items, opts.showValues);
  return writeConfigTable(cmd.out(), items, opts.showValues);
}

std::unique_ptr<cli::Command> newConfigListCommand() {
  auto cmd = std::make_unique<cli::Command>("list", "列出所有可用配置项");
  cmd->longHelp = "显示 lvc CLI 支持的全部环境变量配置项，包括名称、分类、描述和默认值。";
  auto opts = std::make_shared<ConfigListOptions>();
  auto& f = cmd->localFlags();
  // Any text filters: one that names no category lists nothing.
  f.string("category", "", "按分类过滤 (core|auth|network|security|runtime|debug|external)", &opts->category)
      .offered({"core", "auth", "network", "security", "runtime", "debug", "external"});
  f.boolean("show-values", false, "显示配置项的当前实际值 (敏感信息会脱敏)", &opts->showValues);
  f.boolean("show-hidden", false, "包含隐藏的内部调试配置项", &opts->showHidden);
  f.boolean("json", false, "以 JSON 格式输出", &opts->json);
  // The lambda keeps opts alive; the flags write into the same record during parsing.
  cmd->run = [opts](cli::Command& self, const cli::Args&) { return runConfigList(self, *opts); };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newConfigCommand() {
  auto cmd = newPlaceholderParent("config", "配置管理");
  cmd->longHelp = "管理 lvc CLI 的配置项。查看所有支持的环境变量及其当前值。";
  // list is the group's only subcommand.
  cmd->addCommand(newConfigListCommand());
  return cmd;
}

}  // namespace lvc::app
