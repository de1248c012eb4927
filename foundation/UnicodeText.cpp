#include "foundation/UnicodeText.h"

#include "foundation/UnicodeTables.h"

#include <algorithm>

namespace VornDicomCommon
{

namespace
{

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool InRange(unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

// The last entry whose first character is at most `character`, or `end`.
template <typename Entry, typename First>
const Entry* Covering(const Entry* begin, const Entry* end, char32_t character, First first)
{
    const Entry* after =
        std::upper_bound(begin, end, character, [&](char32_t c, const Entry& entry) { return c < first(entry); });
    return after == begin ? end : after - 1;
}

} // namespace

bool DecodeUtf8(const std::string& text, std::size_t& at, char32_t& character)
{
    const std::size_t n = text.size();
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
    {
        character = lead;
        ++at;
        return true;
    }

    // Well-formed sequences after the Unicode standard's table: the second byte's range depends on
    // the lead byte (this rules out overlongs, surrogates and values above U+10FFFF).
    int length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (InRange(lead, 0xC2, 0xDF))
        length = 2;
    else if (lead == 0xE0)
        length = 3, secondLow = 0xA0;
    else if (InRange(lead, 0xE1, 0xEC) || InRange(lead, 0xEE, 0xEF))
        length = 3;
    else if (lead == 0xED)
        length = 3, secondHigh = 0x9F;
    else if (lead == 0xF0)
        length = 4, secondLow = 0x90;
    else if (InRange(lead, 0xF1, 0xF3))
        length = 4;
    else if (lead == 0xF4)
        length = 4, secondHigh = 0x8F;

    character = kReplacementCharacter;
    if (length == 0)
    {
        ++at;
        return false;
    }
    char32_t value = lead & (0xFFu >> (length + 1));
    int taken = 1;
    while (taken < length && at + static_cast<std::size_t>(taken) < n)
    {
        const unsigned char c = static_cast<unsigned char>(text[at + static_cast<std::size_t>(taken)]);
        const bool ok = (taken == 1) ? InRange(c, secondLow, secondHigh) : InRange(c, 0x80, 0xBF);
        if (!ok)
            break;
        value = (value << 6) | (c & 0x3Fu);
        ++taken;
    }
    at += static_cast<std::size_t>(taken);
    if (taken != length)
        return false;
    character = value;
    return true;
}

void AppendCaseFolded(char32_t character, std::u32string& out)
{
    if (character < 0x80)
    {
        out.push_back(character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character);
        return;
    }
    using namespace UnicodeTables;
    const FoldExpansion* expansionsEnd = kFoldExpansions + kFoldExpansionCount;
    const FoldExpansion* expansion =
        Covering(kFoldExpansions, expansionsEnd, character, [](const FoldExpansion& e) { return e.character; });
    if (expansion != expansionsEnd && expansion->character == character)
    {
        for (const char32_t folded : expansion->folded)
            if (folded != 0)
                out.push_back(folded);
        return;
    }
    const FoldRun* runsEnd = kFoldRuns + kFoldRunCount;
    const FoldRun* run = Covering(kFoldRuns, runsEnd, character, [](const FoldRun& r) { return r.first; });
    if (run != runsEnd && character <= run->last && (character - run->first) % static_cast<char32_t>(run->stride) == 0)
        out.push_back(static_cast<char32_t>(static_cast<long>(character) + run->delta));
    else
        out.push_back(character);
}

WordClass WordClassOf(char32_t character)
{
    if (character < 0x80)
    {
        const bool alnum = (character >= '0' && character <= '9') || (character >= 'A' && character <= 'Z') ||
                           (character >= 'a' && character <= 'z');
        return alnum ? WordClass::Spaced : WordClass::None;
    }
    using namespace UnicodeTables;
    const ClassRange* end = kClassRanges + kClassRangeCount;
    const ClassRange* range = Covering(kClassRanges, end, character, [](const ClassRange& r) { return r.first; });
    if (range == end || character > range->last)
        return WordClass::None;
    return range->wordClass == 2 ? WordClass::Unspaced : WordClass::Spaced;
}

} // namespace VornDicomCommon
