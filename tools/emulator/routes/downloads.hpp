#pragma once
// Download addresses: GET /__download/<sha1> streams stored content with its Content-Length, or
// chunked when asked (?chunked=1 or a no_length fault); a `Range: bytes=…` header gets that part (206). A cut_body fault announces the full length and
// closes the connection after some bytes; other faults answer as on any service path.
#include <optional>
#include <string>
#include <string_view>

#include "emulator/state/faults.hpp"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace lvc::emulator {

struct State;

inline constexpr std::string_view kDownloadPrefix = "/__download/";

bool is_download_path(std::string_view path);
// The address at which content with this SHA-1 can be fetched.
std::string download_url(const State& state, const std::string& filehash);
// `fault` is one that answers in place of the content, or cut_body or no_length; delay and drop are
// the caller's.
void serve_download(const State& state, const httplib::Request& req, httplib::Response& res,
                    const std::optional<Fault>& fault);

}  // namespace lvc::emulator
