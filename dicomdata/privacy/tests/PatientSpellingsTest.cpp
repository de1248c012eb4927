#include <gtest/gtest.h>

#include "dicomdata/privacy/PatientPrivacy.h"

#include <ostream>
#include <string>
#include <vector>

namespace
{

using QevDatapackage::PatientPrivacy::PatientMask;

// A patient named in Cyrillic or Greek letters, as a file may hold the name: in its letters, and
// in Latin letters as a passport writes it. The mask is the same whichever a file holds.
struct Patient
{
    const char* name;
    std::string asWritten;
    std::string inLatin;
    std::vector<std::string> texts;
};

void PrintTo(const Patient& patient, std::ostream* os)
{
    *os << patient.name;
}

class WordsThatStay : public ::testing::TestWithParam<Patient>
{
};

// Read loosely or in another language's spelling, a few letters of a name meet words that do not
// name the patient: "semen" in SIEMENS, "asia" in DYSPLASIA. Such a reading finds the name only
// where it is a whole run of the text.
TEST_P(WordsThatStay, WhicheverScriptTheNameIsIn)
{
    const Patient& patient = GetParam();
    for (const std::string& name : {patient.asWritten, patient.inLatin})
    {
        const PatientMask mask("", name);
        for (const std::string& text : patient.texts)
            EXPECT_EQ(mask.Apply(text), text) << "for " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClinicalWords, WordsThatStay,
    ::testing::Values(
        Patient{"Semen", "Киселёв^Семён", "KISELEV^SEMEN", {"SIEMENS", "Siemens Healthineers", "SIEMENS_CT"}},
        Patient{"Sofya", "Иванова^Софья", "IVANOVA^SOFYA", {"ESOPHAGUS", "TRANSESOPHAGEAL echo", "Esophagogram"}},
        Patient{"Shults", "Шульц^Анна", "SHULTS^ANNA", {"RESULTS", "CAD Results"}},
        Patient{"Asya",
                "Петрова^Ася",
                "PETROVA^ASYA",
                {"HYPERPLASIA", "DYSPLASIA", "METAPLASIA", "NEOPLASIA", "Fibrous dysplasia"}},
        Patient{"Yuriy", "Жуков^Юрий", "ZHUKOV^YURIY", {"INJURY", "Knee injury"}},
        Patient{"Ilin", "Ильин^Олег", "ILIN^OLEG", {"CYLINDER", "Cylindrical"}},
        Patient{"Maks", "Орлов^Макс", "ORLOV^MAKS", {"MAXILLA", "Maxillary sinus", "MAXIMUM"}},
        Patient{"Gleb", "Фролов^Глеб", "FROLOV^GLEB", {"phlebography", "PHLEBOGRAM"}},
        Patient{"Egor", "Егоров^Егор", "YEGOROV^YEGOR", {"ImageHorizontalFlip"}},
        Patient{"Kira", "Борисова^Кира", "BORISOVA^KIRA", {"MAGNETOM Skyra"}}),
    [](const ::testing::TestParamInfo<Patient>& info) { return std::string(info.param.name); });

struct Spelling
{
    const char* name;
    std::string patient;
    std::string text;
    std::string expected;
};

void PrintTo(const Spelling& spelling, std::ostream* os)
{
    *os << spelling.name;
}

class SpellingsThatMask : public ::testing::TestWithParam<Spelling>
{
};

// The spellings of other languages and conventions, each way: the name in Cyrillic or Greek
// letters and the text in Latin ones, and the other way round.
TEST_P(SpellingsThatMask, AsTheNameItself)
{
    const Spelling& spelling = GetParam();
    EXPECT_EQ(PatientMask("", spelling.patient).Apply(spelling.text), spelling.expected);
}

INSTANTIATE_TEST_SUITE_P(
    OtherLanguages, SpellingsThatMask,
    ::testing::Values(Spelling{"SerbianDj", "Ђоковић^Новак", "DJOKOVIC NOVAK", "*** ***"},
                      Spelling{"SerbianDjInCyrillic", "DJOKOVIC^NOVAK", "Ђоковић Новак", "*** ***"},
                      Spelling{"LatinDWithStroke", "Đoković^Novak", "DJOKOVIC, Djordje", "***, Djordje"},
                      Spelling{"LatinDjForDWithStroke", "DJOKOVIC^NOVAK", "Đoković", "***"},
                      Spelling{"MacedonianGjKj", "Ѓорѓиевски^Ќиро", "GJORGJIEVSKI KJIRO", "*** ***"},
                      Spelling{"MacedonianGjKjInCyrillic", "GJORGJIEVSKI^KJIRO", "Ѓорѓиевски Ќиро", "*** ***"},
                      Spelling{"BulgarianA", "Българов^Иван", "BALGAROV IVAN", "*** ***"},
                      Spelling{"BulgarianAInCyrillic", "BALGAROV^IVAN", "Българов", "***"},
                      Spelling{"RussianYo", "Хрущёв^Никита", "KHRUSHCHYOV NIKITA", "*** ***"},
                      Spelling{"RussianYoInCyrillic", "KHRUSHCHYOV^NIKITA", "Хрущёв", "***"},
                      Spelling{"French", "Щукин^Юрий", "CHTCHOUKINE IOURI", "*** ***"},
                      Spelling{"FrenchJoukov", "Жуков^Георгий", "JOUKOV", "***"},
                      Spelling{"FrenchInCyrillic", "CHTCHOUKINE^IOURI", "Щукин Юрий", "*** ***"},
                      Spelling{"German", "Щукин^Юрий", "SCHTSCHUKIN", "***"},
                      Spelling{"GermanKusnezow", "Кузнецов^Алексей", "KUSNEZOW", "***"},
                      Spelling{"GermanSchewtschenko", "Шевченко^Тарас", "SCHEWTSCHENKO", "***"},
                      Spelling{"GermanInCyrillic", "KUSNEZOW^ALEXEJ", "Кузнецов Алексей", "*** ***"},
                      Spelling{"ScholarlyWithoutMarks", "Щукин^Юрий", "SCUKIN", "***"},
                      Spelling{"EnglishForms", "TCHAIKOVSKY^PETER", "Чайковский Пётр", "*** ***"},
                      Spelling{"EnglishFormsInLatin", "Чайковский^Пётр", "TCHAIKOVSKY PETER", "*** ***"},
                      Spelling{"GreekGammaGammaAndMuPi", "Ευαγγέλου^Μαρία", "EVAGGELOU, MPAKOGIANNI",
                               "***, MPAKOGIANNI"},
                      Spelling{"GreekMuPi", "Μπακογιάννη^Ντόρα", "MPAKOGIANNI NTORA", "*** ***"},
                      Spelling{"GreekGammaGammaInGreek", "EVAGGELOU^EVAGGELOS", "Ευαγγέλου Ευάγγελος", "*** ***"},
                      Spelling{"Greeklish", "Χατζηδάκης^Ελένη", "XATZIDAKIS", "***"},
                      Spelling{"GreeklishByLook", "Βασιλείου^Δημήτριος", "VASILIOY DHMHTRIOS", "*** ***"},
                      Spelling{"GreeklishInGreek", "VASILIOY^DHMHTRIOS", "Βασιλείου Δημήτριος", "*** ***"},
                      // Read in another language's spelling, a name still masks only whole runs.
                      Spelling{"WholeRunsOnly", "Щукин^Юрий", "SCHTSCHUKINA, CT-SCHTSCHUKIN", "SCHTSCHUKINA, CT-***"}),
    [](const ::testing::TestParamInfo<Spelling>& info) { return std::string(info.param.name); });

} // namespace
