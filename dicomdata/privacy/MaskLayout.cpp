#include "dicomdata/privacy/MaskLayout.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace QevDatapackage
{
namespace PatientPrivacy
{

namespace
{

using VornDicomCommon::RunClass;
using VornDicomCommon::WordClass;

constexpr std::size_t kMostPrefixLetters = 3;
constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

// Letters that join a Hebrew or Arabic word as a prefix: "and", "the", "to", "in", "as", "from",
// "that", "will".
bool IsPrefixLetter(char32_t character)
{
    static constexpr char32_t kPrefixes[] = {U'\u05D5', U'\u05D4', U'\u05D1', U'\u05DB', U'\u05DC',
                                             U'\u05DE', U'\u05E9', U'\u0648', U'\u0641', U'\u0628',
                                             U'\u0643', U'\u0644', U'\u0633', U'\u0627'};
    return std::find(std::begin(kPrefixes), std::end(kPrefixes), character) != std::end(kPrefixes);
}

} // namespace

MaskLayout::MaskLayout(const VornDicomCommon::FoldedText& text)
    : m_text(text),
      m_n(text.characters.size()),
      m_characters(m_n, 0),
      m_invisible(m_n, 0),
      m_script(m_n, 0),
      m_role(m_n, Role::Separator),
      m_runStart(m_n + 1, 1),
      m_wordStart(m_n + 1, 1),
      m_separatorsBefore(m_n + 1, 0),
      m_wordBegin(m_n, 0),
      m_nextUnattached(m_n + 1, 0),
      m_wordEnd(m_n + 1, 0),
      m_followsPrefix(m_n, 0)
{
    const std::vector<RunClass>& classes = text.classes;
    for (std::size_t i = 0; i < m_n; ++i)
    {
        const RunClass& run = classes[i];
        m_characters[i] = text.characters[i];
        m_invisible[i] = run.invisible;
        m_script[i] = run.script;
        if (run.invisible)
            m_role[i] = Role::Attached;
        else if (run.word == WordClass::None)
            m_role[i] = Role::Separator;
        else if (run.mark && i > 0 && m_role[i - 1] != Role::Separator)
            m_role[i] = Role::Attached;
        else
            m_role[i] = Role::Base;
        m_separatorsBefore[i + 1] = m_separatorsBefore[i] + (m_role[i] == Role::Separator ? 1 : 0);
    }

    // Where a word or run begins before each character: at a separator, at the end, at a base
    // that begins one; never inside what is attached to a base.
    std::size_t previous = kNowhere; // the last base
    for (std::size_t i = 0; i < m_n; ++i)
    {
        if (m_role[i] == Role::Attached)
        {
            m_runStart[i] = m_wordStart[i] = previous == kNowhere;
            continue;
        }
        if (m_role[i] == Role::Separator)
        {
            previous = kNowhere;
            continue;
        }
        if (previous != kNowhere)
        {
            const std::size_t next = NextBase(i);
            const RunClass* after = next != kNowhere && Separators(i, next) == 0 ? &classes[next] : nullptr;
            m_wordStart[i] = BeginsWord(classes[previous], classes[i]);
            m_runStart[i] = m_wordStart[i] || BeginsRun(classes[previous], classes[i], after);
        }
        previous = i;
    }

    for (std::size_t i = 0; i < m_n; ++i)
        m_wordBegin[i] = static_cast<std::uint32_t>(i == 0 || m_wordStart[i] ? i : m_wordBegin[i - 1]);
    // A word ends at a separator, at the end, or where the next word begins.
    m_nextUnattached[m_n] = m_wordEnd[m_n] = static_cast<std::uint32_t>(m_n);
    for (std::size_t i = m_n; i-- > 0;)
    {
        const bool attached = m_role[i] == Role::Attached;
        m_nextUnattached[i] = attached ? m_nextUnattached[i + 1] : static_cast<std::uint32_t>(i);
        const bool ends = m_role[i] == Role::Separator || m_wordStart[i];
        m_wordEnd[i] = attached || !ends ? m_wordEnd[m_nextUnattached[i + 1]] : static_cast<std::uint32_t>(i);
    }
    FindPrefixes();
}

void MaskLayout::FindPrefixes()
{
    // Prefix letters, each one key character, from where a word begins to the base before `i`.
    std::size_t letters = 0;
    bool onlyPrefixes = false;
    for (std::size_t i = 0; i < m_n; ++i)
    {
        if (m_role[i] != Role::Base)
        {
            onlyPrefixes = onlyPrefixes && m_role[i] == Role::Attached;
            continue;
        }
        if (m_wordStart[i])
        {
            letters = 0;
            onlyPrefixes = true;
        }
        else
            m_followsPrefix[i] = onlyPrefixes && letters > 0 && letters <= kMostPrefixLetters &&
                                 VornDicomCommon::IsHebrewOrArabic(m_text.classes[i]);
        // On the key a presentation form is the letter it shows.
        const std::uint32_t keyAt = m_text.keyBegin[i];
        onlyPrefixes = onlyPrefixes && m_text.keyBegin[i + 1] == keyAt + 1 && IsPrefixLetter(m_text.key[keyAt]);
        ++letters;
    }
}

std::u32string MaskLayout::KeyOf(std::size_t begin, std::size_t end) const
{
    VornDicomCommon::ElementVisits() += end - begin;
    const std::vector<std::uint32_t>& keyBegin = m_text.keyBegin;
    return m_text.key.substr(keyBegin[begin], keyBegin[end] - keyBegin[begin]);
}

std::size_t MaskLayout::NextBase(std::size_t i) const
{
    for (++i; i < m_n; ++i)
        if (m_role[i] == Role::Base)
            return i;
    return kNowhere;
}

bool MaskLayout::BeginsWord(const RunClass& before, const RunClass& after)
{
    if (before.word != WordClass::Spaced || after.word != WordClass::Spaced)
        return true; // characters of unspaced scripts are each a word of their own
    return before.script != 0 && after.script != 0 && before.script != after.script;
}

bool MaskLayout::BeginsRun(const RunClass& before, const RunClass& after, const RunClass* next)
{
    if (before.number != after.number)
        return true;
    if (before.number)
        return false;
    if (!before.upper && after.upper)
        return true; // "John|Smith"
    // "CT|Smith": the capital that begins a capitalised word after capitals.
    return before.upper && after.upper && next && next->word == WordClass::Spaced && !next->number && !next->mark &&
           !next->upper;
}

} // namespace PatientPrivacy
} // namespace QevDatapackage
