/*
 * Keeps, per thread, what the last exchange's answer was for error reporting, and derives a
 * request's path from its address.
 */
#include "velora/transport/last_answer.hpp"

namespace lvc::velora {
namespace {

// Per thread: workers of a transfer each describe their own exchanges.
thread_local std::optional<LastAnswer> tLastAnswer;

}  // namespace

void noteLastAnswer(LastAnswer answer) { tLastAnswer = std::move(answer); }

std::optional<LastAnswer> lastAnswer() { return tLastAnswer; }

void forgetLastAnswer() { tLastAnswer.reset(); }

std::string urlPath(std::string_view url) {
  auto scheme = url.find("://");
  auto start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (start == std::string_view::npos) return "/";
  auto end = url.find_first_of("?#", start);
  return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace lvc::velora
