/*
 * Picks this machine's hardware network address as text. listInterfaces reads every link-layer
 * entry from getifaddrs. selectMAC drops loopback and address-less interfaces, formats the rest
 * and sorts them into physical and virtual by prefix, then returns the lowest text of the
 * preferred group. cachedMAC runs a replaceable source once under a mutex and keeps its answer, an
 * error included, until setMACSource replaces the source.
 */
#include "security/mac_address.hpp"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace lvc::security {
namespace {

// Matched as text prefixes against formatMAC output, so each entry must be lower-case with colons.
constexpr std::array<std::string_view, 9> kVirtualPrefixes{
    "00:00:00", "02:42:", "02:00:", "fe:ff:", "00:50:56", "00:0c:29", "00:1c:42", "08:00:27", "52:54:00",
};

struct MACCache {
  std::mutex mu;
  MACSource source = getMACAddress;
  // Can hold an error as well as an address, so a failed lookup is not retried until setMACSource
  // clears it.
  std::optional<Result<std::string>> answer;
};

MACCache& macCache() {
  static MACCache cache;
  return cache;
}

NetInterface fromPacketAddress(const ifaddrs& entry) {
  NetInterface ni{.name = entry.ifa_name != nullptr ? entry.ifa_name : "",
                  .loopback = (entry.ifa_flags & IFF_LOOPBACK) != 0};
  const auto* ll = reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
  // sll_halen comes from the kernel; limiting it to the size of sll_addr keeps the copy inside the
  // struct.
  std::size_t len = std::min<std::size_t>(ll->sll_halen, sizeof(ll->sll_addr));
  ni.hardwareAddr.assign(ll->sll_addr, ll->sll_addr + len);
  return ni;
}

// The first entry in text order.
std::string lowest(std::vector<std::string>& macs) {
  // Sorting makes the pick independent of the order in which getifaddrs lists interfaces;
  // selectMAC calls this only with a non-empty vector.
  std::sort(macs.begin(), macs.end());
  return macs.front();
}

}  // namespace

Result<std::vector<NetInterface>> listInterfaces() {
  ifaddrs* head = nullptr;
  if (::getifaddrs(&head) != 0) return fail(plainError(std::strerror(errno)));
  std::vector<NetInterface> out;
  // Each link appears once with an AF_PACKET entry, whether it is up or not.
  for (const ifaddrs* e = head; e != nullptr; e = e->ifa_next) {
    if (e->ifa_addr != nullptr && e->ifa_addr->sa_family == AF_PACKET) out.push_back(fromPacketAddress(*e));
  }
  ::freeifaddrs(head);
  return out;
}

Result<std::string> getMACAddress() {
  auto interfaces = listInterfaces();
  if (!interfaces) return fail(wrapError("enumerating network interfaces", interfaces.error()));
  return selectMAC(*interfaces);
}

Result<std::string> selectMAC(const std::vector<NetInterface>& interfaces) {
  std::vector<std::string> physical;
  std::vector<std::string> virtualMACs;
  for (const auto& ni : interfaces) {
    if (ni.loopback || ni.hardwareAddr.empty()) continue;
    std::string mac = formatMAC(ni.hardwareAddr);
    (isVirtualMAC(mac) ? virtualMACs : physical).push_back(std::move(mac));
  }
  // For the physical addresses "b4:2e:…" and "a8:5e:…" the result is "a8:5e:…", even when a
  // virtual address would sort lower.
  if (!physical.empty()) return lowest(physical);
  if (!virtualMACs.empty()) return lowest(virtualMACs);
  return fail(plainError("no NIC MAC address found (no network interfaces available)"));
}

bool isVirtualMAC(std::string_view mac) {
  return std::any_of(kVirtualPrefixes.begin(), kVirtualPrefixes.end(),
                     [&](std::string_view prefix) { return mac.starts_with(prefix); });
}

std::string formatMAC(const std::vector<unsigned char>& addr) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : addr) {
    if (!out.empty()) out.push_back(':');
    // Bytes 0x0A and 0xFF give "0a:ff".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

void setMACSource(MACSource source) {
  auto& cache = macCache();
  std::lock_guard lock(cache.mu);
  cache.source = source ? std::move(source) : MACSource(getMACAddress);
  cache.answer.reset();
}

Result<std::string> cachedMAC() {
  auto& cache = macCache();
  std::lock_guard lock(cache.mu);
  // The source runs while the mutex is held, so callers that arrive at the same time wait for one
  // answer instead of each running the source.
  if (!cache.answer) cache.answer = cache.source();
  return *cache.answer;
}

}  // namespace lvc::security
