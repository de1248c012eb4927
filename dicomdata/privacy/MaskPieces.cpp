#include "dicomdata/privacy/MaskPieces.h"

#include "dicomdata/log/DicomDataLogger.h"
#include "foundation/StringUtility.h"
#include "foundation/UnicodeText.h"

#include <algorithm>
#include <mutex>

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

constexpr std::size_t kShortestValue = 3;
constexpr std::size_t kShortestAnywhere = 4; // key characters of a piece that masks wherever it stands
constexpr std::size_t kShortestIdRun = 5;
// Key characters of the shortest identifier that names somebody in another text: "1", "512" or
// "P42" stand in slice numbers, sizes and UIDs of every patient.
constexpr std::size_t kShortestIdentifier = 4;
constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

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

enum class Kind
{
    Name,    // a word of 2 letters or more, or of an unspaced script
    Value,   // a value of 3 characters or more
    Id,      // any length
    Initial, // an initial and the family name: where runs begin and end only
};

// Adds `spelling` of `folded` to `set` as a piece of `kind`, with the blanks and punctuation it
// had between its key characters; false when it is no piece. A loose spelling (`loose`) finds the
// name only where it is a whole run of the text: read loosely, a name's few letters meet
// unrelated words ("semen" in SIEMENS read so, "asia" in DYSPLASIA).
bool AddSpelling(PieceSet& set, const FoldedText& folded, const KeySpelling& spelling, Kind kind, bool loose = false,
                 unsigned script = 0)
{
    Piece piece;
    piece.key = spelling.key;
    piece.script = script;
    const std::size_t length = piece.key.size();
    if (length == 0)
        return false;

    // A lone letter names nobody, but an ideograph or a hangul syllable may be a whole name.
    if (length == 1 && kind != Kind::Id && WordClassOf(piece.key[0]) != WordClass::Unspaced)
        return false;
    piece.anywhere = length >= kShortestAnywhere && kind != Kind::Initial && !loose;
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

// A name's umlauts and Đ spelled out ("MUELLER" for Müller, "DJOKOVIC" for Đoković), and spelled
// out ones read as the letters ("Müller" for Mueller, "Đoković" for Djokovic).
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
        else if (c == U'd' && k + 1 < key.size() && key[k + 1] == U'j')
            ++k; // "Đoković" for DJOKOVIC
    }
    // Only where runs end: "Michael" would otherwise mask every word that holds "michal".
    if (umlauts.key != key && umlauts.key.size() >= kShortestAnywhere)
        mask.plain.Add(std::move(umlauts));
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
    if (kind != Kind::Name && kind != Kind::Initial)
    {
        AddSpelling(mask.plain, folded, plain, kind);
        return;
    }
    // A name in each spelling people write it in, and in all of them read coarsely.
    bool romanisedAsWritten = false;
    std::vector<KeySpelling> spellings = Romanised(text, folded, &romanisedAsWritten);
    if (!spellings.empty() && !spellings.front().complete)
    {
        mask.incomplete = true;
        LogShortfall();
        return;
    }
    unsigned script = 0;
    if (!spellings.empty() && !romanisedAsWritten)
        for (const VornDicomCommon::RunClass& run : folded.classes)
            script = VornDicomCommon::IsSpelledScript(run) ? run.script : script;
    if (!AddSpelling(mask.plain, folded, plain, kind, false, script))
        return;
    if (kind == Kind::Name)
        AddUmlautSpellings(mask, text, plain.key);
    mask.scriptNames = mask.scriptNames || !spellings.empty();
    for (const KeySpelling& spelling : spellings)
        AddSpelling(mask.plain, folded, spelling, kind, spelling.wholeRunsOnly);
    // Read loosely, a Cyrillic or Greek name starts from its romanisations: its letter-for-letter
    // key, loose already, would read as little more than its consonants.
    if (spellings.empty() || romanisedAsWritten)
        spellings.push_back(plain);
    for (const KeySpelling& spelling : spellings)
        AddSpelling(mask.coarse, folded, VornDicomCommon::CoarseSpelling(spelling, folded), kind, true);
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

} // namespace

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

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

void PieceSet::Add(Piece piece)
{
    const auto found = byKey.find(piece.key);
    if (found != byKey.end())
    {
        Piece& kept = pieces[found->second];
        kept.anywhere = kept.anywhere || piece.anywhere;
        kept.script = kept.script == piece.script ? kept.script : 0;
        return;
    }
    byKey.emplace(piece.key, pieces.size());
    pieces.push_back(std::move(piece));
}

void PieceSet::MakeSearch()
{
    std::vector<std::u32string> keys;
    keys.reserve(pieces.size());
    for (const Piece& piece : pieces)
        keys.push_back(piece.key);
    search = VornDicomCommon::MultiKeySearch(keys);
}

std::vector<KeySpelling> Romanised(const std::string& text, const FoldedText& folded, bool* asWritten)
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
        if (asWritten && spelling.key == folded.key && !spelling.wholeRunsOnly)
            *asWritten = true;
        if (spelling.key == folded.key)
            continue;
        const auto same = std::find_if(spellings.begin(), spellings.end(),
                                       [&](const KeySpelling& s) { return s.key == spelling.key; });
        if (same == spellings.end())
            spellings.push_back(std::move(spelling));
        else
            same->wholeRunsOnly = same->wholeRunsOnly && spelling.wholeRunsOnly;
    }
    return spellings;
}

// Adds `value` as an identifier: a piece of the texts it stands in, or one too short to name
// anybody there, which masks only a text that is wholly it.
void AddIdentifier(MaskPieces& mask, const std::string& value, Kind kind)
{
    std::u32string key = VornDicomCommon::FoldedKey(value);
    if (key.empty())
        return;
    if (key.size() >= kShortestIdentifier)
        AddPiece(mask, value, kind);
    else if (std::find(mask.ownValues.begin(), mask.ownValues.end(), key) == mask.ownValues.end())
        mask.ownValues.push_back(std::move(key));
}

void AddValuePieces(MaskPieces& mask, const std::string& value)
{
    std::vector<std::string> pieces = Parts(value, "\\^=");
    pieces.push_back(Trimmed(value));
    for (const std::string& piece : pieces)
        if (CharacterCount(piece) >= kShortestValue)
            AddIdentifier(mask, piece, Kind::Value);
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
        AddIdentifier(mask, id, Kind::Id);
        return;
    }
    std::vector<std::string> pieces = Parts(id, "\\^=");
    pieces.push_back(id);
    for (const std::string& piece : pieces)
        AddIdentifier(mask, piece, Kind::Id);
    // "000123" of PAT-2019-000123: a run that long names one patient.
    std::vector<std::string> runs = Words(id);
    const std::vector<std::string> kinds = IdRuns(id);
    runs.insert(runs.end(), kinds.begin(), kinds.end());
    for (const std::string& run : runs)
        if (CharacterCount(run) >= kShortestIdRun)
            AddPiece(mask, run, Kind::Id);
}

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
        AddValuePieces(mask, date);
        return;
    }
    // A year or a month alone ("2000") is no one's birth date in another text: in times, sizes and
    // repetition times it names nobody.
    if (std::u32string key = VornDicomCommon::FoldedKey(date); !key.empty())
        mask.ownValues.push_back(std::move(key));
}

std::shared_ptr<const MaskPieces> Made(std::vector<std::pair<PatientMask::Adding, std::string>> made)
{
    auto mask = std::make_shared<MaskPieces>();
    for (const auto& [adding, value] : made)
        adding(*mask, VornDicomCommon::AsUtf8(value));
    mask->MakeSearches();
    mask->made = std::move(made);
    return mask;
}

} // namespace PatientPrivacy
} // namespace QevDatapackage
