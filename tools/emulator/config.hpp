#pragma once
// Credentials and libraries the emulator accepts: built-in defaults or a JSON file.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

namespace lvc::emulator {

struct Member {
  int64_t member_id = 0;
  std::string member_name;

  bool operator==(const Member&) const = default;
};

// A user who can log in at the token endpoint with a password.
struct Account {
  std::string password;  // as typed; the endpoint compares its MD5
  Member member;
};

struct Library {
  int64_t org_id = 0;
  int64_t mount_id = 0;
  std::string name;
  std::string org_client_id;
  std::string org_client_secret;
  int64_t ent_id = 0;           // 0: the configured enterprise
  std::vector<Member> members;  // members besides the token and account holders
};

struct Config {
  int64_t ent_id = 1;
  std::string ent_name;
  std::string client_id;      // enterprise open API
  std::string client_secret;
  std::string user_client_id;  // personal API; handed out by get_client_oauth
  std::string user_client_secret;
  std::map<std::string, Member> tokens;  // access tokens valid from the start, never expiring -> member
  std::map<std::string, Account> accounts;  // user name -> account
  int64_t access_expires_in = 7200;          // lifetime of issued access tokens, seconds
  int64_t refresh_expires_in = 30 * 86400;   // lifetime of issued refresh tokens, seconds
  std::vector<Library> libraries;
  std::vector<std::string> modules;                    // enterprise modules switched on
  std::map<std::string, std::string> modules_setting;  // module name -> its setting as JSON text
  bool upload_server_without_scheme = false;  // create_file names the upload server as "host:port"

  const Library* library_by_mount(int64_t mount_id) const;
  const Library* library_by_org(int64_t org_id) const;
  const Library* library_by_client(const std::string& org_client_id) const;
  // Token and account holders and the library's own members, by id; for an id given twice the holder wins.
  std::vector<Member> members_of(const Library& lib) const;
  int64_t ent_of(const Library& lib) const { return lib.ent_id == 0 ? ent_id : lib.ent_id; }
};

// Token lifetimes stay below this, so a deadline never overflows the clock.
inline constexpr int64_t kMaxLifetime = int64_t{100} * 365 * 86400;

Config default_config();

// Reads a JSON config text; sections it leaves out keep their defaults.
std::expected<Config, std::string> parse_config(const std::string& text);
std::expected<Config, std::string> load_config(const std::string& path);

}  // namespace lvc::emulator
