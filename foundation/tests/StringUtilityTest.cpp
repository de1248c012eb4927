/*
 * Checks three text helpers against tables of inputs and exact results: splitting at delimiter
 * characters, replacing ill-formed UTF-8, and printing a double with a fixed number of decimals. A
 * row is a struct, and one parameterized body per helper compares the helper's result with what
 * the row expects. A new case is therefore a new row, and no state passes from one row to the
 * next.
 */
#include "foundation/StringUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using VornDicomCommon::EmptyFields;
using VornDicomCommon::FormatFixed;
using VornDicomCommon::SplitString;
using VornDicomCommon::Utf8ToAnsi;

namespace
{

struct SplitCase
{
    // Becomes the end of the test's name through the lambda below the table, so it must be unique
    // in its table and hold only letters, digits and underscores.
    const char* name;
    std::string text;
    // A set of single characters, not one separator string: ";," cuts "a;b,c" into three fields.
    // An empty set cuts nowhere.
    std::string delimiters;
    std::vector<std::string> expected;
    // Last and with a default, so that rows which drop empty fields can leave it out.
    EmptyFields empty = EmptyFields::Dropped;
};

class SplitStringTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitStringTest, GivesTheRunsBetweenDelimiters)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(SplitString(c.text, c.delimiters, c.empty), c.expected);
}

// With Kept, n delimiters give n + 1 fields: the four commas of ",a,,b," give five, and a text
// without any gives one, even when it is empty. With Dropped the same text gives just "a" and "b",
// and an empty text gives no field at all.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitStringTest,
    ::testing::Values(SplitCase{"MultiValueWithEmptyValue", "1.0\\0.0\\\\2", "\\", {"1.0", "0.0", "2"}},
                      SplitCase{"LeadingTrailingRepeated", ",a,,b,", ",", {"a", "b"}},
                      SplitCase{"EmptyText", "", ",", {}}, SplitCase{"DelimitersOnly", ",,,", ",", {}},
                      SplitCase{"TwoDelimiterCharacters", "a;b,c", ";,", {"a", "b", "c"}},
                      SplitCase{"NoDelimiterCharacters", "a,b", "", {"a,b"}},
                      SplitCase{"EmptyTextNoDelimiters", "", "", {}},
                      SplitCase{"NoDelimiterInText", "abc", ",", {"abc"}},
                      SplitCase{"BlanksAreKept", " x ,y", ",", {" x ", "y"}},
                      // Fields kept in their places: the third is the third whatever the second holds.
                      SplitCase{"EmptyFieldsKept", ",a,,b,", ",", {"", "a", "", "b", ""}, EmptyFields::Kept},
                      SplitCase{"EmptyTextIsOneEmptyField", "", ",", {""}, EmptyFields::Kept},
                      SplitCase{"KeptWithoutDelimiters", "255,,0", "", {"255,,0"}, EmptyFields::Kept},
                      SplitCase{"KeptWithTwoDelimiterCharacters", "a;,b", ";,", {"a", "", "b"}, EmptyFields::Kept}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

struct Utf8Case
{
    const char* name;
    std::string input;
    std::string expected;
};

class Utf8ToAnsiTest : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8ToAnsiTest, KeepsValidUtf8AndReplacesBrokenSequences)
{
    const Utf8Case& c = GetParam();
    EXPECT_EQ(Utf8ToAnsi(c.input), c.expected);
}

// A std::string rather than a literal, so that + can join it to the pieces of the expected texts.
const std::string R = "\xEF\xBF\xBD"; // U+FFFD

// The number of replacements follows what could have begun a character. E2 82 is the start of a
// valid three-byte sequence, so the two bytes share one replacement. C0 can start nothing, and
// after E0, ED or F4 the bytes 80, A0 and 90 are out of range, so there each byte gets its own.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToAnsiTest,
    ::testing::Values(
        Utf8Case{"Empty", "", ""},
        Utf8Case{"Ascii", "Doe^John 1.5\\2", "Doe^John 1.5\\2"},
        Utf8Case{"EmbeddedNul", std::string("a\0b", 3), std::string("a\0b", 3)},
        Utf8Case{"TwoByte", "M\xC3\xBCller", "M\xC3\xBCller"},
        Utf8Case{"ThreeByte", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
        Utf8Case{"FourByte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        Utf8Case{"Latin1Byte", "M\xFCller", "M" + R + "ller"},
        Utf8Case{"InvalidLeadByte", "\xFF", R},
        Utf8Case{"StrayContinuation", "a\x80z", "a" + R + "z"},
        Utf8Case{"TruncatedAtEnd", "abc\xC3", "abc" + R},
        Utf8Case{"TruncatedBeforeAscii", "\xC3(", R + "("},
        Utf8Case{"TruncatedThreeByteIsOneReplacement", "\xE2\x82x", R + "x"},
        Utf8Case{"OverlongSlash", "\xC0\xAF", R + R},
        Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", R + R + R},
        Utf8Case{"Surrogate", "\xED\xA0\x80", R + R + R},
        Utf8Case{"AboveUnicodeRange", "\xF4\x90\x80\x80", R + R + R + R}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

struct FixedCase
{
    const char* name;
    double value;
    int precision;
    std::string expected;
};

class FormatFixedTest : public ::testing::TestWithParam<FixedCase>
{
};

TEST_P(FormatFixedTest, RoundsLikePrintfWithoutASignOnZero)
{
    EXPECT_EQ(FormatFixed(GetParam().value, GetParam().precision), GetParam().expected);
}

// 0.125 is exact in binary, a true tie, and goes to the even digit. The sign is dropped only when
// the rounded digits are all zero: -0.0012 gives "0.00" but -1.005 keeps its minus as "-1.0". What
// can't be printed, a NaN, an infinity or a precision of 100, gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatFixedTest,
    ::testing::Values(FixedCase{"Positive", 2.345, 1, "2.3"}, FixedCase{"HalfRoundsToEven", 0.125, 2, "0.12"},
                      FixedCase{"Negative", -1.005, 1, "-1.0"}, FixedCase{"NoDecimals", 7.6, 0, "8"},
                      FixedCase{"SmallNegativeIsZero", -0.0012, 2, "0.00"},
                      FixedCase{"NegativeZero", -0.0, 1, "0.0"}, FixedCase{"NegativeHalfToZero", -0.4, 0, "0"},
                      FixedCase{"NotANumber", std::nan(""), 2, ""},
                      FixedCase{"Infinite", -HUGE_VAL, 2, ""}, FixedCase{"PrecisionTooLarge", 1.0, 100, ""}),
    [](const ::testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

} // namespace
