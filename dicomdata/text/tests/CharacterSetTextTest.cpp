#include "dicomdata/text/CharacterSetText.h"

#include <gtest/gtest.h>

#include <string>

using QevDatapackage::CharacterSetText;

namespace
{

struct CharacterSetCase
{
    const char* name;
    const char* characterSets;
    std::string stored;
    std::string expectedUtf8;
};

class CharacterSetReading : public ::testing::TestWithParam<CharacterSetCase>
{
};

TEST_P(CharacterSetReading, ReadsAsUtf8)
{
    EXPECT_EQ(CharacterSetText::ToUtf8(GetParam().characterSets, GetParam().stored), GetParam().expectedUtf8);
}

// One letter of every single-byte set, named plainly, as a code extension, and designated by its
// escape after the default repertoire.
#define KASTORIN_REPERTOIRE(number, escape, byte, utf8)                                                          \
    CharacterSetCase{"Ir" #number, "ISO_IR " #number, "a" byte, "a" utf8},                                      \
        CharacterSetCase{"Iso2022Ir" #number, "ISO 2022 IR " #number, "a" byte, "a" utf8},                      \
        CharacterSetCase{"Iso2022Ir" #number "ByEscape", "\\ISO 2022 IR " #number, "a\x1b" escape byte "^a",     \
                         "a" utf8 "^a"}

INSTANTIATE_TEST_SUITE_P(
    SingleByteSets, CharacterSetReading,
    ::testing::Values(KASTORIN_REPERTOIRE(100, "-A", "\xFC", "ü"), KASTORIN_REPERTOIRE(101, "-B", "\xB1", "ą"),
                      KASTORIN_REPERTOIRE(109, "-C", "\xA1", "Ħ"), KASTORIN_REPERTOIRE(110, "-D", "\xA1", "Ą"),
                      KASTORIN_REPERTOIRE(144, "-L", "\xBB", "Л"), KASTORIN_REPERTOIRE(127, "-G", "\xC7", "ا"),
                      KASTORIN_REPERTOIRE(126, "-F", "\xC1", "Α"), KASTORIN_REPERTOIRE(138, "-H", "\xE0", "א"),
                      KASTORIN_REPERTOIRE(148, "-M", "\xD0", "Ğ"), KASTORIN_REPERTOIRE(203, "-b", "\xA4", "€"),
                      KASTORIN_REPERTOIRE(166, "-T", "\xA1", "ก"), KASTORIN_REPERTOIRE(13, ")I", "\xB1", "ｱ")),
    [](const auto& info) { return std::string(info.param.name); });

// The examples of the standard's annexes on character sets, byte for byte.
INSTANTIATE_TEST_SUITE_P(
    StandardExamples, CharacterSetReading,
    ::testing::Values(
        // Japanese: JIS X 0208 in G0 after the default repertoire.
        CharacterSetCase{"JapaneseIr87", "\\ISO 2022 IR 87",
                         "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B=\x1b$B$d$^$@\x1b(B^\x1b$B$?$m$&\x1b(B",
                         "Yamada^Tarou=山田^太郎=やまだ^たろう"},
        // Japanese: JIS X 0201 (katakana in G1, romaji in G0) first, then JIS X 0208.
        CharacterSetCase{"JapaneseIr13AndIr87", "ISO 2022 IR 13\\ISO 2022 IR 87",
                         "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1b$B;3ED\x1b(J^\x1b$BB@O:\x1b(J=\x1b$B$d$^$@\x1b(J^"
                         "\x1b$B$?$m$&\x1b(J",
                         "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう"},
        // Korean: KS X 1001 in G1, designated again in each component.
        CharacterSetCase{"KoreanIr149", "\\ISO 2022 IR 149",
                         "Hong^Gildong=\x1b$)C\xFB\xF3^\x1b$)C\xD1\xCE\xD4\xD7=\x1b$)C\xC8\xAB^\x1b$)C\xB1\xE6\xB5\xBF",
                         "Hong^Gildong=洪^吉洞=홍^길동"},
        // Chinese: GB18030, without code extensions.
        CharacterSetCase{"ChineseGb18030", "GB18030", "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\xB6\xAB=",
                         "Wang^XiaoDong=王^小东="},
        CharacterSetCase{"ChineseGb18030Lines", "GB18030",
                         "The first line includes\xD6\xD0\xCE\xC4.\r\nThe second line includes\xD6\xD0\xCE\xC4, too.",
                         "The first line includes中文.\r\nThe second line includes中文, too."}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    MultiByteSets, CharacterSetReading,
    ::testing::Values(
        CharacterSetCase{"ChineseIr58", "\\ISO 2022 IR 58", "Zhang^SanFeng=\x1b$)A\xD5\xC5^\x1b$)A\xC8\xFD\xB7\xE1=",
                         "Zhang^SanFeng=张^三丰="},
        // GBK holds the traditional characters GB 2312 lacks; GB18030 also its four-byte forms.
        CharacterSetCase{"Gbk", "GBK", "\x96\x7C\xB6\xAB", "東东"},
        CharacterSetCase{"Gb18030FourBytes", "GB18030", "\x81\x30\x81\x30", "\xC2\x80"},
        // JIS X 0212 in G0, beside JIS X 0208.
        CharacterSetCase{"JapaneseIr159", "\\ISO 2022 IR 87\\ISO 2022 IR 159", "\x1b$(D0!\x1b$B;3\x1b(B", "丂山"},
        // Latin-1 in G1 and JIS X 0208 in G0 at once.
        CharacterSetCase{"Latin1BesideIr87", "ISO 2022 IR 100\\ISO 2022 IR 87", "M\xFCller=\x1b$B;3ED\x1b(B",
                         "Müller=山田"},
        // "^" and "=" inside a run of two-byte characters are halves of them, not delimiters.
        CharacterSetCase{"DelimiterBytesInsideJisCharacters", "\\ISO 2022 IR 87", "\x1b$B$^$=\x1b(B", "まそ"},
        // A writer that does not switch back before "^" or "=": each component starts in the
        // sets of the first value all the same.
        CharacterSetCase{"ComponentsStartInTheFirstSets", "ISO 2022 IR 13\\ISO 2022 IR 149", "\x1b$)C\xC8\xAB^\xD4\xCF",
                         "홍^ﾔﾏ"},
        CharacterSetCase{"KatakanaInG0", "ISO 2022 IR 13", "\x1b(I1\x1b(JA", "ｱA"},
        // A Korean writer that designates KS X 1001 once, for the whole value.
        CharacterSetCase{"KoreanDesignatedOnce", "ISO 2022 IR 149", "\xC8\xAB\xB1\xE6\xB5\xBF", "홍길동"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    WhatWritersGetWrong, CharacterSetReading,
    ::testing::Values(
        CharacterSetCase{"DefaultOnlyIsAscii", "ISO_IR 6", "Smith^John", "Smith^John"},
        // Bytes of the upper half under a set that has none are read as Windows-1252 reads them,
        // as where no set is declared.
        CharacterSetCase{"Latin1UnderIr6", "ISO_IR 6", "M\xFCller \x93J\x94", "Müller “J”"},
        // The only set of the upper half declared, without its escape.
        CharacterSetCase{"Latin1DeclaredWithoutEscape", "ISO 2022 IR 6\\ISO 2022 IR 100", "M\xFCller", "Müller"},
        CharacterSetCase{"CyrillicDeclaredWithoutEscape", "\\ISO 2022 IR 144", "\xBB\xEE\xDA\xE1", "Люкс"},
        CharacterSetCase{"EmptyFirstValueThenEscapeToLatin1", "\\ISO 2022 IR 100", "M\x1b-A\xFCller", "Müller"},
        CharacterSetCase{"SwitchBetweenRepertoires", "ISO 2022 IR 126\\ISO 2022 IR 144", "\xC1\x1b-L\xBB\x1b-F\xC1",
                         "\xCE\x91\xD0\x9B\xCE\x91"}, // Greek Alpha, Cyrillic El, Greek Alpha
        // A delimiter makes the first value's sets active again.
        CharacterSetCase{"DelimiterResets", "ISO 2022 IR 100\\ISO 2022 IR 144", "\x1b-L\xBB^\xBB", "Л^»"},
        CharacterSetCase{"LineEndResets", "ISO 2022 IR 100\\ISO 2022 IR 144", "\x1b-L\xBB\r\n\xBB", "Л\r\n»"},
        CharacterSetCase{"LooselySpelledTerm", "ISO_IR_100", "M\xFCller", "Müller"},
        CharacterSetCase{"ToolkitSpelling", "iso-ir 144", "\xBB", "Л"},
        // A byte the set in force lacks: read as Windows-1252, not lost.
        CharacterSetCase{"Iso8859_6Gap", "ISO_IR 127", "\xA1\xC7", "¡ا"},
        CharacterSetCase{"HalfACharacter", "\\ISO 2022 IR 149", "\x1b$)C\xC8", "È"},
        CharacterSetCase{"PairKsX1001Lacks", "\\ISO 2022 IR 149", "\x1b$)C\xAF\xA1", "¯¡"},
        CharacterSetCase{"Gb18030Broken", "GB18030", "a\x80" "b", "a€b"},
        // An escape of a set unknown here, or one cut short, shows as U+FFFD.
        CharacterSetCase{"UnknownEscape", "ISO 2022 IR 100", "A\x1b$+XBC", "A\xEF\xBF\xBD" "BC"},
        CharacterSetCase{"EscapeCutShort", "ISO 2022 IR 100", "A\x1b-", "A\xEF\xBF\xBD-"},
        // A first value of a set unknown here: as where none is declared.
        CharacterSetCase{"UnknownSet", "ISO_IR 999", "M\xC3\xBCller M\xFCller", "Müller Müller"},
        // Only the first value says UTF-8.
        CharacterSetCase{"Utf8SecondIsLatin1", "ISO_IR 100\\ISO_IR 192", "A\xE9", "Aé"},
        CharacterSetCase{"Utf8", "ISO_IR 192", "M\xC3\xBCller \xEF\xBF\xBD", "Müller \xEF\xBF\xBD"},
        CharacterSetCase{"Utf8DeclaredLatin1Written", "ISO_IR 192", "M\xFCller", "Müller"},
        CharacterSetCase{"NoneDeclared", "", "M\xFCller", "Müller"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the bytes, the result is well-formed UTF-8 and holds no U+FFFD but for an escape it
// could not read: every byte of every set has a reading.
TEST(CharacterSetText, EveryByteOfEverySetHasAReading)
{
    const char* sets[] = {"ISO_IR 6",        "ISO_IR 100",      "ISO_IR 127",      "ISO_IR 138",
                          "ISO_IR 166",      "ISO 2022 IR 13",  "\\ISO 2022 IR 87", "\\ISO 2022 IR 149",
                          "\\ISO 2022 IR 58", "GB18030",         "GBK",             "ISO_IR 192"};
    std::string every;
    for (int b = 1; b < 256; ++b)
        if (b != 0x1B)
            every.push_back(static_cast<char>(b));
    for (const char* set : sets)
        for (const std::string designation : {"", "\x1b$B", "\x1b$)C", "\x1b$)A", "\x1b$(D", "\x1b)I", "\x1b-T"})
        {
            SCOPED_TRACE(std::string(set) + " " + designation.substr(designation.empty() ? 0 : 1));
            const std::string read = CharacterSetText::ToUtf8(set, designation + every + every);
            EXPECT_EQ(read.find("\xEF\xBF\xBD"), std::string::npos);
            std::string::size_type at = 0;
            for (; at < read.size();)
            {
                const unsigned char lead = static_cast<unsigned char>(read[at]);
                const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                ASSERT_LE(at + length, read.size());
                for (std::size_t k = 1; k < length; ++k)
                    ASSERT_EQ(static_cast<unsigned char>(read[at + k]) & 0xC0u, 0x80u);
                at += length;
            }
        }
}

TEST(CharacterSetText, OnlyTheFirstValueSaysUtf8)
{
    EXPECT_TRUE(CharacterSetText::IsUtf8(""));
    EXPECT_TRUE(CharacterSetText::IsUtf8("ISO_IR 192"));
    EXPECT_FALSE(CharacterSetText::IsUtf8("ISO_IR 100\\ISO_IR 192"));
    EXPECT_FALSE(CharacterSetText::IsUtf8("\\ISO 2022 IR 87"));
}

} // namespace
