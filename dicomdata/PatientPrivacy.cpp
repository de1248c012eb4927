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

using VornDicomCommon::DecodeUtf8;
using VornDicomCommon::RunClass;
using VornDicomCommon::RunClassOf;
using VornDicomCommon::TracedText;
using VornDicomCommon::WordClass;
using VornDicomCommon::WordClassOf;

constexpr std::uint16_t kPatientGroup = 0x0010;
constexpr std::uint16_t kAccessionGroup = 0x0008;
constexpr std::uint16_t kAccessionElement = 0x0050;
constexpr std::size_t kShortestMasked = 3;
constexpr std::size_t kShortestNameWord = 2;
constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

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

bool IsAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80u) == 0; });
}

bool IsAscii(const std::u32string& text)
{
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

std::u32string Characters(const std::string& text)
{
    std::u32string characters;
    characters.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
    {
        char32_t character = 0;
        DecodeUtf8(text, at, character);
        characters.push_back(character);
    }
    return characters;
}

// The form a text and the patient's values are compared in.
std::u32string Compared(const std::string& text)
{
    return VornDicomCommon::CaselessKey(text);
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

// The words of `text`: its stretches of letters, digits and marks.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t start = kNowhere;
    for (std::size_t at = 0; at <= text.size();)
    {
        const std::size_t here = at;
        char32_t character = U' ';
        if (at < text.size())
            DecodeUtf8(text, at, character);
        else
            ++at;
        const bool inWord = WordClassOf(character) != WordClass::None;
        if (inWord && start == kNowhere)
            start = here;
        else if (!inWord && start != kNowhere)
        {
            words.push_back(text.substr(start, here - start));
            start = kNowhere;
        }
    }
    return words;
}

// Only letters, digits and marks of scripts without spaces among its letters, digits and marks.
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

// Whether a run ends between the characters of classes `before` and `after` (marks aside);
// `next` is the one after `after`, null at the end.
bool EndsRun(const RunClass& before, const RunClass& after, const RunClass* next)
{
    if (before.word != WordClass::Spaced || after.word != WordClass::Spaced)
        return true; // a blank or punctuation, or characters that are each a run of their own
    if (before.number != after.number)
        return true;
    if (before.number)
        return false;
    if (before.script != 0 && after.script != 0 && before.script != after.script)
        return true;
    if (!before.upper && after.upper)
        return true; // "John|Smith"
    // "SMITH|John": the capital that begins a capitalised word after capitals.
    return before.upper && after.upper && next && next->word == WordClass::Spaced && !next->number && !next->mark &&
           !next->upper;
}

// For each character of `characters`, and for their end, whether a run of the text ends there.
std::vector<char> RunEnds(const std::u32string& characters)
{
    const std::size_t n = characters.size();
    std::vector<RunClass> classes(n);
    std::vector<std::size_t> bases; // characters that are not marks belonging to the one before
    for (std::size_t i = 0; i < n; ++i)
    {
        classes[i] = RunClassOf(characters[i]);
        if (!classes[i].mark || i == 0 || classes[i - 1].word == WordClass::None)
            bases.push_back(i);
    }
    std::vector<char> ends(n + 1, 0);
    ends[0] = ends[n] = 1;
    for (std::size_t k = 1; k < bases.size(); ++k)
        ends[bases[k]] =
            EndsRun(classes[bases[k - 1]], classes[bases[k]], k + 1 < bases.size() ? &classes[bases[k + 1]] : nullptr);
    return ends;
}

// The characters of a text that pieces of `pieces` mask: each stretch made of pieces end to end
// that begins and ends where runs of the text do. Empty when there is none.
template <typename Piece>
std::vector<char> MaskedCharacters(const std::u32string& characters, const std::vector<Piece>& pieces)
{
    const TracedText form = VornDicomCommon::CaselessForm(characters);
    const std::u32string& key = form.characters;
    struct Occurrence
    {
        std::size_t from;
        std::size_t to;
    };
    std::vector<Occurrence> found;
    for (const Piece& piece : pieces)
        for (std::size_t at = key.find(piece.key); at != std::u32string::npos; at = key.find(piece.key, at + 1))
            found.push_back(Occurrence{at, at + piece.key.size()});
    if (found.empty())
        return {};

    // Where a position of the compared form is one of the text: no character of the text has
    // parts on both sides of it (a folded "ß" is "ss", a composed accent joins two characters).
    const std::size_t m = key.size();
    std::vector<std::uint32_t> firstAfter(m);
    for (std::size_t p = m; p-- > 0;)
        firstAfter[p] = p + 1 < m ? std::min(firstAfter[p + 1], form.first[p]) : form.first[p];
    std::vector<std::size_t> source;
    source.reserve(m + 1);
    source.push_back(0);
    std::uint32_t lastBefore = 0;
    for (std::size_t p = 1; p < m; ++p)
    {
        lastBefore = std::max(lastBefore, form.last[p - 1]);
        source.push_back(lastBefore + 1 == firstAfter[p] ? firstAfter[p] : kNowhere);
    }
    source.push_back(characters.size());
    found.erase(
        std::remove_if(found.begin(), found.end(),
                       [&](const Occurrence& o) { return source[o.from] == kNowhere || source[o.to] == kNowhere; }),
        found.end());

    // A stretch of pieces end to end from a run's end to a run's end: `reached` from the left,
    // `reaching` to the right.
    const std::vector<char> ends = RunEnds(characters);
    std::vector<char> reached(m + 1, 0), reaching(m + 1, 0);
    for (std::size_t p = 0; p <= m; ++p)
        reached[p] = reaching[p] = source[p] != kNowhere && ends[source[p]];
    std::sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) { return a.from < b.from; });
    for (const Occurrence& o : found)
        reached[o.to] = reached[o.to] || reached[o.from];
    for (auto o = found.rbegin(); o != found.rend(); ++o)
        reaching[o->from] = reaching[o->from] || reaching[o->to];

    std::vector<char> masked;
    for (const Occurrence& o : found)
        if (reached[o.from] && reaching[o.to])
        {
            masked.resize(characters.size(), 0);
            std::fill(masked.begin() + static_cast<std::ptrdiff_t>(source[o.from]),
                      masked.begin() + static_cast<std::ptrdiff_t>(source[o.to]), 1);
        }
    return masked;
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

void PatientMask::AddPiece(const std::string& piece)
{
    std::u32string key = Compared(piece);
    // Blanks and punctuation alone name nobody.
    if (std::none_of(key.begin(), key.end(), [](char32_t c) { return WordClassOf(c) != WordClass::None; }))
        return;
    if (std::any_of(m_pieces.begin(), m_pieces.end(), [&](const Piece& other) { return other.key == key; }))
        return;
    std::string asciiKey = IsAscii(key) ? std::string(key.begin(), key.end()) : std::string();
    m_pieces.push_back(Piece{std::move(key), std::move(asciiKey)});
}

void PatientMask::AddValue(const std::string& value)
{
    std::vector<std::string> pieces = Parts(value, "\\^=");
    pieces.push_back(Trimmed(value));
    for (const std::string& piece : pieces)
        if (CharacterCount(piece) >= kShortestMasked)
            AddPiece(piece);
}

void PatientMask::AddPersonName(const std::string& value)
{
    AddPiece(Trimmed(value));
    for (const std::string& name : Parts(value, "\\"))
    {
        AddPiece(name);
        for (const std::string& group : Parts(name, "="))
        {
            AddPiece(group);
            std::string unspaced;
            for (const std::string& component : Parts(group, "^"))
            {
                AddPiece(component);
                // "Smith-Jones", "van der Berg": each name stands alone too, but an initial
                // ("J. R.") would mask that letter wherever it stands alone.
                for (const std::string& word : Words(component))
                    if (CharacterCount(word) >= kShortestNameWord || IsUnspacedWord(word))
                        AddPiece(word);
                unspaced += component;
            }
            if (IsUnspacedWord(unspaced))
                AddPiece(unspaced);
        }
    }
}

void PatientMask::AddPatientId(const std::string& patientId)
{
    const std::string id = Trimmed(patientId);
    if (CharacterCount(id) >= kShortestMasked)
        AddValue(id);
    else if (!id.empty())
        m_shortId = Compared(id);
}

std::string PatientMask::Apply(const std::string& text) const
{
    if (!m_shortId.empty() && Compared(Trimmed(text)) == m_shortId)
        return kHiddenText;
    if (m_pieces.empty() || text.empty())
        return text;
    // Most texts hold no piece at all: they are let go before the text is traced through its
    // normalisation and taken apart, an ASCII one even before it is decoded.
    if (IsAscii(text))
    {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (std::none_of(m_pieces.begin(), m_pieces.end(), [&](const Piece& piece) {
                return !piece.asciiKey.empty() && lower.find(piece.asciiKey) != std::string::npos;
            }))
            return text;
    }
    else
    {
        const std::u32string key = Compared(text);
        if (std::none_of(m_pieces.begin(), m_pieces.end(),
                         [&](const Piece& piece) { return key.find(piece.key) != std::u32string::npos; }))
            return text;
    }
    const std::u32string characters = Characters(text);
    const std::vector<char> masked = MaskedCharacters(characters, m_pieces);
    if (masked.empty())
        return text;

    std::string shown;
    shown.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < characters.size(); ++i)
    {
        const std::size_t start = at;
        char32_t character = 0;
        DecodeUtf8(text, at, character);
        if (!masked[i])
            shown.append(text, start, at - start);
        else if (i == 0 || !masked[i - 1])
            shown += kHiddenText;
    }
    return shown;
}

std::string ShownText(const std::string& text, const std::string& patientId, const std::string& patientName)
{
    return IsHidden() ? PatientMask(patientId, patientName).Apply(text) : text;
}

} // namespace PatientPrivacy
} // namespace QevDatapackage
