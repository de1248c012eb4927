#include "dicomdata/PatientPrivacy.h"

#include "dicomdata/DicomDataLogger.h"
#include "dicomdata/MaskLayout.h"
#include "dicomdata/ViewerWords.h"
#include "foundation/MultiKeySearch.h"
#include "foundation/Romanisation.h"
#include "foundation/StringUtility.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace QevDatapackage
{
namespace PatientPrivacy
{

namespace
{

using VornDicomCommon::DecodeUtf8;
using VornDicomCommon::FoldedText;
using VornDicomCommon::KeySpelling;
using VornDicomCommon::Romanisation;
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
constexpr const char* kUnreadable = "\xEF\xBF\xBD"; // U+FFFD, where bytes could not be read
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


thread_local std::size_t t_steps = 0;

// Blanks or punctuation a piece had between two of its key characters.
struct Gap
{
    std::uint32_t at = 0;    // key offset of the character after them
    bool structural = false; // only "^", "=" and "\\", which join a name's parts
    std::u32string separators;
};

struct Piece
{
    std::u32string key;
    bool anywhere = false; // masks the word it stands in wherever it stands
    std::vector<Gap> gaps;
};

// Pieces compared with one spelling of a text's key, and the search that finds them all at once.
struct PieceSet
{
    std::vector<Piece> pieces;
    std::unordered_map<std::u32string, std::size_t> byKey;
    VornDicomCommon::MultiKeySearch search;

    void Add(Piece piece)
    {
        const auto found = byKey.find(piece.key);
        if (found != byKey.end())
        {
            pieces[found->second].anywhere = pieces[found->second].anywhere || piece.anywhere;
            return;
        }
        byKey.emplace(piece.key, pieces.size());
        pieces.push_back(std::move(piece));
    }

    void MakeSearch()
    {
        std::vector<std::u32string> keys;
        keys.reserve(pieces.size());
        for (const Piece& piece : pieces)
            keys.push_back(piece.key);
        search = VornDicomCommon::MultiKeySearch(keys);
    }

    bool IsPiece(const std::u32string& key) const { return byKey.count(key) != 0; }
};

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


// What a mask compares texts with, and what it was made of: a mask ICU could not make whole is
// made again from its values at its next use.
struct MaskPieces
{
    std::vector<std::pair<PatientMask::Adding, std::string>> made;
    PieceSet plain;  // compared with a text's folded key and its romanised spellings
    PieceSet coarse; // the names read coarsely, compared with the text's spellings read so
    std::vector<std::u32string> shortIds; // keys of IDs of 1 or 2 characters
    bool scriptNames = false; // a name is in Cyrillic or Greek letters: Latin texts are read coarsely too
    bool incomplete = false;  // a piece ICU could not fold: every text is hidden

    bool IsEmpty() const { return plain.pieces.empty() && !incomplete; }
    void MakeSearches()
    {
        plain.MakeSearch();
        coarse.MakeSearch();
    }
};

namespace
{

enum class Kind
{
    Name,    // a word of 2 letters or more, or of an unspaced script
    Value,   // a value of 3 characters or more
    Id,      // any length
    Initial, // an initial and the family name: where runs begin and end only
};

// Adds `spelling` of `folded` to `set` as a piece of `kind`, with the blanks and punctuation it
// had between its key characters; false when it is no piece.
bool AddSpelling(PieceSet& set, const FoldedText& folded, const KeySpelling& spelling, Kind kind)
{
    Piece piece;
    piece.key = spelling.key;
    const std::size_t length = piece.key.size();
    if (length == 0)
        return false;
    // A lone letter names nobody, but an ideograph or a hangul syllable may be a whole name.
    if (length == 1 && kind != Kind::Id && WordClassOf(piece.key[0]) != WordClass::Unspaced)
        return false;
    piece.anywhere = length >= kShortestAnywhere && kind != Kind::Initial;
    for (std::size_t q = 1; q < length; ++q)
    {
        Gap gap;
        for (std::uint32_t i = spelling.last[q - 1] + 1; i < spelling.first[q]; ++i)
            if (folded.classes[i].word == WordClass::None && !folded.classes[i].invisible)
                gap.separators.push_back(folded.characters[i]);
        if (gap.separators.empty())
            continue;
        gap.at = static_cast<std::uint32_t>(q);
        gap.structural = std::all_of(gap.separators.begin(), gap.separators.end(), IsStructural);
        piece.gaps.push_back(std::move(gap));
    }
    set.Add(std::move(piece));
    return true;
}

// A name's umlauts spelled out ("MUELLER" for Müller), and spelled out ones read as umlauts
// ("Müller" for Mueller).
void AddUmlautSpellings(MaskPieces& mask, const std::string& text, const std::u32string& key)
{
    Piece spelled;
    spelled.key = VornDicomCommon::FoldedKey(text, Spelling::UmlautsSpelledOut);
    if (spelled.key != key)
    {
        spelled.anywhere = key.size() >= kShortestAnywhere;
        mask.plain.Add(std::move(spelled));
    }
    Piece umlauts;
    for (std::size_t k = 0; k < key.size(); ++k)
    {
        umlauts.key.push_back(key[k]);
        const char32_t c = key[k];
        if ((c == U'a' || c == U'o' || c == U'u') && k + 1 < key.size() && key[k + 1] == U'e')
            ++k;
    }
    // Only where runs end: "Michael" would otherwise mask every word that holds "michal".
    if (umlauts.key != key && umlauts.key.size() >= kShortestAnywhere)
        mask.plain.Add(std::move(umlauts));
}

// The spellings of `text`'s key in each romanisation of its Cyrillic or Greek letters that
// differs from the folded key and from the others; none when it has none. Incomplete (and
// alone) when ICU could not spell one.
std::vector<KeySpelling> Romanised(const std::string& text, const FoldedText& folded)
{
    std::vector<KeySpelling> spellings;
    for (std::size_t r = 0; r < VornDicomCommon::kRomanisations; ++r)
    {
        const auto romanisation = static_cast<Romanisation>(r);
        if (std::none_of(folded.classes.begin(), folded.classes.end(),
                         [romanisation](const RunClass& run) { return VornDicomCommon::Spells(romanisation, run); }))
            continue;
        KeySpelling spelling = VornDicomCommon::RomanisedSpelling(text, folded, romanisation);
        if (!spelling.complete)
            return {std::move(spelling)};
        if (spelling.key != folded.key && std::none_of(spellings.begin(), spellings.end(), [&](const KeySpelling& s) {
                return s.key == spelling.key;
            }))
            spellings.push_back(std::move(spelling));
    }
    return spellings;
}

void AddPiece(MaskPieces& mask, const std::string& text, Kind kind)
{
    const FoldedText folded = VornDicomCommon::Fold(text);
    if (!folded.complete)
    {
        mask.incomplete = true;
        LogShortfall();
    }
    const KeySpelling plain = VornDicomCommon::PlainSpelling(folded);
    if (!AddSpelling(mask.plain, folded, plain, kind) || (kind != Kind::Name && kind != Kind::Initial))
        return;
    if (kind == Kind::Name)
        AddUmlautSpellings(mask, text, plain.key);
    // A name in each spelling people write it in, and in all of them read coarsely.
    std::vector<KeySpelling> spellings = Romanised(text, folded);
    if (!spellings.empty() && !spellings.front().complete)
    {
        mask.incomplete = true;
        LogShortfall();
        return;
    }
    mask.scriptNames = mask.scriptNames || !spellings.empty();
    for (const KeySpelling& spelling : spellings)
        AddSpelling(mask.plain, folded, spelling, kind);
    spellings.push_back(plain);
    for (const KeySpelling& spelling : spellings)
        AddSpelling(mask.coarse, folded, VornDicomCommon::CoarseSpelling(spelling, folded), kind);
}

void AddValuePieces(MaskPieces& mask, const std::string& value)
{
    std::vector<std::string> pieces = Parts(value, "\\^=");
    pieces.push_back(Trimmed(value));
    for (const std::string& piece : pieces)
        if (CharacterCount(piece) >= kShortestValue)
            AddPiece(mask, piece, Kind::Value);
}

// A person name without the prefix and suffix of each group (its 4th and 5th components, "Dr.",
// "III"): they name nobody, and as pieces would mask "DR CHEST" or "MR BRAIN".
std::string WithoutPrefixesAndSuffixes(const std::string& value)
{
    using VornDicomCommon::EmptyFields;
    using VornDicomCommon::SplitString;
    constexpr std::size_t kNameComponents = 3; // family, given and middle names
    std::string kept;
    const std::vector<std::string> names = SplitString(value, "\\", EmptyFields::Kept);
    for (std::size_t n = 0; n < names.size(); ++n)
    {
        const std::vector<std::string> groups = SplitString(names[n], "=", EmptyFields::Kept);
        for (std::size_t g = 0; g < groups.size(); ++g)
        {
            kept += g > 0 ? "=" : n > 0 ? "\\" : "";
            const std::vector<std::string> components = Components(groups[g]);
            for (std::size_t k = 0; k < std::min(components.size(), kNameComponents); ++k)
                kept += (k > 0 ? "^" : "") + components[k];
        }
    }
    return kept;
}

void AddNamePieces(MaskPieces& mask, const std::string& written)
{
    const std::string value = WithoutPrefixesAndSuffixes(written);
    AddPiece(mask, Trimmed(value), Kind::Name);
    for (const std::string& name : Parts(value, "\\"))
    {
        AddPiece(mask, name, Kind::Name);
        for (const std::string& group : Parts(name, "="))
        {
            AddPiece(mask, group, Kind::Name);
            std::string unspaced;
            for (const std::string& component : Parts(group, "^"))
            {
                AddPiece(mask, component, Kind::Name);
                // "Smith-Jones", "van der Berg", "McDonald": each name stands alone too.
                for (const std::string& word : Words(component))
                {
                    AddPiece(mask, word, Kind::Name);
                    for (const std::string& part : CamelParts(word))
                        AddPiece(mask, part, Kind::Name);
                }
                unspaced += component;
            }
            if (IsUnspacedWord(unspaced))
                AddPiece(mask, unspaced, Kind::Name);

            // "jdoe", "DOEJ": a given or middle name's initial with the family name.
            const std::vector<std::string> components = Components(group);
            const std::string family = Trimmed(components[0]);
            if (family.empty() || IsUnspacedWord(family))
                continue;
            for (std::size_t k = 1; k < std::min<std::size_t>(components.size(), 3); ++k)
                for (const std::string& given : Words(components[k]))
                {
                    AddPiece(mask, FirstCharacter(given) + family, Kind::Initial);
                    AddPiece(mask, family + FirstCharacter(given), Kind::Initial);
                }
        }
    }
}

void AddIdPieces(MaskPieces& mask, const std::string& patientId)
{
    const std::string id = Trimmed(patientId);
    if (id.empty())
        return;
    // Other Patient IDs "AB\CD": each value is an ID of its own.
    if (id.find('\\') != std::string::npos)
    {
        for (const std::string& value : Parts(id, "\\"))
            AddIdPieces(mask, value);
        AddPiece(mask, id, Kind::Id);
        return;
    }
    if (CharacterCount(id) <= kLongestShortId)
    {
        mask.shortIds.push_back(VornDicomCommon::FoldedKey(id));
        AddPiece(mask, id, Kind::Id);
        return;
    }
    std::vector<std::string> pieces = Parts(id, "\\^=");
    pieces.push_back(id);
    for (const std::string& piece : pieces)
        if (CharacterCount(piece) >= kShortestValue)
            AddPiece(mask, piece, Kind::Id);
    // "000123" of PAT-2019-000123: a run that long names one patient.
    std::vector<std::string> runs = Words(id);
    const std::vector<std::string> kinds = IdRuns(id);
    runs.insert(runs.end(), kinds.begin(), kinds.end());
    for (const std::string& run : runs)
        if (CharacterCount(run) >= kShortestIdRun)
            AddPiece(mask, run, Kind::Id);
}

// The birth date as texts write it, "19700101" or "1970-01-01", "01.01.1970" and "01/01/1970";
// a value that is no such date as a value.
void AddBirthDatePieces(MaskPieces& mask, const std::string& value)
{
    const std::string date = Trimmed(value);
    if (date.size() == 8 && std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
    {
        // Written with its punctuation, so that "1970-01-01" goes whole with its hyphens.
        const std::string year = date.substr(0, 4), month = date.substr(4, 2), day = date.substr(6, 2);
        AddValuePieces(mask, year + "-" + month + "-" + day);
        AddValuePieces(mask, day + "." + month + "." + year);
        AddValuePieces(mask, month + "/" + day + "/" + year);
    }
    AddValuePieces(mask, date);
}

// The mask of `made`, folded now.
std::shared_ptr<const MaskPieces> Made(std::vector<std::pair<PatientMask::Adding, std::string>> made)
{
    auto mask = std::make_shared<MaskPieces>();
    for (const auto& [adding, value] : made)
        adding(*mask, VornDicomCommon::AsUtf8(value));
    mask->MakeSearches();
    mask->made = std::move(made);
    return mask;
}

// One spelling of a text's key, each key character traced to the first and the last character
// it comes from.
struct KeyForm
{
    const PieceSet* pieces = nullptr;
    const std::u32string* key = nullptr;
    const std::vector<std::uint32_t>* first = nullptr;
    const std::vector<std::uint32_t>* last = nullptr;
    // For each character, and the end, the first key character of it or after it.
    const std::vector<std::uint32_t>* keyBegin = nullptr;
};

// What the pieces cover in one text, over one or more spellings of its key: each piece found is
// weighed once, and what it masks is marked at its two ends; the characters are masked in one pass
// at the end. So the cost is the text's length and the pieces found, never a word's length for
// each piece found in it.
class Marking
{
public:
    Marking(const FoldedText& text, const MaskPieces& mask, PatientMask::TextKind kind)
        : m_text(text),
          m_layout(text),
          m_mask(mask),
          m_kind(kind),
          m_words(m_layout.Size() + 1, 0),
          m_all(m_layout.Size() + 1, 0)
    {
        t_steps += m_layout.Size();
    }

    void Mark(const KeyForm& form);
    /// For each character whether it is masked; empty when none is.
    std::vector<char> Masked() const;

private:
    struct Found
    {
        std::uint32_t from; // on the key
        std::uint32_t to;
        std::uint32_t piece;
        std::uint32_t first; // characters
        std::uint32_t last;
        bool whole;          // begins and ends where characters of the text do
        bool reached = false;
        bool reaching = false;
    };

    bool Shows(std::size_t first, std::size_t last);
    bool IsViewerWord(std::size_t begin, std::size_t end);
    bool OnlyLabels(std::size_t begin, std::size_t end);
    bool SameSeparators(std::size_t from, std::size_t to, const std::u32string& separators) const;

    const FoldedText& m_text;
    const MaskLayout m_layout;
    const MaskPieces& m_mask;
    const PatientMask::TextKind m_kind;
    // Words masked from each character on (a piece's non-separators), and all characters.
    std::vector<std::int32_t> m_words;
    std::vector<std::int32_t> m_all;
    bool m_any = false;
    std::vector<signed char> m_viewerWord;  // by the word's first character: -1 not known yet
    std::vector<std::uint32_t> m_notLabels; // words that are no orientation label before each character
};

void Marking::Mark(const KeyForm& form)
{
    const std::u32string& key = *form.key;
    const std::vector<std::uint32_t>& firsts = *form.first;
    const std::vector<std::uint32_t>& lasts = *form.last;
    const std::vector<std::uint32_t>& keyBegin = *form.keyBegin;
    const std::vector<Piece>& pieces = form.pieces->pieces;
    std::vector<Found> found;
    t_steps += form.pieces->search.Search(key.data(), key.size(), [&](std::size_t end, std::uint32_t k) {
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
    t_steps += 2 * (found.size() + key.size());

    // A stretch of pieces end to end from where a run begins to where one ends: reached from the
    // left, in the order the pieces end; reaching to the right, in reverse order of their starts.
    std::vector<char> chained(key.size() + 1, 0);
    for (Found& f : found)
        if (f.whole)
        {
            f.reached = m_layout.RunBoundary(f.first) || m_layout.FollowsPrefix(f.first) || chained[f.from];
            chained[f.to] = chained[f.to] || f.reached;
        }
    constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
    std::vector<std::uint32_t> startingAt(key.size() + 1, kNone), next(found.size(), kNone);
    for (std::size_t i = 0; i < found.size(); ++i)
    {
        next[i] = startingAt[found[i].from];
        startingAt[found[i].from] = static_cast<std::uint32_t>(i);
    }
    std::fill(chained.begin(), chained.end(), 0);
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
        const bool shortPiece = !piece.anywhere;
        if (shortPiece && !(f.whole && f.reached && f.reaching))
            continue;
        m_any = true;
        // A piece that masks wherever it stands takes the words it stands in.
        const std::size_t begin = shortPiece ? f.first : m_layout.WordBegin(f.first);
        const std::size_t end = shortPiece ? m_layout.After(f.last) : m_layout.WordEnd(f.last);
        ++m_words[begin];
        --m_words[end];
        // Blanks and punctuation inside show unless the piece had them there.
        t_steps += piece.gaps.size();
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

std::vector<char> Marking::Masked() const
{
    if (!m_any)
        return {};
    const std::size_t n = m_layout.Size();
    t_steps += 2 * n;
    std::vector<char> masked(n, 0);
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
            return !masked[k] && (m_text.classes[k].invisible || IsApostrophe(m_text.characters[k]));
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
        const std::vector<std::uint32_t>& keyBegin = m_text.keyBegin;
        const std::u32string word = m_text.key.substr(keyBegin[begin], keyBegin[end] - keyBegin[begin]);
        t_steps += word.size();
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
        std::vector<char> notLabel(n, 0);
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
                    shown.push_back(m_text.characters[i]);
            notLabel[word] = !ViewerWords::IsOrientationLabel(shown);
        }
        m_notLabels.assign(n + 1, 0);
        for (std::size_t i = 0; i < n; ++i)
            m_notLabels[i + 1] = m_notLabels[i] + static_cast<std::uint32_t>(notLabel[i]);
        t_steps += 2 * n;
    }
    return m_notLabels[end] == m_notLabels[begin];
}

bool Marking::SameSeparators(std::size_t from, std::size_t to, const std::u32string& separators) const
{
    std::size_t matched = 0;
    for (std::size_t i = from; i < to; ++i)
        if (m_layout.RoleOf(i) == MaskLayout::Role::Separator &&
            (matched >= separators.size() || m_text.characters[i] != separators[matched++]))
            return false;
    return matched == separators.size();
}

} // namespace

PatientMask::PatientMask()
{
    static const std::shared_ptr<const MaskPieces> nobody = Made({});
    m_pieces = nobody;
}

PatientMask::PatientMask(const PatientIdentity& identity)
{
    // Few patients show at once, each on many texts and paints.
    constexpr std::size_t kMostKept = 256;
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const MaskPieces>> kept;
    std::string key;
    for (const std::string* value : {&identity.patientId, &identity.patientName, &identity.otherPatientIds,
                                     &identity.otherPatientNames, &identity.accessionNumber, &identity.birthDate})
        key.append(*value).push_back('\0');
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = kept.find(key);
        if (found != kept.end())
        {
            m_pieces = found->second;
            return;
        }
    }
    m_pieces = Made({{AddIdPieces, identity.patientId},
                     {AddNamePieces, identity.patientName},
                     {AddIdPieces, identity.otherPatientIds},
                     {AddNamePieces, identity.otherPatientNames},
                     {AddValuePieces, identity.accessionNumber},
                     {AddBirthDatePieces, identity.birthDate}});
    // One ICU could not make whole is made again at its next use (Current), never kept.
    if (m_pieces->incomplete)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (kept.size() >= kMostKept)
        kept.clear();
    kept.emplace(std::move(key), m_pieces);
}

PatientMask::PatientMask(const std::string& patientId, const std::string& patientName)
    : PatientMask(PatientIdentity{patientId, patientName, {}, {}, {}, {}})
{
}

PatientMask::PatientMask(const PatientMask& other) : m_pieces(std::atomic_load(&other.m_pieces)) {}

PatientMask& PatientMask::operator=(const PatientMask& other)
{
    std::atomic_store(&m_pieces, std::atomic_load(&other.m_pieces));
    return *this;
}

void PatientMask::Add(Adding adding, const std::string& value)
{
    auto pieces = std::make_shared<MaskPieces>(*Current());
    adding(*pieces, VornDicomCommon::AsUtf8(value));
    pieces->made.emplace_back(adding, value);
    pieces->MakeSearches();
    m_pieces = std::move(pieces);
}

void PatientMask::AddValue(const std::string& value)
{
    Add(AddValuePieces, value);
}

void PatientMask::AddPersonName(const std::string& value)
{
    Add(AddNamePieces, value);
}

void PatientMask::AddPatientId(const std::string& patientId)
{
    Add(AddIdPieces, patientId);
}

bool PatientMask::IsEmpty() const
{
    return Current()->IsEmpty();
}

std::shared_ptr<const MaskPieces> PatientMask::Current() const
{
    std::shared_ptr<const MaskPieces> pieces = std::atomic_load(&m_pieces);
    if (!pieces->incomplete)
        return pieces;
    // ICU could not fold all of it when it was made: it may now.
    std::shared_ptr<const MaskPieces> again = Made(pieces->made);
    if (!again->incomplete)
        std::atomic_store(&m_pieces, again);
    return again;
}

std::string PatientMask::Apply(const std::string& written, TextKind kind) const
{
    if (written.empty())
        return written;
    const std::shared_ptr<const MaskPieces> current = Current();
    const MaskPieces& mask = *current;
    // A patient or a text ICU could not fold as a reader reads it may name the patient unseen.
    if (mask.incomplete)
        return kHiddenText;
    if (mask.plain.pieces.empty())
        return written;
    t_steps += written.size();
    const bool ascii = VornDicomCommon::IsAscii(written);
    const std::string read = ascii ? std::string() : VornDicomCommon::AsUtf8(written);
    const std::string& text = ascii ? written : read;
    // So may a text of which some characters could not be read.
    if (!ascii && text.find(kUnreadable) != std::string::npos)
        return kHiddenText;
    // Most texts hold no piece at all: they are let go on their key alone, an ASCII one on a key
    // made in place. A short value that is wholly a short ID ("P-1" for P1) goes whole, but in an
    // orientation text the rule of any stretch holds: its labels show.
    const auto wholeShortId = [&](const auto& key) {
        return kind == TextKind::Free && Trimmed(text).size() <= 8 &&
               std::any_of(mask.shortIds.begin(), mask.shortIds.end(), [&](const std::u32string& id) {
                   return std::equal(id.begin(), id.end(), key.begin(), key.end());
               });
    };
    FoldedText folded;
    if (ascii)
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
        // A patient named in Cyrillic or Greek letters is sought in the text read coarsely too.
        if (!mask.scriptNames && !mask.plain.search.Occurs(key.data(), key.size()))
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
        if (wholeShortId(folded.key))
            return kHiddenText;
    }

    // The text's key, as each romanisation spells its Cyrillic or Greek letters, and all of these
    // read coarsely where the patient or the text is in those letters: a name written in one
    // script is found in the other.
    const std::vector<KeySpelling> romanised = Romanised(text, folded);
    if (!romanised.empty() && !romanised.front().complete)
    {
        LogShortfall();
        return kHiddenText;
    }
    std::vector<KeySpelling> coarse;
    if (!mask.coarse.pieces.empty() && (mask.scriptNames || !romanised.empty()))
    {
        coarse.push_back(VornDicomCommon::CoarseSpelling(VornDicomCommon::PlainSpelling(folded), folded));
        for (const KeySpelling& spelling : romanised)
            coarse.push_back(VornDicomCommon::CoarseSpelling(spelling, folded));
    }
    std::vector<KeyForm> forms = {KeyForm{&mask.plain, &folded.key, &folded.source, &folded.source, &folded.keyBegin}};
    using Spellings = std::pair<const PieceSet*, const std::vector<KeySpelling>*>;
    for (const auto& [set, spellings] : {Spellings(&mask.plain, &romanised), Spellings(&mask.coarse, &coarse)})
        for (const KeySpelling& s : *spellings)
        {
            forms.push_back(KeyForm{set, &s.key, &s.first, &s.last, &s.keyBegin});
            t_steps += s.key.size();
        }
    if (std::none_of(forms.begin(), forms.end(),
                     [](const KeyForm& form) { return form.pieces->search.Occurs(form.key->data(), form.key->size()); }))
        return text;

    Marking marking(folded, mask, kind);
    for (const KeyForm& form : forms)
        marking.Mark(form);
    const std::vector<char> masked = marking.Masked();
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

std::size_t MaskSteps()
{
    return t_steps;
}

std::string ShownText(const std::string& text, const PatientIdentity& identity)
{
    return IsHidden() ? PatientMask(identity).Apply(text) : text;
}

} // namespace PatientPrivacy
} // namespace QevDatapackage
