/*
 * Checks how names are turned into search keys, in two stages. Text is folded, then spelled either
 * by a chosen romanisation or plainly, and a plain spelling can be made coarse so that variants of
 * one name get the same key. Besides the key, a spelling carries tables that trace it back to the
 * characters of the text, and these are checked on short examples. The last test holds the
 * letter-by-letter reader against the two functions that read whole words.
 */
#include <gtest/gtest.h>

#include "foundation/Romanisation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using VornDicomCommon::CoarseSpelling;
using VornDicomCommon::Fold;
using VornDicomCommon::FoldedText;
using VornDicomCommon::KeySpelling;
using VornDicomCommon::PlainSpelling;
using VornDicomCommon::Romanisation;
using VornDicomCommon::RomanisedSpelling;

struct SpellingCase
{
    const char* name;
    std::string text;
    Romanisation romanisation;
    std::u32string key;
};

class RomanisedKeys : public ::testing::TestWithParam<SpellingCase>
{
};

TEST_P(RomanisedKeys, SpellTheLettersOfTheirScriptAndKeepTheRest)
{
    const SpellingCase& c = GetParam();
    // The folded form has to come from the same text, as the positions in the spelling refer to
    // it.
    const KeySpelling spelling = RomanisedSpelling(c.text, Fold(c.text), c.romanisation);
    EXPECT_TRUE(spelling.complete);
    EXPECT_EQ(spelling.key, c.key);
}

// The scheme touches its own script only: under Russian, the Greek name keeps its plain folded
// form with b, where the Greek schemes give v. A letter that the scheme lacks falls back in the
// same way, so Й under Serbian becomes i. Under RussianEnglish ё gives yo in the surname, but Пётр
// becomes peter as a whole given name.
INSTANTIATE_TEST_SUITE_P(
    Table, RomanisedKeys,
    ::testing::Values(
        SpellingCase{"Russian", "Кузнецов Наталья", Romanisation::Russian, U"kuznetsovnatalya"},
        SpellingCase{"Ukrainian", "Гнатюк Ігор", Romanisation::Ukrainian, U"hnatyukihor"},
        SpellingCase{"Belarusian", "Лукашэвіч", Romanisation::Belarusian, U"lukashevich"},
        SpellingCase{"Bulgarian", "Стоянов", Romanisation::Bulgarian, U"stoyanov"},
        SpellingCase{"Macedonian", "Трајковски", Romanisation::Macedonian, U"trajkovski"},
        SpellingCase{"GreekUngegn", "Βασιλείου Ευάγγελος", Romanisation::GreekUngegn, U"vasileiouevangelos"},
        SpellingCase{"GreekBgn", "Βασιλείου", Romanisation::GreekBgn, U"vasiliou"},
        SpellingCase{"OtherScriptsKept", "CT-2019 Кузнецов Βασιλείου", Romanisation::Russian,
                     U"ct2019kuznetsovbasileiou"},
        SpellingCase{"LettersItDoesNotSpell", "Йован", Romanisation::Serbian, U"iovan"},
        SpellingCase{"Nothing", "", Romanisation::GreekBgn, U""},
        SpellingCase{"French", "Щукин Юрий Жуков", Romanisation::RussianFrench, U"chtchoukineiourijoukov"},
        SpellingCase{"German", "Кузнецов Шевченко", Romanisation::RussianGerman, U"kusnezowschewtschenko"},
        SpellingCase{"ScholarlyWithoutMarks", "Щукин", Romanisation::RussianScholarly, U"scukin"},
        SpellingCase{"EnglishYoAndGivenName", "Хрущёв Пётр", Romanisation::RussianEnglish, U"khrushchyovpeter"},
        SpellingCase{"BulgarianStreamlined", "Българов Щерев", Romanisation::BulgarianStreamlined, U"balgarovshterev"},
        SpellingCase{"MacedonianOfficial", "Ѓорѓиевски Ќиро", Romanisation::MacedonianOfficial, U"gjorgjievskikjiro"},
        SpellingCase{"SerbianDj", "Ђоковић", Romanisation::SerbianLatin, U"djokovic"},
        SpellingCase{"Greeklish", "Ευαγγέλου Μπακογιάννη Χατζηδάκης", Romanisation::GreekGreeklish,
                     U"evaggeloumpakogiannixatzidakis"},
        SpellingCase{"GreeklishByLook", "Βασιλείου Δημήτριος", Romanisation::GreekVisual, U"vasilioydhmhtrios"}),
    [](const ::testing::TestParamInfo<SpellingCase>& info) { return std::string(info.param.name); });

// A word romanised is one whole: each of its key characters comes from all of its characters.
TEST(RomanisedSpelling, TracesAWordToAllOfItsCharacters)
{
    // Positions count characters, not UTF-8 bytes: Юрий takes 3 to 6. Its five key letters all run
    // from 3 to 6. In keyBegin its first character points to key index 2 and the other three to 7,
    // past the word; the ninth entry closes the table.
    const std::string text = "CT Юрий.";
    const FoldedText folded = Fold(text);
    const KeySpelling spelling = RomanisedSpelling(text, folded, Romanisation::Russian);
    ASSERT_EQ(spelling.key, U"ctyuriy");
    EXPECT_EQ(spelling.first, (std::vector<std::uint32_t>{0, 1, 3, 3, 3, 3, 3}));
    EXPECT_EQ(spelling.last, (std::vector<std::uint32_t>{0, 1, 6, 6, 6, 6, 6}));
    EXPECT_EQ(spelling.keyBegin, (std::vector<std::uint32_t>{0, 1, 2, 2, 7, 7, 7, 7, 7}));
}

// However long a word, ICU is given a bounded piece at a time, and the key keeps every letter.
TEST(RomanisedSpelling, SpellsALongWordInPieces)
{
    std::string text;
    std::u32string key;
    // The word has 500 letters and its key 2000, so a letter lost or doubled where two pieces meet
    // changes the key.
    for (int i = 0; i < 500; ++i)
    {
        text += "Щ";
        key += U"shch";
    }
    const KeySpelling spelling = RomanisedSpelling(text, Fold(text), Romanisation::Russian);
    EXPECT_TRUE(spelling.complete);
    EXPECT_EQ(spelling.key, key);
}

struct CoarseCase
{
    const char* name;
    std::string one;
    std::string other; // read alike once coarse
};

class CoarseKeys : public ::testing::TestWithParam<CoarseCase>
{
};

std::u32string CoarseKeyOf(const std::string& text)
{
    // The folded text is needed twice, for the plain spelling and again for the coarse one, which
    // must know where words end.
    const FoldedText folded = Fold(text);
    return CoarseSpelling(PlainSpelling(folded), folded).key;
}

TEST_P(CoarseKeys, ReadTheSpellingsOfOneNameAlike)
{
    // Only the two keys are compared with each other, so the table does not fix what the coarse
    // form looks like.
    EXPECT_EQ(CoarseKeyOf(GetParam().one), CoarseKeyOf(GetParam().other));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoarseKeys,
    ::testing::Values(CoarseCase{"TsAndC", "KUZNETSOV", "Kuznecov"}, CoarseCase{"YAndI", "NATALYA", "NATALIA"},
                      CoarseCase{"YAndDoubleI", "YURIY", "IURII"}, CoarseCase{"KsAndX", "ALEKSEY", "ALEXEI"},
                      CoarseCase{"KhAndH", "KHRISTO", "HRISTO"}, CoarseCase{"ChAndH", "CHATZIDAKIS", "HATZIDAKIS"},
                      CoarseCase{"OuAndU", "PAPADOPOULOS", "Papadopulos"}, CoarseCase{"YeAndE", "YELENA", "ELENA"},
                      CoarseCase{"PhAndF", "PHILIPP", "FILIP"}, CoarseCase{"DhAndD", "DHIMITRIOS", "DIMITRIOS"},
                      CoarseCase{"JAndI", "JURIJ", "IURII"}),
    [](const ::testing::TestParamInfo<CoarseCase>& info) { return std::string(info.param.name); });

// Letters are read together only inside a word; each coarse letter is traced to the characters of
// the letters it reads.
TEST(CoarseSpelling, ReadsLettersTogetherOnlyInsideAWord)
{
    // Across the space k and h stay apart, while inside one word kh is read as h. The double l
    // becomes single in both.
    EXPECT_EQ(CoarseKeyOf("Mark Hill"), U"markhil");
    EXPECT_EQ(CoarseKeyOf("Markhill"), U"marhil");
    // T and s become one c, traced to characters 0 to 1, and x becomes k and s, both traced to
    // character 3. In keyBegin the s points to the same c as the T, and the hyphen to the key
    // letter that follows it.
    const FoldedText folded = Fold("Ts-x");
    const KeySpelling coarse = CoarseSpelling(PlainSpelling(folded), folded);
    ASSERT_EQ(coarse.key, U"cks");
    EXPECT_EQ(coarse.first, (std::vector<std::uint32_t>{0, 3, 3}));
    EXPECT_EQ(coarse.last, (std::vector<std::uint32_t>{1, 3, 3}));
    EXPECT_EQ(coarse.keyBegin, (std::vector<std::uint32_t>{0, 0, 1, 1, 3}));
}

// The screening of texts reads words coarsely a letter at a time: it reads them as CoarseWord
// does, and CoarseWord as CoarseSpelling reads a word.
TEST(CoarseReader, ReadsAWordAsCoarseWordDoes)
{
    // Real names are mixed with runs such as ttss and ieie, where it matters which letters are
    // paired first. Each entry is a single word, as CoarseWord expects.
    for (const std::string word : {"kuznetsov", "khristo", "alexei", "papadopoulos", "markhill", "vasileioy", "ttss",
                                   "xx", "phhill", "ieie", "s2019ts", "chtchoukine"})
    {
        const std::u32string key = Fold(word).key;
        std::u32string read;
        VornDicomCommon::CoarseReader reader([&read](char32_t c) {
            read.push_back(c);
            return true;
        });
        for (const char32_t c : key)
            reader.Read(c);
        // A t may be the start of ts, so its reading depends on the next letter. This call says
        // that none follows and has to come before the result is compared.
        reader.EndWord();
        EXPECT_EQ(read, VornDicomCommon::CoarseWord(key)) << word;
        EXPECT_EQ(read, CoarseKeyOf(word)) << word;
    }
}

} // namespace
