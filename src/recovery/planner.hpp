#pragma once
// Turns a failure's recovery context into a recovery plan: six built-in rules for the frequent
// failures, and for everything else a route to an agent with a fallback documentation query.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"
#include "recovery/records.hpp"

namespace lvc::recovery {

inline constexpr const char* kCategoryUnknown = "unknown";
inline constexpr const char* kSearchSkipped = "skipped";
inline constexpr const char* kSearchError = "error";

// A documentation search for unknown failures. The answer holds the retrieval even when the search
// failed (error set), so whatever was found is kept.
struct SearchAnswer {
  KnowledgeRetrieval retrieval;
  Err error;
};
class KnowledgeRetriever {
 public:
  virtual ~KnowledgeRetriever() = default;
  virtual SearchAnswer search(const std::string& query, const RecoveryContext& context) = 0;
};

class Planner {
 public:
  explicit Planner(std::shared_ptr<KnowledgeRetriever> retriever = nullptr) : retriever_(std::move(retriever)) {}
  // Never fails: every context yields a plan. The agent route carries an empty replay until hydrated.
  RecoveryPlan planWithOptions(const std::string& eventId, bool allowSearch, const RecoveryContext& context) const;

 private:
  KnowledgeRetrieval searchKnowledge(const std::string& query, const RecoveryContext& context) const;
  std::shared_ptr<KnowledgeRetriever> retriever_;
};

// Rebuilds the plan's rule hints and agent route with the snapshot's context and replay; a null plan
// is left alone.
void hydratePlanForEvent(const std::string& eventId, RecoveryPlan* plan, const RecoveryContext& context,
                         const Replay& replay);
// The error code, the tool, the command path and the raw error's keywords, repeats dropped.
std::string buildFallbackQuery(const RecoveryContext& context);

// Helpers with rules of their own.
std::string normalizeRawError(std::string_view raw);
std::vector<std::string> stableKeywords(std::string_view raw);
std::vector<std::string> uniqueStrings(const std::vector<std::string>& values);
std::vector<DocAction> extractDocActions(const std::vector<KBHit>& hits);
std::vector<std::string> normalizeSafeActions(const std::vector<std::string>& actions);
std::string normalizeDecisionOwner(const std::string& owner, const std::string& category);

}  // namespace lvc::recovery
