/*
 * Tests choosing the machine's address from its interfaces. Loopback and address-less interfaces
 * are skipped, non-virtual addresses beat virtual ones, and among equals the lowest formatted text
 * wins. It also covers the virtual-prefix check, the hex formatting, a live check of this machine,
 * and a replaceable source that cachedMAC asks only once until the source is replaced.
 */
#include "security/mac_address.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace lvc::security {
namespace {

NetInterface nic(std::string name, std::vector<unsigned char> addr, bool loopback = false) {
  // The fields go in the order name, loopback flag, address bytes.
  return NetInterface{std::move(name), loopback, std::move(addr)};
}

constexpr const char* kNoNIC = "no NIC MAC address found (no network interfaces available)";

TEST(SelectMACTest, PrefersPhysicalThenLowestText) {
  const auto vbox = nic("vbox", {0x08, 0x00, 0x27, 0x00, 0x00, 0x01});
  const auto docker = nic("docker0", {0x02, 0x42, 0xac, 0x11, 0x00, 0x02});
  const auto ethB = nic("eth1", {0xA4, 0xBB, 0x6D, 0x01, 0x02, 0x03});
  const auto ethA = nic("eth0", {0x3C, 0x22, 0xFB, 0x0A, 0x0B, 0x0C});
  const auto lo = nic("lo", {0, 0, 0, 0, 0, 0}, true);
  const auto tun = nic("tun0", {});
  struct Case {
    const char* name;
    std::vector<NetInterface> interfaces;
    std::string want;  // empty: the error
  };
  // "Lowest text" compares the lower-case formatted strings, so "02:42…" sorts before "08:00…" and
  // "3c:…" before "a4:…".
  const Case cases[] = {
      {"virtual sorts first, physical wins", {vbox, ethB}, "a4:bb:6d:01:02:03"},
      {"two physical, lowest text", {ethB, ethA, vbox}, "3c:22:fb:0a:0b:0c"},
      {"only virtual, lowest text", {vbox, docker, lo}, "02:42:ac:11:00:02"},
      {"loopback and address-less skipped", {lo, tun, ethB}, "a4:bb:6d:01:02:03"},
      {"only loopback and address-less", {lo, tun}, ""},
      {"none", {}, ""},
  };
  for (const auto& c : cases) {
    auto got = selectMAC(c.interfaces);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(errorText(got.error()), kNoNIC) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

TEST(SelectMACTest, VirtualPrefixes) {
  for (const char* mac : {"00:00:00:12:34:56", "02:42:ac:11:00:02", "02:00:4c:4f:4f:50", "fe:ff:ff:ff:ff:ff",
                          "00:50:56:c0:00:08", "00:0c:29:aa:bb:cc", "00:1c:42:00:00:08", "08:00:27:00:00:01",
                          "52:54:00:12:34:56"}) {
    EXPECT_TRUE(isVirtualMAC(mac)) << mac;
  }
  // Each of these differs from a listed prefix in a single byte, and the empty string is not
  // virtual.
  for (const char* mac : {"3c:22:fb:0a:0b:0c", "00:00:01:00:00:00", "02:43:00:00:00:00", "52:54:01:00:00:00",
                          "00:50:57:00:00:00", ""}) {
    EXPECT_FALSE(isVirtualMAC(mac)) << mac;
  }
}

TEST(SelectMACTest, FormatsLowerCaseHexPairs) {
  EXPECT_EQ(formatMAC({0x0A, 0xFF, 0x00, 0x9b, 0x10, 0x01}), "0a:ff:00:9b:10:01");
  // Any number of bytes is formatted, one pair each.
  EXPECT_EQ(formatMAC({0xAB, 0xCD, 0xEF, 0x01}), "ab:cd:ef:01");
}

// This machine's own interfaces: whatever they are, the answer is an address or the documented error.
TEST(GetMACAddressTest, AnswersAnAddressOrTheNoInterfaceError) {
  auto interfaces = listInterfaces();
  ASSERT_TRUE(interfaces) << errorText(interfaces.error());
  auto mac = getMACAddress();
  if (mac) {
    EXPECT_TRUE(std::regex_match(*mac, std::regex("[0-9a-f]{2}(:[0-9a-f]{2})+"))) << *mac;
    // getMACAddress gives the same answer as selectMAC over listInterfaces.
    EXPECT_EQ(*mac, *selectMAC(*interfaces));
  } else {
    EXPECT_EQ(errorText(mac.error()), kNoNIC);
  }
}

TEST(CachedMACTest, AsksTheSourceOnceUntilReplaced) {
  int calls = 0;
  setMACSource([&]() -> Result<std::string> {
    ++calls;
    return fail(plainError("no adapters"));
  });
  // A failing result is cached too, so the second call does not reach the source.
  EXPECT_EQ(errorText(cachedMAC().error()), "no adapters");
  EXPECT_EQ(errorText(cachedMAC().error()), "no adapters");
  EXPECT_EQ(calls, 1);

  setMACSource([]() -> Result<std::string> { return "3c:22:fb:0a:0b:0c"; });
  EXPECT_EQ(cachedMAC().value_or(""), "3c:22:fb:0a:0b:0c");
  // Clearing the source lets later tests use the default again.
  setMACSource(nullptr);
}

}  // namespace
}  // namespace lvc::security
