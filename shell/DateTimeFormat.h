#pragma once

#include <QLocale>

#include <ctime>
#include <string>

// Dates and times as the user reads them: the locale's short date, and its time layout with
// seconds (with the day period where the locale uses a 12-hour clock). The tiles, the dialogs and
// the tooltips use these; `locale` defaults to the system's.

/// A DICOM DA text (YYYYMMDD): the text itself when it reads below 19000000 (empty or not a
/// number included) or names no calendar day (30 February); else the month clamped to 1..12 and
/// the day to 1..31 first.
std::string FormatDicomDate(const std::string& text, const QLocale& locale = QLocale::system());
/// The date part of a calendar time; empty when it is no calendar day.
std::string FormatDate(const std::tm& value, const QLocale& locale = QLocale::system());
/// A DICOM TM text (HH, HHMM, HHMMSS or HHMMSS.FFFFFF, the older HH:MM:SS too; the fraction is
/// dropped), midnight included: hour, minute and second clamped to 23, 59 and 59; the text itself
/// when it is no such time.
std::string FormatDicomTime(const std::string& text, const QLocale& locale = QLocale::system());
/// The time part of a calendar time; empty when a field is out of range.
std::string FormatTime(const std::tm& value, const QLocale& locale = QLocale::system());
/// FormatDate when the year field (years since 1900) is above 0, else FormatTime.
std::string FormatDateTime(const std::tm& value, const QLocale& locale = QLocale::system());
/// A DA text as "YYYY/MM/DD" whatever the locale (month and day clamped as above); empty when it
/// reads below 19000000.
std::string FormatDicomDateNumeric(const std::string& text);
