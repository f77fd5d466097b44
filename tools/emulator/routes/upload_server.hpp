#pragma once
// The upload server's session protocol, served on the API listener: POST /upload_init, PUT /upload_part,
// POST /upload_finish and POST /upload_abort. These requests carry no signature; upload_init is
// authorised by an access token (x-vl-token) or a library's org_client_id. Errors are plain text.
#include <string_view>

#include "emulator/answer.hpp"
#include "emulator/state/upload_sessions.hpp"

namespace httplib {
struct Request;
}

namespace lvc::emulator {

struct State;

bool is_upload_path(std::string_view path);

// `body` streams the request body; only upload_part reads it.
Answer upload_answer(State& state, const httplib::Request& req, const BodyReader& body);

}  // namespace lvc::emulator
