#include "foundation/DateTimeConversion.h"

#include <climits>

namespace VornDicomCommon
{

namespace
{

// A number read from a long digit string must not wrap when it lands in an int field of tm.
int ClampToInt(std::uint64_t value)
{
    return value > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

} // namespace

bool DateToTm(const std::uint64_t& date, std::tm& out)
{
    const std::uint64_t day = date % 100;
    out.tm_mday = day == 0 ? 1 : (day > 31 ? 31 : static_cast<int>(day));

    const std::uint64_t year = date / 10000;
    out.tm_year = year < 1900 ? 0 : ClampToInt(year - 1900);

    const std::uint64_t month = (date / 100) % 100;
    out.tm_mon = month == 0 ? 0 : (month > 12 ? 11 : static_cast<int>(month) - 1);

    out.tm_sec = 0;
    out.tm_min = 0;
    out.tm_hour = 0;
    out.tm_isdst = 0;
    return true;
}

bool TimeToTm(std::tm& out, std::uint64_t time)
{
    const std::uint64_t hours = time / 10000;
    const std::uint64_t minutes = (time / 100) % 100;
    const std::uint64_t seconds = time % 100;
    out.tm_hour = hours > 23 ? 23 : static_cast<int>(hours);
    out.tm_min = minutes > 59 ? 59 : static_cast<int>(minutes);
    out.tm_sec = seconds > 59 ? 59 : static_cast<int>(seconds);
    out.tm_mday = 1;
    out.tm_mon = 0;
    out.tm_year = 0;
    out.tm_isdst = 0;
    return true;
}

bool DateTimeToTm(const double& value, std::tm& out, std::uint64_t datePart)
{
    const std::uint64_t d = datePart / 1000000;
    const std::uint64_t year = d / 10000;
    out.tm_year = year >= 1900 ? ClampToInt(year - 1900) : static_cast<int>(year) - 1900;
    out.tm_mon = static_cast<int>((d / 100) % 100) - 1;
    out.tm_mday = static_cast<int>(d % 100);

    // A value below its date part (or NaN) would make the unsigned truncation undefined.
    const double rest = value - static_cast<double>(datePart);
    std::uint64_t t = 0;
    if (rest >= 18446744073709551615.0)
        t = UINT64_MAX;
    else if (rest > 0.0)
        t = static_cast<std::uint64_t>(rest);
    out.tm_hour = ClampToInt(t / 10000);
    out.tm_min = static_cast<int>((t / 100) % 100);
    out.tm_sec = static_cast<int>(t % 100);
    return true;
}

} // namespace VornDicomCommon
