#include "dicomdata/privacy/MaskMarking.h"

#include "dicomdata/privacy/ViewerWords.h"

#include <algorithm>

namespace QevDatapackage
{
namespace PatientPrivacy
{

namespace
{

using VornDicomCommon::FoldedText;

bool IsApostrophe(char32_t character)
{
    return character == U'\'' || character == U'\u2018' || character == U'\u2019';
}

} // namespace

Marking::Marking(const FoldedText& text, const MaskPieces& mask, PatientMask::TextKind kind)
    : m_text(text),
      m_layout(text),
      m_mask(mask),
      m_kind(kind),
      m_words(m_layout.Size() + 1, 0),
      m_all(m_layout.Size() + 1, 0)
{
}

void Marking::Mark(const KeyForm& form)
{
    const std::u32string& key = *form.key;
    const std::vector<std::uint32_t>& firsts = *form.first;
    const std::vector<std::uint32_t>& lasts = *form.last;
    const std::vector<std::uint32_t>& keyBegin = *form.keyBegin;
    const std::vector<Piece>& pieces = form.pieces->pieces;
    std::vector<Found> found;
    form.pieces->search.Search(key.data(), key.size(), [&](std::size_t end, std::uint32_t k) {
        const auto from = static_cast<std::uint32_t>(end - pieces[k].key.size());
        const std::uint32_t first = firsts[from];
        const std::uint32_t last = lasts[end - 1];
        const bool whole = keyBegin[first] == from && keyBegin[last + 1] == end;
        // Across blanks or punctuation only whole words read as one: "Mc Donald", not "SCAN NOW" for Anno.
        if (m_layout.Separators(first, last) > 0 &&
            !(whole && m_layout.WordBoundary(first) && m_layout.WordBoundary(m_layout.After(last))))
            return true;
        if (!Shows(first, last))
            found.push_back(Found{from, static_cast<std::uint32_t>(end), k, first, last, whole});
        return true;
    });
    if (found.empty())
        return;

    // A stretch of pieces end to end from where a run begins to where one ends: reached from the
    // left, in the order the pieces end; reaching to the right, in reverse order of their starts.
    Counted<char> chained(key.size() + 1, 0);
    for (Found& f : found)
        if (f.whole)
        {
            f.reached = m_layout.RunBoundary(f.first) || m_layout.FollowsPrefix(f.first) || chained[f.from];
            chained[f.to] = chained[f.to] || f.reached;
        }
    constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
    Counted<std::uint32_t> startingAt(key.size() + 1, kNone), next(found.size(), kNone);
    for (std::size_t i = 0; i < found.size(); ++i)
    {
        next[i] = startingAt[found[i].from];
        startingAt[found[i].from] = static_cast<std::uint32_t>(i);
    }
    chained.assign(key.size() + 1, 0);
    for (std::size_t at = key.size() + 1; at-- > 0;)
        for (std::uint32_t i = startingAt[at]; i != kNone; i = next[i])
        {
            Found& f = found[i];
            if (!f.whole)
                continue;
            f.reaching = m_layout.RunBoundary(m_layout.After(f.last)) || chained[f.to];
            chained[f.from] = chained[f.from] || f.reaching;
        }

    for (const Found& f : found)
    {
        const Piece& piece = pieces[f.piece];
        const bool shortPiece =
            !piece.anywhere || form.wholeRunsOnly || (piece.script != 0 && m_layout.ScriptOf(f.first) != piece.script);
        if (shortPiece && !(f.whole && f.reached && f.reaching))
            continue;
        m_any = true;
        // A piece that masks wherever it stands takes the words it stands in.
        const std::size_t begin = shortPiece ? f.first : m_layout.WordBegin(f.first);
        const std::size_t end = shortPiece ? m_layout.After(f.last) : m_layout.WordEnd(f.last);
        ++m_words[begin];
        --m_words[end];
        // Blanks and punctuation inside show unless the piece had them there.
        for (const Gap& gap : piece.gaps)
        {
            const std::size_t q = f.from + gap.at;
            const std::size_t before = lasts[q - 1];
            const std::size_t after = firsts[q];
            if (after <= before + 1 || m_layout.Separators(before + 1, after) == 0)
                continue;
            if (!gap.structural || SameSeparators(before + 1, after, gap.separators))
            {
                ++m_all[before + 1];
                --m_all[after];
            }
        }
    }
}

VornDicomCommon::VisitCounted<char> Marking::Masked() const
{
    if (!m_any)
        return {};
    const std::size_t n = m_layout.Size();
    Counted<char> masked(n, 0);
    std::int32_t words = 0, all = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        words += m_words[i];
        all += m_all[i];
        masked[i] = all > 0 || (words > 0 && m_layout.RoleOf(i) != MaskLayout::Role::Separator);
    }

    // Invisible characters and apostrophes between masked ones go with them.
    for (std::size_t i = 0; i < n;)
    {
        const auto between = [&](std::size_t k) {
            return !masked[k] && (m_layout.IsInvisible(k) || IsApostrophe(m_layout.Character(k)));
        };
        if (!masked[i])
        {
            ++i;
            continue;
        }
        std::size_t k = i + 1;
        while (k < n && between(k))
            ++k;
        if (k < n && masked[k])
            for (std::size_t j = i + 1; j < k; ++j)
                masked[j] = 1;
        i = k;
    }
    bool any = false;
    for (std::size_t i = 0; i < n && !any; ++i)
        any = masked[i] != 0;
    if (!any)
        return {};
    return masked;
}

// The viewer's own words show: a piece inside one does not mask it, unless the word is a piece
// itself. In an orientation text the orientation labels show whatever the pieces, and so does a
// stretch of them ("L\\P" for a patient LP); elsewhere they are words like any other.
bool Marking::Shows(std::size_t first, std::size_t last)
{
    const std::size_t begin = m_layout.WordBegin(first);
    const std::size_t end = m_layout.WordEnd(last);
    if (begin == m_layout.WordBegin(last) && IsViewerWord(begin, end))
        return true;
    return m_kind == PatientMask::TextKind::Orientation && OnlyLabels(begin, end);
}

bool Marking::IsViewerWord(std::size_t begin, std::size_t end)
{
    if (m_viewerWord.empty())
        m_viewerWord.assign(m_layout.Size(), -1);
    if (m_viewerWord[begin] < 0)
    {
        const std::u32string word = m_layout.KeyOf(begin, end);
        m_viewerWord[begin] = ViewerWords::IsViewerWord(word) && !m_mask.plain.IsPiece(word);
    }
    return m_viewerWord[begin] != 0;
}

bool Marking::OnlyLabels(std::size_t begin, std::size_t end)
{
    const std::size_t n = m_layout.Size();
    if (m_notLabels.empty())
    {
        // Each word as a reader meets them from the start: the words of any stretch are among them.
        Counted<char> notLabel(n, 0);
        for (std::size_t word = 0; word < n; word = m_layout.WordEnd(word))
        {
            while (word < n && m_layout.RoleOf(word) == MaskLayout::Role::Separator)
                ++word;
            if (word == n)
                break;
            std::u32string shown;
            const std::size_t wordEnd = m_layout.WordEnd(word);
            for (std::size_t i = word; i < wordEnd && shown.size() <= 3; ++i)
                if (m_layout.RoleOf(i) == MaskLayout::Role::Base)
                    shown.push_back(m_layout.Character(i));
            notLabel[word] = !ViewerWords::IsOrientationLabel(shown);
        }
        m_notLabels.assign(n + 1, 0);
        for (std::size_t i = 0; i < n; ++i)
            m_notLabels[i + 1] = m_notLabels[i] + static_cast<std::uint32_t>(notLabel[i]);
    }
    return m_notLabels[end] == m_notLabels[begin];
}

bool Marking::SameSeparators(std::size_t from, std::size_t to, const std::u32string& separators) const
{
    std::size_t matched = 0;
    for (std::size_t i = from; i < to; ++i)
        if (m_layout.RoleOf(i) == MaskLayout::Role::Separator &&
            (matched >= separators.size() || m_layout.Character(i) != separators[matched++]))
            return false;
    return matched == separators.size();
}

} // namespace PatientPrivacy
} // namespace QevDatapackage
