/*
 * Turns one layout item into the text shown for it. FormatTextItem asks the cell for a number, a
 * text or a date according to the item's format type, and puts the answer into the format through
 * ExpandNumber or ExpandText. Both rely on Expand, which replaces a single placeholder. An empty
 * result means that the item shows nothing, not even its prefix or suffix.
 */
#include "graphics/ImageTextFormat.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <cmath>

#include "cells/Cell.h"
#include "cells/CellPseudoTag.h"
#include "foundation/StringUtility.h"

namespace ImageTextFormat
{

namespace
{

// Cuts a UTF-8 text to at most kMaxValueLength bytes without splitting a character.
std::string Limit(std::string text)
{
    if (text.size() <= kMaxValueLength)
        return text;
    std::size_t end = kMaxValueLength;
    // text[end] is the first byte to be cut off. If it is a UTF-8 continuation byte (bits
    // 10xxxxxx), its character began earlier, so the cut moves back to that start. A two-byte
    // character at bytes 198 and 199 gives end 198 and is dropped whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
        --end;
    text.resize(end);
    return text;
}

std::string FixedNotation(double value, int precision)
{
    return VornDicomCommon::FormatFixed(value, precision);
}

// Walks the format once: "%%" becomes "%", the first conversion `substitute` recognises is
// replaced, everything else is copied.
template <class Substitute>
std::string Expand(const std::string& format, Substitute substitute)
{
    // Inserted values go straight to `out` and are not scanned again, so a percent sign in a value
    // stays as it is. With the value "5", the format "%% %s %s" becomes "% 5 %s".
    std::string out;
    bool replaced = false;
    std::size_t i = 0;
    while (i < format.size())
    {
        if (format[i] != '%')
        {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%')
        {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t length = 0;
        // `substitute` appends the value itself and returns how many format characters it used, or
        // 0 if it does not recognise the conversion. Once one has been replaced, it is not called
        // again.
        if (!replaced && (length = substitute(i, out)) > 0)
        {
            replaced = true;
            i += length;
            continue;
        }
        out += format[i++];
    }
    return out;
}

} // namespace

std::string ExpandText(const std::string& format, const std::string& value)
{
    return Expand(format, [&](std::size_t at, std::string& out) -> std::size_t {
        if (at + 1 < format.size() && format[at + 1] == 's')
        {
            out += Limit(value);
            return 2;
        }
        return 0;
    });
}

std::string ExpandNumber(const std::string& format, double value)
{
    if (!std::isfinite(value))
        return std::string();
    return Expand(format, [&](std::size_t at, std::string& out) -> std::size_t {
        int precision = 0;
        const std::size_t length = VornDicomCommon::FixedConversionLength(format, at, precision);
        if (length > 0)
            out += Limit(FixedNotation(value, precision));
        return length;
    });
}

std::string FormatDateTime(const std::tm& value)
{
    const QLocale locale;
    // tm_year counts from 1900 and tm_mon from 0, while QDate takes the full year and months from
    // 1: year 124, month 0, day 5 is 5 January 2024.
    if (value.tm_year > 0)
    {
        const QDate date(value.tm_year + 1900, value.tm_mon + 1, value.tm_mday);
        return date.isValid() ? locale.toString(date, QLocale::ShortFormat).toStdString() : std::string();
    }
    const QTime time(value.tm_hour, value.tm_min, value.tm_sec);
    // QTime accepts seconds from 0 to 59, so a leap second of 60 yields an empty text.
    if (!time.isValid())
        return std::string();
    // The layouts show acquisition times to the second; most short formats stop at the minute.
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    // A pattern such as "HH:mm" becomes "HH:mm:ss"; one that already has seconds is left alone, or
    // they would appear twice.
    if (!pattern.contains(QLatin1Char('s')))
        pattern.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(time, pattern).toStdString();
}

std::string FormatTextItem(const Cell& cell, const ImageTextLayout::TextItem& item,
                           const QevDatapackage::PatientPrivacy::PatientMask& patient)
{
    // Working copies that are passed to the cell's tag call and used only after it succeeds; the
    // layout's own item stays unchanged.
    std::string prefix, suffix, format = item.format;
    if (item.formatType == "Double")
    {
        double value = 0.0;
        if (!cell.GetTagNumber(item.group, item.element, value, prefix, suffix, format))
            return std::string();
        const std::string text = ExpandNumber(format, value);
        return text.empty() ? text : prefix + text + suffix;
    }
    if (item.formatType == "String")
    {
        std::string value;
        if (!cell.GetTagText(item.group, item.element, value, prefix, suffix, format) || value.empty())
            return std::string();
        // Masked before ExpandText shortens the value to kMaxValueLength, so the mask works on the
        // whole text and not on a cut one.
        if (item.group != CellPseudoTag::kGroup)
            value = patient.Apply(value, QevDatapackage::PatientPrivacy::TextKindOf(item.group, item.element));
        return prefix + ExpandText(format, value) + suffix;
    }
    if (item.formatType == "DateTime")
    {
        std::tm value{};
        if (!cell.GetTagDate(item.group, item.element, value, prefix, suffix, format))
            return std::string();
        // A negative hour, minute, month or year drops the item here. Day and second are left to
        // the validity checks in FormatDateTime.
        if (value.tm_hour < 0 || value.tm_min < 0 || value.tm_mon < 0 || value.tm_year < 0)
            return std::string();
        const std::string text = FormatDateTime(value);
        if (text.empty())
            return text;
        // The finished date text is inserted like any string, so it appears only where the format
        // has a "%s".
        return prefix + ExpandText(format, text) + suffix;
    }
    return std::string();
}

} // namespace ImageTextFormat
