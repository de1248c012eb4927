/*
 * Turns DICOM date and time texts, or calendar times, into display strings through Qt's locale
 * formats. A DICOM text is first parsed into plain fields, then carried in a std::tm to FormatDate
 * or FormatTime, which validate it with QDate or QTime and signal failure by an empty string. The
 * numeric date skips both the locale and that calendar check.
 */
#include "shell/DateTimeFormat.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/DateTimeConversion.h"

namespace
{
// Smallest accepted date read as one number; 19000000 itself passes and its zero month and day are
// clamped to 1.
constexpr long kFirstDate = 19000000;

// The DA text's year, month and day with the clamps of the tiles; false below 19000000.
bool ReadDicomDate(const std::string& text, int& year, int& month, int& day)
{
    // strtol stops at the first non-digit, so "2023.01.05" reads as 2023 and is refused, and an
    // empty text reads as 0.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < kFirstDate)
        return false;
    const VornDicomCommon::DateFields fields = VornDicomCommon::SplitDate(static_cast<std::uint64_t>(value));
    // The cap is applied before narrowing to int, since a text of more than eight digits can yield
    // a year that int cannot hold.
    year = static_cast<int>(std::min<std::uint64_t>(fields.year, 9999));
    month = std::clamp(static_cast<int>(fields.month), 1, 12);
    day = std::clamp(static_cast<int>(fields.day), 1, 31);
    return true;
}

// A TM text as the tiles and dialogs read it (VornDicomCommon::ReadTimeText).
bool ReadDicomTime(const std::string& text, std::tm& value)
{
    VornDicomCommon::TimeFields fields;
    if (!VornDicomCommon::ReadTimeText(text, fields))
        return false;
    value.tm_hour = static_cast<int>(fields.hours);
    value.tm_min = static_cast<int>(fields.minutes);
    value.tm_sec = static_cast<int>(fields.seconds);
    return true;
}

QString TimePattern(const QLocale& locale)
{
    // Acquisition times are read to the second; most short layouts stop at the minute.
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    // "h:mm AP" becomes "h:mm:ss AP", while a layout that already has seconds is left alone, or
    // they would show twice. A layout without "mm" stays as it is.
    if (!pattern.contains(QLatin1Char('s')))
        pattern.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return pattern;
}
} // namespace

std::string FormatDicomDate(const std::string& text, const QLocale& locale)
{
    int year = 0, month = 0, day = 0;
    if (!ReadDicomDate(text, year, month, day))
        return text;
    std::tm value{};
    value.tm_year = year - 1900;
    value.tm_mon = month - 1;
    value.tm_mday = day;
    const std::string formatted = FormatDate(value, locale);
    // Clamping alone does not make a real day: 20230230 passes ReadDicomDate, QDate then rejects
    // 30 February, and the raw text is shown.
    return formatted.empty() ? text : formatted;
}

std::string FormatDate(const std::tm& value, const QLocale& locale)
{
    // Limits the year to 0..9999 before 1900 is added, so the sum cannot overflow. Year 0 still
    // fails at isValid, as QDate has no such year.
    if (value.tm_year < -1900 || value.tm_year > 8099)
        return std::string();
    const QDate date(value.tm_year + 1900, value.tm_mon + 1, value.tm_mday);
    if (!date.isValid())
        return std::string();
    return locale.toString(date, QLocale::ShortFormat).toStdString();
}

std::string FormatDicomTime(const std::string& text, const QLocale& locale)
{
    std::tm value{};
    if (!ReadDicomTime(text, value))
        return text;
    return FormatTime(value, locale);
}

std::string FormatTime(const std::tm& value, const QLocale& locale)
{
    const QTime time(value.tm_hour, value.tm_min, value.tm_sec);
    if (!time.isValid())
        return std::string();
    return locale.toString(time, TimePattern(locale)).toStdString();
}

std::string FormatDateTime(const std::tm& value, const QLocale& locale)
{
    return value.tm_year > 0 ? FormatDate(value, locale) : FormatTime(value, locale);
}

std::string FormatDicomDateNumeric(const std::string& text)
{
    int year = 0, month = 0, day = 0;
    // There is no calendar check here, so 20230230 gives "2023/02/30" where FormatDicomDate
    // returns the raw text.
    if (!ReadDicomDate(text, year, month, day))
        return std::string();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", year, month, day);
    return buffer;
}
