/*
 * Keeps two tables from token string to member and an optional steady_clock deadline, one for
 * access tokens and one for refresh tokens. Configured tokens have no deadline; issue adds random
 * tokens with deadlines. Expired entries stay in the tables and are only skipped by the live()
 * check on lookup, until revoked. Every public method holds `mu_`.
 */
#include "emulator/state/tokens.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace lvc::emulator {

TokenStore::TokenStore(const Config& config)
    : access_life_(config.access_expires_in), refresh_life_(config.refresh_expires_in), random_(std::random_device{}()) {
  for (const auto& [token, member] : config.tokens) access_[token] = {member, std::nullopt};
}

// A reached deadline counts as expired, because `now` must be strictly before it.
bool TokenStore::live(const Entry& e, Clock::time_point now) { return !e.deadline || now < *e.deadline; }

std::optional<Member> TokenStore::member_of(const std::string& access_token) const {
  if (access_token.empty()) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = access_.find(access_token);
  if (it == access_.end() || !live(it->second, Clock::now())) return std::nullopt;
  return it->second.member;
}

std::string TokenStore::fresh_token(const char* prefix) {
  char hex[33];
  // Two 64-bit draws give 16 hex digits each; 32 digits plus the terminator fill the 33 bytes.
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                static_cast<unsigned long long>(random_()));
  return std::string(prefix) + hex;
}

IssuedTokens TokenStore::issue_locked(const Member& member) {
  const auto now = Clock::now();
  // The lifetimes are read at issue time, so set_access_lifetime only affects later pairs.
  IssuedTokens out{fresh_token("emu-at-"), access_life_, fresh_token("emu-rt-"), refresh_life_};
  access_[out.access_token] = {member, now + std::chrono::seconds(access_life_)};
  refresh_[out.refresh_token] = {member, now + std::chrono::seconds(refresh_life_)};
  return out;
}

void TokenStore::set_access_lifetime(int64_t seconds) {
  std::lock_guard lock(mu_);
  access_life_ = seconds;
}

IssuedTokens TokenStore::issue(const Member& member) {
  std::lock_guard lock(mu_);
  return issue_locked(member);
}

std::optional<IssuedTokens> TokenStore::refresh(const std::string& refresh_token) {
  std::lock_guard lock(mu_);
  auto it = refresh_.find(refresh_token);
  if (it == refresh_.end() || !live(it->second, Clock::now())) return std::nullopt;
  const Member member = it->second.member;
  // The refresh token is erased before the new pair is made, so it works only once.
  refresh_.erase(it);
  return issue_locked(member);
}

bool TokenStore::expire(TokenKind kind, const std::string& token, int64_t seconds) {
  std::lock_guard lock(mu_);
  Table& table = kind == TokenKind::Access ? access_ : refresh_;
  auto it = table.find(token);
  if (it == table.end()) return false;
  // With 0 seconds the deadline is now, which live() already treats as past. This also gives a
  // configured token a deadline.
  it->second.deadline = Clock::now() + std::chrono::seconds(seconds);
  return true;
}

bool TokenStore::revoke(const std::string& token) {
  std::lock_guard lock(mu_);
  // A token found in both tables is removed from both.
  return access_.erase(token) + refresh_.erase(token) > 0;
}

nlohmann::json TokenStore::table_json(const Table& table, Clock::time_point now) {
  auto list = nlohmann::json::array();
  for (const auto& [token, e] : table) {
    nlohmann::json left = nullptr;
    // Rounding up shows 0.4 seconds left as 1, so 0 appears only for an expired token. A token
    // without a deadline shows null.
    if (e.deadline) left = live(e, now) ? std::chrono::ceil<std::chrono::seconds>(*e.deadline - now).count() : 0;
    list.push_back({{"token", token}, {"member_id", e.member.member_id}, {"expires_in", left}});
  }
  return list;
}

nlohmann::json TokenStore::to_json() const {
  std::lock_guard lock(mu_);
  const auto now = Clock::now();
  return {{"access_tokens", table_json(access_, now)}, {"refresh_tokens", table_json(refresh_, now)}};
}

}  // namespace lvc::emulator
