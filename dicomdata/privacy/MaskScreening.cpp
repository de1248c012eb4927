#include "dicomdata/privacy/MaskScreening.h"

#include "foundation/Romanisation.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace QevDatapackage
{
namespace PatientPrivacy
{

namespace
{

using VornDicomCommon::CoarseReader;
using VornDicomCommon::FoldedText;
using VornDicomCommon::MultiKeySearch;
using VornDicomCommon::RunClass;
using VornDicomCommon::WordClass;

// Characters of a word that go to ICU at a time, as Romanisation spells them.
constexpr std::size_t kMostSpelledAtOnce = 256;
// States of a search read in several spellings at once; past this the text is read in full.
constexpr std::size_t kMostStates = 64;

// The states of one search over a text read in one or more spellings at once.
class States
{
public:
    explicit States(const MultiKeySearch& search) : m_search(search), m_states(1, 0) {}

    // Reads `c` in every state; false when a key ends.
    bool Read(char32_t c)
    {
        for (std::uint32_t& state : m_states)
        {
            state = m_search.Next(state, c);
            if (m_search.EndsKey(state))
                return false;
        }
        return true;
    }

    // Reads each of `spellings` from every state, the states after any of them kept; false when a
    // key ends or the states grow past what is worth keeping.
    bool ReadEither(const std::vector<std::u32string>& spellings)
    {
        std::vector<std::uint32_t> after;
        for (const std::u32string& spelling : spellings)
            for (std::uint32_t state : m_states)
            {
                for (const char32_t c : spelling)
                {
                    state = m_search.Next(state, c);
                    if (m_search.EndsKey(state))
                        return false;
                }
                if (std::find(after.begin(), after.end(), state) == after.end())
                    after.push_back(state);
            }
        if (after.size() > kMostStates)
            return false;
        if (!after.empty())
            m_states = std::move(after);
        return true;
    }

private:
    const MultiKeySearch& m_search;
    std::vector<std::uint32_t> m_states;
};

// Whether a loose reading of the text is compared: the patient or the text is in Cyrillic or Greek.
bool ReadsLoosely(const MaskPieces& mask, bool spelledText)
{
    return !mask.coarse.search.IsEmpty() && (mask.scriptNames || spelledText);
}

} // namespace

bool MayHoldPiece(const MaskPieces& mask, const std::string& asciiText)
{
    const MultiKeySearch& pieces = mask.plain.search;
    const MultiKeySearch& loose = mask.coarse.search;
    std::uint32_t state = 0, looseState = 0;
    CoarseReader reader([&](char32_t c) {
        looseState = loose.Next(looseState, c);
        return !loose.EndsKey(looseState);
    });
    // The key and its coarse reading in one pass, each character read once.
    const bool loosely = ReadsLoosely(mask, false);
    for (const char c : asciiText)
    {
        const bool upper = c >= 'A' && c <= 'Z';
        if (upper || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        {
            const auto k = static_cast<char32_t>(upper ? c - 'A' + 'a' : c);
            state = pieces.Next(state, k);
            if (pieces.EndsKey(state) || (loosely && !reader.Read(k)))
                return true;
        }
        else if (loosely && !reader.EndWord())
            return true;
    }
    return loosely && !reader.EndWord();
}

bool MayHoldPiece(const MaskPieces& mask, const std::string& text, const FoldedText& folded)
{
    const std::vector<RunClass>& classes = folded.classes;
    const bool spelledText = std::any_of(classes.begin(), classes.end(), VornDicomCommon::IsSpelledScript);
    if (!spelledText)
    {
        if (mask.plain.search.Occurs(folded.key.data(), folded.key.size()))
            return true;
        if (!ReadsLoosely(mask, false))
            return false;
    }
    const bool loosely = ReadsLoosely(mask, spelledText);
    States plain(mask.plain.search);
    States coarse(mask.coarse.search);
    CoarseReader reader([&coarse](char32_t c) { return coarse.Read(c); });
    unsigned script = 0; // of the last letter
    const std::size_t n = classes.size();
    for (std::size_t i = 0; i < n;)
    {
        const RunClass& run = classes[i];
        if (VornDicomCommon::IsSpelledScript(run))
        {
            // A word of Cyrillic or Greek letters with the marks and invisible characters among
            // them, in each of its spellings.
            std::size_t end = i + 1;
            while (end < n && end - i < kMostSpelledAtOnce &&
                   (classes[end].script == run.script || classes[end].invisible ||
                    (classes[end].mark && classes[end].script == 0)))
                ++end;
            const VornDicomCommon::WordSpellings& spellings = VornDicomCommon::SpellingsOfWord(
                text.substr(folded.offsets[i], folded.offsets[end] - folded.offsets[i]));
            if (!spellings.complete || !plain.ReadEither(spellings.distinct))
                return true;
            if (loosely && (!reader.EndWord() || !coarse.ReadEither(spellings.loose)))
                return true;
            script = run.script;
            i = end;
            continue;
        }
        // A text without such words had its key searched whole.
        for (std::uint32_t q = folded.keyBegin[i]; q < folded.keyBegin[i + 1] && spelledText; ++q)
            if (!plain.Read(folded.key[q]))
                return true;
        if (loosely)
        {
            const bool apart = run.word == WordClass::None && !run.invisible;
            const bool otherScript = run.script != 0 && script != 0 && run.script != script;
            if ((apart || otherScript) && !reader.EndWord())
                return true;
            for (std::uint32_t q = folded.keyBegin[i]; q < folded.keyBegin[i + 1]; ++q)
                if (!reader.Read(folded.key[q]))
                    return true;
        }
        if (run.script != 0)
            script = run.script;
        ++i;
    }
    return loosely && !reader.EndWord();
}

} // namespace PatientPrivacy
} // namespace QevDatapackage
