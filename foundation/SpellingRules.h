#pragma once

#include <cstddef>

namespace VornDicomCommon
{

/// ICU transform rules of the Latin spellings of Cyrillic and Greek names that ICU has no
/// transliterator for (IcuServices::Transliteration, from RussianFrench on): one word at a time,
/// lower case out.
const char* SpellingRules(std::size_t spelling);

} // namespace VornDicomCommon
