/*
 * Converts DICOM date and time numbers or text into separate fields and into std::tm. The numeric
 * paths cut the number into digit pairs with SplitPairs; DateToTm and TimeToTm then cap the
 * fields, while DateTimeToTm passes odd months and days on. The text path reads digit pairs itself
 * and writes its output only after the whole text has been accepted.
 */
#include "foundation/DateTimeConversion.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace VornDicomCommon
{

namespace
{

// A number read from a long digit string must not wrap when it lands in an int field of tm.
int ClampToInt(std::uint64_t value)
{
    return value > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// The last two digits, the two before them and all digits in front of those.
void SplitPairs(std::uint64_t number, std::uint64_t& front, std::uint64_t& middle, std::uint64_t& last)
{
    // 20240131 gives 2024, 1 and 31; as a time, 93015 gives 9, 30 and 15, so a lost leading zero
    // does no harm.
    front = number / 10000;
    middle = (number / 100) % 100;
    last = number % 100;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Two digits at `at` as a number, or -1.
int TwoDigits(const std::string& text, std::size_t at)
{
    // The length is tested before either character is read, so a text ending in a colon, such as
    // "12:", fails here.
    if (at + 1 >= text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1]))
        return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

} // namespace

DateFields SplitDate(std::uint64_t date)
{
    DateFields fields;
    SplitPairs(date, fields.year, fields.month, fields.day);
    return fields;
}

TimeFields SplitTime(std::uint64_t time)
{
    TimeFields fields;
    SplitPairs(time, fields.hours, fields.minutes, fields.seconds);
    return fields;
}

bool ReadTimeText(const std::string& value, TimeFields& fields)
{
    // Without a backslash find returns npos, and substr then takes the whole text.
    std::string text = value.substr(0, value.find('\\'));
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    int read[3] = {0, 0, 0};
    std::size_t at = 0;
    // The loop stops at the end of the text, leaving the remaining fields at 0: "0930" becomes 9,
    // 30, 0.
    for (int k = 0; k < 3 && at < text.size(); ++k)
    {
        if (k > 0 && text[at] == ':')
            ++at;
        read[k] = TwoDigits(text, at);
        if (read[k] < 0)
            return false;
        at += 2;
        // A fraction may follow the seconds only: "1230.5" fails because ".5" is read as the
        // seconds pair. A point with no digits after it is accepted.
        if (k == 2 && at < text.size() && text[at] == '.')
        {
            if (text.find_first_not_of("0123456789", at + 1) != std::string::npos)
                return false;
            at = text.size();
        }
    }
    // Anything left after three pairs, such as the last digit of "1230456", makes the text
    // invalid.
    if (at != text.size())
        return false;
    // Two digits can reach 99; a leap second of 60 becomes 59.
    fields.hours = static_cast<std::uint64_t>(std::min(read[0], 23));
    fields.minutes = static_cast<std::uint64_t>(std::min(read[1], 59));
    fields.seconds = static_cast<std::uint64_t>(std::min(read[2], 59));
    return true;
}

bool SplitDateTime(double value, std::uint64_t& date, double& time)
{
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(value > 0.0 && value < 1e15))
        return false;
    // Exact: the date part times 1e6 is a whole number below 2^53, at least half the value or 0.
    const double datePart = std::floor(value / 1000000.0);
    date = static_cast<std::uint64_t>(datePart);
    time = value - datePart * 1000000.0;
    return true;
}

bool DateToTm(const std::uint64_t& date, std::tm& out)
{
    const DateFields fields = SplitDate(date);
    // Each field is capped on its own, without regard to the month's length: 20240231 stays 31
    // February, and 18991231 becomes 31 December 1900.
    out.tm_mday = fields.day == 0 ? 1 : (fields.day > 31 ? 31 : static_cast<int>(fields.day));
    out.tm_year = fields.year < 1900 ? 0 : ClampToInt(fields.year - 1900);
    out.tm_mon = fields.month == 0 ? 0 : (fields.month > 12 ? 11 : static_cast<int>(fields.month) - 1);

    out.tm_sec = 0;
    out.tm_min = 0;
    out.tm_hour = 0;
    out.tm_isdst = 0;
    return true;
}

bool TimeToTm(std::tm& out, std::uint64_t time)
{
    const TimeFields fields = SplitTime(time);
    out.tm_hour = fields.hours > 23 ? 23 : static_cast<int>(fields.hours);
    out.tm_min = fields.minutes > 59 ? 59 : static_cast<int>(fields.minutes);
    out.tm_sec = fields.seconds > 59 ? 59 : static_cast<int>(fields.seconds);
    // Days of the month count from 1 in tm; a 0 would mean the last day of the previous month to
    // mktime.
    out.tm_mday = 1;
    out.tm_mon = 0;
    out.tm_year = 0;
    out.tm_isdst = 0;
    return true;
}

bool DateTimeToTm(const double& value, std::tm& out, std::uint64_t datePart)
{
    const DateFields date = SplitDate(datePart / 1000000);
    // Earlier years come out negative, 1850 as -50, and a month of 0 gives tm_mon -1.
    out.tm_year = date.year >= 1900 ? ClampToInt(date.year - 1900) : static_cast<int>(date.year) - 1900;
    out.tm_mon = static_cast<int>(date.month) - 1;
    out.tm_mday = static_cast<int>(date.day);

    // A value below its date part (or NaN) would make the unsigned truncation undefined.
    const double rest = value - static_cast<double>(datePart);
    std::uint64_t t = 0;
    // The literal rounds to 2^64 as a double, so whatever passes to the cast below fits 64 bits.
    if (rest >= 18446744073709551615.0)
        t = UINT64_MAX;
    else if (rest > 0.0)
        t = static_cast<std::uint64_t>(rest);
    const TimeFields fields = SplitTime(t);
    // Only the hours can grow large; minutes and seconds are remainders below 100.
    out.tm_hour = ClampToInt(fields.hours);
    out.tm_min = static_cast<int>(fields.minutes);
    out.tm_sec = static_cast<int>(fields.seconds);
    return true;
}

} // namespace VornDicomCommon
