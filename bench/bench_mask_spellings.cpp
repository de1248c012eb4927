// What Hide Patient Data's mask hides that it should not, and what it shows that it should hide;
// counts, not times. Run from the build folder: bench/bench_mask_spellings [--list].
//  (1) Over-masking: every text of bench/mask/words.txt (clinical and radiology words, makers and
//      their models, series descriptions) and every keyword of the DICOM dictionary, each through
//      the mask of every patient of bench/mask/names.txt (Cyrillic and Greek names), the name
//      stored as written and stored in Latin letters (the BGN or UNGEGN spelling, as a passport
//      writes it): how many texts some patient's mask changes. None names anybody.
//  (2) Leaks: each pair of bench/mask/spellings.txt, a name and a text that only spells it (in
//      another script, another romanisation, the spelling of another language): how many show a
//      word of the text.
// The same program builds against older checkouts of the mask (PatientMask(id, name).Apply), to
// compare.

#if __has_include("dicomdata/privacy/PatientPrivacy.h")
#include "dicomdata/privacy/PatientPrivacy.h"
#else
#include "dicomdata/PatientPrivacy.h"
#endif

#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef KASTORIN_MASK_DATA
#define KASTORIN_MASK_DATA "bench/mask"
#endif

namespace
{

using QevDatapackage::PatientPrivacy::PatientMask;

// The lines of a file that are not empty nor comments.
std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    if (!in)
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

// `text` through an ICU transliterator, in upper case ASCII as a passport writes it.
std::string Latin(const std::string& language, const std::string& text)
{
    static const std::map<std::string, std::string> kIds = {
        {"ru", "Russian-Latin/BGN"},   {"uk", "Ukrainian-Latin/BGN"}, {"be", "Belarusian-Latin/BGN"},
        {"bg", "Bulgarian-Latin/BGN"}, {"sr", "Serbian-Latin/BGN"},   {"mk", "Macedonian-Latin/BGN"},
        {"el", "Greek-Latin/UNGEGN"}};
    const auto id = kIds.find(language);
    if (id == kIds.end())
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const std::string chain = id->second + "; Any-Latin; Latin-ASCII; Any-Upper";
    std::unique_ptr<icu::Transliterator> transliterator(
        icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(chain), UTRANS_FORWARD, status));
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString spelled = icu::UnicodeString::fromUTF8(text);
    transliterator->transliterate(spelled);
    std::string latin;
    spelled.toUTF8String(latin);
    latin.erase(std::remove_if(latin.begin(), latin.end(), [](char c) { return c == '\'' || c == '"'; }), latin.end());
    return latin;
}

std::vector<std::string> DictionaryKeywords()
{
    std::set<std::string> keywords;
    DcmDataDictionary& dictionary = const_cast<DcmDataDictionary&>(dcmDataDict.rdlock());
    for (auto entry = dictionary.normalBegin(); entry != dictionary.normalEnd(); ++entry)
        if ((*entry)->getTagName() && std::strlen((*entry)->getTagName()) > 0)
            keywords.insert((*entry)->getTagName());
    for (auto entry = dictionary.repeatingBegin(); entry != dictionary.repeatingEnd(); ++entry)
        if ((*entry)->getTagName() && std::strlen((*entry)->getTagName()) > 0)
            keywords.insert((*entry)->getTagName());
    dcmDataDict.rdunlock();
    return std::vector<std::string>(keywords.begin(), keywords.end());
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

} // namespace

int main(int argc, char** argv)
{
    const bool list = argc > 1 && std::strcmp(argv[1], "--list") == 0;
    const std::string data = KASTORIN_MASK_DATA;

    std::vector<std::pair<std::string, std::string>> patients; // name, how it is stored
    for (const std::string& line : Lines(data + "/names.txt"))
    {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string name = line.substr(space + 1);
        patients.emplace_back(name, "as written");
        patients.emplace_back(Latin(line.substr(0, space), name), "in Latin letters");
    }
    std::vector<std::string> texts = Lines(data + "/words.txt");
    const std::size_t ownTexts = texts.size();
    for (std::string& keyword : DictionaryKeywords())
        texts.push_back(std::move(keyword));

    std::map<std::string, std::vector<std::string>> masked; // text, the names that masked it
    std::size_t maskedPairs = 0;
    for (const auto& [name, stored] : patients)
    {
        const PatientMask mask("", name);
        for (const std::string& text : texts)
            if (mask.Apply(text) != text)
            {
                masked[text].push_back(name);
                ++maskedPairs;
            }
    }
    std::printf("over-masking: %zu of %zu texts (%zu of ours, %zu dictionary keywords) masked for some of %zu "
                "patients (%zu names, each as written and in Latin letters); %zu text and patient pairs\n",
                masked.size(), texts.size(), ownTexts, texts.size() - ownTexts, patients.size(), patients.size() / 2,
                maskedPairs);
    for (const auto& [text, names] : masked)
        if (list)
        {
            std::printf("  masked: \"%s\" for", text.c_str());
            for (std::size_t n = 0; n < names.size() && n < 4; ++n)
                std::printf(" %s", names[n].c_str());
            std::printf("%s\n", names.size() > 4 ? " ..." : "");
        }

    std::size_t pairs = 0, leaks = 0;
    for (const std::string& line : Lines(data + "/spellings.txt"))
    {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string name = line.substr(0, tab), text = line.substr(tab + 1);
        const std::string shown = PatientMask("", name).Apply(text);
        const std::vector<std::string> words = Words(text), left = Words(shown);
        const bool leak = std::any_of(words.begin(), words.end(), [&](const std::string& word) {
            return std::find(left.begin(), left.end(), word) != left.end();
        });
        ++pairs;
        if (leak)
        {
            ++leaks;
            if (list)
                std::printf("  leak: \"%s\" for %s shows \"%s\"\n", text.c_str(), name.c_str(), shown.c_str());
        }
    }
    std::printf("leaks: %zu of %zu name and spelling pairs show a word of the spelling\n", leaks, pairs);
    return 0;
}
