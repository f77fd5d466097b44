/*
 * Tests device identification. collect turns a Sources value (candidate machine-id paths, a
 * product-name path, candidate os-release paths and a host-name function) into a Description.
 * params combines that with a client id into a map: a JSON "info" entry always, and a "device"
 * entry when a machine id was found. parseOSRelease and osVersion derive the version text. Because
 * all inputs come through Sources, every read points at files in a temporary directory.
 */
#include "device/device.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "device/os_release.hpp"
#include "support/test_support.hpp"

namespace lvc::device {
namespace {

using testsupport::TempDir;
using testsupport::writeAll;

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string file(const std::string& name, const std::string& content) {
    writeAll(dir_.path() + "/" + name, content);
    return dir_.path() + "/" + name;
  }
  // The file is not created, so the path models a source that cannot be read.
  std::string missing(const std::string& name) const { return dir_.path() + "/" + name; }

  // Every file ends in a newline that the tests expect trimmed. The host is captured by value, so
  // each call of hostName returns the same optional.
  Sources sources(std::optional<std::string> host) {
    return {.machineIdPaths = {file("machine-id", "0123456789abcdef0123456789abcdef\n")},
            .productNamePath = file("product_name", "ThinkPad X1 Carbon Gen 11\n"),
            .osReleasePaths = {file("os-release",
                                    "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")},
            .hostName = [host] { return host; }};
  }

  TempDir dir_{"lvc-device"};
};

TEST_F(DeviceTest, CollectsTrimmedTextsFromTheMachineFiles) {
  const Description d = collect(sources("build-01"));
  EXPECT_EQ(d.machineId, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(d.osVersion, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(d.productName, "ThinkPad X1 Carbon Gen 11");
}

TEST_F(DeviceTest, ParamsCarryInfoInKeyOrderAndTheMachineId) {
  // The host's trailing newline is trimmed before "(CLI)" is appended. The JSON keys appear in the
  // order BRAND, CLIENT_ID, DISPLAY, VERSION, and the map holds exactly two entries.
  const auto sent = params("emu-user-client-id", sources("build-01\n"));
  EXPECT_EQ(sent.at("info"),
            R"j({"BRAND":"ThinkPad X1 Carbon Gen 11","CLIENT_ID":"emu-user-client-id","DISPLAY":"build-01(CLI)",)j"
            R"j("VERSION":"Debian GNU/Linux 12 (bookworm)"})j");
  EXPECT_EQ(sent.at("device"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(DeviceTest, UnreadableSourcesGiveEmptyTextsAndNoDeviceParameter) {
  // The first id path is missing and the second holds only whitespace, so the id is empty. With no
  // host name, DISPLAY is just "(CLI)".
  Sources none{.machineIdPaths = {missing("machine-id"), file("blank-id", " \n")},
               .productNamePath = missing("product_name"),
               .osReleasePaths = {missing("os-release")},
               .hostName = [] { return std::optional<std::string>(); }};
  const Description d = collect(none);
  EXPECT_EQ(d.machineId, "");
  EXPECT_EQ(d.osVersion, "");
  EXPECT_EQ(d.productName, "");
  const auto sent = params("cid", none);
  EXPECT_EQ(sent.at("info"), R"j({"BRAND":"","CLIENT_ID":"cid","DISPLAY":"(CLI)","VERSION":""})j");
  // An empty machine id leaves out the "device" key entirely.
  EXPECT_FALSE(sent.contains("device"));
}

TEST_F(DeviceTest, LaterPathsStandInForMissingOrBlankEarlierOnes) {
  // A blank first id file and a missing first os-release fall through to the next path. NAME and
  // VERSION_ID are joined with a space.
  Sources s{.machineIdPaths = {file("machine-id", "\n"), file("dbus-id", "fedcba\n")},
            .productNamePath = missing("product_name"),
            .osReleasePaths = {missing("etc-os-release"), file("usr-os-release", "NAME=Alpine\nVERSION_ID=3.19\n")},
            .hostName = [] { return std::optional<std::string>("h"); }};
  const Description d = collect(s);
  EXPECT_EQ(d.machineId, "fedcba");
  EXPECT_EQ(d.osVersion, "Alpine 3.19");
}

TEST_F(DeviceTest, InfoTextIsEscapedJSON) {
  Sources s = sources("host");
  s.productNamePath = file("product_name", "Model \"A\" & <B>\n");
  EXPECT_EQ(params("c", s).at("info"),
            R"j({"BRAND":"Model \"A\" \u0026 \u003cB\u003e","CLIENT_ID":"c","DISPLAY":"host(CLI)",)j"
            R"j("VERSION":"Debian GNU/Linux 12 (bookworm)"})j");
}

// name labels each case in the failure output.
struct OSReleaseCase {
  const char* name;
  const char* text;
  const char* version;
};

// PRETTY_NAME wins when it is non-empty. Otherwise NAME and VERSION (or VERSION_ID) are joined.
// Single quotes take text literally. Inside double quotes, a backslash escapes only ", \, $ and `,
// so "\n" stays two characters. Comments, blank lines and lines without a key are skipped, later
// assignments win, and CR is dropped.
TEST(OSReleaseTest, VersionTextFromTheFileFields) {
  const OSReleaseCase cases[] = {
      {"pretty name wins", "NAME=Debian\nVERSION=12\nPRETTY_NAME=\"Debian 12\"\n", "Debian 12"},
      {"name and version", "NAME=\"Fedora Linux\"\nVERSION=\"39 (Workstation Edition)\"\n",
       "Fedora Linux 39 (Workstation Edition)"},
      {"version id stands in", "NAME=Alpine\nVERSION_ID=3.19.0\n", "Alpine 3.19.0"},
      {"name alone", "NAME=\"Arch Linux\"\n", "Arch Linux"},
      {"version without name", "VERSION_ID=7\n", "7"},
      {"empty pretty name falls back", "PRETTY_NAME=\"\"\nNAME=Void\n", "Void"},
      {"single quotes are literal", "PRETTY_NAME='It\\'s \"x\"'\n", "It\\'s \"x\""},
      {"double-quote escapes", "PRETTY_NAME=\"a \\\"b\\\" \\\\ \\$c \\`d\\` \\n\"\n", "a \"b\" \\ $c `d` \\n"},
      {"comments, blanks and malformed lines skipped", "# PRETTY_NAME=no\n\n  \nPRETTY_NAME\n=x\nNAME=Ok\n", "Ok"},
      {"later assignment wins, CRLF tolerated", "PRETTY_NAME=First\r\nPRETTY_NAME=Second\r\n", "Second"},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(osVersion(parseOSRelease(c.text)), c.version) << c.name;
  }
}

}  // namespace
}  // namespace lvc::device
