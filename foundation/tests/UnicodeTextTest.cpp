#include "foundation/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VornDicomCommon::AppendCaseFolded;
using VornDicomCommon::AppendDecomposed;
using VornDicomCommon::CaselessForm;
using VornDicomCommon::CaselessKey;
using VornDicomCommon::ComposeCanonically;
using VornDicomCommon::DecodeUtf8;
using VornDicomCommon::Nfc;
using VornDicomCommon::OrderCanonically;
using VornDicomCommon::RunClass;
using VornDicomCommon::RunClassOf;
using VornDicomCommon::TracedText;
using VornDicomCommon::WordClass;
using VornDicomCommon::WordClassOf;

namespace
{

std::u32string Folded(const std::u32string& text)
{
    std::u32string out;
    for (const char32_t c : text)
        AppendCaseFolded(c, out);
    return out;
}

struct FoldCase
{
    const char* name;
    std::u32string text;
    std::u32string folded;
};

class CaseFolding : public ::testing::TestWithParam<FoldCase>
{
};

TEST_P(CaseFolding, FoldsEveryScriptsCapitalsAndExpands)
{
    EXPECT_EQ(Folded(GetParam().text), GetParam().folded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaseFolding,
    ::testing::Values(
        FoldCase{"Ascii", U"MRI-T1 Doe", U"mri-t1 doe"}, FoldCase{"Latin1", U"MÜLLER Çé", U"müller çé"},
        FoldCase{"EveryOtherInExtendedLatin", U"ŁĄŻ", U"łąż"}, FoldCase{"SharpSExpands", U"STRAUß", U"strauss"},
        FoldCase{"CapitalSharpS", U"\u1E9E", U"ss"}, FoldCase{"DottedCapitalI", U"\u0130", U"i\u0307"},
        FoldCase{"GreekFinalSigma", U"ΣΟΦΟΣ σοφος", U"σοφοσ σοφοσ"}, FoldCase{"Cyrillic", U"ИВАНОВ", U"иванов"},
        FoldCase{"Armenian", U"ՀԱՅ", U"հայ"}, FoldCase{"Cherokee", U"\u13A0\uAB70", U"\u13A0\u13A0"},
        FoldCase{"Fullwidth", U"ＡＢＣ", U"ａｂｃ"}, FoldCase{"DeseretOutsideTheBmp", U"\U00010400", U"\U00010428"},
        FoldCase{"IdeographsAndKanaStay", U"山田たろうカ한", U"山田たろうカ한"},
        FoldCase{"DigitsAndSymbolsStay", U"0-9 ^=*", U"0-9 ^=*"}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

TEST(WordClassOf, LettersDigitsAndMarksMakeWordsAndCjkAndSoutheastAsianRunsUnspaced)
{
    const std::pair<std::u32string, WordClass> cases[] = {
        {U"aZ7ü\u0308жع٣", WordClass::Spaced},
        {U"山々たカｶー한\U00020B9Fกั\u0E48ກកက", WordClass::Unspaced},
        {U"- _^\u3000。・\u2010\uFFFD\U0010FFFF", WordClass::None},
    };
    for (const auto& [characters, expected] : cases)
        for (const char32_t character : characters)
            EXPECT_EQ(WordClassOf(character), expected) << "U+" << std::hex << static_cast<unsigned long>(character);
}

TEST(RunClassOf, TellsNumbersMarksCaseAndScript)
{
    const RunClass latinUpper = RunClassOf(U'A');
    EXPECT_TRUE(latinUpper.upper);
    EXPECT_FALSE(latinUpper.number);
    EXPECT_NE(latinUpper.script, 0u);
    // Letters of one script share it, whatever their case or block.
    for (const char32_t c : {U'a', U'É', U'ß', U'\u0141', U'\u1E9E', U'\uFF41'})
        EXPECT_EQ(RunClassOf(c).script, latinUpper.script) << "U+" << std::hex << static_cast<unsigned long>(c);
    EXPECT_NE(RunClassOf(U'Ж').script, latinUpper.script);
    EXPECT_NE(RunClassOf(U'α').script, RunClassOf(U'Ж').script);
    EXPECT_EQ(RunClassOf(U'\u02BC').script, 0u) << "a letter every script uses joins any";

    const std::pair<std::u32string, bool> upper[] = {
        {U"ZÀÞĀĲŸǄǅΣЖԱ\u10A0\u13A0\u1E9EＡ\U00010400", true},
        {U"zàþāĳÿǆσжաßµ\uAB70ａ\U00010428ªʰ", false},
    };
    for (const auto& [characters, expected] : upper)
        for (const char32_t c : characters)
            EXPECT_EQ(RunClassOf(c).upper, expected) << "U+" << std::hex << static_cast<unsigned long>(c);

    for (const char32_t c : {U'7', U'\u0663', U'²', U'\u2167'})
        EXPECT_TRUE(RunClassOf(c).number) << "U+" << std::hex << static_cast<unsigned long>(c);
    for (const char32_t c : {U'\u0301', U'\u0E31', U'\u093F', U'\u3099'})
        EXPECT_TRUE(RunClassOf(c).mark) << "U+" << std::hex << static_cast<unsigned long>(c);
    EXPECT_EQ(RunClassOf(U'-').word, WordClass::None);
    EXPECT_EQ(RunClassOf(U'_').word, WordClass::None);
}

struct NfcCase
{
    const char* name;
    std::u32string text;
    std::u32string nfc;
};

class Normalisation : public ::testing::TestWithParam<NfcCase>
{
};

// Beside these, Nfc agreed with Python's unicodedata.normalize("NFC") on every code point alone and
// on 200,000 random runs of bases and marks when the tables were made.
TEST_P(Normalisation, GivesTheCanonicalComposition)
{
    EXPECT_EQ(Nfc(GetParam().text), GetParam().nfc);
    EXPECT_EQ(Nfc(GetParam().nfc), GetParam().nfc) << "NFC is stable";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Normalisation,
    ::testing::Values(NfcCase{"CombiningAccentComposes", U"JOSE\u0301", U"JOSÉ"},
                      NfcCase{"PrecomposedStays", U"JOSÉ", U"JOSÉ"},
                      NfcCase{"TwoStepsAndMarksInCanonicalOrder", U"a\u0301\u0323", U"\u1EA1\u0301"},
                      NfcCase{"SecondMarkOfOneClassIsBlocked", U"a\u0301\u0301", U"á\u0301"},
                      NfcCase{"DecomposedThenComposedAgain", U"\u1E0A\u0323", U"\u1E0C\u0307"},
                      NfcCase{"SingletonsBecomeTheirTarget", U"\u212B\u2126\uF900", U"Å\u03A9\u8C48"},
                      NfcCase{"ExclusionsStayDecomposed", U"\u0958", U"\u0915\u093C"},
                      NfcCase{"HangulJamoComposeIntoSyllables", U"\u1112\u1169\u11BC\u1100\u1175\u11AF", U"홍길"},
                      NfcCase{"HangulSyllableTakesATrailingJamo", U"\uAE30\u11AF", U"길"},
                      NfcCase{"TwoStartersCompose", U"\u0B47\u0B3E", U"\u0B4B"},
                      NfcCase{"LeadingMarkStays", U"\u0301e", U"\u0301e"}, NfcCase{"Empty", U"", U""}),
    [](const ::testing::TestParamInfo<NfcCase>& info) { return std::string(info.param.name); });

TEST(Normalisation, TracesEachCharacterToThoseItCameFrom)
{
    TracedText nfc;
    const std::u32string source = U"e\u0301\u212Bx\u0307\u0323";
    for (std::uint32_t i = 0; i < source.size(); ++i)
        AppendDecomposed(source[i], i, i, nfc);
    OrderCanonically(nfc);
    ComposeCanonically(nfc);
    EXPECT_EQ(nfc.characters, U"éÅ\u1E8B\u0323");
    EXPECT_EQ(nfc.first, (std::vector<std::uint32_t>{0, 2, 3, 5}));
    EXPECT_EQ(nfc.last, (std::vector<std::uint32_t>{1, 2, 4, 5}));
}

struct CaselessCase
{
    const char* name;
    std::u32string text;
    std::u32string form;
};

class Caseless : public ::testing::TestWithParam<CaselessCase>
{
};

std::string Utf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text)
    {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
            out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        else
            out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

// Most texts take their form a character at a time, the others through the whole normalisation;
// both agreed with Python's NFC of the case folding of the NFD on every code point alone and on
// 700,000 random runs of letters and marks when the tables were made.
TEST_P(Caseless, FoldsCaseCanonicalFormsAndWidthAlike)
{
    const CaselessCase& c = GetParam();
    EXPECT_EQ(CaselessForm(c.text).characters, c.form);
    EXPECT_EQ(CaselessKey(Utf8(c.text)), c.form);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Caseless,
    ::testing::Values(
        CaselessCase{"Ascii", U"CT Smith-2", U"ct smith-2"}, CaselessCase{"PrecomposedCapital", U"MÜLLER", U"müller"},
        CaselessCase{"SharpSExpands", U"STRAUß", U"strauss"},
        CaselessCase{"CombiningAccentComposes", U"JOSE\u0301", U"josé"},
        CaselessCase{"MarksPutInOrder", U"A\u0301\u0323", U"\u1EA1\u0301"},
        CaselessCase{"FullwidthAsAscii", U"ＳＭＩＴＨ１", U"smith1"}, CaselessCase{"KelvinSign", U"\u212A", U"k"},
        CaselessCase{"DottedCapitalI", U"\u0130", U"i\u0307"}, CaselessCase{"TitlecaseDigraph", U"\u01C4", U"\u01C6"},
        CaselessCase{"ThaiMarksStay", U"ผู้ป่วย", U"ผู้ป่วย"},
        CaselessCase{"HangulJamo", U"\u1112\u1169\u11BC", U"홍"},
        CaselessCase{"CompatibilityIdeograph", U"\uF900", U"\u8C48"},
        // The iota below folds to a letter after the mark that follows it is put in order with it.
        CaselessCase{"IotaBelowBeforeAMark", U"\u1FF2\u1DF6", U"\u1F7C\u1DF6\u03B9"}),
    [](const ::testing::TestParamInfo<CaselessCase>& info) { return std::string(info.param.name); });

TEST(Caseless, TracesEachCharacterOfTheFormToThoseItCameFrom)
{
    const TracedText direct = CaselessForm(U"Straße");
    EXPECT_EQ(direct.characters, U"strasse");
    EXPECT_EQ(direct.first, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 4, 5}));
    EXPECT_EQ(direct.last, direct.first);
    const TracedText composed = CaselessForm(U"E\u0301x");
    EXPECT_EQ(composed.characters, U"éx");
    EXPECT_EQ(composed.first, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(composed.last, (std::vector<std::uint32_t>{1, 2}));
}

struct DecodeCase
{
    const char* name;
    std::string text;
    std::u32string characters;
    std::vector<bool> wellFormed;
};

class Utf8Decoding : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(Utf8Decoding, GivesEachCharacterAndReplacesIllFormedSequences)
{
    const DecodeCase& c = GetParam();
    std::u32string characters;
    std::vector<bool> wellFormed;
    for (std::size_t at = 0; at < c.text.size();)
    {
        char32_t character = 0;
        wellFormed.push_back(DecodeUtf8(c.text, at, character));
        characters.push_back(character);
    }
    EXPECT_EQ(characters, c.characters);
    EXPECT_EQ(wellFormed, c.wellFormed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    ::testing::Values(
        DecodeCase{"EveryLength", "a\xC3\xBC\xE5\xB1\xB1\xF0\x90\x90\x80", U"aü山\U00010400", {true, true, true, true}},
        DecodeCase{"CutSequenceIsOneReplacement", "\xE5\xB1x", U"\uFFFDx", {false, true}},
        DecodeCase{"OverlongAndStrayContinuation", "\xC0\xAF\x80", U"\uFFFD\uFFFD\uFFFD", {false, false, false}},
        DecodeCase{"Surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", {false, false, false}},
        DecodeCase{"CutAtTheEnd", "a\xF0\x90\x90", U"a\uFFFD", {true, false}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

} // namespace
