#pragma once
// Access and refresh tokens: the configured access tokens, which never expire on their own, and the
// pairs the token endpoint issues, which do. Thread-safe.
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "emulator/config.hpp"

namespace lvc::emulator {

struct IssuedTokens {
  std::string access_token;
  int64_t expires_in = 0;
  std::string refresh_token;
  int64_t refresh_expires_in = 0;
};

enum class TokenKind { Access, Refresh };

class TokenStore {
 public:
  explicit TokenStore(const Config& config);

  // The member a live access token speaks for.
  std::optional<Member> member_of(const std::string& access_token) const;
  // A new pair with the configured lifetimes.
  IssuedTokens issue(const Member& member);
  // Trades a live refresh token for a new pair. The old refresh token stops working at once; the
  // old access token lives on until its own expiry.
  std::optional<IssuedTokens> refresh(const std::string& refresh_token);
  // Makes a token expire `seconds` from now (0: already expired); false when it is unknown.
  bool expire(TokenKind kind, const std::string& token, int64_t seconds);
  // The access token lifetime of pairs issued from now on.
  void set_access_lifetime(int64_t seconds);
  // Forgets an access or refresh token; false when it is unknown.
  bool revoke(const std::string& token);
  // {"access_tokens": [...], "refresh_tokens": [...]}, each {"token", "member_id", "expires_in"}
  // with the seconds left, null for a token without expiry.
  nlohmann::json to_json() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Member member;
    std::optional<Clock::time_point> deadline;
  };
  using Table = std::map<std::string, Entry>;

  IssuedTokens issue_locked(const Member& member);
  std::string fresh_token(const char* prefix);
  static bool live(const Entry& e, Clock::time_point now);
  static nlohmann::json table_json(const Table& table, Clock::time_point now);

  int64_t access_life_;
  int64_t refresh_life_;
  Table access_;
  Table refresh_;
  std::mt19937_64 random_;
  mutable std::mutex mu_;
};

}  // namespace lvc::emulator
