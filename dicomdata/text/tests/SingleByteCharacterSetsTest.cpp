/*
 * Checks the decoder against expected texts spelled out as UTF-8 bytes. Named cases run through
 * one parameterised test that demands both acceptance and the exact output: the first suite covers
 * the mapping of each repertoire, the second escapes, delimiters and unmapped bytes. A separate
 * loop covers the character sets that must be refused.
 */
#include "dicomdata/text/SingleByteCharacterSets.h"

#include <gtest/gtest.h>

using QevDatapackage::SingleByteCharacterSets;

namespace
{

struct SingleByteCase
{
    // Becomes the test's name through the suite's lambda, so it must be unique within the suite
    // and hold only letters, digits and underscores.
    const char* name;
    const char* characterSet;
    std::string stored;
    std::string expectedUtf8;
};

class SingleByte : public ::testing::TestWithParam<SingleByteCase>
{
};

TEST_P(SingleByte, DecodesToUtf8)
{
    std::string out;
    // A refusal ends the case here, since `out` would hold no decoded text to compare.
    ASSERT_TRUE(SingleByteCharacterSets::ToUtf8(GetParam().characterSet, GetParam().stored, out));
    EXPECT_EQ(out, GetParam().expectedUtf8);
}

// One letter of every repertoire, named plainly and as a code extension.
#define KASTORIN_REPERTOIRE(number, byte, utf8)                                                          \
    SingleByteCase{"Ir" #number, "ISO_IR " #number, "a" byte, "a" utf8},                                \
        SingleByteCase{"Iso2022Ir" #number, "ISO 2022 IR " #number, "a" byte, "a" utf8},                \
        SingleByteCase{"Iso2022Ir" #number "AfterDefault", "\\ISO 2022 IR " #number, "a", "a"}

// Each macro line gives three cases. For 100, byte FC must become C3 BC under both spellings of
// the set; the third stores only "a" and checks that an empty first value is accepted and ASCII
// passes through.
INSTANTIATE_TEST_SUITE_P(
    Repertoires, SingleByte,
    ::testing::Values(KASTORIN_REPERTOIRE(100, "\xFC", "\xC3\xBC"),         // u umlaut
                      KASTORIN_REPERTOIRE(101, "\xB1", "\xC4\x85"),         // a ogonek
                      KASTORIN_REPERTOIRE(109, "\xA1", "\xC4\xA6"),         // H stroke
                      KASTORIN_REPERTOIRE(110, "\xA1", "\xC4\x84"),         // A ogonek
                      KASTORIN_REPERTOIRE(144, "\xBB", "\xD0\x9B"),         // Cyrillic El
                      KASTORIN_REPERTOIRE(127, "\xC7", "\xD8\xA7"),         // Arabic alef
                      KASTORIN_REPERTOIRE(126, "\xC1", "\xCE\x91"),         // Greek Alpha
                      KASTORIN_REPERTOIRE(138, "\xE0", "\xD7\x90"),         // Hebrew alef
                      KASTORIN_REPERTOIRE(148, "\xD0", "\xC4\x9E"),         // G breve
                      KASTORIN_REPERTOIRE(203, "\xA4", "\xE2\x82\xAC"),     // euro sign
                      KASTORIN_REPERTOIRE(166, "\xA1", "\xE0\xB8\x81"),     // Thai ko kai
                      KASTORIN_REPERTOIRE(13, "\xB1", "\xEF\xBD\xB1")),     // half-width katakana a
    [](const auto& info) { return std::string(info.param.name); });

// In DelimiterResets, BB after the escape is D0 9B, but after "^" the first value's Latin-1 reads
// the same byte as C2 BB. With an empty first value, "=" returns to a repertoire without an upper
// half, so BB becomes EF BF BD. An unknown escape loses only its ESC byte: "$BC" stays as text.
INSTANTIATE_TEST_SUITE_P(
    CodeExtensions, SingleByte,
    ::testing::Values(
        SingleByteCase{"DefaultOnlyIsAscii", "ISO_IR 6", "Smith^John", "Smith^John"},
        SingleByteCase{"EmptyFirstValueThenEscapeToLatin1", "\\ISO 2022 IR 100", "M\x1b-A\xFCller", "M\xC3\xBCller"},
        SingleByteCase{"DefaultThenLatin1", "ISO 2022 IR 6\\ISO 2022 IR 100", "M\x1b-A\xFCller", "M\xC3\xBCller"},
        // Greek and Cyrillic in one value, each designated by its escape.
        SingleByteCase{"SwitchBetweenRepertoires", "ISO 2022 IR 126\\ISO 2022 IR 144", "\xC1\x1b-L\xBB\x1b-F\xC1",
                       "\xCE\x91\xD0\x9B\xCE\x91"},
        // A delimiter makes the first value's repertoire active again.
        SingleByteCase{"DelimiterResets", "ISO 2022 IR 100\\ISO 2022 IR 144", "\x1b-L\xBB^\xBB",
                       "\xD0\x9B^\xC2\xBB"},
        SingleByteCase{"DelimiterResetsToDefault", "\\ISO 2022 IR 144", "\x1b-L\xBB=\xBB",
                       "\xD0\x9B=\xEF\xBF\xBD"},
        SingleByteCase{"UpperHalfWithoutRepertoire", "ISO_IR 6", "A\xE9", "A\xEF\xBF\xBD"},
        SingleByteCase{"UnknownEscapeReplaced", "ISO 2022 IR 100", "A\x1b$BC", "A\xEF\xBF\xBD$BC"},
        SingleByteCase{"EscapeCutShortReplaced", "ISO 2022 IR 100", "A\x1b-", "A\xEF\xBF\xBD-"},
        SingleByteCase{"Iso8859_6GapReplaced", "ISO_IR 127", "\xA1", "\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

// One multi-byte or unknown term refuses the whole text, even behind a single-byte first value.
TEST(SingleByteCharacterSets, MultiByteRepertoiresAreLeftToTheToolkit)
{
    for (const char* characterSet : {"ISO_IR 192", "GB18030", "GBK", "\\ISO 2022 IR 87", "ISO 2022 IR 149",
                                     "ISO_IR 100\\ISO_IR 192", "ISO 2022 IR 6\\ISO 2022 IR 58", "NOT A TERM"})
    {
        // Starts non-empty so that clearing `out` before refusing would also fail the test.
        std::string out = "untouched";
        EXPECT_FALSE(SingleByteCharacterSets::ToUtf8(characterSet, "A\xE9", out)) << characterSet;
        EXPECT_EQ(out, "untouched");
    }
}

} // namespace
