#include "foundation/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VornDicomCommon::AppendCaseFolded;
using VornDicomCommon::DecodeUtf8;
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

TEST(WordClassOf, LettersDigitsAndMarksMakeWordsAndCjkRunsUnspaced)
{
    const std::pair<std::u32string, WordClass> cases[] = {
        {U"aZ7ü\u0308жع٣ก", WordClass::Spaced},
        {U"山々たカｶー한\U00020B9F", WordClass::Unspaced},
        {U"- _^\u3000。・\u2010\uFFFD\U0010FFFF", WordClass::None},
    };
    for (const auto& [characters, expected] : cases)
        for (const char32_t character : characters)
            EXPECT_EQ(WordClassOf(character), expected) << "U+" << std::hex << static_cast<unsigned long>(character);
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
