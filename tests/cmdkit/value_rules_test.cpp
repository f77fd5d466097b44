/*
 * Tests checks on time-related flag values: --deadline, --startline, lifecycle --rule and --timer.
 * The top-level validators return validation errors that carry the flag and the quoted value. The
 * lower-level helpers validateLifecycleTimeRule, validateTimerPeriod and validateTimerField return
 * plain errors with only the reason, and the top level embeds that reason after its own prefix.
 */
#include <gtest/gtest.h>

#include "cmdkit/cmdkit.hpp"
#include "error_checks.hpp"

namespace lvc::cmdkit {
namespace {

using testing::isPlain;
using testing::isValidation;

// The message for values that are neither a number nor a count followed by a known unit.
std::string deadlineA(const std::string& q) {
  return "--deadline 的值 " + q + " 不合法，支持: 时间戳(秒)或字符串(如2d/1w/1m/1y), -1永不失效";
}
// The message for values that end in a unit letter but whose count is not plain digits.
std::string deadlineB(const std::string& q) { return "--deadline 的值 " + q + " 不合法，单位前必须是纯数字"; }

TEST(Deadline, AcceptsTimestampsNeverAndUnitDurations) {
  // Accepted: empty, -1, any integer timestamp (even "-5"), and a digit count with d, w, m or y in
  // either case, optionally after a single '+'.
  for (const char* ok : {"", "-1", "1735660800", "2d", "10W", "3m", "1Y", "0d", "-5", "+2d"}) {
    EXPECT_EQ(validateDeadline(ok), nullptr) << ok;
  }
}

// Unknown units ("h", a non-ASCII character, "x") and a 20-digit number beyond int64 get message
// A. A valid unit after a bad count (spaces, decimals, a doubled unit, "+-") gets message B. "+-1"
// has no unit, so it gets A.
TEST(Deadline, RejectsBadUnitsAndNonNumericCounts) {
  struct Case {
    const char* value;
    std::string message;
  } cases[] = {
      {"d", deadlineA("\"d\"")},
      {"2x", deadlineA("\"2x\"")},
      {"2h", deadlineA("\"2h\"")},
      {"2天", deadlineA("\"2天\"")},
      {"99999999999999999999", deadlineA("\"99999999999999999999\"")},
      {"x2d", deadlineB("\"x2d\"")},
      {"1.5d", deadlineB("\"1.5d\"")},
      {" 2d", deadlineB("\" 2d\"")},
      {"2dd", deadlineB("\"2dd\"")},
      {"+-2d", deadlineB("\"+-2d\"")},
      {"+-1", deadlineA("\"+-1\"")},
  };
  for (const auto& c : cases) EXPECT_TRUE(isValidation(validateDeadline(c.value), c.message)) << c.value;
}

TEST(Startline, OnlyPositiveTimestamps) {
  EXPECT_EQ(validateStartline(""), nullptr);
  EXPECT_EQ(validateStartline("1735660800"), nullptr);
  // 9223372036854775808 is one above the int64 maximum, so it is rejected like zero, negatives and
  // exponent notation.
  for (const char* bad : {"0", "-1", "abc", "1e9", "9223372036854775808"}) {
    EXPECT_TRUE(isValidation(validateStartline(bad),
                             std::string("--startline 的值 \"") + bad + "\" 不合法，必须是正整数时间戳(秒)"))
        << bad;
  }
}

TEST(LifecycleRule, ExpireNeedsARealCalendarDate) {
  // 2024 (divisible by 4) and 2000 (divisible by 400) have a 29 February, while 1900 (divisible by
  // 100 but not 400) does not. Month and day must be two digits each.
  for (const char* ok : {"2025-12-31", "2024-02-29", "2000-02-29"})
    EXPECT_EQ(validateLifecycleRule("expire", ok), nullptr) << ok;
  for (const char* bad : {"2025-2-3", "2025-02-30", "1900-02-29", "2025-13-01", "2025-00-10", "2025/01/01", ""}) {
    EXPECT_TRUE(isValidation(
        validateLifecycleRule("expire", bad),
        std::string("--rule 的值 \"") + bad + "\" 不合法: type 为 expire 时，--rule 必须为日期(格式 YYYY-MM-DD)"))
        << bad;
  }
}

TEST(LifecycleRule, DaysagoNeedsAPositiveCountAndOtherTypesPass) {
  EXPECT_EQ(validateLifecycleRule("daysago", "30"), nullptr);
  EXPECT_TRUE(isValidation(validateLifecycleRule("daysago", "0"),
                           "--rule 的值 \"0\" 不合法: type 为 daysago 时，--rule 必须为正整数(代表天数)"));
  // Types other than expire, daysago and time are not checked.
  EXPECT_EQ(validateLifecycleRule("other", "anything"), nullptr);
}

TEST(LifecycleRule, TimeRulesWrapTheReason) {
  // The hour range starts at 0, and the month's day field accepts 31.
  EXPECT_EQ(validateLifecycleRule("time", "day-0"), nullptr);
  EXPECT_EQ(validateLifecycleRule("time", "month-31"), nullptr);
  struct Case {
    const char* rule;
    const char* reason;
  } cases[] = {
      {"week-0", "0 超出允许范围 [1, 7]"},
      {"day-24", "24 超出允许范围 [0, 23]"},
      {"day", "格式必须为 day-N/week-N/month-N"},
      {"day-1-2", "格式必须为 day-N/week-N/month-N"},
      {"year-1", "周期 \"year\" 不合法, 只能是 day/week/month"},
      {"month-x", "\"x\" 必须是整数"},
  };
  // The lifecycle rule reuses the time-rule reason verbatim after its type-specific prefix.
  for (const auto& c : cases) {
    EXPECT_TRUE(isPlain(validateLifecycleTimeRule(c.rule), c.reason)) << c.rule;
    EXPECT_TRUE(isValidation(validateLifecycleRule("time", c.rule),
                             std::string("--rule 的值 \"") + c.rule + "\" 不合法: type 为 time 时，" + c.reason));
  }
}

TEST(RemindTimer, AcceptsEveryPeriodKind) {
  EXPECT_EQ(validateRemindTimer(""), nullptr);
  // Periods are separated by ';' and fields by '-', and each field is a comma list. day takes two
  // fields (hour, minute); week and month take three, a day of week or day of month first.
  EXPECT_EQ(validateRemindTimer("day-9,11-30;week-3,7-14,17-00;month-1,11,21-10,16-00"), nullptr);
}

TEST(RemindTimer, FirstFailingPeriodGivesTheReason) {
  // A trailing ';' leaves an empty period with an empty kind. In "day-9-60;year-1" the minute
  // fails first, showing that periods are checked left to right.
  struct Case {
    const char* timer;
    const char* reason;
  } cases[] = {
      {"day-9-30;", "周期 \"\" 不合法, 只能是 day/week/month"},
      {"week-8-10-00", "8 超出允许范围 [1, 7]"},
      {"day-9-30-00", "day 需要 2 个字段, 当前为 \"day-9-30-00\""},
      {"month-1-10", "month 需要 3 个字段, 当前为 \"month-1-10\""},
      {"day-9,x-30", "\"9,x\" 必须是逗号分隔的整数"},
      {"day-9,-30", "\"9,\" 必须是逗号分隔的整数"},
      {"day-9-60;year-1", "60 超出允许范围 [0, 59]"},
      {"hour-1", "周期 \"hour\" 不合法, 只能是 day/week/month"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(isValidation(validateRemindTimer(c.timer),
                             std::string("--timer 的值 \"") + c.timer + "\" 不合法: " + c.reason));
  }
}

TEST(RemindTimer, FieldsAreCheckedElementByElement) {
  // A leading zero and a '+' sign are accepted in each element. Elements are checked in order, so
  // 8 fails before "x" is looked at.
  EXPECT_EQ(validateTimerField("00,7,+3", 0, 7), nullptr);
  EXPECT_TRUE(isPlain(validateTimerField("1,8,x", 1, 7), "8 超出允许范围 [1, 7]"));
  EXPECT_TRUE(isPlain(validateTimerField("", 0, 23), "\"\" 必须是逗号分隔的整数"));
  // In a week period the hour is the second field and is limited to 0–23.
  EXPECT_TRUE(isPlain(validateTimerPeriod("week-1-24-00"), "24 超出允许范围 [0, 23]"));
}

}  // namespace
}  // namespace lvc::cmdkit
