#include <gtest/gtest.h>

#include "dicomdata/privacy/PatientPrivacy.h"
#include "foundation/VisitCounted.h"
#include "foundation/testsupport/IcuWithoutMemory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using namespace QevDatapackage::PatientPrivacy;

struct TagCase
{
    std::uint16_t group;
    std::uint16_t element;
    bool identifying;
    const char* what;
};

TEST(PatientPrivacy, EveryPatientElementAndTheAccessionNumberIdentify)
{
    const TagCase cases[] = {
        {0x0010, 0x0010, true, "name"},
        {0x0010, 0x0020, true, "ID"},
        {0x0010, 0x0021, true, "issuer of the ID"},
        {0x0010, 0x0030, true, "birth date"},
        {0x0010, 0x0040, true, "sex"},
        {0x0010, 0x1000, true, "other IDs"},
        {0x0010, 0x1001, true, "other names"},
        {0x0010, 0x1002, true, "other IDs sequence"},
        {0x0010, 0x1010, true, "age"},
        {0x0010, 0x1030, true, "weight"},
        {0x0010, 0x1040, true, "address"},
        {0x0010, 0x1060, true, "mother's birth name"},
        {0x0010, 0x2154, true, "telephone"},
        {0x0010, 0x4000, true, "comments"},
        {0x0008, 0x0050, true, "accession number"},
        {0x0008, 0x0020, false, "study date"},
        {0x0008, 0x0030, false, "study time"},
        {0x0008, 0x0090, false, "referring physician"},
        {0x0008, 0x1050, false, "performing physician"},
        {0x0008, 0x1070, false, "operator"},
        {0x0008, 0x103E, false, "series description"},
        {0x0008, 0x0051, false, "issuer of the accession number"},
        {0x0020, 0x0010, false, "study ID"},
        {0x0011, 0x0010, false, "private creator next to the patient group"},
        {0x0012, 0x0010, false, "clinical trial sponsor"},
    };
    for (const TagCase& c : cases)
        EXPECT_EQ(IsIdentifying(c.group, c.element), c.identifying) << c.what;
}

TEST(PatientPrivacy, ValuesAreHiddenOnlyWhileTheSwitchSaysSo)
{
    EXPECT_FALSE(IsHidden()) << "without a switch nothing is hidden";
    bool hidden = true;
    SetHiddenSource([&hidden] { return hidden; });
    EXPECT_TRUE(IsValueHidden(0x0010, 0x0010));
    EXPECT_TRUE(IsValueHidden(0x0008, 0x0050));
    EXPECT_FALSE(IsValueHidden(0x0008, 0x0020));
    hidden = false;
    EXPECT_FALSE(IsValueHidden(0x0010, 0x0010));
    SetHiddenSource(nullptr);
    EXPECT_FALSE(IsHidden());
}

struct MaskCase
{
    const char* name;
    std::string text;
    std::vector<std::string> values;
    std::string expected;
};

class PatientPrivacyMask : public ::testing::TestWithParam<MaskCase>
{
};

// Values that are not names (IDs, accession numbers, addresses): their parts of 4 characters or
// more mask the texts they stand in; one of 3 only a text that is wholly it.
TEST_P(PatientPrivacyMask, ReplacesEachValueAndEachOfItsParts)
{
    PatientMask mask;
    for (const std::string& value : GetParam().values)
        mask.AddValue(value);
    EXPECT_EQ(mask.Apply(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PatientPrivacyMask,
    ::testing::Values(MaskCase{"WholeValue", "/data/PID-4471/IM1.dcm", {"PID-4471"}, "/data/***/IM1.dcm"},
                      MaskCase{"AnyCase", "/data/doe_jane/pid-4471", {"PID-4471", "Doe^Jane"}, "/data/***_***/***"},
                      MaskCase{"NameParts", "Jane Nowak, MD", {"Nowak^Jane^^MD"}, "*** ***, MD"},
                      MaskCase{"EveryValueOfSeveral", "a IDONE b IDTWO", {"IDONE\\IDTWO"}, "a *** b ***"},
                      MaskCase{"EveryOccurrence", "X42X-X42X", {"X42X"}, "***-***"},
                      MaskCase{"HyphenEndsACode", "/exports/PID-4471-chest", {"PID-4471"}, "/exports/***-chest"},
                      MaskCase{"ShortCodeMasksOnlyItself", "1234 A1234 123 123.dcm", {"123"}, "1234 A1234 123 123.dcm"},
                      MaskCase{"ShortCodeAsTheWholeText", " 1-23 ", {"123"}, "***"},
                      MaskCase{"PaddedValue", "ACC77 report", {"ACC77 "}, "*** report"},
                      MaskCase{"WholeNameBeforeItsParts", "DOE^JANE", {"DOE^JANE"}, "***"},
                      MaskCase{"ShortPiecesStay", "M 70 kg, ID 7", {"M", "70", "7"}, "M 70 kg, ID 7"},
                      MaskCase{"NothingToMask", "/data/a.dcm", {}, "/data/a.dcm"},
                      MaskCase{"EmptyValues", "/data/a.dcm", {"", "  ", "^^", "---"}, "/data/a.dcm"},
                      MaskCase{"Utf8Kept", "/d/M\xC3\xBCller/x", {"M\xC3\xBCller"}, "/d/***/x"}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

struct PatientMaskCase
{
    const char* name;
    std::string patientId;
    std::string patientName;
    std::string text;
    std::string expected;
    PatientMask::TextKind kind = PatientMask::TextKind::Free;
};

class PatientMaskTest : public ::testing::TestWithParam<PatientMaskCase>
{
};

TEST_P(PatientMaskTest, MasksTheIdAndEveryPieceOfTheNameWhereRunsOfTheTextEnd)
{
    const PatientMaskCase& c = GetParam();
    EXPECT_EQ(PatientMask(c.patientId, c.patientName).Apply(c.text, c.kind), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PatientMaskTest,
    ::testing::Values(
        PatientMaskCase{"NamePartsInAnyCase", "PIDX7781", "Zorkowski^Quentin", "CT zorkowski QUENTIN chest",
                        "CT *** *** chest"},
        PatientMaskCase{"WholeNameBeforeItsParts", "PIDX7781", "Zorkowski^Quentin", "ZORKOWSKI^QUENTIN", "***"},
        // Too little before: short names, names in scripts without spaces, case beyond ASCII.
        PatientMaskCase{"ShortLatinName", "", "LI^NA", "Li Na, chest; follow-up of LI",
                        "*** ***, chest; follow-up of ***"},
        PatientMaskCase{"OtherShortLatinName", "", "WU^YI", "CT wu yi (Wu)", "CT *** *** (***)"},
        PatientMaskCase{"ChineseNameInARun", "", "Wang^Fang=王芳", "王芳的胸部CT", "***的胸部CT"},
        PatientMaskCase{"ChineseComponentsWrittenTogether", "", "Wang^Fang=王^芳", "患者王芳，复查", "患者***，复查"},
        PatientMaskCase{"JapaneseIdeographicGroup", "", "Yamada^Tarou=山田^太郎=やまだ^たろう",
                        "山田太郎様 頭部CT, 山田様", "***様 頭部CT, ***様"},
        PatientMaskCase{"JapanesePhoneticGroupAndLatinBesideIdeographs", "", "Yamada^Tarou=山田^太郎=やまだ^たろう",
                        "やまだ たろう TAROU様", "*** *** ***様"},
        PatientMaskCase{"KoreanName", "", "Hong^Gildong=洪^吉洞=홍^길동", "홍길동님 MRI, 洪吉洞", "***님 MRI, ***"},
        PatientMaskCase{"CaseFoldedBeyondAscii", "", "Müller^Jürgen", "MÜLLER JÜRGEN, müller", "*** ***, ***"},
        PatientMaskCase{"SharpSFoldsToDoubleS", "", "Strauß^Eva", "STRAUSS Eva, Strauss", "*** ***, ***"},
        // Initials beside the family name go with it.
        PatientMaskCase{"Cyrillic", "", "Иванов^Иван", "ИВАНОВ И.И., иванов иван", "*** ***.***., *** ***"},
        PatientMaskCase{"EveryGroupOfTheName", "", "Yamada^Tarou=山田^太郎=やまだ^たろう", "yamada やまだ CT",
                        "*** *** CT"},
        // A piece of 4 or more masks the word it stands in.
        PatientMaskCase{"LongNameBesideDigitsAndCapitals", "PID42", "SMITH^JOHN",
                        "/data/SMITH01/IM1, 2019Smith, SMITHJohn, SmithCT", "/data/***/IM1, ***, ***, ***"},
        PatientMaskCase{"LongNameInsideALongerWord", "PID42", "SMITH^JOHN", "Smithson JOHNNY johnsmiths",
                        "*** *** ***"},
        PatientMaskCase{"LongIdInsideALongerRun", "PID42", "SMITH^JOHN", "PID420 APID42", "*** ***"},
        // A shorter piece stands where runs of the text begin and end: digits after letters and
        // letters after digits, punctuation, a change of script or of case.
        PatientMaskCase{"FolderWithNumber", "P42", "DOE^JO", "/data/DOE01/IM1", "/data/***01/IM1"},
        PatientMaskCase{"NameBeforeYear", "P42", "DOE^JO", "Doe2019", "***2019"},
        PatientMaskCase{"NameAfterYear", "P42", "DOE^JO", "2019Doe", "2019***"},
        PatientMaskCase{"CamelCaseName", "PID42", "SMITH^JOHN", "/data/JohnSmith/", "/data/***/"},
        PatientMaskCase{"CamelCaseShortName", "P42", "DOE^JO", "/data/JoDoe/, xDoe", "/data/***/, x***"},
        PatientMaskCase{"CapitalsBeforeACapitalisedWord", "P42", "DOE^JO", "CTDoe, DoeCT, MRJo", "CT***, ***CT, MR***"},
        PatientMaskCase{"NameBeforeAHyphen", "PID42", "SMITH^JOHN", "Smith-CT", "***-CT"},
        PatientMaskCase{"NameAfterAHyphen", "PID42", "SMITH^JOHN", "CT-Smith", "CT-***"},
        PatientMaskCase{"NameBetweenUnderscores", "PID42", "SMITH^JOHN", "CT_john_2", "CT_***_2"},
        PatientMaskCase{"IdBeforeALetter", "P4201", "DOE^JO", "P4201a, scanP4201", "***, ***"},
        PatientMaskCase{"NameBeforeAnotherScript", "", "Smith^Ivan", "SMITHПЕТРОВ", "***ПЕТРОВ"},
        PatientMaskCase{"ShortNameBeforeAnotherScript", "", "Doe^Jo", "DOEПЕТРОВ", "***ПЕТРОВ"},
        // A word made of pieces only, in any order, goes whole.
        PatientMaskCase{"NameWrittenTogether", "PID42", "SMITH^JOHN", "SMITHJOHN_CT, johnsmith", "***_CT, ***"},
        PatientMaskCase{"NameAndIdWrittenTogether", "PID42", "SMITH^JOHN", "SMITHPID42", "***"},
        // A piece inside a longer word of one run stays.
        PatientMaskCase{"TomInTomographyStays", "", "Tom^Ray", "TOMOGRAPHY by Tom", "TOMOGRAPHY by ***"},
        PatientMaskCase{"AnnInScannerStays", "", "Lee^Ann", "SCANNER ANN", "SCANNER ***"},

        PatientMaskCase{"ShortNameInsideALongerWordStays", "P42", "DOE^JO", "DOER Joel", "DOER Joel"},
        // A hyphen ends a piece like a blank: "X-RAY" goes for a patient Ray.
        PatientMaskCase{"RayInXRay", "", "Ray^Tom", "X-RAY chest, Ray's scan, RAY", "X-*** chest, ***'s scan, ***"},
        PatientMaskCase{"NameJoinedByHyphens", "", "Doe^Jane", "/data/DOE-JANE-CT/IM1, Jane-Doe",
                        "/data/***-***-CT/IM1, ***-***"},
        PatientMaskCase{"NameJoinedToAnotherWord", "", "Smith^Anna", "Smith-Jones, Anna-Lena", "***-Jones, ***-Lena"},
        PatientMaskCase{"DoubleBarrelledName", "", "Smith-Jones^Anna", "SMITH-JONES anna, Dr Jones", "*** ***, Dr ***"},
        PatientMaskCase{"WordsOfAComponent", "", "van der Berg^A", "Berg, VAN DER BERG", "***, ***"},
        PatientMaskCase{"NameAndIdJoined", "PIDX7781", "Doe^Jane", "doe-pidx7781", "***-***"},
        PatientMaskCase{"ShortIdAsTheWholeValue", "P1", "", " p1 ", "***"},
        PatientMaskCase{"ShortIdAsANumber", "7", "", "7", "***"},
        // Scripts without spaces: the name goes wherever it stands.
        PatientMaskCase{"ThaiNameInThaiText", "", "Somchai^Jaidee=สมชาย^ใจดี", "ผู้ป่วยสมชายใจดีตรวจ CT", "ผู้ป่วย***ตรวจ CT"},
        PatientMaskCase{"ThaiGivenNameAlone", "", "Somchai^Jaidee=สมชาย^ใจดี", "นายสมชาย", "นาย***"},
        PatientMaskCase{"KhmerName", "", "Sok^Dara=សុខ^ដារា", "អ្នកជំងឺសុខដារា", "អ្នកជំងឺ***"},
        // One normalisation form: precomposed and combining accents, Hangul syllables and jamo.
        PatientMaskCase{"CombiningAccentInTheText", "", "JOSÉ^RENÉE", "Jose\u0301 CT, RENE\u0301E", "*** CT, ***"},
        PatientMaskCase{"CombiningAccentInTheName", "", "Jose\u0301^Rene\u0301e", "JOSÉ, renée", "***, ***"},
        PatientMaskCase{"UnaccentedNameMasksTheAccentedOne", "", "Jose^Rene", "JOSÉ", "***"},
        PatientMaskCase{"HangulJamo", "", "Hong^Gildong=洪^吉洞=홍^길동",
                        "\u1112\u1169\u11BC\u1100\u1175\u11AF\u1103\u1169\u11BC님", "***님"},
        PatientMaskCase{"FullwidthLetters", "", "Smith^John", "ＳＭＩＴＨ様", "***様"},
        PatientMaskCase{"NobodyMasksNothing", "", "", "CT chest", "CT chest"},
        PatientMaskCase{"BlankIdAndNameMaskNothing", "   ", "^^", "   ", "   "}),
    [](const ::testing::TestParamInfo<PatientMaskCase>& info) { return std::string(info.param.name); });

// What a reader takes for the patient though the text differs from the name or ID: invisible
// characters, apostrophes and blanks, accents, case and width, kinds of kana, prefixes, initials
// and letters joined to the name, the ID without its separators; and what is nobody's name.
INSTANTIATE_TEST_SUITE_P(
    ReadAlike, PatientMaskTest,
    ::testing::Values(
        PatientMaskCase{"SoftHyphen", "PID42", "SMITH^JOHN", "SMI\u00ADTH CT, JO\u00ADHN", "*** CT, ***"},
        PatientMaskCase{"ZeroWidthSpaceAndJoiner", "PID42", "SMITH^JOHN", "S\u200BMI\u200DTH", "***"},
        PatientMaskCase{"CombiningGraphemeJoiner", "PID42", "SMITH^JOHN", "SMI\u034FTH", "***"},
        PatientMaskCase{"InvisibleInsideAShortName", "", "TOM^RAY", "X-R\u200BAY", "X-***"},
        PatientMaskCase{"WithoutTheApostrophe", "", "O'Brien^Pat", "OBRIEN_CT, Obrien2020, O'BRIEN",
                        "***_CT, ***, ***"},
        PatientMaskCase{"WithoutTheApostropheBeforeAShortName", "", "D'Angelo^Pat", "DANGELO, Angelo", "***, ***"},
        PatientMaskCase{"McWithABlank", "", "McDonald^Pat", "Mc Donald, Donald CT", "*** ***, *** CT"},
        PatientMaskCase{"DeWithABlank", "", "DeLuca^Pat", "De Luca, Luca CT", "*** ***, *** CT"},
        PatientMaskCase{"MacWithABlank", "", "MacArthur^Pat", "Mac Arthur, Arthur CT", "*** ***, *** CT"},
        PatientMaskCase{"AccentsDropped", "", "Müller^Élise", "Muller, elise, ELISE", "***, ***, ***"},
        PatientMaskCase{"UmlautsSpelledOut", "", "Müller^Élise", "MUELLER CT", "*** CT"},
        PatientMaskCase{"UmlautsForTheSpelledOutName", "", "MUELLER^HANS", "Müller CT", "*** CT"},
        PatientMaskCase{"GreekCapitalsWithoutTonos", "", "Παπαδόπουλος^Γιώργος", "ΠΑΠΑΔΟΠΟΥΛΟΣ ΓΙΩΡΓΟΣ", "*** ***"},
        PatientMaskCase{"TurkishDottedAndDotlessI", "", "Işık^İlker^İpek", "ISIK, ilker, ipek", "***, ***, ***"},
        PatientMaskCase{"CyrillicNameInLatin", "", "Иванов^Пётр", "Ivanov, PETR", "***, ***"},
        PatientMaskCase{"HalfwidthKatakana", "", "Yamada^Tarou=山田^太郎=ヤマダ^タロウ", "ﾔﾏﾀﾞ ﾀﾛｳ", "*** ***"},
        PatientMaskCase{"KatakanaForAHiraganaName", "", "Yamada^Tarou=山田^太郎=やまだ^たろう", "ヤマダ様", "***様"},
        PatientMaskCase{"ArabicPrefix", "", "محمد^علي", "لمحمد وعلي", "*** و***"},
        PatientMaskCase{"HebrewPrefix", "", "כהן^דוד", "לכהן, הכהנים", "ל***, הכהנים"},
        PatientMaskCase{"InitialJoinedToTheName", "PID42", "SMITH^JOHN", "JSMITH, SMITHJ", "***, ***"},
        PatientMaskCase{"InitialJoinedToAShortName", "", "DOE^JOHN", "jdoe, DOEJ_CT, xjdoe", "***, ***_CT, xjdoe"},
        PatientMaskCase{"NameWithALetterAdded", "PID42", "SMITH^JOHN", "JOHNSMITHS", "***"},
        PatientMaskCase{"IdWithLettersAdded", "PID42", "SMITH^JOHN", "PID42ACT, XPID42A", "***, ***"},
        PatientMaskCase{"IdWithoutItsSeparators", "PAT-2019-000123", "", "PAT2019000123, PAT 2019 000123", "***, ***"},
        PatientMaskCase{"ShortIdWithoutItsSeparators", "OB-77", "", "OB77, AB12345", "***, AB12345"},
        PatientMaskCase{"OtherIdWithoutItsSeparators", "AB-12345", "", "AB12345", "***"},
        PatientMaskCase{"LongRunOfTheId", "PAT-2019-000123", "", "000123, IM000123.dcm, 2019", "***, ***.dcm, 2019"},
        PatientMaskCase{"EachOfSeveralIds", "AB-12\\CD-34", "", "/data/AB12/IM1, CD-34 scan, AB-12\\CD-34",
                        "/data/***/IM1, *** scan, ***"},
        PatientMaskCase{"ArabicPresentationFormsAfterAPrefix", "", "علي^محمد", "\uFEED\uFECB\uFEE0\uFEF2 CT",
                        "\uFEED*** CT"},
        PatientMaskCase{"GreekNameInLatinLetters", "", "ΠΑΠΑΔΟΠΟΥΛΟΣ^ΓΙΩΡΓΟΣ", "Papadopoulos CT", "*** CT"},
        PatientMaskCase{"LatinNameInGreekLetters", "", "Papadopoulos^Eva", "ΠΑΠΑΔΟΠΟΥΛΟΣ", "***"},
        // A name's prefix and suffix name nobody, unless they are also a part of it.
        PatientMaskCase{"PrefixMr", "", "Smith^John^^Mr.", "MR BRAIN W/O, Mr. Smith", "MR BRAIN W/O, Mr. ***"},
        PatientMaskCase{"PrefixDr", "", "House^Gregory^^Dr.", "DR CHEST PA, Referred by Dr. House",
                        "DR CHEST PA, Referred by Dr. ***"},
        PatientMaskCase{"PrefixMme", "", "Durand^Marie^^Mme", "Mme Durand, MME", "Mme ***, MME"},
        PatientMaskCase{"SuffixPhD", "", "Jones^Tom^^^PhD", "PhD thesis, Tom Jones PhD", "PhD thesis, *** *** PhD"},
        PatientMaskCase{"SuffixIII", "", "Ford^Henry^^^III", "Henry Ford III, III", "*** *** III, III"},
        PatientMaskCase{"PrefixAndSuffixOfEachGroup", "", "Lee^Ann^^Ms.^Jr.=李^安^^女士", "Ms. Lee Jr., 女士李安",
                        "Ms. *** Jr., 女士***"},
        PatientMaskCase{"PrefixThatIsAlsoTheName", "", "Prince^Carl^^Prince", "Prince Carl, PRINCE", "*** ***, ***"},
        PatientMaskCase{"SuffixThatIsAlsoAGivenName", "", "Doe^Junior^^^Junior", "Junior Doe", "*** ***"},
        // Bytes that are not UTF-8 read as Windows-1252, in texts and names; what cannot be read
        // hides the text.
        PatientMaskCase{"Latin1Text", "", "Müller^Jürgen", "M\xFCller J\xFCrgen CT", "*** *** CT"},
        PatientMaskCase{"Latin1TextReadEvenUnmasked", "", "Müller^Jürgen", "Th\xE9r\xE8se CT", "Thérèse CT"},
        PatientMaskCase{"Latin1Name", "", "M\xFCller^J\xFCrgen", "MÜLLER, Muller, MUELLER", "***, ***, ***"},
        PatientMaskCase{"Windows1252Quotes", "", "Smith^John", "\x93Smith\x94 CT", "\xE2\x80\x9C***\xE2\x80\x9D CT"},
        PatientMaskCase{"UnreadableText", "", "Müller^Jürgen", "M\uFFFDller CT", "***"},
        // Nobody's name: lone letters, the viewer's words and orientation labels.
        PatientMaskCase{"InitialsAreNoPieces", "", "SMITH^J^R", "L R A P, R", "L R A P, R"},
        PatientMaskCase{"ProjectionsOfTheViewer", "", "Min^Max", "MinIP 10mm, MaxIP, Min", "MinIP 10mm, MaxIP, ***"},
        PatientMaskCase{"StatusLine", "", "Read^Tom", "Reading Tom CT", "Reading *** CT"},
        // Orientation letters are words like any other outside orientation texts.
        PatientMaskCase{"OrientationLettersThatAreTheId", "LP", "", " L\\P", "***"},
        PatientMaskCase{"NameOfOrientationLetters", "", "Raf^Tom", "RAF, Raf CT", "***, *** CT"},
        PatientMaskCase{"ViewerWordThatIsTheName", "", "Gray^Anna", "Gray Anna, GrayRainbow", "*** ***, GrayRainbow"}),
    [](const ::testing::TestParamInfo<PatientMaskCase>& info) { return std::string(info.param.name); });

// A Cyrillic or Greek name in the Latin spellings people write it in (passports, exports, scanners:
// close to the BGN and UNGEGN romanisations, each read coarsely too), and a Latin name in a
// Cyrillic or Greek text; what names nobody stays.
INSTANTIATE_TEST_SUITE_P(
    OtherScripts, PatientMaskTest,
    ::testing::Values(
        PatientMaskCase{"Russian", "", "Кузнецов^Алексей^Михайлович", "KUZNETSOV ALEKSEY, Kuznetsov A.M.",
                        "*** ***, *** ***.M."},
        PatientMaskCase{"RussianFolder", "", "Кузнецов^Алексей^Михайлович", "/data/KUZNETSOV_ALEKSEY_RU-0302/IM1",
                        "/data/***_***_RU-0302/IM1"},
        PatientMaskCase{"RussianSoftSign", "", "Щербакова^Наталья", "SHCHERBAKOVA NATALYA, Natalia", "*** ***, ***"},
        PatientMaskCase{"RussianShortI", "", "Жуков^Юрий", "ZHUKOV YURIY, IURII ZHUKOV", "*** ***, *** ***"},
        PatientMaskCase{"Ukrainian", "", "Гнатюк^Ігор", "HNATIUK IHOR, Hnatyuk", "*** ***, ***"},
        PatientMaskCase{"Belarusian", "", "Лукашэвіч^Алесь", "LUKASHEVICH ALES", "*** ***"},
        PatientMaskCase{"Bulgarian", "", "Стоянов^Христо", "STOYANOV HRISTO", "*** ***"},
        PatientMaskCase{"Serbian", "", "Ђорђевић^Драган", "DORDEVIC DRAGAN", "*** ***"},
        PatientMaskCase{"Macedonian", "", "Трајковски^Горан", "Goran Trajkovski", "*** ***"},
        PatientMaskCase{"GreekUngegn", "", "Βασιλείου^Δημήτριος", "VASILEIOU DIMITRIOS", "*** ***"},
        PatientMaskCase{"GreekChi", "", "Χατζηδάκης^Ελένη", "CHATZIDAKIS ELENI, Hatzidakis", "*** ***, ***"},
        PatientMaskCase{"GreekGammaGamma", "", "Ευαγγέλου^Ευάγγελος", "EVANGELOU EVANGELOS", "*** ***"},
        PatientMaskCase{"GreekBgn", "", "Βασιλείου^Δημήτριος", "Vasiliou Dhimitrios", "*** ***"},
        PatientMaskCase{"LatinNameInCyrillic", "", "KUZNETSOV^SERGEY", "Сергей Кузнецов", "*** ***"},
        PatientMaskCase{"PassportNameInCyrillic", "", "SHCHERBAKOVA^NATALIA", "Наталья Щербакова", "*** ***"},
        PatientMaskCase{"LatinNameInGreek", "", "PAPADIMITRIOU^KONSTANTINOS", "ΠΑΠΑΔΗΜΗΤΡΙΟΥ Κ.", "*** ***."},
        PatientMaskCase{"UkrainianLatinNameInCyrillic", "", "HNATIUK^IHOR", "КТ Гнатюк Ігор", "КТ *** ***"},
        PatientMaskCase{"OtherCyrillicTextStays", "", "Кузнецов^Алексей", "Контроль после операции",
                        "Контроль после операции"},
        PatientMaskCase{"OtherLatinTextStays", "", "Кузнецов^Алексей", "CT ABDOMEN W/O CONTRAST, Kovaleva",
                        "CT ABDOMEN W/O CONTRAST, Kovaleva"},
        PatientMaskCase{"LongerWordStillMasked", "", "Тран^Анна", "TRANSVERSE, SCANNER", "***, SCANNER"}),
    [](const ::testing::TestParamInfo<PatientMaskCase>& info) { return std::string(info.param.name); });

// An orientation value (Patient Orientation) shows its labels whoever the patient; what is no label
// in it is masked as anywhere.
INSTANTIATE_TEST_SUITE_P(
    OrientationTexts, PatientMaskTest,
    ::testing::Values(
        PatientMaskCase{"ShortIdOfTheLetters", "LP", "", "L\\P", "L\\P", PatientMask::TextKind::Orientation},
        PatientMaskCase{"LabelThatIsTheId", "RA", "", "RA\\F", "RA\\F", PatientMask::TextKind::Orientation},
        PatientMaskCase{"LabelThatIsAName", "", "Raf^Tom", "RAF\\P", "RAF\\P", PatientMask::TextKind::Orientation},
        PatientMaskCase{"WhatIsNoLabel", "X704", "Raf^Tom", "X704\\L, Raf", "***\\L, ***",
                        PatientMask::TextKind::Orientation}),
    [](const ::testing::TestParamInfo<PatientMaskCase>& info) { return std::string(info.param.name); });

struct RepeatCase
{
    const char* name;
    std::string patientId;
    std::string patientName;
    std::string unit;      // repeated to make the text
    std::string separator; // between the repeats
    std::string expected;  // the text of two repeats as shown
};

void PrintTo(const RepeatCase& c, std::ostream* os)
{
    *os << c.name;
}

// The elements of the mask's per-character arrays (its view of the text and its marks) visited
// while it masks `unit` repeated `count` times: they count themselves as the mask reads and
// writes them, whatever the mask counts.
std::size_t VisitsFor(const PatientMask& mask, const RepeatCase& c, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i > 0 ? c.separator : std::string()) + c.unit;
    const std::size_t before = VornDicomCommon::ElementVisits();
    const std::string shown = mask.Apply(text);
    EXPECT_NE(shown, text);
    return VornDicomCommon::ElementVisits() - before;
}

class MaskingCost : public ::testing::TestWithParam<RepeatCase>
{
};

// Tag-list values of 64 KB are masked on the interface thread: the cost of a text is its length,
// never a word's length for each piece found in it.
TEST_P(MaskingCost, GrowsWithTheTextsLengthWhateverItRepeats)
{
    const RepeatCase& c = GetParam();
    const PatientMask mask(c.patientId, c.patientName);
    EXPECT_EQ(mask.Apply(c.unit + c.separator + c.unit), c.expected);
    const std::size_t small = VisitsFor(mask, c, 2000);
    const std::size_t large = VisitsFor(mask, c, 8000);
    EXPECT_GT(small, 2000u);
    EXPECT_LE(large, small * 4 + small / 10) << small << " visits for 2000 repeats, " << large << " for 8000";
}

INSTANTIATE_TEST_SUITE_P(Repeats, MaskingCost,
                         ::testing::Values(RepeatCase{"NameAsOneWord", "PID42", "SMITH^JOHN", "SMITH", "", "***"},
                                           RepeatCase{"NameSpaced", "PID42", "SMITH^JOHN", "SMITH", " ", "*** ***"},
                                           RepeatCase{"NameAndIdAsOneWord", "PID42", "SMITH^JOHN", "JohnSmithPID42", "",
                                                      "***"},
                                           RepeatCase{"ShortNamesAsOneWord", "", "LI^NA", "LiNa", "", "***"},
                                           RepeatCase{"LongIdOfOneDigit", "00000", "", "0", "", "00"},
                                           RepeatCase{"IdDigitsSpaced", "00000", "", "00000", " ", "*** ***"},
                                           RepeatCase{"NameWithGaps", "", "DOE^JANE", "DOE^JANE", "^", "***^***"},
                                           RepeatCase{"NameInCyrillic", "", "Иванов^Иван", "ИвановИван", "", "***"}),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

struct IdentityCase
{
    const char* name;
    std::string text;
    std::string expected;
};

class PatientIdentityMask : public ::testing::TestWithParam<IdentityCase>
{
};

// Every text a screen shows is masked by the one set of what names the patient.
TEST_P(PatientIdentityMask, MasksEveryIdentifierOfThePatient)
{
    const QevDatapackage::PatientIdentity identity{"PID-4471",       "Nowak^Anna^^Mrs.", "OLD-9902\\XY",
                                                   "Kowalska^Maria", "ACC20190042",      "19700304"};
    EXPECT_EQ(PatientMask(identity).Apply(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Identifiers, PatientIdentityMask,
    ::testing::Values(IdentityCase{"EachKind", "CT ACC20190042 19700304 KOWALSKA", "CT *** *** ***"},
                      IdentityCase{"NameAndId", "Nowak Anna PID4471, Mrs. Nowak", "*** *** ***, Mrs. ***"},
                      IdentityCase{"OtherNames", "Maria Kowalska, kowalska_m", "*** ***, ***_***"},
                      IdentityCase{"OtherIds", "/data/OLD9902/XY/IM1", "/data/***/***/IM1"},
                      IdentityCase{"BirthDateAsTextsWriteIt", "1970-03-04 or 04.03.1970 or 03/04/1970, 1970",
                                   "*** or *** or ***, 1970"},
                      IdentityCase{"OtherDatesShow", "Study 2019-03-04, 05.03.1970", "Study 2019-03-04, 05.03.1970"},
                      IdentityCase{"AccessionNumberInAWord", "report_ACC20190042.pdf", "report_***.pdf"}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

// An identifier of fewer than four letters or digits names nobody in another text: a slice
// number, a size, a repetition time or a UID holds it for every patient. It masks a text that is
// wholly it, and the long identifiers of the same patient still mask where they stand.
class ShortIdentifierMask : public ::testing::TestWithParam<IdentityCase>
{
};

TEST_P(ShortIdentifierMask, MasksOnlyATextThatIsWhollyOne)
{
    const QevDatapackage::PatientIdentity identity{"P42", "Nowak^Anna", "1\\PAT-0042", {}, "512", "2000"};
    const PatientMask mask(identity);
    EXPECT_EQ(mask.Apply(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Identifiers, ShortIdentifierMask,
    ::testing::Values(IdentityCase{"OtherIdInADescription", "AX T1 CHEST 1", "AX T1 CHEST 1"},
                      IdentityCase{"OtherIdAfterAColon", "S: 1", "S: 1"},
                      IdentityCase{"UidWithEveryShortOne", "1.3.6.1.4.1.5962.1.2.42.512.2000.1",
                                   "1.3.6.1.4.1.5962.1.2.42.512.2000.1"},
                      IdentityCase{"AccessionInASliceNumber", "Slice 1 of 512", "Slice 1 of 512"},
                      IdentityCase{"BirthYearInATimeAndTr", "TR:2000 120000.000", "TR:2000 120000.000"},
                      IdentityCase{"IdBesideLetters", "/data/P42/IM1, P42a", "/data/P42/IM1, P42a"},
                      IdentityCase{"OtherIdAlone", "1", "***"}, IdentityCase{"AccessionAlone", " 512 ", "***"},
                      IdentityCase{"BirthYearAlone", "2000", "***"},
                      IdentityCase{"IdAloneWithASeparator", "P-42", "***"},
                      IdentityCase{"LongOtherIdStillMasks", "/data/PAT0042/IM1, Nowak", "/data/***/IM1, ***"}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

TEST(PatientPrivacy, MasksOfOneIdentityAreOne)
{
    const QevDatapackage::PatientIdentity identity{"PID42", "SMITH^JOHN", {}, {}, "ACC7", "19700101"};
    PatientMask grown(identity);
    EXPECT_EQ(grown.Apply("SMITH 01.01.1970"), "*** ***");
    grown.AddValue("Elm Street");
    EXPECT_EQ(grown.Apply("SMITH, Elm Street"), "***, ***");
    EXPECT_EQ(PatientMask(identity).Apply("SMITH, Elm Street"), "***, Elm Street") << "the kept mask is not grown";
}

TEST(PatientPrivacy, PatientOrientationIsTheOrientationText)
{
    EXPECT_EQ(TextKindOf(0x0020, 0x0020), PatientMask::TextKind::Orientation);
    EXPECT_EQ(TextKindOf(0x0008, 0x103E), PatientMask::TextKind::Free);
    EXPECT_EQ(TextKindOf(0x0010, 0x0020), PatientMask::TextKind::Free);
}

// Ends a death test's process: 0 when `ok` and each text shows as expected, which it says.
template <std::size_t N>
[[noreturn]] void ExitWith(bool ok, const std::pair<std::string, std::string> (&shown)[N])
{
    for (const auto& [text, expected] : shown)
    {
        std::fprintf(stderr, "\"%s\" (expected \"%s\")\n", text.c_str(), expected.c_str());
        ok = ok && text == expected;
    }
    std::exit(ok ? 0 : 1);
}

// Masks as the mask does when ICU can have no memory and makes no normalizer or transliterator.
// Ends the process: 0 when all holds.
void MaskWithoutIcuMemory()
{
    const bool starved = VornDicomCommon::StarveIcu();
    const PatientMask ascii("PID42", "SMITH^JOHN");
    const PatientMask accented("", "Müller^Hans");
    const std::pair<std::string, std::string> shown[] = {
        {ascii.Apply("SMITH CT"), "*** CT"},  {ascii.Apply("CT chest"), "CT chest"},
        {ascii.Apply("\uFF33mith"), "***"},   {ascii.Apply("Thorax \u00DCbersicht"), "***"},
        {accented.Apply("Muller CT"), "***"}, {accented.Apply("CT chest"), "***"},
    };
    ExitWith(starved, shown);
}

// Without ICU's normalizers and transliterators the mask fails closed: ASCII texts still compare
// on their keys, a text it cannot fold goes whole, and so does every text of a patient whose name
// it cannot fold.
TEST(PatientPrivacy, TheMaskHidesWhatItCannotFold)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MaskWithoutIcuMemory(), ::testing::ExitedWithCode(0), "");
}

// A mask made while ICU has no memory hides every text; once ICU has memory again the same mask
// (and its copies) masks as it should, and so does a text that could not be folded before. Ends
// the process: 0 when all holds.
void MaskThroughAPassingShortage()
{
    const bool installed = VornDicomCommon::SetIcuStarved(false);
    const bool before = PatientMask("", "Müller^Hans").Apply("MÜLLER CT") == "*** CT"; // ICU's own setup
    VornDicomCommon::SetIcuStarved(true);
    const PatientMask greek("", "Παπαδόπουλος^Γιώργος");
    const PatientMask copy = greek;
    const std::string during = greek.Apply("CT chest");
    const std::string textDuring = PatientMask("PID42", "SMITH^JOHN").Apply("Θώρακας SMITH");
    VornDicomCommon::SetIcuStarved(false);
    const std::pair<std::string, std::string> shown[] = {
        {during, "***"},
        {textDuring, "***"},
        {greek.Apply("Papadopoulos CT"), "*** CT"},
        {copy.Apply("CT chest"), "CT chest"},
        {PatientMask("PID42", "SMITH^JOHN").Apply("Θώρακας SMITH"), "Θώρακας ***"},
    };
    ExitWith(installed && before, shown);
}

TEST(PatientPrivacy, TheMaskFoldsAgainOnceIcuCan)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MaskThroughAPassingShortage(), ::testing::ExitedWithCode(0), "");
}

TEST(PatientPrivacy, ShownTextMasksOnlyWhileHidden)
{
    bool hidden = false;
    SetHiddenSource([&hidden] { return hidden; });
    const QevDatapackage::PatientIdentity doe{"ID1", "Doe^Jane", {}, {}, {}, {}};
    EXPECT_EQ(ShownText("Doe chest", doe), "Doe chest");
    hidden = true;
    EXPECT_EQ(ShownText("Doe chest", doe), "*** chest");
    SetHiddenSource(nullptr);
}

} // namespace
