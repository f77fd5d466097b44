/*
 * Produces the emulator's Config. default_config supplies built-in credentials, two tokens, one
 * account and two libraries. parse_config starts from those defaults, replaces only the sections
 * the JSON text contains, then checks both token lifetimes. load_config reads a whole file and
 * hands its text to parse_config. The lookup helpers scan libraries in order and return a pointer
 * to the first match or nullptr; the pointer lasts only while libraries is unchanged.
 */
#include "emulator/config.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace lvc::emulator {

using nlohmann::json;

const Library* Config::library_by_mount(int64_t mount_id) const {
  for (const auto& lib : libraries) {
    if (lib.mount_id == mount_id) return &lib;
  }
  return nullptr;
}

const Library* Config::library_by_org(int64_t org_id) const {
  for (const auto& lib : libraries) {
    if (lib.org_id == org_id) return &lib;
  }
  return nullptr;
}

const Library* Config::library_by_client(const std::string& org_client_id) const {
  for (const auto& lib : libraries) {
    if (lib.org_client_id == org_client_id) return &lib;
  }
  return nullptr;
}

std::vector<Member> Config::members_of(const Library& lib) const {
  std::map<int64_t, Member> by_id;
  // try_emplace keeps the first entry per id, so token holders beat account holders, who beat
  // library members: with token member {1,"Emu User"} and library member {1,"Other"}, the result
  // holds "Emu User". The map also sorts the output by id.
  for (const auto& [token, member] : tokens) by_id.try_emplace(member.member_id, member);
  for (const auto& [name, account] : accounts) by_id.try_emplace(account.member.member_id, account.member);
  for (const auto& member : lib.members) by_id.try_emplace(member.member_id, member);
  std::vector<Member> out;
  for (const auto& [id, member] : by_id) out.push_back(member);
  return out;
}

Config default_config() {
  Config c;
  c.ent_name = "Emulated Enterprise";
  c.client_id = "emu-client-id";
  c.client_secret = "emu-client-secret";
  c.user_client_id = "emu-user-client-id";
  c.user_client_secret = "emu-user-client-secret";
  c.tokens = {{"emu-access-token", {1, "Emu User"}}, {"emu-access-token-2", {2, "Second User"}}};
  c.accounts = {{"emu", {"emu-password", {1, "Emu User"}}}};
  // Fields are org_id, mount_id, name, org client id, secret, ent_id and members; ent_id 0 makes
  // ent_of report the configured enterprise.
  c.libraries = {{1, 101, "Team Library", "emu-org-client-1", "emu-org-secret-1", 0, {}},
                 {2, 102, "Project Archive", "emu-org-client-2", "emu-org-secret-2", 0, {}}};
  c.modules = {"annotation", "file_link", "lifecycle"};
  // The service hands this setting out as a JSON string holding the object.
  c.modules_setting = {{"annotation", R"("{\"extension\":\"pdf|DOCX\"}")"}};
  return c;
}

namespace {

template <typename T>
void take(const json& obj, const char* key, T& out) {
  // An absent key leaves the default in place; a value of the wrong type makes get throw, and
  // parse_config turns that into an error message.
  if (obj.contains(key)) out = obj.at(key).get<T>();
}

void read_enterprise(const json& ent, Config& c) {
  take(ent, "ent_id", c.ent_id);
  take(ent, "name", c.ent_name);
  take(ent, "client_id", c.client_id);
  take(ent, "client_secret", c.client_secret);
  take(ent, "modules", c.modules);
  if (ent.contains("modules_setting")) {
    c.modules_setting.clear();
    // A present modules_setting replaces the defaults entirely; each value is stored as its JSON
    // text, so a string setting keeps its quotes, as the default does.
    for (const auto& [name, setting] : ent.at("modules_setting").get<std::map<std::string, json>>()) {
      c.modules_setting[name] = setting.dump();
    }
  }
}

// member_id is required (at throws when it is missing), while member_name falls back to an empty
// string.
Member member_from(const json& m) { return {m.at("member_id").get<int64_t>(), m.value("member_name", "")}; }

void read_user(const json& user, Config& c) {
  take(user, "client_id", c.user_client_id);
  take(user, "client_secret", c.user_client_secret);
  take(user, "access_expires_in", c.access_expires_in);
  take(user, "refresh_expires_in", c.refresh_expires_in);
  if (user.contains("tokens")) {
    // Tokens and accounts given in the file replace the built-in ones instead of adding to them.
    c.tokens.clear();
    for (const auto& [token, m] : user.at("tokens").items()) c.tokens[token] = member_from(m);
  }
  if (user.contains("accounts")) {
    c.accounts.clear();
    for (const auto& [name, a] : user.at("accounts").items()) {
      c.accounts[name] = {a.at("password").get<std::string>(), member_from(a)};
    }
  }
}

void read_libraries(const json& libs, Config& c) {
  c.libraries.clear();
  for (const auto& l : libs) {
    std::vector<Member> members;
    for (const auto& m : l.value("members", json::array()).get<std::vector<json>>()) members.push_back(member_from(m));
    // org_id, mount_id and both org client credentials are required; name, ent_id and members are
    // optional.
    c.libraries.push_back({l.at("org_id").get<int64_t>(), l.at("mount_id").get<int64_t>(),
                           l.value("name", ""), l.at("org_client_id").get<std::string>(),
                           l.at("org_client_secret").get<std::string>(), l.value("ent_id", int64_t{0}),
                           std::move(members)});
  }
}

// Seven thousand two hundred passes; zero or a negative value fails.
bool valid_lifetime(int64_t seconds) { return seconds > 0 && seconds <= kMaxLifetime; }

}  // namespace

std::expected<Config, std::string> parse_config(const std::string& text) {
  Config c = default_config();
  try {
    const json doc = json::parse(text);
    if (!doc.is_object()) return std::unexpected("config must be a JSON object");
    if (doc.contains("enterprise")) read_enterprise(doc.at("enterprise"), c);
    if (doc.contains("user")) read_user(doc.at("user"), c);
    if (doc.contains("libraries")) read_libraries(doc.at("libraries"), c);
    take(doc, "upload_server_without_scheme", c.upload_server_without_scheme);
    // The check runs after every section is read, so it covers lifetimes from the file and the
    // defaults alike.
    if (!valid_lifetime(c.access_expires_in) || !valid_lifetime(c.refresh_expires_in)) {
      return std::unexpected("token lifetimes must be within 1.." + std::to_string(kMaxLifetime) + " seconds");
    }
  } catch (const json::exception& e) {
    return std::unexpected(std::string("invalid config: ") + e.what());
  }
  return c;
}

std::expected<Config, std::string> load_config(const std::string& path) {
  // Binary mode and rdbuf copy the file's bytes unchanged into the text that is parsed.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read config file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return parse_config(text.str());
}

}  // namespace lvc::emulator
