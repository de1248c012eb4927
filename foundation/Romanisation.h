#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/UnicodeText.h"

namespace VornDicomCommon
{

/// The Latin spellings people write Cyrillic and Greek names in, beside the letter-for-letter one
/// of the folded key (FoldedKey): the BGN systems of Russian, Ukrainian, Belarusian, Bulgarian,
/// Serbian and Macedonian, and UNGEGN's and BGN's of Greek, which passports, exports and scanners
/// write names close to (KUZNETSOV, NATALYA and VASILEIOU for Кузнецов, Наталья and Βασιλείου);
/// then the spellings of other languages and conventions (SpellingRules): French and German
/// (CHTCHOUKINE, SCHTSCHUKIN), the scholars', English as newspapers write it (KHRUSHCHYOV, PETER),
/// Bulgaria's and North Macedonia's own (BALGAROV, GJORGJIEVSKI), Serbian's Ђ as DJ, and
/// Greeklish (EVAGGELOU, XATZIDAKIS, DHMHTRIOS).
enum class Romanisation : std::size_t
{
    Russian,
    Ukrainian,
    Belarusian,
    Bulgarian,
    Serbian,
    Macedonian,
    GreekUngegn,
    GreekBgn,
    RussianFrench,
    RussianGerman,
    RussianScholarly,
    RussianEnglish,
    BulgarianStreamlined,
    MacedonianOfficial,
    SerbianLatin,
    GreekGreeklish,
    GreekVisual,
    Count,
};
constexpr std::size_t kRomanisations = static_cast<std::size_t>(Romanisation::Count);

/// Whether `romanisation` spells the letters of `run`'s script (Cyrillic or Greek).
bool Spells(Romanisation romanisation, const RunClass& run);
/// Whether some romanisation spells the letters of `run`'s script.
bool IsSpelledScript(const RunClass& run);

/// Whether a name so spelled is read inside longer words, as the name written in Latin letters is
/// (KUZNETSOVA for Кузнецов): the BGN and UNGEGN spellings, those of Ukrainian, Belarusian,
/// Bulgarian, Serbian and Macedonian where the text holds a letter of the language. The others
/// are read only as whole runs of a text: their few letters would meet unrelated words.
bool ReadInsideWords(Romanisation romanisation);

/// One spelling of a text's key, each key character traced to the characters of the text
/// (FoldedText's) it comes from.
struct KeySpelling
{
    std::u32string key;
    /// For each key character, the first and the last character of the text it comes from.
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> last;
    /// For each character of the text, and its end, the first key character of it or after it.
    std::vector<std::uint32_t> keyBegin;
    /// False when ICU could not spell some of it (FoldingShortfall says why).
    bool complete = true;
    /// Read only as whole runs of a text (ReadInsideWords), as a loose spelling is.
    bool wholeRunsOnly = false;
};

/// The spellings of one word of Cyrillic or Greek letters (with the marks and invisible characters
/// among them): its folded key in each romanisation that spells its letters (empty for the others),
/// and its distinct keys, the folded key first, each also read coarsely (CoarseWord).
struct WordSpellings
{
    std::array<std::u32string, kRomanisations> keys;
    std::vector<std::u32string> distinct;
    std::vector<std::u32string> loose;
    /// False when ICU could not spell some of it (FoldingShortfall says why).
    bool complete = true;
};

/// The spellings of `word`. Words met before on this thread are kept, a bounded number of them,
/// when ICU spelled them whole; the reference holds until the next call on this thread.
const WordSpellings& SpellingsOfWord(const std::string& word);

/// A key of one word read coarsely, as CoarseSpelling reads it.
std::u32string CoarseWord(const std::u32string& key);

/// The letter two coarse letters read as together ("kh" as "h"), or 0.
inline char32_t CoarseDigraph(char32_t a, char32_t b)
{
    switch (a)
    {
    case U'k':
    case U'c':
    case U'd':
        return b == U'h' ? (a == U'd' ? U'd' : U'h') : 0;
    case U'p':
        return b == U'h' ? U'f' : 0;
    case U't':
        return b == U's' ? U'c' : 0;
    case U'o':
        return b == U'u' ? U'u' : 0;
    case U'i':
        return b == U'e' ? U'e' : 0;
    case U'e':
        return b == U'i' ? U'i' : 0;
    default:
        return 0;
    }
}

/// Reads the key characters of words coarsely, as CoarseWord does, a character at a time and
/// without keeping them: each coarse letter goes to `emit`, which returns false to stop.
template <typename Emit>
class CoarseReader
{
public:
    explicit CoarseReader(Emit emit) : m_emit(emit) {}

    /// Reads a key character of the word; false when `emit` stopped.
    bool Read(char32_t c)
    {
        if (c == U'x')
            return Letter(U'k') && Letter(U's');
        return Letter(c == U'y' || c == U'j' ? U'i' : c == U'w' ? U'v' : c);
    }
    /// Ends the word; false when `emit` stopped.
    bool EndWord()
    {
        const char32_t pending = m_pending;
        m_pending = 0;
        const bool going = !pending || Emitted(pending);
        m_last = 0;
        return going;
    }

private:
    bool Letter(char32_t c)
    {
        if (!m_pending)
        {
            m_pending = c;
            return true;
        }
        if (const char32_t as = CoarseDigraph(m_pending, c))
        {
            m_pending = 0;
            return Emitted(as);
        }
        const char32_t before = m_pending;
        m_pending = c;
        return Emitted(before);
    }
    bool Emitted(char32_t c)
    {
        if (c == m_last && c >= U'a' && c <= U'z')
            return true;
        m_last = c;
        return m_emit(c);
    }

    Emit m_emit;
    char32_t m_pending = 0;
    char32_t m_last = 0;
};

/// The folded key itself.
KeySpelling PlainSpelling(const FoldedText& folded);

/// The key of `text` (folded as `folded`) with each word of letters that `romanisation` spells
/// spelled by it, then folded as FoldedKey folds; what it does not spell keeps its folded key.
/// Such a word is one whole to the spelling: each of its key characters comes from all of its
/// characters. At most a few hundred characters go to ICU at a time, so the cost stays linear in
/// the text's length. Empty and incomplete when ICU cannot make the transliterator.
KeySpelling RomanisedSpelling(const std::string& text, const FoldedText& folded, Romanisation romanisation);

/// `spelling` read coarsely, as romanisations and passports differ: "y" and "j" as "i", "x" as
/// "ks", "w" as "v", "kh" and "ch" as "h", "ts" as "c", "ph" as "f", "ou" as "u", "dh" as "d",
/// "ie" as "e", "ei" as "i", and a letter written twice as once; never across blanks or
/// punctuation of the text (`folded`) nor across a change of script. KUZNETSOV and Kuznecov, NATALYA and NATALIA,
/// YURIY and IURII then read alike.
KeySpelling CoarseSpelling(const KeySpelling& spelling, const FoldedText& folded);

} // namespace VornDicomCommon
