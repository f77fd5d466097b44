#include "emulator/connection_reset.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <charconv>
#include <string>
#include <string_view>

namespace lvc::emulator {

namespace {

struct Endpoint {
  std::string host;
  int port = -1;

  bool operator==(const Endpoint&) const = default;
};

Endpoint endpoint_of(const sockaddr_storage& addr, socklen_t len) {
  char host[NI_MAXHOST] = {};
  char port[NI_MAXSERV] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  return {host, std::stoi(port)};
}

// Both ends of a connected socket; empty ends for anything else.
std::pair<Endpoint, Endpoint> ends_of(int fd) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t local_len = sizeof local;
  socklen_t peer_len = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
    return {};
  }
  return {endpoint_of(local, local_len), endpoint_of(peer, peer_len)};
}

// The descriptor of the server's side of the connection: the one socket of this process with exactly
// these two ends. -1 when there is none.
int socket_of(const httplib::Request& req) {
  const std::pair<Endpoint, Endpoint> wanted{{req.local_addr, req.local_port}, {req.remote_addr, req.remote_port}};
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    int fd = -1;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (ec != std::errc() || end != name.data() + name.size() || fd == dirfd(dir)) continue;
    if (ends_of(fd) == wanted) {
      found = fd;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

bool reset_connection(const httplib::Request& req) {
  const int fd = socket_of(req);
  if (fd < 0) return false;
  const linger abort_on_close{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  // Putting /dev/null in the socket's place closes the socket now, which sends the reset, while the
  // descriptor number stays taken until the server closes it; the server's writes then fail as on any
  // broken connection.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return false;
  const bool swapped = dup3(null, fd, O_CLOEXEC) == fd;
  close(null);
  return swapped;
}

}  // namespace lvc::emulator
