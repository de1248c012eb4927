#include "dicomdata/PatientPrivacy.h"

#include "foundation/StringUtility.h"
#include "foundation/UnicodeText.h"

#include <algorithm>
#include <utility>

namespace QevDatapackage
{
namespace PatientPrivacy
{

namespace
{

using VornDicomCommon::AppendCaseFolded;
using VornDicomCommon::DecodeUtf8;
using VornDicomCommon::WordClass;
using VornDicomCommon::WordClassOf;

constexpr std::uint16_t kPatientGroup = 0x0010;
constexpr std::uint16_t kAccessionGroup = 0x0008;
constexpr std::uint16_t kAccessionElement = 0x0050;
constexpr std::size_t kShortestMasked = 3;

std::function<bool()>& HiddenSource()
{
    static std::function<bool()> source;
    return source;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Characters, not bytes, of a UTF-8 text.
std::size_t CharacterCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

std::u32string Folded(const std::string& text)
{
    std::u32string folded;
    folded.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
    {
        char32_t character = 0;
        DecodeUtf8(text, at, character);
        AppendCaseFolded(character, folded);
    }
    return folded;
}

bool IsWordCharacter(char32_t c)
{
    return WordClassOf(c) == WordClass::Spaced;
}

bool IsHyphen(char32_t c)
{
    return c == U'-' || c == U'\u2010' || c == U'\u2011';
}

// Pieces of `value` between any of `separators`, blanks trimmed, empty ones left out.
std::vector<std::string> Parts(const std::string& value, const char* separators)
{
    std::vector<std::string> parts;
    for (const std::string& token : VornDicomCommon::SplitString(value, separators))
        if (std::string part = Trimmed(token); !part.empty())
            parts.push_back(std::move(part));
    return parts;
}

// Only ideographs, kana or hangul among its letters and digits.
bool IsUnspacedWord(const std::string& text)
{
    bool any = false;
    for (std::size_t at = 0; at < text.size();)
    {
        char32_t character = 0;
        DecodeUtf8(text, at, character);
        const WordClass kind = WordClassOf(character);
        if (kind == WordClass::Spaced)
            return false;
        any = any || kind == WordClass::Unspaced;
    }
    return any;
}

// A text as characters, their case folding, and the way back from one to the other.
class FoldedText
{
public:
    explicit FoldedText(const std::string& text)
    {
        m_characters.reserve(text.size());
        m_bytes.reserve(text.size() + 1);
        m_folded.reserve(text.size());
        m_source.reserve(text.size());
        for (std::size_t at = 0; at < text.size();)
        {
            m_bytes.push_back(at);
            char32_t character = 0;
            DecodeUtf8(text, at, character);
            const std::size_t index = m_characters.size();
            m_characters.push_back(character);
            AppendCaseFolded(character, m_folded);
            m_source.resize(m_folded.size(), static_cast<std::uint32_t>(index));
        }
        m_bytes.push_back(text.size());
    }

    const std::u32string& Folded() const { return m_folded; }
    std::size_t Size() const { return m_characters.size(); }
    std::size_t Byte(std::size_t character) const { return m_bytes[character]; }

    /// The characters whose folding is the folded range [from, to); false when the range starts or
    /// ends inside one character's folding.
    bool Characters(std::size_t from, std::size_t to, std::size_t& first, std::size_t& end) const
    {
        if ((from > 0 && m_source[from - 1] == m_source[from]) ||
            (to < m_source.size() && m_source[to] == m_source[to - 1]))
            return false;
        first = m_source[from];
        end = m_source[to - 1] + std::size_t(1);
        return true;
    }

    bool IsWord(std::size_t i) const { return i < m_characters.size() && IsWordCharacter(m_characters[i]); }
    /// A hyphen between two letters or digits.
    bool IsJoint(std::size_t i) const
    {
        return i > 0 && i < m_characters.size() && IsHyphen(m_characters[i]) && IsWord(i - 1) && IsWord(i + 1);
    }

private:
    std::u32string m_characters;
    std::vector<std::size_t> m_bytes; // each character's first byte, then the text's length
    std::u32string m_folded;
    std::vector<std::uint32_t> m_source; // each folded character's character
};

struct Match
{
    std::size_t first;
    std::size_t end;
    bool name;
    // Starts or ends at a hyphen inside a compound word.
    bool startJoint;
    bool endJoint;
};

// Chooses the matches of `pieces` (longest first) in the characters not yet taken: whole words; a
// name's part at a compound word's hyphen only when `namesAtJoints` allows.
template <typename Piece>
void Choose(const FoldedText& text, const std::vector<Piece>& pieces, bool namesAtJoints, std::vector<char>& taken,
            std::vector<Match>& chosen)
{
    const std::u32string& folded = text.Folded();
    const auto from = [&taken](std::size_t i) { return taken.begin() + static_cast<std::ptrdiff_t>(i); };
    for (const Piece& piece : pieces)
    {
        const std::u32string& p = piece.folded;
        for (std::size_t at = folded.find(p); at != std::u32string::npos; at = folded.find(p, at + 1))
        {
            std::size_t first = 0, end = 0;
            if (!text.Characters(at, at + p.size(), first, end))
                continue;
            const bool startJoint = first >= 2 && text.IsJoint(first - 1);
            const bool endJoint = text.IsJoint(end);
            if ((first > 0 && text.IsWord(first - 1) && text.IsWord(first)) ||
                (text.IsWord(end - 1) && text.IsWord(end)) ||
                (piece.isName && !namesAtJoints && (startJoint || endJoint)) ||
                std::find(from(first), from(end), 1) != from(end))
                continue;
            std::fill(from(first), from(end), 1);
            chosen.push_back(Match{first, end, piece.isName, startJoint, endJoint});
        }
    }
}

// True when the compound word (letters and digits joined by hyphens) around character `i` holds a
// chosen match other than chosen[self].
bool CompoundHoldsAnother(const FoldedText& text, std::size_t i, const std::vector<Match>& chosen, std::size_t self)
{
    std::size_t first = i;
    while (first > 0 && (text.IsWord(first - 1) || text.IsJoint(first - 1)))
        --first;
    std::size_t end = i;
    while (end < text.Size() && (text.IsWord(end) || text.IsJoint(end)))
        ++end;
    for (std::size_t k = 0; k < chosen.size(); ++k)
        if (k != self && chosen[k].first < end && chosen[k].end > first)
            return true;
    return false;
}

} // namespace

bool IsIdentifying(std::uint16_t group, std::uint16_t element)
{
    return group == kPatientGroup || (group == kAccessionGroup && element == kAccessionElement);
}

void SetHiddenSource(std::function<bool()> source)
{
    HiddenSource() = std::move(source);
}

bool IsHidden()
{
    const std::function<bool()>& source = HiddenSource();
    return source && source();
}

bool IsValueHidden(std::uint16_t group, std::uint16_t element)
{
    return IsIdentifying(group, element) && IsHidden();
}

PatientMask::PatientMask(const std::string& patientId, const std::string& patientName)
{
    AddPatientId(patientId);
    AddPersonName(patientName);
}

void PatientMask::AddPiece(const std::string& piece, bool isName)
{
    // Blanks and punctuation alone name nobody.
    std::u32string folded = Folded(piece);
    if (std::none_of(folded.begin(), folded.end(), [](char32_t c) { return WordClassOf(c) != WordClass::None; }))
        return;
    const auto same =
        std::find_if(m_pieces.begin(), m_pieces.end(), [&](const Piece& other) { return other.folded == folded; });
    if (same != m_pieces.end())
    {
        same->isName = same->isName && isName;
        return;
    }
    // Longest first, so a whole name goes before its parts.
    const auto at = std::find_if(m_pieces.begin(), m_pieces.end(),
                                 [&](const Piece& other) { return other.folded.size() < folded.size(); });
    m_pieces.insert(at, Piece{std::move(folded), isName});
}

void PatientMask::AddValue(const std::string& value)
{
    std::vector<std::string> pieces = Parts(value, "\\^=");
    pieces.push_back(Trimmed(value));
    for (const std::string& piece : pieces)
        if (CharacterCount(piece) >= kShortestMasked)
            AddPiece(piece, false);
}

void PatientMask::AddPersonName(const std::string& value)
{
    AddPiece(Trimmed(value), true);
    for (const std::string& name : Parts(value, "\\"))
    {
        AddPiece(name, true);
        for (const std::string& group : Parts(name, "="))
        {
            AddPiece(group, true);
            std::string unspaced;
            for (const std::string& component : Parts(group, "^"))
            {
                AddPiece(component, true);
                unspaced += component;
            }
            if (IsUnspacedWord(unspaced))
                AddPiece(unspaced, true);
        }
    }
}

void PatientMask::AddPatientId(const std::string& patientId)
{
    const std::string id = Trimmed(patientId);
    if (CharacterCount(id) >= kShortestMasked)
        AddValue(id);
    else if (!id.empty())
        m_shortId = Folded(id);
}

std::string PatientMask::Apply(const std::string& text) const
{
    if (!m_shortId.empty() && Folded(Trimmed(text)) == m_shortId)
        return kHiddenText;
    if (m_pieces.empty() || text.empty())
        return text;
    // Most texts hold no piece at all: they are let go before the text is taken apart.
    {
        const std::u32string folded = Folded(text);
        if (std::none_of(m_pieces.begin(), m_pieces.end(),
                         [&](const Piece& piece) { return folded.find(piece.folded) != std::u32string::npos; }))
            return text;
    }
    const FoldedText folded(text);
    std::vector<char> taken(folded.Size() + 1, 0);
    std::vector<Match> chosen;
    Choose(folded, m_pieces, true, taken, chosen);
    if (chosen.empty())
        return text;

    // A name's part joined by a hyphen to other words ("X-RAY") stays unless another part of the
    // patient is in that compound word too ("DOE-JANE-CT"); its characters may then take other,
    // whole-word matches.
    std::vector<Match> kept;
    for (std::size_t i = 0; i < chosen.size(); ++i)
    {
        const Match& m = chosen[i];
        if (m.name && ((m.startJoint && !CompoundHoldsAnother(folded, m.first, chosen, i)) ||
                       (m.endJoint && !CompoundHoldsAnother(folded, m.end - 1, chosen, i))))
            std::fill(taken.begin() + static_cast<std::ptrdiff_t>(m.first),
                      taken.begin() + static_cast<std::ptrdiff_t>(m.end), 0);
        else
            kept.push_back(m);
    }
    if (kept.size() != chosen.size())
    {
        chosen = std::move(kept);
        Choose(folded, m_pieces, false, taken, chosen);
    }

    std::sort(chosen.begin(), chosen.end(), [](const Match& a, const Match& b) { return a.first < b.first; });
    std::string masked;
    masked.reserve(text.size());
    std::size_t copied = 0;
    for (const Match& m : chosen)
    {
        masked.append(text, copied, folded.Byte(m.first) - copied);
        masked += kHiddenText;
        copied = folded.Byte(m.end);
    }
    masked.append(text, copied, std::string::npos);
    return masked;
}

std::string ShownText(const std::string& text, const std::string& patientId, const std::string& patientName)
{
    return IsHidden() ? PatientMask(patientId, patientName).Apply(text) : text;
}

} // namespace PatientPrivacy
} // namespace QevDatapackage
