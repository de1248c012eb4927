#pragma once

#include <string>
#include <vector>

namespace VornDicomCommon
{

/// Whether a split gives the empty fields that repeated, leading and trailing delimiters leave.
enum class EmptyFields
{
    Dropped,
    Kept,
};

/// The runs of `text` between the characters of `delimiters`, in order. Dropped: the maximal runs
/// that hold no delimiter (",a,,b," gives "a" and "b"). Kept: every field in its place, so a
/// field's position is its number (",a,,b," gives "", "a", "", "b" and ""; an empty text one
/// empty field).
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters,
                                     EmptyFields empty = EmptyFields::Dropped);

/// Text stays UTF-8 here (no code-page step); invalid UTF-8 becomes U+FFFD so the display never gets broken bytes.
std::string Utf8ToAnsi(const std::string& text);

/// `value` with `precision` decimals, '.' whatever the locale, rounded as printf's "%.*f" rounds.
/// A value that rounds to zero has no sign ("0.00", never "-0.00"). Empty for a value that is not
/// finite or a precision outside 0..99.
std::string FormatFixed(double value, int precision);

/// Length of the fixed-point conversion ("%f", or "%.Nf" with at most two digits) that starts at
/// `at` in `format`, with its precision (6 for "%f"); 0 when none starts there.
std::size_t FixedConversionLength(const std::string& format, std::size_t at, int& precision);

} // namespace VornDicomCommon
