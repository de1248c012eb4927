#pragma once

#include <cstddef>
#include <string>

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
    Unspaced, // a letter, digit or mark of CJK ideographs, kana or hangul: words follow each other unspaced
};

WordClass WordClassOf(char32_t character);

} // namespace VornDicomCommon
