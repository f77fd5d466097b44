/*
 * Serves the upload session protocol. init checks the headers against an upload registered earlier
 * under its path hash and opens a session. part writes one byte range of the streamed body into
 * that session. finish checks that the content is complete, hands the file to the content store
 * and places the node in the library tree. abort discards the session. Sessions live in
 * state.uploads by session id; finish takes the session out and puts it back only when content is
 * still missing, so more parts can follow and finish can be retried.
 */
#include "emulator/routes/upload_server.hpp"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

// Bounds of one uploaded part, both inclusive.
struct Range {
  int64_t first = 0;
  int64_t last = 0;
};

// "first-last", both inclusive and zero-based.
std::optional<Range> parse_range(std::string_view text) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = parse_int(text.substr(0, dash));
  const auto last = parse_int(text.substr(dash + 1));
  // Empty or non-numeric sides fail parse_int, so "-5" and "5-" are rejected. "0-99" covers 100
  // bytes, "7-7" one byte, and "5-4" is refused.
  if (!first || !last || *last < *first) return std::nullopt;
  return Range{*first, *last};
}

Answer failure(const UploadFailure& f) { return text_answer(f.status, f.msg); }

// A live access token in x-vl-token, or the org_client_id of the library the upload goes to.
bool authorised(const State& state, const httplib::Request& req, const PendingUpload& pending) {
  // When x-vl-token is present, it alone decides; org_client_id is not consulted even if the token
  // has expired.
  if (req.has_header("x-vl-token")) return state.tokens.member_of(req.get_header_value("x-vl-token")).has_value();
  const Library* lib = state.config.library_by_client(req.get_param_value("org_client_id"));
  // The client id must resolve to the same library the registered upload targets.
  return lib != nullptr && lib->mount_id == pending.mount_id;
}

Answer init(State& state, const httplib::Request& req) {
  for (const char* name : {"x-vl-upload-filename", "x-vl-upload-pathhash", "x-vl-upload-filehash",
                           "x-vl-upload-filesize"}) {
    // Each of these four headers must be present and non-empty.
    if (req.get_header_value(name).empty()) return text_answer(400, std::string("missing header ") + name);
  }
  const bool credentials = req.has_header("x-vl-token") || req.has_param("org_client_id");
  const auto pending = state.uploads.pending(req.get_header_value("x-vl-upload-pathhash"));
  // With no credentials at all, the answer is 401 before the path hash is looked up. With
  // credentials but an unknown path hash, it is 400, because authorisation needs the pending
  // upload's mount.
  if (!credentials || (pending && !authorised(state, req, *pending))) return text_answer(401, "unauthorized");
  if (!pending) return text_answer(400, "unknown x-vl-upload-pathhash");
  // An unparseable size gives an empty optional, which never equals the registered size.
  if (req.get_header_value("x-vl-upload-filehash") != pending->filehash ||
      parse_int(req.get_header_value("x-vl-upload-filesize")) != pending->filesize) {
    return text_answer(400, "x-vl-upload-filehash or x-vl-upload-filesize differs from the registration");
  }
  // open can fail with its own status and message, which failure() passes on.
  auto session = state.uploads.open(*pending, state.store);
  if (!session) return failure(session.error());
  return json_answer({{"session", *session}});
}

Answer part(State& state, const httplib::Request& req, const BodyReader& body) {
  auto session = state.uploads.find(req.get_header_value("x-vl-upload-session"));
  if (!session) return text_answer(400, "unknown x-vl-upload-session");
  const auto range = parse_range(req.get_header_value("x-vl-upload-range"));
  if (!range) return text_answer(400, "malformed x-vl-upload-range: " + req.get_header_value("x-vl-upload-range"));
  if (req.has_header("Content-Length") &&
      parse_int(req.get_header_value("Content-Length")) != range->last - range->first + 1) {
    return text_answer(400, "Content-Length differs from the length of x-vl-upload-range");
  }
  auto written = session->write_part(range->first, range->last, body);
  if (!written) return failure(written.error());
  return json_answer({{"ok", true}});
}

Answer finish(State& state, const httplib::Request& req) {
  const std::string id = req.get_header_value("x-vl-upload-session");
  auto session = state.uploads.take(id);
  if (!session) return text_answer(400, "unknown x-vl-upload-session");
  // Incomplete content puts the session back under the same id; the other failures below leave it
  // taken out.
  if (auto complete = session->check_complete(); !complete) {
    state.uploads.put_back(id, std::move(session));
    return failure(complete.error());
  }
  const PendingUpload& p = session->pending();
  if (!state.store.adopt(session->file(), p.filehash, p.filesize)) return text_answer(500, "cannot keep the content");
  // Overwriting follows the registration, not this request; a tree conflict answers 409 with the
  // tree's message.
  auto node = state.trees.by_mount(p.mount_id)->put_file({p.fullpath, p.filehash, p.filesize, p.overwrite, p.pathhash},
                                                         p.by);
  if (!node) return text_answer(409, node.error().msg);
  // fulfil is called with the path hash only after the node is in the tree.
  state.uploads.fulfil(p.pathhash);
  return json_answer({{"hash", node->hash}, {"fullpath", node->fullpath}, {"filehash", node->filehash},
                      {"filesize", node->filesize}});
}

Answer abort_session(State& state, const httplib::Request& req) {
  // Taking the session out is the whole abort; its content is not kept.
  if (!state.uploads.take(req.get_header_value("x-vl-upload-session"))) {
    return text_answer(400, "unknown x-vl-upload-session");
  }
  return json_answer({{"ok", true}});
}

}  // namespace

bool is_upload_path(std::string_view path) {
  return path == "/upload_init" || path == "/upload_part" || path == "/upload_finish" || path == "/upload_abort";
}

Answer upload_answer(State& state, const httplib::Request& req, const BodyReader& body) {
  const bool is_part = req.path == "/upload_part";
  // upload_part must be a PUT and the other three must be POSTs; this is checked before
  // dispatching on the path.
  if (req.method != (is_part ? "PUT" : "POST")) return text_answer(405, "method not allowed");
  if (is_part) return part(state, req, body);
  if (req.path == "/upload_init") return init(state, req);
  if (req.path == "/upload_finish") return finish(state, req);
  // Any other path ends up here, so this function is only meant for paths that is_upload_path
  // accepts.
  return abort_session(state, req);
}

}  // namespace lvc::emulator
