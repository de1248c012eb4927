#include "foundation/StringUtility.h"

#include <charconv>
#include <cmath>

namespace VornDicomCommon
{

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> tokens;
    std::string::size_type pos = 0;
    while (true)
    {
        const std::string::size_type start = text.find_first_not_of(delimiters, pos);
        if (start == std::string::npos)
            break;
        const std::string::size_type end = text.find_first_of(delimiters, start);
        if (end == std::string::npos)
        {
            tokens.push_back(text.substr(start));
            break;
        }
        tokens.push_back(text.substr(start, end - start));
        pos = end;
    }
    return tokens;
}

namespace
{

const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

bool InRange(unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

} // namespace

std::string Utf8ToAnsi(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n)
    {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80)
        {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }

        // Well-formed sequences after the Unicode standard's table: the second byte's range
        // depends on the lead byte (this rules out overlongs, surrogates and values above U+10FFFF).
        int length = 0;
        unsigned char secondLow = 0x80;
        unsigned char secondHigh = 0xBF;
        if (InRange(lead, 0xC2, 0xDF))
            length = 2;
        else if (lead == 0xE0)
            length = 3, secondLow = 0xA0;
        else if (InRange(lead, 0xE1, 0xEC) || InRange(lead, 0xEE, 0xEF))
            length = 3;
        else if (lead == 0xED)
            length = 3, secondHigh = 0x9F;
        else if (lead == 0xF0)
            length = 4, secondLow = 0x90;
        else if (InRange(lead, 0xF1, 0xF3))
            length = 4;
        else if (lead == 0xF4)
            length = 4, secondHigh = 0x8F;

        if (length == 0)
        {
            out += kReplacement;
            ++i;
            continue;
        }

        // Consume the maximal valid prefix; an incomplete one becomes a single replacement.
        int taken = 1;
        while (taken < length && i + taken < n)
        {
            const unsigned char c = static_cast<unsigned char>(text[i + taken]);
            const bool ok = (taken == 1) ? InRange(c, secondLow, secondHigh) : InRange(c, 0x80, 0xBF);
            if (!ok)
                break;
            ++taken;
        }
        if (taken == length)
            out.append(text, i, static_cast<std::size_t>(length));
        else
            out += kReplacement;
        i += static_cast<std::size_t>(taken);
    }
    return out;
}

std::string FormatFixed(double value, int precision)
{
    if (!std::isfinite(value) || precision < 0 || precision > 99)
        return std::string();
    // 309 integer digits, the point and 99 decimals fit.
    char buffer[420];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
    if (r.ec != std::errc())
        return std::string();
    std::string text(buffer, r.ptr);
    // A small negative value (a limit just below zero) would read "-0.00".
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::size_t FixedConversionLength(const std::string& format, std::size_t at, int& precision)
{
    if (at >= format.size() || format[at] != '%')
        return 0;
    std::size_t i = at + 1;
    precision = 6;
    if (i < format.size() && format[i] == '.')
    {
        ++i;
        int digits = 0;
        precision = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9' && digits < 2)
        {
            precision = precision * 10 + (format[i] - '0');
            ++i;
            ++digits;
        }
    }
    if (i < format.size() && format[i] == 'f')
        return i + 1 - at;
    return 0;
}

} // namespace VornDicomCommon
