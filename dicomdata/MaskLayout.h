#pragma once

#include <cstddef>
#include <vector>

#include "foundation/UnicodeText.h"

namespace QevDatapackage
{
namespace PatientPrivacy
{

/// A text taken apart for the patient mask (PatientMask): what each character is to the words and
/// runs, and where words and runs begin. A character is a separator (blank, punctuation, symbol),
/// attached to the character before it (a mark, an invisible character) or a base of its own.
/// Holds `text` by reference: it must outlive the layout.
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

    /// Whether a run or word begins before character `i` (0..n).
    bool RunBoundary(std::size_t i) const { return m_runStart[i] != 0; }
    bool WordBoundary(std::size_t i) const { return m_wordStart[i] != 0; }

    /// The first character after `i` that is not attached to it.
    std::size_t After(std::size_t i) const;

    std::size_t Separators(std::size_t from, std::size_t to) const
    {
        return m_separatorsBefore[to] - m_separatorsBefore[from];
    }

    std::size_t WordBegin(std::size_t i) const;
    /// One past the word's last character, its attached ones included.
    std::size_t WordEnd(std::size_t i) const;

    /// Whether the Hebrew or Arabic base `i` follows one to three prefix letters that begin its word.
    bool FollowsPrefix(std::size_t i) const;

private:
    std::size_t NextBase(std::size_t i) const;
    static bool BeginsWord(const VornDicomCommon::RunClass& before, const VornDicomCommon::RunClass& after);
    // Inside a word: `next` is the base after `after`, null when a separator or the end comes first.
    static bool BeginsRun(const VornDicomCommon::RunClass& before, const VornDicomCommon::RunClass& after,
                          const VornDicomCommon::RunClass* next);

    const VornDicomCommon::FoldedText& m_text;
    std::size_t m_n;
    std::vector<Role> m_role;
    std::vector<char> m_runStart;
    std::vector<char> m_wordStart;
    std::vector<std::size_t> m_separatorsBefore;
};

} // namespace PatientPrivacy
} // namespace QevDatapackage
