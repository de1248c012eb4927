#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VornDicomCommon
{

/// Whether every byte of `text` is below 0x80.
bool IsAscii(std::string_view text);

/// Decodes the character that starts at byte `at` of the UTF-8 `text` and moves `at` past it.
/// An ill-formed sequence gives U+FFFD and false; `at` then moves past its maximal well-formed
/// prefix, or one byte, as the Unicode standard's recommended practice says.
bool DecodeUtf8(const std::string& text, std::size_t& at, char32_t& character);

/// `text` as UTF-8: as it is where it is well-formed UTF-8, each byte of an ill-formed sequence
/// read as Windows-1252 (Latin-1 where Windows-1252 leaves a byte undefined), as old media and
/// exports wrote names ("M\xFCller" as "Müller").
std::string AsUtf8(const std::string& text);

/// What a character is to the words of a text.
enum class WordClass
{
    None,     // space, punctuation, symbol: a boundary between words
    Spaced,   // a letter, digit or mark of a script that puts spaces between words
    Unspaced, // a letter, digit or mark of CJK ideographs, kana, hangul, Thai, Lao, Khmer or
              // Myanmar: words follow each other unspaced
};

/// What a character is to the runs inside a word: letters of one script, numbers, and the marks
/// that belong to the character before them.
struct RunClass
{
    WordClass word = WordClass::None;
    bool number = false;
    bool mark = false;
    bool upper = false;     // an upper or title case letter
    bool invisible = false; // drawn as nothing: soft hyphen, zero-width joiners, and the like
    unsigned script = 0;    // of a spaced letter; 0 for letters every script uses, numbers and marks
};

RunClass RunClassOf(char32_t character);
WordClass WordClassOf(char32_t character);

/// Whether a letter is Hebrew or Arabic (presentation forms and extensions included), whose words
/// may take one-letter prefixes joined to them.
bool IsHebrewOrArabic(const RunClass& run);

/// How a name is spelled in its folded key: as written, or with German umlauts and Đ spelled out
/// ("Müller" as "Mueller", "Đoković" as "Djokovic").
enum class Spelling
{
    AsWritten,
    UmlautsSpelledOut,
};

/// A text as a reader compares it with another. Its folded key keeps what a reader weighs and
/// drops the rest: invisible characters, accents, case (Turkish dotted and dotless I included),
/// width, the kind of kana (katakana as hiragana), the alphabet of Greek, Cyrillic, Armenian and
/// Georgian (spelled in ASCII letters, as Latin letters with accents are), digits of any script,
/// and every character that is no letter, digit or mark (blanks and punctuation). Combining marks
/// that are letters or vowels (kana's voicing, Thai, Indic) stay, in canonical order; hangul
/// syllables are their jamo. Greek is spelled as ICU spells words ("ου", "αυ" and "ευ" with a
/// "u"). Each key character is traced to the character it came from.
struct FoldedText
{
    std::u32string characters;
    std::vector<RunClass> classes;
    /// Byte offset of each character in the UTF-8 text, and the text's size.
    std::vector<std::uint32_t> offsets;
    std::u32string key;
    /// For each key character, the character it came from.
    std::vector<std::uint32_t> source;
    /// For each character, and the end, the first key character of it or after it.
    std::vector<std::uint32_t> keyBegin;
    /// False when a character's key lacks what ICU could not give (FoldingShortfall): the key may
    /// then differ from that of a text a reader reads alike.
    bool complete = true;
};

FoldedText Fold(const std::string& text);

/// What FoldedKey also tells of a text.
struct KeyFacts
{
    bool complete = true;         // as FoldedText's
    bool cyrillicOrGreek = false; // a letter of either script
};

/// Fold's key alone; cheap for a text whose characters were seen before on this thread.
std::u32string FoldedKey(const std::string& text, Spelling spelling = Spelling::AsWritten, KeyFacts* facts = nullptr);

/// The services of ICU (normalizers, transliterators) the keys needed and ICU could not give, with
/// its reasons; empty while none is lacking.
std::string FoldingShortfall();

} // namespace VornDicomCommon
