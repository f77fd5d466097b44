// Personal API: lifecycle (automatic clean-up) rules on folders.
#include <nlohmann/json.hpp>

#include "emulator/state/lifecycle_schedule.hpp"
#include "emulator/routes/personal_call.hpp"
#include "emulator/state/tree_paths.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// A folder holds one rule; a new one replaces it.
Answer add_lifecycle(const Call& call) {
  auto found = locate_folder(call);
  if (!found) return found.error();
  // retainfolder and destroy are true only for exactly "1". The rule records the caller and the
  // time it was made.
  const LifecycleRule rule{call.text("type"),           call.text("rule"),   call.text("retainfolder") == "1",
                           call.text("destroy") == "1", *call.caller.member, now_seconds()};
  // next_run checks type and rule, so an unschedulable rule is refused before anything is stored,
  // and its error text becomes the message.
  auto run_at = next_run(rule.type, rule.rule, rule.dateline);
  if (!run_at) return error_answer(code::kBadParam, run_at.error());
  // The key is the folder's hash, and assignment replaces any rule the folder already had.
  call.state.notes.with([&](Notes& n) { n.lifecycles[found->node.hash] = rule; });
  return json_answer({{"run_at", *run_at}});
}

Answer del_lifecycle(const Call& call) {
  auto found = locate_folder(call);
  if (!found) return found.error();
  // Deleting from a folder without a rule still answers success.
  call.state.notes.with([&](Notes& n) { n.lifecycles.erase(found->node.hash); });
  return json_answer(json::object());
}

// The folder's rule with its next run, or an empty object when it has none.
Answer get_lifecycle(const Call& call) {
  auto found = locate_folder(call);
  if (!found) return found.error();
  // The rule is copied out of notes, so building the answer below happens outside the with call.
  const auto rule = call.state.notes.with([&](Notes& n) {
    auto it = n.lifecycles.find(found->node.hash);
    return it == n.lifecycles.end() ? std::optional<LifecycleRule>() : it->second;
  });
  if (!rule) return json_answer(json::object());
  return json_answer({{"fullpath", found->node.fullpath},
                      {"type", rule->type},
                      {"rule", rule->rule},
                      {"retainfolder", rule->retain_folder ? 1 : 0},
                      {"destroy", rule->destroy ? 1 : 0},
                      {"run_at", next_run(rule->type, rule->rule, now_seconds()).value_or("")},
                      {"member_id", rule->by.member_id},
                      {"member_name", rule->by.member_name},
                      {"dateline", rule->dateline}});
}

}  // namespace

void add_lifecycle_routes(RouteTable& table) {
  table["/m-api/2/file/add_lifecycle"] = add_lifecycle;
  table["/m-api/2/file/del_lifecycle"] = del_lifecycle;
  table["/m-api/2/file/get_lifecycle"] = get_lifecycle;
}

}  // namespace lvc::emulator
