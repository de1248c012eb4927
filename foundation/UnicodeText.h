#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VornDicomCommon
{

/// Decodes the character that starts at byte `at` of the UTF-8 `text` and moves `at` past it.
/// An ill-formed sequence gives U+FFFD and false; `at` then moves past its maximal well-formed
/// prefix, or one byte, as the Unicode standard's recommended practice says.
bool DecodeUtf8(const std::string& text, std::size_t& at, char32_t& character);

/// Appends the full case folding of `character` (one to three characters: "ß" folds to "ss"), by
/// which texts compare without regard to case in every script.
void AppendCaseFolded(char32_t character, std::u32string& out);

/// What a character is to the words of a text.
enum class WordClass
{
    None,     // space, punctuation, symbol: a boundary between words
    Spaced,   // a letter, digit or mark of a script that puts spaces between words
    Unspaced, // a letter, digit or mark of CJK ideographs, kana, hangul, Thai, Lao, Khmer or
              // Myanmar: words follow each other unspaced
};

WordClass WordClassOf(char32_t character);

/// What a character is to the runs inside a word: letters of one script, numbers, and the marks
/// that belong to the character before them.
struct RunClass
{
    WordClass word = WordClass::None;
    bool number = false;
    bool mark = false;
    bool upper = false;  // an upper or title case letter
    unsigned script = 0; // of a spaced letter; 0 for letters every script uses, numbers and marks
};

RunClass RunClassOf(char32_t character);

/// The canonical combining class: 0 for starters, the order of a combining mark otherwise.
int CombiningClassOf(char32_t character);

/// Characters, each with the first and last index of the characters of the text it was made from,
/// so that what is found in a normalised or folded text is found in its source.
/// Normalised by AppendDecomposed, OrderCanonically and ComposeCanonically in turn (NFC).
struct TracedText
{
    std::u32string characters;
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> last;

    void Append(char32_t character, std::uint32_t from, std::uint32_t to);
    std::size_t Size() const { return characters.size(); }
};

/// Appends the full canonical decomposition of `character`, each part traced to from..to.
void AppendDecomposed(char32_t character, std::uint32_t from, std::uint32_t to, TracedText& out);
/// Puts each run of combining marks in canonical order, in place: a text of decomposed characters
/// so ordered is in Normalisation Form D.
void OrderCanonically(TracedText& text);
/// Composes a text in Normalisation Form D, in place, into Normalisation Form C.
void ComposeCanonically(TracedText& text);
/// Normalisation Form C, in which precomposed and combining forms of one text are the same.
std::u32string Nfc(const std::u32string& text);

/// The form in which texts compare whatever their case, canonical equivalence and width: NFC of the
/// full case folding of the NFD (so a precomposed accent and a combining one fold alike), with the
/// fullwidth forms of ASCII, as CJK input methods type them, as ASCII. Each character is traced to
/// the characters of `text` it came from.
TracedText CaselessForm(const std::u32string& text);
/// CaselessForm of a UTF-8 text without the traces; cheap for most texts, whose characters fold one
/// at a time.
std::u32string CaselessKey(const std::string& text);

} // namespace VornDicomCommon
