#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dicomdata/privacy/MaskLayout.h"
#include "dicomdata/privacy/MaskPieces.h"
#include "dicomdata/privacy/PatientPrivacy.h"
#include "foundation/UnicodeText.h"

namespace QevDatapackage
{
namespace PatientPrivacy
{

/// One spelling of a text's key, each key character traced to the first and the last character
/// it comes from, and the pieces it is compared with. Owns nothing.
struct KeyForm
{
    const PieceSet* pieces = nullptr;
    const std::u32string* key = nullptr;
    const std::vector<std::uint32_t>* first = nullptr;
    const std::vector<std::uint32_t>* last = nullptr;
    // For each character, and the end, the first key character of it or after it.
    const std::vector<std::uint32_t>* keyBegin = nullptr;
    // A loose spelling, or one of another language: its pieces mask only whole runs.
    bool wholeRunsOnly = false;
};

/// What the pieces cover in one text, over one or more spellings of its key: each piece found is
/// weighed once, and what it masks is marked at its two ends; the characters are masked in one
/// pass at the end. So the cost is the text's length and the pieces found, never a word's length
/// for each piece found in it. Its arrays, and the layout's it reads the text through, count their
/// visits (VornDicomCommon::ElementVisits). Holds `text` and `mask` by reference.
class Marking
{
public:
    Marking(const VornDicomCommon::FoldedText& text, const MaskPieces& mask, PatientMask::TextKind kind);

    /// Marks what the pieces of `form` cover.
    void Mark(const KeyForm& form);
    /// For each character whether it is masked; empty when none is.
    VornDicomCommon::VisitCounted<char> Masked() const;

private:
    struct Found
    {
        std::uint32_t from; // on the key
        std::uint32_t to;
        std::uint32_t piece;
        std::uint32_t first; // characters
        std::uint32_t last;
        bool whole; // begins and ends where characters of the text do
        bool reached = false;
        bool reaching = false;
    };

    bool Shows(std::size_t first, std::size_t last);
    bool IsViewerWord(std::size_t begin, std::size_t end);
    bool OnlyLabels(std::size_t begin, std::size_t end);
    bool SameSeparators(std::size_t from, std::size_t to, const std::u32string& separators) const;

    const VornDicomCommon::FoldedText& m_text;
    const MaskLayout m_layout;
    const MaskPieces& m_mask;
    const PatientMask::TextKind m_kind;
    template <typename T>
    using Counted = VornDicomCommon::VisitCounted<T>;

    // Words masked from each character on (a piece's non-separators), and all characters.
    Counted<std::int32_t> m_words;
    Counted<std::int32_t> m_all;
    bool m_any = false;
    Counted<signed char> m_viewerWord;  // by the word's first character: -1 not known yet
    Counted<std::uint32_t> m_notLabels; // words that are no orientation label before each character
};

} // namespace PatientPrivacy
} // namespace QevDatapackage
