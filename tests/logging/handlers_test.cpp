/*
 * Tests the logging formatters and handlers: timestamps in millisecond and nanosecond form across
 * time zones, level names, the text handler's key=value lines with quoting and float formatting,
 * and the JSON handler's one object per line. It also tests the multi handler, which passes a
 * record on to several handlers in turn. The time-zone tests run in ZoneTest, whose ZoneGuard
 * starts each test in UTC and lets a case switch zones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "logging/logger.hpp"
#include "support/env_guard.hpp"

namespace lvc::logging {
namespace {

using std::chrono::system_clock;

// 2026-01-02T03:04:05Z plus the given nanoseconds.
system_clock::time_point at(long nanos) {
  // A fixed instant in whole seconds since the epoch, plus the given nanoseconds, keeps every
  // formatted time predictable.
  return system_clock::time_point(std::chrono::seconds(1767323045)) + std::chrono::nanoseconds(nanos);
}

class ZoneTest : public ::testing::Test {
 protected:
  void useZone(const char* tz) { zone_.use(tz); }

 private:
  testsupport::ZoneGuard zone_{"UTC0"};
};

TEST_F(ZoneTest, TimeTextsCarryTheLocalOffset) {
  struct Case {
    const char* tz;
    long nanos;
    const char* millis;
    const char* nano;
  };
  // The millisecond form always shows three fraction digits. The nano form drops trailing zeros,
  // and drops the whole fraction when it is zero. UTC prints as "Z" and other zones as a signed
  // hours:minutes offset. POSIX zone strings count the offset west of UTC, so "CST-8" is eight
  // hours ahead and "IST-5:30" five and a half.
  const Case cases[] = {
      {"UTC0", 678000000, "2026-01-02T03:04:05.678Z", "2026-01-02T03:04:05.678Z"},
      {"UTC0", 0, "2026-01-02T03:04:05.000Z", "2026-01-02T03:04:05Z"},
      {"UTC0", 123456789, "2026-01-02T03:04:05.123Z", "2026-01-02T03:04:05.123456789Z"},
      {"UTC0", 100, "2026-01-02T03:04:05.000Z", "2026-01-02T03:04:05.0000001Z"},
      {"CST-8", 5000000, "2026-01-02T11:04:05.005+08:00", "2026-01-02T11:04:05.005+08:00"},
      {"EST5", 0, "2026-01-01T22:04:05.000-05:00", "2026-01-01T22:04:05-05:00"},
      {"IST-5:30", 0, "2026-01-02T08:34:05.000+05:30", "2026-01-02T08:34:05+05:30"},
  };
  for (const Case& c : cases) {
    useZone(c.tz);
    EXPECT_EQ(formatRFC3339Millis(at(c.nanos)), c.millis) << c.tz;
    EXPECT_EQ(formatRFC3339Nano(at(c.nanos)), c.nano) << c.tz;
  }
}

// Unnamed levels print relative to a named level. Named levels sit at Debug -4, Info 0, Warn 4 and
// Error 8, so 2 is Info+2, 9 is Error+1 and -6, below all of them, is Debug-2.
TEST(LevelText, NamesAndOffsets) {
  EXPECT_EQ(levelText(Level::Debug), "DEBUG");
  EXPECT_EQ(levelText(Level::Info), "INFO");
  EXPECT_EQ(levelText(Level::Warn), "WARN");
  EXPECT_EQ(levelText(Level::Error), "ERROR");
  EXPECT_EQ(levelText(static_cast<Level>(2)), "INFO+2");
  EXPECT_EQ(levelText(static_cast<Level>(-6)), "DEBUG-2");
  EXPECT_EQ(levelText(static_cast<Level>(9)), "ERROR+1");
}

// Renders one Warn record through a fresh Debug-level text handler and returns the written line,
// failing the test if handle reports an error.
std::string textLine(const std::string& msg, std::vector<Attr> attrs) {
  io::StringWriter out;
  auto h = newTextHandler(out, Level::Debug);
  EXPECT_EQ(h->handle({at(678000000), Level::Warn, msg, std::move(attrs)}), nullptr);
  return out.str();
}

TEST_F(ZoneTest, TextLineLayout) {
  // Fields come in the order time, level, msg, then the attributes as given. The message is quoted
  // because it contains a space, while bool and integer attributes print bare.
  EXPECT_EQ(textLine("disk full", {{"path", std::string("/tmp/x")}, {"tries", std::int64_t{3}}, {"ok", false}}),
            "time=2026-01-02T03:04:05.678Z level=WARN msg=\"disk full\" path=/tmp/x tries=3 ok=false\n");
}

TEST_F(ZoneTest, TextValuesAreQuotedOnlyWhenNeeded) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "back\\slash"},
      {"tab\there", "\"tab\\there\""},
      {"nl\n", "\"nl\\n\""},
      {std::string("nul\0", 4), "\"nul\\x00\""},
      {"del\x7f", "\"del\\x7f\""},
      {"bad\xff", "\"bad\\xff\""},
      {"中文", "中文"},
      {"nb\u00a0sp", "\"nb\\u00a0sp\""},
      {"private\U000F0000", "\"private\\U000f0000\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textLine("m", {{"k", c.value}}), "time=2026-01-02T03:04:05.678Z level=WARN msg=m k=" + c.shown + "\n")
        << c.value;
  }
}

TEST_F(ZoneTest, TextFloatsUseShortestForm) {
  struct Case {
    double value;
    const char* shown;
  };
  // Floats print in shortest form. Values from 1e-4 up to 123456 show plainly, while 1e6 and
  // above, or values below 1e-4, use an exponent; for example, 1234567 becomes 1.234567e+06.
  const Case cases[] = {{1.5, "1.5"},         {0, "0"},          {123456, "123456"},  {1e6, "1e+06"},
                        {1234567, "1.234567e+06"}, {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.25, "-2.25"},
                        {1e21, "1e+21"}};
  for (const Case& c : cases) {
    EXPECT_EQ(textLine("m", {{"f", c.value}}), std::string("time=2026-01-02T03:04:05.678Z level=WARN msg=m f=") +
                                                   c.shown + "\n");
  }
}

// The JSON time uses the nano form, so 120 ms shows as .12. The fixed members come first, then the
// attributes in the given order. A repeated key is written twice rather than merged, and "<", ">"
// and "&" are left as they are.
TEST_F(ZoneTest, JSONLineHasFixedMembersThenAttributesInOrder) {
  io::StringWriter out;
  auto h = newJSONHandler(out, Level::Debug);
  ASSERT_EQ(h->handle({at(120000000), Level::Info, "a <b> & c",
                       {{"z", std::string("x")}, {"n", std::int64_t{-7}}, {"f", 0.5}, {"b", true}, {"z", 1e21}}}),
            nullptr);
  EXPECT_EQ(out.str(),
            "{\"time\":\"2026-01-02T03:04:05.12Z\",\"level\":\"INFO\",\"msg\":\"a <b> & c\","
            "\"z\":\"x\",\"n\":-7,\"f\":0.5,\"b\":true,\"z\":1e+21}\n");
}

// Newlines and quotes in the message are escaped, so the record stays on one line; this is checked
// by finding the only newline at the end. NaN, which JSON cannot hold, is written as the string
// "NaN".
TEST_F(ZoneTest, JSONEscapesControlsAndKeepsLinesParseable) {
  io::StringWriter out;
  auto h = newJSONHandler(out, Level::Debug);
  ASSERT_EQ(h->handle({at(0), Level::Error, "line\nbreak \"q\"", {{"nan", std::nan("")}}}), nullptr);
  auto j = nlohmann::json::parse(out.str());
  EXPECT_EQ(j["msg"], "line\nbreak \"q\"");
  EXPECT_EQ(j["level"], "ERROR");
  EXPECT_EQ(j["nan"], "NaN");
  EXPECT_EQ(out.str().back(), '\n');
  EXPECT_EQ(out.str().find('\n'), out.str().size() - 1);
}

TEST(Handlers, HonourTheirMinimumLevel) {
  io::DiscardWriter sink;
  // The cast gives both factories the same function-pointer type so they fit in one initializer
  // list.
  for (auto make : {&newTextHandler, static_cast<std::shared_ptr<Handler> (*)(io::Writer&, Level)>(&newJSONHandler)}) {
    auto h = make(sink, Level::Warn);
    EXPECT_FALSE(h->enabled(Level::Debug));
    EXPECT_FALSE(h->enabled(Level::Info));
    EXPECT_TRUE(h->enabled(Level::Warn));
    EXPECT_TRUE(h->enabled(Level::Error));
  }
}

// Accepts levels from min_ up and fails on every handle, counting the calls so a test can see
// whether the multi handler reached it.
class FailingHandler final : public Handler {
 public:
  explicit FailingHandler(Level min) : min_(min) {}
  bool enabled(Level level) const override { return level >= min_; }
  Status handle(const Record&) override {
    ++calls;
    return plainError("broken");
  }
  int calls = 0;

 private:
  Level min_;
};

TEST(MultiHandler, SkipsDisabledHandlersAndStopsAtTheFirstError) {
  io::StringWriter before, after;
  auto failing = std::make_shared<FailingHandler>(Level::Warn);
  auto multi = newMultiHandler({newTextHandler(before, Level::Debug), failing, newTextHandler(after, Level::Debug)});

  // Info is below the failing handler's minimum, so that handler is skipped and the record still
  // reaches the third handler.
  EXPECT_EQ(multi->handle({system_clock::now(), Level::Info, "quiet", {}}), nullptr);
  EXPECT_EQ(failing->calls, 0);
  EXPECT_NE(after.str().find("msg=quiet"), std::string::npos);

  // At Error the failing handler runs after the first handler has written. Its error stops the
  // fan-out, so the third handler never sees the record.
  Status st = multi->handle({system_clock::now(), Level::Error, "loud", {}});
  EXPECT_EQ(errorText(st), "broken");
  EXPECT_EQ(failing->calls, 1);
  EXPECT_NE(before.str().find("msg=loud"), std::string::npos);
  EXPECT_EQ(after.str().find("msg=loud"), std::string::npos);
}

TEST(MultiHandler, EnabledWhenAnyHandlerIs) {
  io::DiscardWriter sink;
  auto multi = newMultiHandler({newTextHandler(sink, Level::Error), newJSONHandler(sink, Level::Info)});
  EXPECT_FALSE(multi->enabled(Level::Debug));
  EXPECT_TRUE(multi->enabled(Level::Info));
  // A multi handler with no handlers enables no level.
  EXPECT_FALSE(newMultiHandler({})->enabled(Level::Error));
}

}  // namespace
}  // namespace lvc::logging
