/*
 * Test helpers for uploads: a file is registered through the personal create_file call, then sent
 * through the upload server's init, part and finish requests. register_file returns the hash that
 * init sends as the pathhash header. init returns the session that part and finish carry in their
 * header, and upload chains these steps and stops at the first one that fails.
 */
#include "upload_fixture.hpp"

#include <nlohmann/json.hpp>

#include "emulator/digest.hpp"
#include "emulator/signing.hpp"

namespace lvc::emulator {

Reply UploadTest::register_file(const std::string& path, const std::string& content, const Params& extra) {
  // The defaults target library 101 with the configured access token and a fixed dateline, and any
  // entry in extra replaces or adds to them.
  Params p{{"mount_id", "101"}, {"fullpath", path}, {"dateline", "1700000000"}, {"token", "emu-access-token"}};
  for (const auto& [k, v] : extra) p[k] = v;
  // The signature is taken before filehash and filesize are added, so it never covers them, which
  // matches this path's unsigned names.
  p["sign"] = signature(p, "emu-user-client-secret", {});
  p["filehash"] = sha1_hex(content);
  p["filesize"] = std::to_string(content.size());
  return user_get("/m-api/2/file/create_file", p);
}

Reply UploadTest::init(const std::string& pathhash, const std::string& content, const httplib::Headers& auth,
                       const std::string& query) {
  // The digest and size are announced from the full content, and the upload server checks the
  // parts against them at finish.
  httplib::Headers h{{"x-vl-upload-filename", "file.bin"},
                     {"x-vl-upload-pathhash", pathhash},
                     {"x-vl-upload-filehash", sha1_hex(content)},
                     {"x-vl-upload-filesize", std::to_string(content.size())}};
  // Headers is a multimap, so auth entries are added and do not replace the upload headers. An
  // empty auth sends the request with no credentials.
  h.insert(auth.begin(), auth.end());
  return send("POST", "/upload_init" + query, h);
}

Reply UploadTest::part(const std::string& session, const std::string& range, const std::string& bytes) {
  return send("PUT", "/upload_part", {{"x-vl-upload-session", session}, {"x-vl-upload-range", range}}, bytes);
}

Reply UploadTest::finish(const std::string& session) {
  return send("POST", "/upload_finish", {{"x-vl-upload-session", session}});
}

std::string UploadTest::upload(const std::string& path, const std::string& content, size_t chunk) {
  const Reply reg = register_file(path, content);
  EXPECT_EQ(reg.error_code(), 0) << reg.raw;
  if (reg.error_code() != 0) return {};
  const std::string hash = reg.body().at("hash");
  const Reply opened = init(hash, content);
  EXPECT_EQ(opened.status, 200) << opened.raw;
  if (opened.status != 200) return {};
  const std::string session = opened.body().at("session");
  // Ranges are inclusive. For 10 bytes in chunks of 4, at=0 gives "0-3", at=4 gives "4-7", and
  // at=8 gives len=min(4,2)=2, so "8-9". Empty content sends no parts before finish.
  for (size_t at = 0; at < content.size(); at += chunk) {
    const size_t len = std::min(chunk, content.size() - at);
    const Reply r = part(session, std::to_string(at) + "-" + std::to_string(at + len - 1), content.substr(at, len));
    EXPECT_EQ(r.status, 200) << r.raw;
    if (r.status != 200) return {};
  }
  const Reply done = finish(session);
  EXPECT_EQ(done.status, 200) << done.raw;
  // The hash is returned only when finish succeeded, so callers can test for an empty string.
  return done.status == 200 ? hash : std::string();
}

}  // namespace lvc::emulator
