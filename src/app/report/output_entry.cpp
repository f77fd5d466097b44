#include <nlohmann/json.hpp>

#include "app/report/output_entry.hpp"
#include "json/record.hpp"

namespace lvc::app {

namespace {

// The rows of the first row list, and then the rest, as edit says.
void editTree(output::Payload& tree, const RowEdit& edit) {
  if (!tree.is_object()) return;
  for (std::string_view key : output::rowListKeys()) {
    auto rows = tree.find(key);
    if (rows == tree.end() || !rows->is_array()) continue;
    if (edit.keep) {
      output::Payload kept = output::Payload::array();
      for (auto& row : *rows) {
        if (edit.keep(row)) kept.push_back(std::move(row));
      }
      *rows = std::move(kept);
    }
    if (edit.finish) edit.finish(tree, rows->size());
    return;
  }
}

// The listing as edit changes it. A first pass over the rows proves that every row decodes before anything
// is printed, and counts the rows kept; nothing when a row does not decode, so that the whole decoding can
// say why.
std::optional<output::Listing> editListing(json::Listing listing, const RowEdit& edit) {
  std::size_t kept = 0;
  auto problem = listing.rows([&](output::Payload&& row) {
    if (!edit.keep || edit.keep(row)) ++kept;
    return true;
  });
  if (problem) return std::nullopt;
  if (edit.finish) edit.finish(listing.head, kept);
  auto rows = [decoded = std::move(listing.rows), keep = edit.keep](const auto& write) {
    bool more = true;
    (void)decoded([&](output::Payload&& row) {
      if (!keep || keep(row)) more = write(row);
      return more;
    });
    return more;
  };
  return output::Listing{std::move(listing.head), std::move(listing.key), kept, std::move(rows)};
}

}  // namespace

Status outputAnswer(Session& s, const velora::Answer& answer, const RowEdit& edit) {
  if (!s.printer().compactJSON) {
    if (auto listing = answer.listing()) {
      if (auto edited = editListing(std::move(*listing), edit)) return s.printer().print(*edited);
    }
  }
  auto tree = answer.decode();
  if (!tree) return tree.error();
  editTree(*tree, edit);
  return s.print(std::move(*tree));
}

}  // namespace lvc::app
