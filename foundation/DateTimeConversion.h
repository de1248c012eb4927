#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace VornDicomCommon
{

/// The fields of a DICOM date number YYYYMMDD as its digits give them, neither checked nor capped:
/// the year is every digit before the last four.
struct DateFields
{
    std::uint64_t year = 0;
    std::uint64_t month = 0;
    std::uint64_t day = 0;
};
DateFields SplitDate(std::uint64_t date);

/// The fields of a DICOM time number HHMMSS (fraction removed) as its digits give them, neither
/// checked nor capped: the hours are every digit before the last four.
struct TimeFields
{
    std::uint64_t hours = 0;
    std::uint64_t minutes = 0;
    std::uint64_t seconds = 0;
};
TimeFields SplitTime(std::uint64_t time);

/// A DICOM TM text by its digits: HH, HHMM, HHMMSS or HHMMSS.FFFFFF (the older HH:MM:SS too),
/// blanks around it, the first of several values; the fraction is dropped and the fields are
/// clamped to 23, 59 and 59. Midnight (00, 0000, 000000) is a time like any other; false, fields
/// untouched, for an empty text and anything else.
bool ReadTimeText(const std::string& text, TimeFields& fields);

/// A DICOM date-time number YYYYMMDDHHMMSS[.f] as its date number YYYYMMDD and its time of day
/// HHMMSS[.f]. False, outputs untouched, unless 0 < value < 1e15 (a date of 0 passes).
bool SplitDateTime(double value, std::uint64_t& date, double& time);

/// DICOM date YYYYMMDD into the date fields of `out`, capped to plausible values
/// (day 0 -> 1, day > 31 -> 31, month > 12 -> December, year < 1900 -> 1900); time fields and DST flag 0.
/// Weekday and day of year are left as they are. Always true.
bool DateToTm(const std::uint64_t& date, std::tm& out);

/// DICOM time HHMMSS (fraction removed) into the time fields of `out`, capped at 23:59:59;
/// the date fields become 1900-01-01, the DST flag 0. Weekday and day of year are left. Always true.
bool TimeToTm(std::tm& out, std::uint64_t time);

/// DICOM date-time YYYYMMDDHHMMSS[.f] into `out`, without capping; `datePart` is the value's integer
/// part with its last six digits zero. DST flag, weekday and day of year are left. Always true.
bool DateTimeToTm(const double& value, std::tm& out, std::uint64_t datePart);

} // namespace VornDicomCommon
