/*
 * Checks how text becomes a key under which names that read alike are equal: characters are
 * classified, folded to a key without case, blanks or most accents, and each key character is
 * traced back to its source. Tables pin exact keys, pairs that must agree and the decoding of
 * well-formed and broken bytes, while single tests cover classes, traces and names that must stay
 * apart. The two tests that take memory away from ICU do so in a child process, so that the other
 * tests keep a working ICU.
 */
#include "foundation/UnicodeText.h"
#include "foundation/testsupport/IcuWithoutMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using VornDicomCommon::AsUtf8;
using VornDicomCommon::DecodeUtf8;
using VornDicomCommon::Fold;
using VornDicomCommon::FoldedKey;
using VornDicomCommon::FoldedText;
using VornDicomCommon::FoldingShortfall;
using VornDicomCommon::IsAscii;
using VornDicomCommon::RunClass;
using VornDicomCommon::RunClassOf;
using VornDicomCommon::Spelling;
using VornDicomCommon::WordClass;
using VornDicomCommon::WordClassOf;

namespace
{

TEST(WordClassOf, LettersDigitsAndMarksMakeWordsAndCjkAndSoutheastAsianRunsUnspaced)
{
    // Each character is classified alone, without its neighbours, so a combining mark such as
    // U+0308 counts as part of a spaced word by itself. Hangul stands with kana and ideographs in
    // the unspaced row.
    const std::pair<std::u32string, WordClass> cases[] = {
        {U"aZ7ü\u0308жع٣", WordClass::Spaced},
        {U"山々たカｶー한\U00020B9Fกั\u0E48ກកက", WordClass::Unspaced},
        {U"- _^\u3000。・\u2010\uFFFD\U0010FFFF", WordClass::None},
    };
    // The cast gives std::hex an integer to print, so a failure names the code point.
    for (const auto& [characters, expected] : cases)
        for (const char32_t character : characters)
            EXPECT_EQ(WordClassOf(character), expected) << "U+" << std::hex << static_cast<unsigned long>(character);
}

TEST(RunClassOf, TellsNumbersMarksCaseAndScript)
{
    // Script values are only compared with each other; the one with a meaning of its own is 0, for
    // characters tied to no single script.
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

    // A titlecase digraph such as U+01C5 counts as upper. Letters without a capital form of their
    // own, such as the ordinal U+00AA and the raised U+02B0, do not.
    const std::pair<std::u32string, bool> upper[] = {
        {U"ZÀÞĀĲŸǄǅΣЖԱ\u10A0\u13A0\u1E9EＡ\U00010400", true},
        {U"zàþāĳÿǆσжաßµ\uAB70ａ\U00010428ªʰ", false},
    };
    for (const auto& [characters, expected] : upper)
        for (const char32_t c : characters)
            EXPECT_EQ(RunClassOf(c).upper, expected) << "U+" << std::hex << static_cast<unsigned long>(c);

    // More than decimal digits: a superscript two and the single-character Roman numeral U+2167
    // are numbers too.
    for (const char32_t c : {U'7', U'\u0663', U'²', U'\u2167'})
        EXPECT_TRUE(RunClassOf(c).number) << "U+" << std::hex << static_cast<unsigned long>(c);
    // Both kinds of combining mark count, those that take no width, like U+0301, and those that
    // do, like the Devanagari vowel sign U+093F.
    for (const char32_t c : {U'\u0301', U'\u0E31', U'\u093F', U'\u3099'})
        EXPECT_TRUE(RunClassOf(c).mark) << "U+" << std::hex << static_cast<unsigned long>(c);
    EXPECT_EQ(RunClassOf(U'-').word, WordClass::None);
    EXPECT_EQ(RunClassOf(U'_').word, WordClass::None);
}

TEST(RunClassOf, InvisibleCharactersAreNeitherLettersNorBoundaries)
{
    // These have no word class, just as a hyphen has none, so code that takes None for the end of
    // a word must look at invisible first. Otherwise a soft hyphen would cut a name in two. The
    // Arabic tatweel U+0640 belongs here because it merely stretches the line between letters.
    for (const char32_t c : {U'\u00AD', U'\u200B', U'\u200D', U'\u034F', U'\u2060', U'\uFEFF', U'\u0640'})
    {
        const RunClass run = RunClassOf(c);
        EXPECT_TRUE(run.invisible) << "U+" << std::hex << static_cast<unsigned long>(c);
        EXPECT_EQ(run.word, WordClass::None) << "U+" << std::hex << static_cast<unsigned long>(c);
    }
    EXPECT_FALSE(RunClassOf(U'-').invisible);
    EXPECT_FALSE(RunClassOf(U'\u00A0').invisible) << "a no-break space is a blank";
    // Letters and digits in another shape are letters and digits.
    EXPECT_EQ(RunClassOf(U'\u24C8').word, WordClass::Spaced);
    EXPECT_TRUE(RunClassOf(U'\u2460').number);
}

struct KeyCase
{
    const char* name;
    std::string text;
    std::u32string key;
};

class FoldedKeys : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(FoldedKeys, KeepWhatAReaderWeighs)
{
    // Both ways to a key must agree, the short one that returns the key alone and Fold, which also
    // returns the traces.
    EXPECT_EQ(FoldedKey(GetParam().text), GetParam().key);
    EXPECT_EQ(Fold(GetParam().text).key, GetParam().key);
}

// Some keys are longer than their text: the last kana of the Katakana row splits into a base and
// U+3099, so three characters give four, and one Hangul syllable gives three jamo. In the upsilon
// row the accent and the soft hyphen between the last two letters don't part them, so they give
// "ou", while the upsilon that follows a blank gives "y".
INSTANTIATE_TEST_SUITE_P(
    Table, FoldedKeys,
    ::testing::Values(
        KeyCase{"Ascii", "CT Smith-2, O'Brien", U"ctsmith2obrien"},
        KeyCase{"AccentsAndCase", "MÜLLER-Lüdenscheidt Çé", U"mullerludenscheidtce"},
        KeyCase{"LatinLettersWithoutADecomposition", "Søren Łukasz Æbelø", U"sorenlukaszaebelo"},
        KeyCase{"SharpS", "STRAUß \u1E9E", U"straussss"}, KeyCase{"TurkishI", "İlker Işık", U"ilkerisik"},
        KeyCase{"CyrillicSpelledInAscii", "Иванов", U"ivanov"}, KeyCase{"GreekSpelledInAscii", "ΣΟΦΟΣ", U"sophos"},
        // An upsilon after alpha, epsilon or omicron is "u" (over a blank it is not).
        KeyCase{"GreekUpsilonAfterAVowel", "ΠΑΠΑΔΟΠΟΥΛΟΣ Σταύρος ευ ο Υ ο\u0301\u00ADυ", U"papadopoulosstauroseuoyou"},
        KeyCase{"KatakanaAsHiraganaWithItsVoicing", "ヤマダ", U"やまた\u3099"},
        KeyCase{"HangulAsJamo", "홍", U"\u1112\u1169\u11BC"}, KeyCase{"IdeographsStay", "山田\uF900", U"山田\u8C48"},
        KeyCase{"DigitsOfEveryScript", "٤٢ ４2 ②", U"42422"}, KeyCase{"ThaiVowelsStay", "ผู้ป่วย", U"ผู้ป่วย"},
        KeyCase{"HebrewWithoutPoints", "כֹּהֵן", U"כהן"},
        KeyCase{"BlanksPunctuationAndSymbolsGo", "- _^\u3000。・\u2010\uFFFD\U0010FFFF", U""}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

struct SameCase
{
    const char* name;
    std::string one;
    std::string other;
};

class ReadAlike : public ::testing::TestWithParam<SameCase>
{
};

// Only equality is checked here; what a key looks like is pinned by the KeyCase table.
TEST_P(ReadAlike, HaveOneKey)
{
    EXPECT_EQ(FoldedKey(GetParam().one), FoldedKey(GetParam().other));
}

// The last row holds because canonical ordering sorts marks by combining class: U+0E38 comes
// before U+0E48 whichever was typed first.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadAlike,
    ::testing::Values(SameCase{"CombiningAndPrecomposedAccent", "Jose\u0301 RENE\u0301E", "josé renée"},
                      SameCase{"InvisibleCharacters", "SMI\u00ADT\u200BH\u200D\u034F\u2060", "smith"},
                      SameCase{"GreekCapitalsWithoutTonos", "ΠΑΠΑΔΟΠΟΥΛΟΣ", "Παπαδόπουλος"},
                      SameCase{"GreekInLatinLetters", "ΠΑΠΑΔΟΠΟΥΛΟΣ", "Papadopoulos"},
                      SameCase{"CyrillicYoAsYe", "Королёв", "КОРОЛЕВ"}, SameCase{"Fullwidth", "ＳＭＩＴＨ１", "smith1"},
                      SameCase{"HalfwidthKatakana", "ﾔﾏﾀﾞ", "ヤマダ"},
                      SameCase{"KatakanaAndHiragana", "ヤマダ", "やまだ"},
                      SameCase{"ArabicMarksAndTatweel", "مُحَمَّد", "محـمد"}, SameCase{"Ligature", "\uFB01le", "FILE"},
                      SameCase{"CircledLetters", "\u24C8\u24DC\u24D8\u24E3\u24D7", "Smith"},
                      SameCase{"MarksOfTwoCharactersInEitherOrder", "ก\u0E48\u0E38", "ก\u0E38\u0E48"}),
    [](const ::testing::TestParamInfo<SameCase>& info) { return std::string(info.param.name); });

TEST(FoldedKey, KeepsWhatTellsNamesApart)
{
    // The other side of the bargain: folding too much would make different people match. Letters
    // that merely look alike, such as O and 0, stay apart as well.
    EXPECT_NE(FoldedKey("山田"), FoldedKey("山口"));
    EXPECT_NE(FoldedKey("た"), FoldedKey("だ")) << "kana's voicing is a letter of its own";
    EXPECT_NE(FoldedKey("กิ"), FoldedKey("ก")) << "a Thai vowel";
    EXPECT_NE(FoldedKey("O"), FoldedKey("0"));
}

TEST(FoldedKey, SpellsUmlautsOutWhenAsked)
{
    // Only the umlauts change: ä, ö and ü gain an "e", while ß is "ss" in both spellings and other
    // accents are still dropped. The key of "Müller" then equals that of "Mueller", which the
    // default spelling doesn't give.
    EXPECT_EQ(FoldedKey("Müller Jürgen Öztürk Bär", Spelling::UmlautsSpelledOut), U"muellerjuergenoeztuerkbaer");
    EXPECT_EQ(FoldedKey("MÜLLER", Spelling::UmlautsSpelledOut), U"mueller");
    EXPECT_EQ(FoldedKey("Müller"), U"muller");
    EXPECT_EQ(FoldedKey("Straße José", Spelling::UmlautsSpelledOut), U"strassejose");
}

TEST(Fold, TracesEachKeyCharacterToTheCharacterItCameFrom)
{
    const FoldedText sharp = Fold("Straße");
    EXPECT_EQ(sharp.key, U"strasse");
    // One entry per key character, holding the index of its source character. The sharp s at index
    // 4 gives two key characters, hence 4 twice.
    EXPECT_EQ(sharp.source, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 4, 5}));
    // One entry per character plus a closing one: character i owns the key characters from
    // keyBegin[i] up to, not including, keyBegin[i + 1]. For the sharp s that is 4 to 6.
    EXPECT_EQ(sharp.keyBegin, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 6, 7}));

    const FoldedText accent = Fold("E\u0301-x\u00AD");
    EXPECT_EQ(accent.characters, U"E\u0301-x\u00AD");
    EXPECT_EQ(accent.key, U"ex");
    EXPECT_EQ(accent.source, (std::vector<std::uint32_t>{0, 3}));
    // Equal neighbours mark a character that gave nothing to the key: the accent and the hyphen
    // both own 1 to 1, and the soft hyphen owns 2 to 2.
    EXPECT_EQ(accent.keyBegin, (std::vector<std::uint32_t>{0, 1, 1, 1, 2, 2}));
    // Byte positions in the UTF-8 text, again with a closing entry. U+0301 and U+00AD take two
    // bytes each, so five characters end at byte 7.
    EXPECT_EQ(accent.offsets, (std::vector<std::uint32_t>{0, 1, 3, 4, 5, 7}));
    EXPECT_TRUE(accent.classes[1].mark);
    EXPECT_EQ(accent.classes[2].word, WordClass::None);
    EXPECT_TRUE(accent.classes[4].invisible);

    const FoldedText kana = Fold("ﾀﾞ");
    EXPECT_EQ(kana.key, U"た\u3099");
    // The halfwidth voicing mark is a character of its own in the text, so it traces to itself and
    // not to the kana before it.
    EXPECT_EQ(kana.source, (std::vector<std::uint32_t>{0, 1}));

    const FoldedText greek = Fold("ΨΟΥ");
    EXPECT_EQ(greek.key, U"psou");
    EXPECT_EQ(greek.source, (std::vector<std::uint32_t>{0, 0, 1, 2})) << "the u is the upsilon's";
    EXPECT_TRUE(greek.complete);
}

// Folds as ICU does when it can have no memory: it makes no normalizer and no transliterator. Each
// text that needed one says its key is incomplete and the shortfall names what was missing, while
// ASCII still folds. Ends the process: 0 when all holds.
void FoldWithoutIcuMemory()
{
    // Comes before the first fold, so that no normalizer or transliterator made earlier can serve.
    const bool starved = VornDicomCommon::StarveIcu();
    const FoldedText greek = Fold("ΣΟΦΟΣ smith");
    const FoldedText latin = Fold("Smith-2");
    // Read after the folds, since it is they that find out what is missing.
    const std::string shortfall = FoldingShortfall();
    std::fprintf(stderr, "starved %d, Greek complete %d, Latin complete %d, shortfall \"%s\"\n", starved,
                 greek.complete, latin.complete, shortfall.c_str());
    const bool ok = starved && !greek.complete && latin.complete && latin.key == U"smith2" &&
                    shortfall.find("NFKC") != std::string::npos && shortfall.find("Greek-Latin") != std::string::npos;
    // The exit code carries the verdict, because a failed expectation in the child process would
    // not count in the parent.
    std::exit(ok ? 0 : 1);
}

TEST(Fold, SaysWhatIcuCouldNotGive)
{
    // This style runs the test program anew for the child, so its ICU has not been used by earlier
    // tests. A plain fork would inherit whatever they had already made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FoldWithoutIcuMemory(), ::testing::ExitedWithCode(0), "");
    // Greek on purpose: it needs the transliterator that the child was denied.
    EXPECT_TRUE(Fold("ΣΟΦΟΣ").complete) << "this process's ICU has all it needs";
    EXPECT_EQ(FoldingShortfall(), "");
}

// Folds while ICU has no memory for a while, once its own setup is done (normalizers and the list
// of transliterators made): what it could not make meanwhile is asked for again, so the texts
// folded after the shortage are complete and the shortfall empty. Ends the process: 0 when all holds.
void FoldThroughAPassingShortage()
{
    const bool installed = VornDicomCommon::SetIcuStarved(false);
    // Needs the normalizer, which is thereby made while there is memory, but holds no Greek, so
    // the Greek-Latin transliterator is still unmade when the shortage begins.
    const bool before = Fold("Élise").complete;
    VornDicomCommon::SetIcuStarved(true);
    const FoldedText during = Fold("ΣΟΦΟΣ");
    // Taken before memory returns and the next fold runs, because after that fold the shortfall
    // must be empty again.
    const std::string shortfall = FoldingShortfall();
    VornDicomCommon::SetIcuStarved(false);
    const FoldedText after = Fold("ΣΟΦΟΣ");
    // Copying the key into narrow characters is readable here because the expected key is ASCII.
    std::fprintf(stderr, "before %d, during %d (\"%s\"), after %d \"%s\" (\"%s\")\n", before, during.complete,
                 shortfall.c_str(), after.complete, std::string(after.key.begin(), after.key.end()).c_str(),
                 FoldingShortfall().c_str());
    const bool ok = installed && before && !during.complete && shortfall.find("Greek-Latin") != std::string::npos &&
                    after.complete && after.key == U"sophos" && FoldingShortfall().empty();
    std::exit(ok ? 0 : 1);
}

TEST(Fold, AsksIcuAgainAfterAShortage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FoldThroughAPassingShortage(), ::testing::ExitedWithCode(0), "");
}

TEST(IsAscii, LooksAtEveryByte)
{
    EXPECT_TRUE(IsAscii(""));
    // 0x7F is the last ASCII value and must pass; 0x80 on the next line is the first that must
    // not.
    EXPECT_TRUE(IsAscii("SMITH^JOHN, a text of more than eight bytes\x7F"));
    EXPECT_FALSE(IsAscii("\x80"));
    // The first non-ASCII byte lies past 16 bytes here, past 8 in the next check and at index 4 in
    // the last, so a scan in blocks must look at each block and at the rest. The last literal is
    // in two pieces because the digits would otherwise belong to the \xFF escape.
    EXPECT_FALSE(IsAscii("0123456789abcdef\xC3\xBC"));
    EXPECT_FALSE(IsAscii("01234567\xE5\xB1\xB1"));
    EXPECT_FALSE(IsAscii(std::string_view("0123\xFF"
                                          "5678",
                                          9)));
}

struct DecodeCase
{
    const char* name;
    std::string text;
    std::u32string characters;
    // One flag per decoded character, false where U+FFFD stands in for broken bytes; the character
    // alone could not tell that from a U+FFFD in the text.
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
    // DecodeUtf8 moves the position itself, and must do so on broken input too or the loop would
    // not end. In "\xE5\xB1x" the first call passes two bytes and reports false, the second reads
    // the x.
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

struct BytesCase
{
    const char* name;
    std::string bytes;
    std::string utf8;
};

class AsUtf8Reading : public ::testing::TestWithParam<BytesCase>
{
};

TEST_P(AsUtf8Reading, KeepsUtf8AndReadsOtherBytesAsWindows1252)
{
    EXPECT_EQ(AsUtf8(GetParam().bytes), GetParam().utf8);
}

// The choice is made for each sequence, not for the whole text: in "M\xC3\xBCller \xE9" the valid
// pair stays and only E9 is converted, to C3 A9. Nothing becomes U+FFFD: a byte that Windows-1252
// leaves undefined, 0x81, turns into the code point of the same value, and a lead byte cut off at
// the end is read as a letter.
INSTANTIATE_TEST_SUITE_P(
    Table, AsUtf8Reading,
    ::testing::Values(BytesCase{"Ascii", "SMITH^JOHN", "SMITH^JOHN"},
                      BytesCase{"Utf8", "M\xC3\xBCller \xE5\xB1\xB1", "M\xC3\xBCller \xE5\xB1\xB1"},
                      BytesCase{"Latin1", "M\xFCller J\xFCrgen CT", "M\xC3\xBCller J\xC3\xBCrgen CT"},
                      BytesCase{"Windows1252Quotes", "\x93Smith\x94 \x80",
                                "\xE2\x80\x9CSmith\xE2\x80\x9D \xE2\x82\xAC"},
                      BytesCase{"UndefinedInWindows1252", "a\x81", "a\xC2\x81"},
                      BytesCase{"Utf8BesideOtherBytes", "M\xC3\xBCller \xE9", "M\xC3\xBCller \xC3\xA9"},
                      BytesCase{"CutSequence", "Ren\xC3", "Ren\xC3\x83"}, BytesCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<BytesCase>& info) { return std::string(info.param.name); });

} // namespace
