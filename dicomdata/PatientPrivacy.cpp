#include "dicomdata/PatientPrivacy.h"

#include "dicomdata/DicomDataLogger.h"
#include "dicomdata/MaskLayout.h"
#include "dicomdata/ViewerWords.h"
#include "foundation/StringUtility.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace QevDatapackage
{
namespace PatientPrivacy
{

namespace
{

using VornDicomCommon::DecodeUtf8;
using VornDicomCommon::FoldedText;
using VornDicomCommon::RunClass;
using VornDicomCommon::Spelling;
using VornDicomCommon::WordClass;
using VornDicomCommon::WordClassOf;

constexpr std::uint16_t kPatientGroup = 0x0010;
constexpr std::uint16_t kAccessionGroup = 0x0008;
constexpr std::uint16_t kAccessionElement = 0x0050;
constexpr std::uint16_t kImageGroup = 0x0020;
constexpr std::uint16_t kPatientOrientationElement = 0x0020;
constexpr std::size_t kShortestValue = 3;
constexpr std::size_t kShortestAnywhere = 4; // key characters of a piece that masks wherever it stands
constexpr std::size_t kShortestIdRun = 5;
constexpr std::size_t kLongestShortId = 2;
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

// Pieces of `value` between any of `separators`, blanks trimmed, empty ones left out.
std::vector<std::string> Parts(const std::string& value, const char* separators)
{
    std::vector<std::string> parts;
    for (const std::string& token : VornDicomCommon::SplitString(value, separators))
        if (std::string part = Trimmed(token); !part.empty())
            parts.push_back(std::move(part));
    return parts;
}

// The stretches of `text` between characters that `ends` says end one, each cut before the
// character at which `starts` says a new one begins.
template <typename Ends, typename Starts>
std::vector<std::string> Stretches(const std::string& text, Ends ends, Starts starts)
{
    std::vector<std::string> stretches;
    std::size_t start = kNowhere;
    RunClass before;
    for (std::size_t at = 0; at <= text.size();)
    {
        const std::size_t here = at;
        char32_t character = U' ';
        if (at < text.size())
            DecodeUtf8(text, at, character);
        else
            ++at;
        const RunClass run = VornDicomCommon::RunClassOf(character);
        const bool inside = !ends(run);
        if (start != kNowhere && (!inside || starts(before, run)))
        {
            stretches.push_back(text.substr(start, here - start));
            start = kNowhere;
        }
        if (inside && start == kNowhere)
            start = here;
        before = run;
    }
    return stretches;
}

// The components of a name's group in their places, empty ones too.
std::vector<std::string> Components(const std::string& group)
{
    std::vector<std::string> components(1);
    for (const char c : group)
    {
        if (c == '^')
            components.emplace_back();
        else
            components.back().push_back(c);
    }
    return components;
}

// The words of `text`: its stretches of letters, digits and marks.
std::vector<std::string> Words(const std::string& text)
{
    return Stretches(
        text, [](const RunClass& run) { return run.word == WordClass::None; },
        [](const RunClass&, const RunClass&) { return false; });
}

// The camel-case parts of a word ("McDonald": "Mc" and "Donald"); none for a word of one case.
std::vector<std::string> CamelParts(const std::string& word)
{
    std::vector<std::string> parts = Stretches(
        word, [](const RunClass& run) { return run.word == WordClass::None; },
        [](const RunClass& before, const RunClass& run) {
            return run.upper && !before.upper && !before.number && !before.mark && before.word == WordClass::Spaced;
        });
    return parts.size() > 1 ? parts : std::vector<std::string>();
}

// The runs of letters or of digits of an ID.
std::vector<std::string> IdRuns(const std::string& id)
{
    return Stretches(
        id, [](const RunClass& run) { return run.word == WordClass::None; },
        [](const RunClass& before, const RunClass& run) { return before.number != run.number; });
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

// The first character of a UTF-8 text.
std::string FirstCharacter(const std::string& text)
{
    std::size_t at = 0;
    char32_t character = 0;
    if (!text.empty())
        DecodeUtf8(text, at, character);
    return text.substr(0, at);
}

bool IsStructural(char32_t character)
{
    return character == U'^' || character == U'=' || character == U'\\';
}

bool IsApostrophe(char32_t character)
{
    return character == U'\'' || character == U'\u2018' || character == U'\u2019';
}

// Once for each new shortfall of ICU: the mask then hides whole texts it cannot fold. Masks are
// applied on more than one thread.
void LogShortfall()
{
    static std::mutex mutex;
    static std::string logged;
    const std::string shortfall = VornDicomCommon::FoldingShortfall();
    std::lock_guard<std::mutex> lock(mutex);
    if (shortfall.empty() || shortfall == logged)
        return;
    logged = shortfall;
    OFLOG_WARN(DicomDataLogger(), "Hide Patient Data cannot fold texts as a reader reads them without "
                                      << shortfall << ": it hides each text it cannot fold whole");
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

PatientMask::TextKind TextKindOf(std::uint16_t group, std::uint16_t element)
{
    return group == kImageGroup && element == kPatientOrientationElement ? PatientMask::TextKind::Orientation
                                                                         : PatientMask::TextKind::Free;
}

PatientMask::PatientMask(const std::string& patientId, const std::string& patientName)
{
    AddPatientId(patientId);
    AddPersonName(patientName);
}

void PatientMask::AddKey(Piece piece)
{
    for (Piece& other : m_pieces)
        if (other.key == piece.key)
        {
            other.anywhere = other.anywhere || piece.anywhere;
            return;
        }
    if (std::all_of(piece.key.begin(), piece.key.end(), [](char32_t c) { return c < 0x80; }))
        piece.asciiKey.assign(piece.key.begin(), piece.key.end());
    m_pieces.push_back(std::move(piece));
}

void PatientMask::AddPiece(const std::string& text, Kind kind)
{
    const FoldedText folded = VornDicomCommon::Fold(text);
    if (!folded.complete)
    {
        m_incomplete = true;
        LogShortfall();
    }
    Piece piece;
    piece.key = folded.key;
    const std::size_t length = piece.key.size();
    if (length == 0)
        return;
    // A lone letter names nobody, but an ideograph or a hangul syllable may be a whole name.
    if (length == 1 && kind != Kind::Id && WordClassOf(piece.key[0]) != WordClass::Unspaced)
        return;
    piece.anywhere = length >= kShortestAnywhere && kind != Kind::Initial;
    for (std::size_t q = 1; q < length; ++q)
    {
        const std::uint32_t from = folded.source[q - 1];
        const std::uint32_t to = folded.source[q];
        Gap gap;
        for (std::uint32_t i = from + 1; i < to; ++i)
            if (folded.classes[i].word == WordClass::None && !folded.classes[i].invisible)
                gap.separators.push_back(folded.characters[i]);
        if (gap.separators.empty())
            continue;
        gap.at = static_cast<std::uint32_t>(q);
        gap.structural = std::all_of(gap.separators.begin(), gap.separators.end(), IsStructural);
        piece.gaps.push_back(std::move(gap));
    }
    AddKey(piece);
    if (kind != Kind::Name)
        return;
    // A name's umlauts spelled out ("MUELLER" for Müller), and spelled out ones read as umlauts
    // ("Müller" for Mueller).
    Piece spelled;
    spelled.key = VornDicomCommon::FoldedKey(text, Spelling::UmlautsSpelledOut);
    if (spelled.key != piece.key)
    {
        spelled.anywhere = piece.anywhere;
        AddKey(std::move(spelled));
    }
    Piece umlauts;
    for (std::size_t k = 0; k < length; ++k)
    {
        umlauts.key.push_back(piece.key[k]);
        const char32_t c = piece.key[k];
        if ((c == U'a' || c == U'o' || c == U'u') && k + 1 < length && piece.key[k + 1] == U'e')
            ++k;
    }
    // Only where runs end: "Michael" would otherwise mask every word that holds "michal".
    if (umlauts.key != piece.key && umlauts.key.size() >= kShortestAnywhere)
        AddKey(std::move(umlauts));
}

bool PatientMask::IsPiece(const std::u32string& key) const
{
    return std::any_of(m_pieces.begin(), m_pieces.end(), [&](const Piece& piece) { return piece.key == key; });
}

void PatientMask::AddValue(const std::string& value)
{
    std::vector<std::string> pieces = Parts(value, "\\^=");
    pieces.push_back(Trimmed(value));
    for (const std::string& piece : pieces)
        if (CharacterCount(piece) >= kShortestValue)
            AddPiece(piece, Kind::Value);
}

void PatientMask::AddPersonName(const std::string& value)
{
    AddPiece(Trimmed(value), Kind::Name);
    for (const std::string& name : Parts(value, "\\"))
    {
        AddPiece(name, Kind::Name);
        for (const std::string& group : Parts(name, "="))
        {
            AddPiece(group, Kind::Name);
            std::string unspaced;
            for (const std::string& component : Parts(group, "^"))
            {
                AddPiece(component, Kind::Name);
                // "Smith-Jones", "van der Berg", "McDonald": each name stands alone too.
                for (const std::string& word : Words(component))
                {
                    AddPiece(word, Kind::Name);
                    for (const std::string& part : CamelParts(word))
                        AddPiece(part, Kind::Name);
                }
                unspaced += component;
            }
            if (IsUnspacedWord(unspaced))
                AddPiece(unspaced, Kind::Name);

            // "jdoe", "DOEJ": a given or middle name's initial with the family name.
            const std::vector<std::string> components = Components(group);
            const std::string family = Trimmed(components[0]);
            if (family.empty() || IsUnspacedWord(family))
                continue;
            for (std::size_t k = 1; k < std::min<std::size_t>(components.size(), 3); ++k)
                for (const std::string& given : Words(components[k]))
                {
                    AddPiece(FirstCharacter(given) + family, Kind::Initial);
                    AddPiece(family + FirstCharacter(given), Kind::Initial);
                }
        }
    }
}

void PatientMask::AddPatientId(const std::string& patientId)
{
    const std::string id = Trimmed(patientId);
    if (id.empty())
        return;
    // Other Patient IDs "AB\CD": each value is an ID of its own.
    if (id.find('\\') != std::string::npos)
    {
        for (const std::string& value : Parts(id, "\\"))
            AddPatientId(value);
        AddPiece(id, Kind::Id);
        return;
    }
    if (CharacterCount(id) <= kLongestShortId)
    {
        m_shortIds.push_back(VornDicomCommon::FoldedKey(id));
        AddPiece(id, Kind::Id);
        return;
    }
    std::vector<std::string> pieces = Parts(id, "\\^=");
    pieces.push_back(id);
    for (const std::string& piece : pieces)
        if (CharacterCount(piece) >= kShortestValue)
            AddPiece(piece, Kind::Id);
    // "000123" of PAT-2019-000123: a run that long names one patient.
    std::vector<std::string> runs = Words(id);
    const std::vector<std::string> kinds = IdRuns(id);
    runs.insert(runs.end(), kinds.begin(), kinds.end());
    for (const std::string& run : runs)
        if (CharacterCount(run) >= kShortestIdRun)
            AddPiece(run, Kind::Id);
}

std::vector<char> PatientMask::MaskedCharacters(const FoldedText& text, TextKind kind) const
{
    const std::u32string& key = text.key;
    const std::vector<std::uint32_t>& source = text.source;
    const std::vector<std::uint32_t>& keyBegin = text.keyBegin;
    const std::size_t m = key.size();
    struct Occurrence
    {
        std::size_t from;
        std::size_t to;
        const Piece* piece;
        bool whole; // begins and ends where characters of the text do
    };
    std::vector<Occurrence> found;
    for (const Piece& piece : m_pieces)
        for (std::size_t at = key.find(piece.key); at != std::u32string::npos; at = key.find(piece.key, at + 1))
            found.push_back(Occurrence{at, at + piece.key.size(), &piece, false});
    if (found.empty())
        return {};

    const MaskLayout layout(text);
    const auto first = [&](const Occurrence& o) { return static_cast<std::size_t>(source[o.from]); };
    const auto last = [&](const Occurrence& o) { return static_cast<std::size_t>(source[o.to - 1]); };
    for (Occurrence& o : found)
        o.whole = keyBegin[first(o)] == o.from && keyBegin[last(o) + 1] == o.to;
    // Across blanks or punctuation only whole words read as one: "Mc Donald", not "SCAN NOW" for Anno.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const Occurrence& o) {
                                   return layout.Separators(first(o), last(o)) > 0 &&
                                          !(o.whole && layout.WordBoundary(first(o)) &&
                                            layout.WordBoundary(layout.After(last(o))));
                               }),
                found.end());

    // The viewer's own words show: a piece inside one does not mask it, unless the word is a piece
    // itself. In an orientation text the orientation labels show whatever the pieces, and so does
    // a stretch of them ("L\\P" for a patient LP); elsewhere they are words like any other.
    const auto isLabel = [&](std::size_t begin, std::size_t end) {
        std::u32string shown;
        for (std::size_t i = begin; i < end; ++i)
            if (layout.RoleOf(i) == MaskLayout::Role::Base)
                shown.push_back(text.characters[i]);
        return ViewerWords::IsOrientationLabel(shown);
    };
    const auto isViewerWord = [&](std::size_t begin, std::size_t end) {
        const std::u32string word = key.substr(keyBegin[begin], keyBegin[end] - keyBegin[begin]);
        return ViewerWords::IsViewerWord(word) && !IsPiece(word);
    };
    const auto shows = [&](const Occurrence& o) {
        const std::size_t begin = layout.WordBegin(first(o));
        const std::size_t end = layout.WordEnd(last(o));
        if (begin == layout.WordBegin(last(o)) && isViewerWord(begin, end))
            return true;
        if (kind != TextKind::Orientation)
            return false;
        for (std::size_t word = begin; word < end; word = layout.WordEnd(word))
        {
            while (word < end && layout.RoleOf(word) == MaskLayout::Role::Separator)
                ++word;
            if (word < end && !isLabel(word, layout.WordEnd(word)))
                return false;
        }
        return true;
    };
    found.erase(std::remove_if(found.begin(), found.end(), shows), found.end());

    // A stretch of pieces end to end from where a run begins to where one ends: `reached` from the
    // left, `reaching` to the right.
    std::vector<char> reached(m + 1, 0), reaching(m + 1, 0);
    for (const Occurrence& o : found)
        if (o.whole)
        {
            reached[o.from] = layout.RunBoundary(first(o)) || layout.FollowsPrefix(first(o));
            reaching[o.to] = layout.RunBoundary(layout.After(last(o)));
        }
    std::sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) { return a.from < b.from; });
    for (const Occurrence& o : found)
        if (o.whole && reached[o.from])
            reached[o.to] = 1;
    for (auto o = found.rbegin(); o != found.rend(); ++o)
        if (o->whole && reaching[o->to])
            reaching[o->from] = 1;

    const std::size_t n = layout.Size();
    std::vector<char> masked(n, 0);
    bool any = false;
    for (const Occurrence& o : found)
    {
        const bool shortPiece = !o.piece->anywhere;
        if (shortPiece && !(o.whole && reached[o.from] && reaching[o.to]))
            continue;
        any = true;
        // A piece that masks wherever it stands takes the words it stands in.
        const std::size_t begin = shortPiece ? first(o) : layout.WordBegin(first(o));
        const std::size_t end = shortPiece ? layout.After(last(o)) : layout.WordEnd(last(o));
        for (std::size_t i = begin; i < end; ++i)
            if (layout.RoleOf(i) != MaskLayout::Role::Separator)
                masked[i] = 1;
        // Blanks and punctuation inside show unless the piece had them there.
        for (std::size_t q = o.from + 1; q < o.to; ++q)
        {
            const std::size_t before = source[q - 1];
            const std::size_t after = source[q];
            if (layout.Separators(before + 1, after) == 0)
                continue;
            const std::uint32_t offset = static_cast<std::uint32_t>(q - o.from);
            const auto gap = std::find_if(o.piece->gaps.begin(), o.piece->gaps.end(),
                                          [offset](const Gap& g) { return g.at == offset; });
            if (gap == o.piece->gaps.end())
                continue;
            std::u32string separators;
            for (std::size_t i = before + 1; i < after; ++i)
                if (layout.RoleOf(i) == MaskLayout::Role::Separator)
                    separators.push_back(text.characters[i]);
            if (!gap->structural || gap->separators == separators)
                std::fill(masked.begin() + static_cast<std::ptrdiff_t>(before + 1),
                          masked.begin() + static_cast<std::ptrdiff_t>(after), 1);
        }
    }
    if (!any)
        return {};

    // Invisible characters and apostrophes between masked ones go with them.
    for (std::size_t i = 0; i < n;)
    {
        const auto between = [&](std::size_t k) {
            return !masked[k] && (text.classes[k].invisible || IsApostrophe(text.characters[k]));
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
            std::fill(masked.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      masked.begin() + static_cast<std::ptrdiff_t>(k), 1);
        i = k;
    }
    if (std::find(masked.begin(), masked.end(), 1) == masked.end())
        return {};
    return masked;
}

std::string PatientMask::Apply(const std::string& text, TextKind kind) const
{
    if (text.empty())
        return text;
    // A patient or a text ICU could not fold as a reader reads it may name the patient unseen.
    if (m_incomplete)
        return kHiddenText;
    if (m_pieces.empty())
        return text;
    // Most texts hold no piece at all: they are let go on their key alone, an ASCII one on a key
    // made in place. A short value that is wholly a short ID ("P-1" for P1) goes whole, but in an
    // orientation text the rule of any stretch holds: its labels show.
    const auto wholeShortId = [&](const auto& key) {
        return kind == TextKind::Free && Trimmed(text).size() <= 8 &&
               std::any_of(m_shortIds.begin(), m_shortIds.end(), [&](const std::u32string& id) {
                   return std::equal(id.begin(), id.end(), key.begin(), key.end());
               });
    };
    FoldedText folded;
    if (VornDicomCommon::IsAscii(text))
    {
        std::string key;
        key.reserve(text.size());
        for (const char c : text)
        {
            if (c >= 'A' && c <= 'Z')
                key.push_back(static_cast<char>(c - 'A' + 'a'));
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                key.push_back(c);
        }
        if (std::none_of(m_pieces.begin(), m_pieces.end(), [&](const Piece& piece) {
                return !piece.asciiKey.empty() && key.find(piece.asciiKey) != std::string::npos;
            }))
            return text;
        if (wholeShortId(key))
            return kHiddenText;
        folded = VornDicomCommon::Fold(text);
    }
    else
    {
        folded = VornDicomCommon::Fold(text);
        if (!folded.complete)
        {
            LogShortfall();
            return kHiddenText;
        }
        if (std::none_of(m_pieces.begin(), m_pieces.end(),
                         [&](const Piece& piece) { return folded.key.find(piece.key) != std::u32string::npos; }))
            return text;
        if (wholeShortId(folded.key))
            return kHiddenText;
    }

    const std::vector<char> masked = MaskedCharacters(folded, kind);
    if (masked.empty())
        return text;
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < masked.size(); ++i)
    {
        if (!masked[i])
            shown.append(text, folded.offsets[i], folded.offsets[i + 1] - folded.offsets[i]);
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
