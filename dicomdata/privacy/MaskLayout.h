#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/UnicodeText.h"
#include "foundation/VisitCounted.h"

namespace QevDatapackage
{
namespace PatientPrivacy
{

/// A text taken apart for the patient mask (PatientMask): what each character is to the words and
/// runs, and where words and runs begin. A character is a separator (blank, punctuation, symbol),
/// attached to the character before it (a mark, an invisible character) or a base of its own.
/// Every question is answered in constant time: the layout costs the text's length once, however
/// many matches then ask. Holds `text` by reference: it must outlive the layout. Every answer about
/// a character, the text's own included, is read from arrays that count their visits
/// (VisitCounted): what a mask costs is measured by what it asks here.
class MaskLayout
{
public:
    enum class Role : char
    {
        Separator,
        Attached,
        Base,
    };

    explicit MaskLayout(const VornDicomCommon::FoldedText& text);

    Role RoleOf(std::size_t i) const { return m_role[i]; }
    std::size_t Size() const { return m_n; }

    /// The text's character `i`, what it is to words and runs, and the folded key of the
    /// characters from `begin` to `end`.
    char32_t Character(std::size_t i) const { return m_characters[i]; }
    bool IsInvisible(std::size_t i) const { return m_invisible[i] != 0; }
    unsigned ScriptOf(std::size_t i) const { return m_script[i]; }
    std::u32string KeyOf(std::size_t begin, std::size_t end) const;

    /// Whether a run or word begins before character `i` (0..n).
    bool RunBoundary(std::size_t i) const { return m_runStart[i] != 0; }
    bool WordBoundary(std::size_t i) const { return m_wordStart[i] != 0; }

    /// The first character after `i` that is not attached to it.
    std::size_t After(std::size_t i) const { return m_nextUnattached[i + 1]; }

    std::size_t Separators(std::size_t from, std::size_t to) const
    {
        return m_separatorsBefore[to] - m_separatorsBefore[from];
    }

    std::size_t WordBegin(std::size_t i) const { return m_wordBegin[i]; }
    /// One past the word's last character, its attached ones included.
    std::size_t WordEnd(std::size_t i) const { return m_wordEnd[After(i)]; }

    /// Whether the Hebrew or Arabic base `i` follows one to three prefix letters that begin its word.
    bool FollowsPrefix(std::size_t i) const { return m_followsPrefix[i] != 0; }

private:
    std::size_t NextBase(std::size_t i) const;
    void FindPrefixes();
    static bool BeginsWord(const VornDicomCommon::RunClass& before, const VornDicomCommon::RunClass& after);
    // Inside a word: `next` is the base after `after`, null when a separator or the end comes first.
    static bool BeginsRun(const VornDicomCommon::RunClass& before, const VornDicomCommon::RunClass& after,
                          const VornDicomCommon::RunClass* next);

    template <typename T>
    using Counted = VornDicomCommon::VisitCounted<T>;

    const VornDicomCommon::FoldedText& m_text;
    std::size_t m_n;
    Counted<char32_t> m_characters;
    Counted<char> m_invisible;
    Counted<unsigned> m_script;
    Counted<Role> m_role;
    Counted<char> m_runStart;
    Counted<char> m_wordStart;
    Counted<std::uint32_t> m_separatorsBefore;
    Counted<std::uint32_t> m_wordBegin;      // of each character
    Counted<std::uint32_t> m_nextUnattached; // from each character (0..n): it or the next not attached
    Counted<std::uint32_t> m_wordEnd;        // from each unattached character (0..n): it or the next word's end
    Counted<char> m_followsPrefix;
};

} // namespace PatientPrivacy
} // namespace QevDatapackage
