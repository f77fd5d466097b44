#pragma once
// Cutting a connection with a TCP reset from inside a request handler, which the HTTP library gives no
// handle on its socket.
namespace httplib {
struct Request;
}

namespace lvc::emulator {

// Resets the connection `req` came on before anything of the answer is sent. False when its socket
// cannot be found; the connection is then left as it was.
bool reset_connection(const httplib::Request& req);

}  // namespace lvc::emulator
