#pragma once
// The machine's network address text that keys the older encrypted token file: one stable hardware
// address, preferring physical adapters over the well-known virtual ones.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"

namespace lvc::security {

struct NetInterface {
  std::string name;
  bool loopback = false;
  std::vector<unsigned char> hardwareAddr;  // empty when the interface has none
};

// Every interface of this machine with its link-layer address, up or down.
Result<std::vector<NetInterface>> listInterfaces();
// The chosen address of this machine, as selectMAC gives it.
Result<std::string> getMACAddress();
// Loopback and address-less interfaces skipped; the first physical address in text order, else the
// first virtual one, else an error.
Result<std::string> selectMAC(const std::vector<NetInterface>& interfaces);
// True when the address text begins with a prefix of hypervisors, containers or placeholder addresses.
bool isVirtualMAC(std::string_view mac);
// Lower-case hex pairs joined by ":".
std::string formatMAC(const std::vector<unsigned char>& addr);

// Where the process takes its address from (getMACAddress unless replaced, e.g. by tests).
using MACSource = std::function<Result<std::string>()>;
// Replaces the source (empty: back to getMACAddress) and forgets the remembered answer.
void setMACSource(MACSource source);
// The source's answer, text or error, computed once per process and then remembered.
Result<std::string> cachedMAC();

}  // namespace lvc::security
