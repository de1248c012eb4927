/*
 * Turns folded text into keys for comparison: as it stands, with its Cyrillic or Greek words
 * spelled in Latin letters, or coarsened so that near spellings meet. RomanisedSpelling cuts the
 * text into runs of one script and takes each run's key from SpellingsOfWord, which asks ICU under
 * a shared lock and keeps the answers per thread. CoarseSpelling then works on a spelling already
 * made. Each spelling maps its key characters back to the source characters, and a failure in ICU
 * travels up as an incomplete result.
 */
#include "foundation/Romanisation.h"

#include "foundation/IcuServices.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace VornDicomCommon
{

namespace
{

// Characters of a word that go to ICU at a time: transliterating a long text at once costs ICU
// the square of its length. A cut inside a word spells its two halves as two words.
constexpr std::size_t kMostSpelledAtOnce = 256;

IcuServices::Transliteration TransliterationOf(Romanisation romanisation)
{
    using T = IcuServices::Transliteration;
    // Indexed by the enum's value, so the order must follow that of Romanisation; the assertion
    // below catches a missing entry but not two swapped ones.
    static constexpr T kOf[] = {T::RussianBgn,           T::UkrainianBgn,       T::BelarusianBgn,    T::BulgarianBgn,
                                T::SerbianBgn,           T::MacedonianBgn,      T::GreekUngegn,      T::GreekBgn,
                                T::RussianFrench,        T::RussianGerman,      T::RussianScholarly, T::RussianEnglish,
                                T::BulgarianStreamlined, T::MacedonianOfficial, T::SerbianLatin,     T::GreekGreeklish,
                                T::GreekVisual};
    static_assert(sizeof(kOf) / sizeof(kOf[0]) == kRomanisations, "a transliteration for each romanisation");
    return kOf[static_cast<std::size_t>(romanisation)];
}

// Spells treats whatever is not listed here as Cyrillic, so a new Greek romanisation must be
// added.
bool IsGreekRomanisation(Romanisation romanisation)
{
    return romanisation == Romanisation::GreekUngegn || romanisation == Romanisation::GreekBgn ||
           romanisation == Romanisation::GreekGreeklish || romanisation == Romanisation::GreekVisual;
}

// The folded key of a word as `romanisation` spells it, straight from ICU; false when ICU could
// not spell it whole.
bool SpelledByIcu(const std::string& word, Romanisation romanisation, std::u32string& key)
{
    std::string latin;
    {
        // The lock covers both the lookup and the use of the shared transliterator, and ends with
        // this block, before the result is folded.
        IcuServices& services = IcuServices::Instance();
        const std::unique_lock<std::mutex> lock = services.Lock();
        icu::Transliterator* transliterator = services.Transliterator(TransliterationOf(romanisation));
        if (!transliterator)
            return false;
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(word);
        transliterator->transliterate(text);
        // ICU marks a string bogus when it could not get memory for it.
        if (text.isBogus())
            return false;
        text.toUTF8String(latin);
    }
    const FoldedText folded = Fold(latin);
    if (!folded.complete)
        return false;
    key = folded.key;
    return true;
}

// The folded key of a word as `romanisation` spells it.
bool RomanisedKey(const std::string& word, Romanisation romanisation, std::u32string& key)
{
    // The reference points into this thread's store, which a later call may clear, so the key is
    // copied out.
    const WordSpellings& spellings = SpellingsOfWord(word);
    if (!spellings.complete)
        return false;
    key = spellings.keys[static_cast<std::size_t>(romanisation)];
    return true;
}

bool IsAsciiLetter(char32_t c)
{
    return c >= U'a' && c <= U'z';
}

// A letter of a coarse spelling and the key characters of the spelling it comes from.
struct Coarse
{
    char32_t c;
    std::uint32_t from; // first key character
    std::uint32_t to;   // last key character
};

// The coarse letters of the key characters `key`, with the key character each comes from; none
// of them stand apart from the others.
std::vector<Coarse> CoarseLetters(const std::u32string& key, const std::vector<char>* apart)
{
    const std::size_t m = key.size();
    // Without `apart` any neighbours may merge. With it, two letters may when they share a key
    // character, as the k and s of one x do, or when nothing stands between them.
    const auto together = [apart](const Coarse& a, const Coarse& b) {
        return !apart || a.to == b.from || !(*apart)[b.from];
    };
    std::vector<Coarse> letters;
    letters.reserve(m + m / 4);
    for (std::uint32_t q = 0; q < m; ++q)
    {
        // An x counts as two letters, y and j become i, and w becomes v, so "alexey" and "aleksei"
        // enter the pairing below as the same letters.
        const char32_t c = key[q];
        if (c == U'x')
        {
            letters.push_back(Coarse{U'k', q, q});
            letters.push_back(Coarse{U's', q, q});
        }
        else
            letters.push_back(Coarse{c == U'y' || c == U'j' ? U'i' : c == U'w' ? U'v' : c, q, q});
    }
    std::vector<Coarse> paired;
    paired.reserve(letters.size());
    for (std::size_t k = 0; k < letters.size(); ++k)
    {
        // Pairs are taken from the left and a letter used in one is skipped, so they do not
        // overlap; 0 means the two letters stay single.
        const char32_t as = k + 1 < letters.size() && together(letters[k], letters[k + 1])
                                ? CoarseDigraph(letters[k].c, letters[k + 1].c)
                                : 0;
        if (as)
        {
            paired.push_back(Coarse{as, letters[k].from, letters[k + 1].to});
            ++k;
        }
        else
            paired.push_back(letters[k]);
    }
    letters.clear();
    // Doubled letters shrink to one, so "anna" becomes "ana" here, while the digits of "11" both
    // stay. The letter kept stretches its `to` over the whole double.
    for (const Coarse& letter : paired)
    {
        if (!letters.empty() && letters.back().c == letter.c && IsAsciiLetter(letter.c) &&
            together(letters.back(), letter))
            letters.back().to = letter.to;
        else
            letters.push_back(letter);
    }
    return letters;
}

} // namespace

// Spells a word in each romanisation that applies to it and gathers the different results. The
// reference returned belongs to the calling thread and holds until its next call, which may clear
// the store or overwrite the incomplete result. Callers must test `complete` before they read the
// keys.
const WordSpellings& SpellingsOfWord(const std::string& word)
{
    constexpr std::size_t kMostKept = 1 << 12;
    thread_local std::unordered_map<std::string, WordSpellings> kept;
    const auto found = kept.find(word);
    if (found != kept.end())
        return found->second;
    thread_local WordSpellings unkept;
    WordSpellings spellings;
    const FoldedText folded = Fold(word);
    spellings.complete = folded.complete;
    // The folded word itself comes first, ahead of the romanised forms.
    spellings.distinct.push_back(folded.key);
    for (std::size_t r = 0; r < kRomanisations && spellings.complete; ++r)
    {
        const auto romanisation = static_cast<Romanisation>(r);
        // A romanisation whose script the word does not hold leaves its key empty, so a purely
        // Latin word is not sent to the transliterator.
        if (std::none_of(folded.classes.begin(), folded.classes.end(),
                         [romanisation](const RunClass& run) { return Spells(romanisation, run); }))
            continue;
        std::u32string& key = spellings.keys[r];
        spellings.complete = SpelledByIcu(word, romanisation, key);
        if (std::find(spellings.distinct.begin(), spellings.distinct.end(), key) == spellings.distinct.end())
            spellings.distinct.push_back(key);
    }
    // Different keys may have the same coarse form, which is then listed once.
    for (const std::u32string& key : spellings.distinct)
        if (std::u32string loose = CoarseWord(key);
            std::find(spellings.loose.begin(), spellings.loose.end(), loose) == spellings.loose.end())
            spellings.loose.push_back(std::move(loose));
    // Kept only when ICU spelled it whole: it may later.
    if (!spellings.complete)
        return unkept = std::move(spellings);
    // At 4096 words the whole store is dropped, which bounds the memory of each thread without
    // tracking which words were used last.
    if (kept.size() >= kMostKept)
        kept.clear();
    return kept.emplace(word, std::move(spellings)).first->second;
}

std::u32string CoarseWord(const std::u32string& key)
{
    // A single word has no gaps to respect, so all its neighbouring letters may merge.
    std::u32string coarse;
    for (const Coarse& letter : CoarseLetters(key, nullptr))
        coarse.push_back(letter.c);
    return coarse;
}

bool Spells(Romanisation romanisation, const RunClass& run)
{
    // Marks and invisible characters of no particular script fail this test, so RomanisedSpelling
    // admits them to a run separately.
    const auto script = static_cast<unsigned>(IsGreekRomanisation(romanisation) ? USCRIPT_GREEK : USCRIPT_CYRILLIC);
    return run.script == script;
}

bool IsSpelledScript(const RunClass& run)
{
    return run.script == static_cast<unsigned>(USCRIPT_GREEK) || run.script == static_cast<unsigned>(USCRIPT_CYRILLIC);
}

bool ReadInsideWords(Romanisation romanisation)
{
    // Rests on the order of the enum: a romanisation declared before RussianFrench is read inside
    // words, one declared from there on is not.
    return romanisation < Romanisation::RussianFrench;
}

// Whether `characters` hold a letter that only the language of `romanisation` writes among those
// spelled: its BGN spelling is then the name's own. Russian's and Greek's need none. Read so, a
// Russian name's letters would give other names (Глеб as HLEB in Ukrainian, inside PHLEBOGRAPHY).
bool HoldsLetterOfItsLanguage(Romanisation romanisation, const std::u32string& characters)
{
    const char32_t* letters = nullptr;
    // Small and capital forms are both listed. A shared letter passes for each language that lists
    // it: U+0456 for Ukrainian and Belarusian, U+0458 for Serbian and Macedonian.
    switch (romanisation)
    {
    case Romanisation::Ukrainian:
        letters = U"\u0456\u0457\u0454\u0491\u0406\u0407\u0404\u0490";
        break;
    case Romanisation::Belarusian:
        letters = U"\u045E\u0456\u040E\u0406";
        break;
    case Romanisation::Bulgarian:
        letters = U"\u044A\u042A";
        break;
    case Romanisation::Serbian:
        letters = U"\u0452\u045B\u045F\u0459\u045A\u0458\u0402\u040B\u040F\u0409\u040A\u0408";
        break;
    case Romanisation::Macedonian:
        letters = U"\u0453\u045C\u0455\u0459\u045A\u0458\u045F\u0403\u040C\u0405\u0409\u040A\u0408\u040F";
        break;
    default:
        // Romanisations that ReadInsideWords refuses pass here too, but RomanisedSpelling still
        // holds them to whole runs.
        return true;
    }
    return characters.find_first_of(letters) != std::u32string::npos;
}

KeySpelling PlainSpelling(const FoldedText& folded)
{
    KeySpelling spelling;
    spelling.key = folded.key;
    // Each key character comes from a single source character, so its first and last are the same.
    spelling.first = folded.source;
    spelling.last = folded.source;
    spelling.keyBegin = folded.keyBegin;
    spelling.complete = folded.complete;
    return spelling;
}

// Copies what the romanisation does not spell and replaces each run it does. A run of three
// letters at the start that spells as "chekh" gives five key characters with first 0 and last 2,
// and keyBegin 0, 5, 5, 5.
KeySpelling RomanisedSpelling(const std::string& text, const FoldedText& folded, Romanisation romanisation)
{
    KeySpelling spelling;
    spelling.wholeRunsOnly =
        !ReadInsideWords(romanisation) || !HoldsLetterOfItsLanguage(romanisation, folded.characters);
    const std::size_t n = folded.characters.size();
    spelling.key.reserve(folded.key.size());
    spelling.first.reserve(folded.key.size());
    spelling.last.reserve(folded.key.size());
    spelling.keyBegin.resize(n + 1);
    std::u32string word;
    for (std::size_t i = 0; i < n;)
    {
        spelling.keyBegin[i] = static_cast<std::uint32_t>(spelling.key.size());
        if (!Spells(romanisation, folded.classes[i]))
        {
            // Characters of other scripts keep their folded key; one that folded to nothing adds
            // nothing, and its keyBegin equals the next one's.
            for (std::uint32_t q = folded.keyBegin[i]; q < folded.keyBegin[i + 1]; ++q)
            {
                spelling.key.push_back(folded.key[q]);
                spelling.first.push_back(folded.source[q]);
                spelling.last.push_back(folded.source[q]);
            }
            ++i;
            continue;
        }
        // The word's letters with the marks and invisible characters among them.
        std::size_t end = i + 1;
        // Marks and invisible characters stay inside the run so that they do not split a word in
        // two. A run of 600 characters goes out as 256, 256 and 88.
        while (end < n && end - i < kMostSpelledAtOnce &&
               (Spells(romanisation, folded.classes[end]) || folded.classes[end].invisible ||
                (folded.classes[end].mark && folded.classes[end].script == 0)))
            ++end;
        // The offsets count bytes of `text`, so it must be the very string that `folded` was made
        // from.
        if (!RomanisedKey(text.substr(folded.offsets[i], folded.offsets[end] - folded.offsets[i]), romanisation, word))
        {
            // Drops the runs already spelled, so that a caller does not get half a key.
            spelling = KeySpelling();
            spelling.complete = false;
            return spelling;
        }
        spelling.key += word;
        // ICU's result is not traced letter by letter, so every key character of the run points at
        // the run as a whole.
        spelling.first.insert(spelling.first.end(), word.size(), static_cast<std::uint32_t>(i));
        spelling.last.insert(spelling.last.end(), word.size(), static_cast<std::uint32_t>(end - 1));
        // Characters inside the run start at the end of its spelling, which leaves the whole
        // spelling to the first one.
        for (std::size_t k = i + 1; k < end; ++k)
            spelling.keyBegin[k] = static_cast<std::uint32_t>(spelling.key.size());
        i = end;
    }
    // The closing entry, so that keyBegin[i + 1] can be read for the last character too.
    spelling.keyBegin[n] = static_cast<std::uint32_t>(spelling.key.size());
    return spelling;
}

// Coarsens a spelling and carries its map to the source along. An incomplete spelling with empty
// lists gives empty lists again, still marked incomplete.
KeySpelling CoarseSpelling(const KeySpelling& spelling, const FoldedText& folded)
{
    const std::u32string& key = spelling.key;
    const std::size_t m = key.size();
    // Whether blanks or punctuation, or a change of script, stand before each key character.
    std::vector<char> apart(m + 1, 0);
    for (std::size_t q = 1; q < m; ++q)
    {
        const unsigned before = folded.classes[spelling.last[q - 1]].script;
        const unsigned after = folded.classes[spelling.first[q]].script;
        // Script 0 belongs to no script in particular, so a character of it does not count as a
        // change.
        apart[q] = before != 0 && after != 0 && before != after;
        // Looks at the source characters between the two that left nothing in the key. A blank
        // dropped from "as he" keeps its s and h from being paired, while an invisible character
        // does not part its neighbours.
        for (std::uint32_t i = spelling.last[q - 1] + 1; i < spelling.first[q] && !apart[q]; ++i)
            apart[q] = folded.classes[i].word == WordClass::None && !folded.classes[i].invisible;
    }
    const std::vector<Coarse> letters = CoarseLetters(key, &apart);

    KeySpelling coarse;
    coarse.complete = spelling.complete;
    coarse.wholeRunsOnly = true;
    // For each key character of `spelling`, and its end, the first coarse letter it went into.
    std::vector<std::uint32_t> of(m + 1, static_cast<std::uint32_t>(letters.size()));
    // Counting down lets the lower index win where a key character gave two letters: "xa" becomes
    // k, s, a, and the entry for x is set to 1 and then to 0.
    for (std::size_t k = letters.size(); k-- > 0;)
    {
        const Coarse& letter = letters[k];
        for (std::uint32_t q = letter.from; q <= letter.to; ++q)
            of[q] = static_cast<std::uint32_t>(k);
    }
    for (const Coarse& letter : letters)
    {
        coarse.key.push_back(letter.c);
        // A merged letter spans its sources: the single n left of "anna" runs from character 1 to
        // character 2.
        coarse.first.push_back(spelling.first[letter.from]);
        coarse.last.push_back(spelling.last[letter.to]);
    }
    coarse.keyBegin.reserve(spelling.keyBegin.size());
    // A keyBegin may equal the key's length, which is why `of` has one entry more than the key;
    // that entry gives the length of the coarse key.
    for (const std::uint32_t begin : spelling.keyBegin)
        coarse.keyBegin.push_back(of[begin]);
    return coarse;
}

} // namespace VornDicomCommon
