/*
 * Checks the conversions from dates and times packed as decimal digits, such as 20200102 and
 * 93005, into std::tm fields or separate numbers. The separate date and time conversions cap each
 * field to its range, whereas the combined one and the splitting functions pass odd digits
 * through. Each suite runs one test body over a table of cases. Output variables start at 77, so
 * the tests also fix which of them a call leaves alone.
 */
#include "foundation/DateTimeConversion.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

using VornDicomCommon::DateTimeToTm;
using VornDicomCommon::DateToTm;
using VornDicomCommon::SplitDate;
using VornDicomCommon::SplitDateTime;
using VornDicomCommon::SplitTime;
using VornDicomCommon::TimeToTm;

namespace
{

// Every field set to a marker, so untouched fields can be told apart from written ones.
std::tm MarkedTm()
{
    // Value initialisation also zeroes any extra members the platform's std::tm has; the marker
    // then goes into the standard ones.
    std::tm t{};
    t.tm_sec = t.tm_min = t.tm_hour = t.tm_mday = t.tm_mon = t.tm_year = 77;
    t.tm_wday = t.tm_yday = t.tm_isdst = 77;
    return t;
}

struct DateCase
{
    // Becomes the test's name suffix, so it must be unique within its table and hold only letters
    // and digits, as GoogleTest requires.
    const char* name;
    std::uint64_t date;
    // As std::tm counts: years since 1900 and months from 0, so 20200102 is 120, 0, 2.
    int year;
    int month;
    int day;
};

class DateToTmTest : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(DateToTmTest, CapsTheFields)
{
    const DateCase& c = GetParam();
    std::tm t = MarkedTm();
    EXPECT_TRUE(DateToTm(c.date, t));
    EXPECT_EQ(t.tm_year, c.year);
    EXPECT_EQ(t.tm_mon, c.month);
    EXPECT_EQ(t.tm_mday, c.day);
    EXPECT_EQ(t.tm_hour, 0);
    EXPECT_EQ(t.tm_min, 0);
    EXPECT_EQ(t.tm_sec, 0);
    EXPECT_EQ(t.tm_isdst, 0);
    // Weekday and day of the year are not worked out; a caller who needs them must derive them.
    EXPECT_EQ(t.tm_wday, 77);
    EXPECT_EQ(t.tm_yday, 77);
}

// Each field is capped by itself, so 30 February passes while day 32 becomes 31 and month 13
// becomes index 11. Years before 1900 become 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DateToTmTest,
    ::testing::Values(
        DateCase{"Ordinary", 20200102, 120, 0, 2},
        DateCase{"NoCalendarCheck", 20200230, 120, 1, 30},
        DateCase{"Day00", 20200100, 120, 0, 1},
        DateCase{"Day32", 20200132, 120, 0, 31},
        DateCase{"Day99", 20200199, 120, 0, 31},
        DateCase{"Month00", 20200015, 120, 0, 15},
        DateCase{"Month13", 20201315, 120, 11, 15},
        DateCase{"Month99", 20209915, 120, 11, 15},
        DateCase{"December31", 19991231, 99, 11, 31},
        DateCase{"Year1899", 18991231, 0, 11, 31},
        DateCase{"Year1900", 19000101, 0, 0, 1},
        DateCase{"Zero", 0, 0, 0, 1},
        // 18446744073709551615: day 15, month 16, year far beyond int.
        DateCase{"HugeYearClampedToInt", UINT64_MAX, INT_MAX, 11, 15}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

struct TimeCase
{
    const char* name;
    std::uint64_t time;
    int hour;
    int minute;
    int second;
};

class TimeToTmTest : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P(TimeToTmTest, CapsTheFieldsAndSetsTheFirstDay)
{
    const TimeCase& c = GetParam();
    std::tm t = MarkedTm();
    // The std::tm comes first here, but second in DateToTm.
    EXPECT_TRUE(TimeToTm(t, c.time));
    EXPECT_EQ(t.tm_hour, c.hour);
    EXPECT_EQ(t.tm_min, c.minute);
    EXPECT_EQ(t.tm_sec, c.second);
    // Days of the month count from 1, so a 0 here would mean the last day of the month before to
    // functions such as mktime.
    EXPECT_EQ(t.tm_mday, 1);
    EXPECT_EQ(t.tm_mon, 0);
    EXPECT_EQ(t.tm_year, 0);
    EXPECT_EQ(t.tm_isdst, 0);
    EXPECT_EQ(t.tm_wday, 77);
    EXPECT_EQ(t.tm_yday, 77);
}

// Capping does not carry over: 240000 becomes 23:00:00 rather than midnight of the next day, and
// second 60 becomes 59.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeToTmTest,
    ::testing::Values(
        TimeCase{"Ordinary", 93005, 9, 30, 5},
        TimeCase{"LastSecond", 235959, 23, 59, 59},
        TimeCase{"Hour24", 240000, 23, 0, 0},
        TimeCase{"Hour99Minute60Second60", 996060, 23, 59, 59},
        TimeCase{"Minute60Second99", 126099, 12, 59, 59},
        TimeCase{"Midnight", 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

struct DateTimeCase
{
    const char* name;
    double value;
    // The date with six zeros in place of the time. Subtracting it from the value leaves the time:
    // 20200102093005 - 20200102000000 = 93005.
    std::uint64_t datePart;
    int year, month, day, hour, minute, second;
};

class DateTimeToTmTest : public ::testing::TestWithParam<DateTimeCase>
{
};

TEST_P(DateTimeToTmTest, ReadsTheFieldsWithoutCapping)
{
    const DateTimeCase& c = GetParam();
    std::tm t = MarkedTm();
    EXPECT_TRUE(DateTimeToTm(c.value, t, c.datePart));
    EXPECT_EQ(t.tm_year, c.year);
    EXPECT_EQ(t.tm_mon, c.month);
    EXPECT_EQ(t.tm_mday, c.day);
    EXPECT_EQ(t.tm_hour, c.hour);
    EXPECT_EQ(t.tm_min, c.minute);
    EXPECT_EQ(t.tm_sec, c.second);
    // Unlike the two conversions above, this one leaves the daylight saving field alone too, so
    // the caller has to set it.
    EXPECT_EQ(t.tm_isdst, 77);
    EXPECT_EQ(t.tm_wday, 77);
    EXPECT_EQ(t.tm_yday, 77);
}

// Without capping, month 13 gives index 12 and month 00 gives -1, values outside the normal
// std::tm range that the caller must be ready for.
INSTANTIATE_TEST_SUITE_P(
    Table, DateTimeToTmTest,
    ::testing::Values(
        DateTimeCase{"Ordinary", 20200102093005.0, 20200102000000ULL, 120, 0, 2, 9, 30, 5},
        DateTimeCase{"FractionTruncated", 20200102093005.75, 20200102000000ULL, 120, 0, 2, 9, 30, 5},
        DateTimeCase{"OutsideCalendarUnchanged", 20201332120000.0, 20201332000000ULL, 120, 12, 32, 12, 0, 0},
        DateTimeCase{"HoursNotCapped", 20200102996099.0, 20200102000000ULL, 120, 0, 2, 99, 60, 99},
        DateTimeCase{"Month00", 20200002000000.0, 20200002000000ULL, 120, -1, 2, 0, 0, 0},
        // A value below its date part must not turn into a huge unsigned time.
        DateTimeCase{"ValueBelowDatePart", 20200101000000.0, 20200102000000ULL, 120, 0, 2, 0, 0, 0}),
    [](const ::testing::TestParamInfo<DateTimeCase>& info) { return std::string(info.param.name); });

// The three fields of a date or time number, as its digits stand.
struct SplitCase
{
    const char* name;
    std::uint64_t number;
    std::uint64_t first;
    std::uint64_t second;
    std::uint64_t third;
};

class SplitTest : public ::testing::TestWithParam<SplitCase>
{
};

// The same number goes through both functions, since they cut alike: 235959 is 23, 59, 59 whether
// read as a date or as a time.
TEST_P(SplitTest, DateAndTimeTakeTheLastTwoPairsOfDigitsAndTheRestInFront)
{
    const SplitCase& c = GetParam();
    const VornDicomCommon::DateFields date = SplitDate(c.number);
    EXPECT_EQ(date.year, c.first);
    EXPECT_EQ(date.month, c.second);
    EXPECT_EQ(date.day, c.third);
    const VornDicomCommon::TimeFields time = SplitTime(c.number);
    EXPECT_EQ(time.hours, c.first);
    EXPECT_EQ(time.minutes, c.second);
    EXPECT_EQ(time.seconds, c.third);
}

// The largest value shows that the front part needs 64 bits: dropping its last four digits leaves
// 1844674407370955.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitTest,
    ::testing::Values(SplitCase{"EightDigits", 20240229, 2024, 2, 29}, SplitCase{"FirstDay", 19000101, 1900, 1, 1},
                      SplitCase{"LastDay", 99991231, 9999, 12, 31}, SplitCase{"SixDigitTime", 235959, 23, 59, 59},
                      // Nothing is checked: out-of-range pairs and longer or shorter numbers stay as they are.
                      SplitCase{"PairsNotChecked", 20209999, 2020, 99, 99},
                      SplitCase{"NineDigits", 120240101, 12024, 1, 1}, SplitCase{"FourDigits", 1231, 0, 12, 31},
                      SplitCase{"Zero", 0, 0, 0, 0}, SplitCase{"Largest", UINT64_MAX, 1844674407370955, 16, 15}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

struct SplitDateTimeCase
{
    const char* name;
    double value;
    // When false, date and time below are not looked at; the outputs must then still hold their
    // markers.
    bool ok;
    std::uint64_t date;
    double time;
};

class SplitDateTimeTest : public ::testing::TestWithParam<SplitDateTimeCase>
{
};

TEST_P(SplitDateTimeTest, SplitsAtTheSixthDigitBeforeThePoint)
{
    const SplitDateTimeCase& c = GetParam();
    std::uint64_t date = 77;
    double time = 77.0;
    EXPECT_EQ(SplitDateTime(c.value, date, time), c.ok);
    EXPECT_EQ(date, c.ok ? c.date : 77u);
    // Exact comparison is sound here: near 2e13 neighbouring doubles lie 1/256 apart, so a
    // fraction of .25 is held without rounding.
    EXPECT_EQ(time, c.ok ? c.time : 77.0);
}

const double kInfinity = std::numeric_limits<double>::infinity();

// Accepted values lie above 0 and below 1e15. NaN needs its own case because every ordered
// comparison with it is false, so a test for values that are too small or too large would let it
// through.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitDateTimeTest,
    ::testing::Values(SplitDateTimeCase{"Ordinary", 20200102093005.0, true, 20200102, 93005.0},
                      SplitDateTimeCase{"FractionKept", 20200102093005.25, true, 20200102, 93005.25},
                      SplitDateTimeCase{"Midnight", 20200102000000.0, true, 20200102, 0.0},
                      SplitDateTimeCase{"TimeOnly", 93005.0, true, 0, 93005.0},
                      SplitDateTimeCase{"LargestAccepted", 999999999999999.0, true, 999999999, 999999.0},
                      SplitDateTimeCase{"TooLarge", 1e15, false, 0, 0.0}, SplitDateTimeCase{"Zero", 0.0, false, 0, 0.0},
                      SplitDateTimeCase{"Negative", -20200102093005.0, false, 0, 0.0},
                      SplitDateTimeCase{"NaN", std::nan(""), false, 0, 0.0},
                      SplitDateTimeCase{"Infinity", kInfinity, false, 0, 0.0}),
    [](const ::testing::TestParamInfo<SplitDateTimeCase>& info) { return std::string(info.param.name); });

} // namespace
