/*
 * Splits text at delimiter characters, cleans UTF-8, and formats fixed-point numbers or finds
 * their conversions in a format string. The functions share no state and call none of each other.
 * Input they cannot use gives an empty string or a length of 0 rather than an exception.
 */
#include "foundation/StringUtility.h"

#include "foundation/UnicodeText.h"

#include <charconv>
#include <cmath>

namespace VornDicomCommon
{

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters, EmptyFields empty)
{
    std::vector<std::string> tokens;
    if (empty == EmptyFields::Kept)
    {
        // Each pass pushes one field before it looks for an end, so a trailing delimiter still
        // yields a last empty field: "a," pushes "a", then start is 2, the text's size, where
        // substr gives "".
        for (std::string::size_type start = 0;;)
        {
            const std::string::size_type end = text.find_first_of(delimiters, start);
            tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                return tokens;
            start = end + 1;
        }
    }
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

} // namespace

std::string Utf8ToAnsi(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Nothing here advances i but DecodeUtf8, so the loop ends only because that call moves past
    // what it read, also when it fails.
    for (std::size_t i = 0; i < text.size();)
    {
        const std::size_t start = i;
        char32_t character = 0;
        if (DecodeUtf8(text, i, character))
            out.append(text, start, i - start);
        else
            out += kReplacement;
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
    // to_chars writes no terminating zero, so the end comes from r.ptr.
    std::string text(buffer, r.ptr);
    // A small negative value (a limit just below zero) would read "-0.00".
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

// "%.2f" gives 4 and precision 2, and "%.f" gives 3 and precision 0. A width or a third digit
// gives 0, as in "%5.2f" or "%.123f". Once a '%' is found, precision is overwritten even if the
// result is 0.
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
