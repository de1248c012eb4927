#include "foundation/UnicodeText.h"

#include "foundation/UnicodeTables.h"

#include <algorithm>
#include <utility>

namespace VornDicomCommon
{

namespace
{

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Hangul syllables decompose into and compose from their jamo by rule.
constexpr char32_t kSyllableFirst = 0xAC00;
constexpr char32_t kLeadFirst = 0x1100;
constexpr char32_t kVowelFirst = 0x1161;
constexpr char32_t kTrailBase = 0x11A7; // one before the first trailing consonant
constexpr char32_t kLeadCount = 19;
constexpr char32_t kVowelCount = 21;
constexpr char32_t kTrailCount = 28;
constexpr char32_t kSyllableCount = kLeadCount * kVowelCount * kTrailCount;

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

const UnicodeTables::ClassRange* ClassRangeOf(char32_t character)
{
    using namespace UnicodeTables;
    const ClassRange* end = kClassRanges + kClassRangeCount;
    const ClassRange* range = Covering(kClassRanges, end, character, [](const ClassRange& r) { return r.first; });
    return range == end || character > range->last ? nullptr : range;
}

bool IsUpper(char32_t character)
{
    if (character < 0x80)
        return character >= 'A' && character <= 'Z';
    using namespace UnicodeTables;
    const CaseRun* end = kUpperRuns + kUpperRunCount;
    const CaseRun* run = Covering(kUpperRuns, end, character, [](const CaseRun& r) { return r.first; });
    return run != end && character <= run->last && (character - run->first) % static_cast<char32_t>(run->stride) == 0;
}

const UnicodeTables::Decomposition* DecompositionOf(char32_t character)
{
    using namespace UnicodeTables;
    const Decomposition* end = kDecompositions + kDecompositionCount;
    const Decomposition* entry =
        Covering(kDecompositions, end, character, [](const Decomposition& d) { return d.character; });
    return entry != end && entry->character == character ? entry : nullptr;
}

// The primary composite of a starter and the character after it, or 0.
char32_t ComposedPair(char32_t first, char32_t second)
{
    if (first >= kLeadFirst && first < kLeadFirst + kLeadCount && second >= kVowelFirst &&
        second < kVowelFirst + kVowelCount)
        return kSyllableFirst + ((first - kLeadFirst) * kVowelCount + (second - kVowelFirst)) * kTrailCount;
    if (first >= kSyllableFirst && first < kSyllableFirst + kSyllableCount &&
        (first - kSyllableFirst) % kTrailCount == 0 && second > kTrailBase && second < kTrailBase + kTrailCount)
        return first + (second - kTrailBase);
    if (second < 0x300)
        return 0; // every other second character of a pair is a mark or a vowel sign above U+0300
    using namespace UnicodeTables;
    const auto pairOf = [](std::uint16_t index) {
        return std::make_pair(kDecompositions[index].first, kDecompositions[index].second);
    };
    const std::uint16_t* end = kCompositions + kCompositionCount;
    const std::uint16_t* at = std::lower_bound(
        kCompositions, end, std::make_pair(first, second),
        [&](std::uint16_t index, const std::pair<char32_t, char32_t>& pair) { return pairOf(index) < pair; });
    return at != end && pairOf(*at) == std::make_pair(first, second) ? kDecompositions[*at].character : 0;
}

char32_t LowerAscii(char32_t character)
{
    return character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character;
}

char32_t NarrowAscii(char32_t character)
{
    return character >= 0xFF01 && character <= 0xFF5E ? character - 0xFEE0 : character;
}

// 0 for a character whose caseless form is its case folding, 1 for a mark that stays itself, 2 for
// a character that needs the whole normalisation (UnicodeTables::CaselessRun). For a 0, `plainFirst`
// .. `plainLast` are set to characters around it that are 0 too.
int CaselessKind(char32_t character, char32_t& plainFirst, char32_t& plainLast)
{
    using namespace UnicodeTables;
    const CaselessRun* end = kCaselessRuns + kCaselessRunCount;
    const CaselessRun* run = Covering(kCaselessRuns, end, character, [](const CaselessRun& r) { return r.first; });
    if (run == end)
    {
        plainFirst = 0;
        plainLast = kCaselessRuns[0].first - 1;
        return 0;
    }
    if (character > run->last)
    {
        plainFirst = run->last + 1;
        plainLast = run + 1 == end ? 0x10FFFF : run[1].first - 1;
        return 0;
    }
    if ((character - run->first) % static_cast<char32_t>(run->stride) == 0)
        return run->kind;
    plainFirst = plainLast = character;
    return 0;
}

// Where the caseless form of a text goes, with or without its traces.
struct KeySink
{
    std::u32string& characters;
    void Trace(std::size_t, std::uint32_t) {}
};

struct TracedSink
{
    TracedText& text;
    std::u32string& characters;
    void Trace(std::size_t count, std::uint32_t at)
    {
        text.first.insert(text.first.end(), count, at);
        text.last.insert(text.last.end(), count, at);
    }
};

// What the characters before tell of the next: the class of the last one appended, and characters
// known to fold on their own (a text keeps to a few scripts, so the next is often among them).
struct DirectState
{
    int lastClass = 0;
    char32_t plainFirst = 1;
    char32_t plainLast = 0;
};

// Appends the caseless form of `character` when it folds on its own beside the characters before
// it; false when it may join or reorder with its neighbours.
template <typename Sink>
bool AppendCaselessDirectly(char32_t character, std::uint32_t at, Sink& out, DirectState& state)
{
    std::u32string& characters = out.characters;
    if (character < 0x80)
    {
        characters.push_back(LowerAscii(character));
        out.Trace(1, at);
        state.lastClass = 0;
        return true;
    }
    if (character < state.plainFirst || character > state.plainLast)
    {
        const int kind = CaselessKind(character, state.plainFirst, state.plainLast);
        if (kind == 2)
            return false;
        if (kind == 1)
        {
            // In order after the marks before it, it stays where it stands.
            const int combiningClass = CombiningClassOf(character);
            if (combiningClass < state.lastClass)
                return false;
            characters.push_back(character);
            out.Trace(1, at);
            state.lastClass = combiningClass;
            return true;
        }
    }
    const std::size_t before = characters.size();
    AppendCaseFolded(character, characters);
    for (std::size_t k = before; k < characters.size(); ++k)
        characters[k] = NarrowAscii(characters[k]);
    out.Trace(characters.size() - before, at);
    // One character is a starter; of more, the last may be a mark ("İ" folds to "i" + U+0307).
    state.lastClass = characters.size() - before == 1 ? 0 : CombiningClassOf(characters.back());
    return true;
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
    return RunClassOf(character).word;
}

RunClass RunClassOf(char32_t character)
{
    RunClass run;
    if (character < 0x80)
    {
        const bool digit = character >= '0' && character <= '9';
        const bool upper = character >= 'A' && character <= 'Z';
        const bool letter = upper || (character >= 'a' && character <= 'z');
        if (digit || letter)
            run.word = WordClass::Spaced;
        run.number = digit;
        run.upper = upper;
        run.script = letter ? UnicodeTables::kLatinScript : 0;
        return run;
    }
    const UnicodeTables::ClassRange* range = ClassRangeOf(character);
    if (!range)
        return run;
    run.word = range->wordClass == 2 ? WordClass::Unspaced : WordClass::Spaced;
    run.number = range->kind == 1;
    run.mark = range->kind == 2;
    run.upper = range->kind == 0 && IsUpper(character);
    run.script = range->script;
    return run;
}

int CombiningClassOf(char32_t character)
{
    if (character < 0x300)
        return 0;
    using namespace UnicodeTables;
    const CombiningRange* end = kCombiningRanges + kCombiningRangeCount;
    const CombiningRange* range =
        Covering(kCombiningRanges, end, character, [](const CombiningRange& r) { return r.first; });
    return range != end && character <= range->last ? range->combiningClass : 0;
}

void TracedText::Append(char32_t character, std::uint32_t from, std::uint32_t to)
{
    characters.push_back(character);
    first.push_back(from);
    last.push_back(to);
}

void AppendDecomposed(char32_t character, std::uint32_t from, std::uint32_t to, TracedText& out)
{
    if (character < 0xC0)
    {
        out.Append(character, from, to);
        return;
    }
    if (character >= kSyllableFirst && character < kSyllableFirst + kSyllableCount)
    {
        const char32_t index = character - kSyllableFirst;
        out.Append(kLeadFirst + index / (kVowelCount * kTrailCount), from, to);
        out.Append(kVowelFirst + index % (kVowelCount * kTrailCount) / kTrailCount, from, to);
        if (index % kTrailCount != 0)
            out.Append(kTrailBase + index % kTrailCount, from, to);
        return;
    }
    if (const UnicodeTables::Decomposition* entry = DecompositionOf(character))
    {
        AppendDecomposed(entry->first, from, to, out);
        if (entry->second != 0)
            AppendDecomposed(entry->second, from, to, out);
        return;
    }
    out.Append(character, from, to);
}

void OrderCanonically(TracedText& text)
{
    // A stable sort of each run of combining marks by class: runs are short.
    for (std::size_t i = 1; i < text.Size(); ++i)
    {
        const int combiningClass = CombiningClassOf(text.characters[i]);
        if (combiningClass == 0)
            continue;
        for (std::size_t k = i; k > 0 && CombiningClassOf(text.characters[k - 1]) > combiningClass; --k)
        {
            std::swap(text.characters[k], text.characters[k - 1]);
            std::swap(text.first[k], text.first[k - 1]);
            std::swap(text.last[k], text.last[k - 1]);
        }
    }
}

void ComposeCanonically(TracedText& text)
{
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t starter = kNone;
    int lastClass = 0;    // of the last character kept after the starter
    std::size_t kept = 0; // the text composed so far, never longer than the text read
    for (std::size_t i = 0; i < text.Size(); ++i)
    {
        const char32_t character = text.characters[i];
        const int combiningClass = CombiningClassOf(character);
        // A character composes with the last starter unless a character between them is a starter
        // or a mark of its class or higher.
        if (starter != kNone && (kept == starter + 1 || (lastClass != 0 && lastClass < combiningClass)))
            if (const char32_t composite = ComposedPair(text.characters[starter], character))
            {
                text.characters[starter] = composite;
                text.first[starter] = std::min(text.first[starter], text.first[i]);
                text.last[starter] = std::max(text.last[starter], text.last[i]);
                continue;
            }
        if (combiningClass == 0)
            starter = kept;
        lastClass = combiningClass;
        text.characters[kept] = character;
        text.first[kept] = text.first[i];
        text.last[kept] = text.last[i];
        ++kept;
    }
    text.characters.resize(kept);
    text.first.resize(kept);
    text.last.resize(kept);
}

std::u32string Nfc(const std::u32string& text)
{
    TracedText traced;
    for (std::size_t i = 0; i < text.size(); ++i)
        AppendDecomposed(text[i], static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i), traced);
    OrderCanonically(traced);
    ComposeCanonically(traced);
    return traced.characters;
}

TracedText CaselessForm(const std::u32string& text)
{
    TracedText form;
    form.characters.reserve(text.size());
    form.first.reserve(text.size());
    form.last.reserve(text.size());
    TracedSink sink{form, form.characters};
    DirectState state;
    bool direct = true;
    for (std::size_t i = 0; i < text.size() && direct; ++i)
        direct = AppendCaselessDirectly(text[i], static_cast<std::uint32_t>(i), sink, state);
    if (direct)
        return form;
    form = TracedText();
    TracedText decomposed;
    for (std::size_t i = 0; i < text.size(); ++i)
        AppendDecomposed(text[i], static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i), decomposed);
    OrderCanonically(decomposed);
    std::u32string folded;
    for (std::size_t i = 0; i < decomposed.Size(); ++i)
    {
        folded.clear();
        AppendCaseFolded(decomposed.characters[i], folded);
        for (const char32_t c : folded)
            AppendDecomposed(NarrowAscii(c), decomposed.first[i], decomposed.last[i], form);
    }
    OrderCanonically(form);
    ComposeCanonically(form);
    return form;
}

std::u32string CaselessKey(const std::string& text)
{
    std::u32string key;
    key.reserve(text.size());
    KeySink sink{key};
    DirectState state;
    for (std::size_t at = 0, i = 0; at < text.size(); ++i)
    {
        char32_t character = 0;
        DecodeUtf8(text, at, character);
        if (!AppendCaselessDirectly(character, static_cast<std::uint32_t>(i), sink, state))
        {
            std::u32string characters;
            characters.reserve(text.size());
            for (std::size_t from = 0; from < text.size();)
            {
                DecodeUtf8(text, from, character);
                characters.push_back(character);
            }
            return CaselessForm(characters).characters;
        }
    }
    return key;
}

} // namespace VornDicomCommon
