#include "dicomdata/privacy/PatientPrivacy.h"

#include "dicomdata/privacy/MaskMarking.h"
#include "dicomdata/privacy/MaskPieces.h"
#include "dicomdata/privacy/MaskScreening.h"
#include "foundation/Romanisation.h"
#include "foundation/UnicodeText.h"

#include <algorithm>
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

using VornDicomCommon::FoldedText;
using VornDicomCommon::KeySpelling;

constexpr std::uint16_t kPatientGroup = 0x0010;
constexpr std::uint16_t kAccessionGroup = 0x0008;
constexpr std::uint16_t kAccessionElement = 0x0050;
constexpr std::uint16_t kImageGroup = 0x0020;
constexpr std::uint16_t kPatientOrientationElement = 0x0020;
constexpr const char* kUnreadable = "\xEF\xBF\xBD"; // U+FFFD, where bytes could not be read
// Bytes of the longest text that may be wholly a short identifier, blanks and separators and all.
constexpr std::size_t kLongestOwnValue = 16;

std::function<bool()>& HiddenSource()
{
    static std::function<bool()> source;
    return source;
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

void PatientMask::Add(Adding adding, const std::string& value)
{
    std::shared_ptr<const MaskPieces> keep;
    auto pieces = std::make_shared<MaskPieces>(Current(keep));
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
    std::shared_ptr<const MaskPieces> keep;
    return Current(keep).IsEmpty();
}

const MaskPieces& PatientMask::Current(std::shared_ptr<const MaskPieces>& keep) const
{
    if (!m_pieces->incomplete)
        return *m_pieces;
    // ICU could not fold all of it when it was made: it may now.
    MaskPieces::Again& again = m_pieces->again;
    std::lock_guard<std::mutex> lock(again.mutex);
    if (!again.made)
    {
        keep = Made(m_pieces->made);
        if (keep->incomplete)
            return *keep;
        again.made = keep;
    }
    return *again.made;
}

std::string PatientMask::Apply(const std::string& written, TextKind kind) const
{
    if (written.empty())
        return written;
    std::shared_ptr<const MaskPieces> keep;
    const MaskPieces& mask = Current(keep);
    // A patient or a text ICU could not fold as a reader reads it may name the patient unseen.
    if (mask.incomplete)
        return kHiddenText;
    if (mask.IsEmpty())
        return written;
    const bool ascii = VornDicomCommon::IsAscii(written);
    const std::string read = ascii ? std::string() : VornDicomCommon::AsUtf8(written);
    const std::string& text = ascii ? written : read;
    // So may a text of which some characters could not be read.
    if (!ascii && text.find(kUnreadable) != std::string::npos)
        return kHiddenText;
    // Most texts hold no piece at all: they are let go on their key alone, an ASCII one on a key
    // made in place. A text that is wholly a short identifier ("P-1" for P1) goes whole, but in an
    // orientation text its labels show.
    const auto wholeShortId = [&](const auto& key) {
        return std::any_of(mask.ownValues.begin(), mask.ownValues.end(), [&](const std::u32string& id) {
            return std::equal(id.begin(), id.end(), key.begin(), key.end());
        });
    };
    const std::size_t first = text.find_first_not_of(' ');
    const bool mayBeOwnValue = kind == TextKind::Free && !mask.ownValues.empty() && first != std::string::npos &&
                               text.find_last_not_of(' ') - first < kLongestOwnValue;
    FoldedText folded;
    if (ascii)
    {
        if (mayBeOwnValue)
        {
            std::string key;
            for (const char c : text)
            {
                if (c >= 'A' && c <= 'Z')
                    key.push_back(static_cast<char>(c - 'A' + 'a'));
                else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                    key.push_back(c);
            }
            if (wholeShortId(key))
                return kHiddenText;
        }
        if (!MayHoldPiece(mask, text))
            return text;
        folded = VornDicomCommon::Fold(text);
    }
    else
    {
        // A text without Cyrillic or Greek letters, of a patient named without them, is let go
        // on its key alone.
        if (!mask.scriptNames)
        {
            VornDicomCommon::KeyFacts facts;
            const std::u32string key = VornDicomCommon::FoldedKey(text, VornDicomCommon::Spelling::AsWritten, &facts);
            if (facts.complete && !facts.cyrillicOrGreek)
            {
                if (mayBeOwnValue && wholeShortId(key))
                    return kHiddenText;
                if (!mask.plain.search.Occurs(key.data(), key.size()))
                    return text;
            }
        }
        folded = VornDicomCommon::Fold(text);
        if (!folded.complete)
        {
            LogShortfall();
            return kHiddenText;
        }
        if (mayBeOwnValue && wholeShortId(folded.key))
            return kHiddenText;
        if (!MayHoldPiece(mask, text, folded))
            return text;
    }

    // The text's key, as each romanisation spells its Cyrillic or Greek letters, and all of these
    // read coarsely where the patient or the text is in those letters: a name written in one
    // script is found in the other.
    bool romanisedAsWritten = false;
    const std::vector<KeySpelling> romanised = Romanised(text, folded, &romanisedAsWritten);
    if (!romanised.empty() && !romanised.front().complete)
    {
        LogShortfall();
        return kHiddenText;
    }
    std::vector<KeySpelling> coarse;
    if (!mask.coarse.pieces.empty() && (mask.scriptNames || !romanised.empty()))
    {
        // Cyrillic and Greek letters read letter for letter are loose already.
        if (romanised.empty() || romanisedAsWritten)
            coarse.push_back(VornDicomCommon::CoarseSpelling(VornDicomCommon::PlainSpelling(folded), folded));
        for (const KeySpelling& spelling : romanised)
            coarse.push_back(VornDicomCommon::CoarseSpelling(spelling, folded));
    }
    std::vector<KeyForm> forms = {KeyForm{&mask.plain, &folded.key, &folded.source, &folded.source, &folded.keyBegin}};
    using Spellings = std::pair<const PieceSet*, const std::vector<KeySpelling>*>;
    for (const auto& [set, spellings] : {Spellings(&mask.plain, &romanised), Spellings(&mask.coarse, &coarse)})
        for (const KeySpelling& s : *spellings)
        {
            forms.push_back(KeyForm{set, &s.key, &s.first, &s.last, &s.keyBegin, s.wholeRunsOnly});
        }
    if (std::none_of(forms.begin(), forms.end(), [](const KeyForm& form) {
            return form.pieces->search.Occurs(form.key->data(), form.key->size());
        }))
        return text;

    Marking marking(folded, mask, kind);
    for (const KeyForm& form : forms)
        marking.Mark(form);
    const VornDicomCommon::VisitCounted<char> masked = marking.Masked();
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

std::string ShownText(const std::string& text, const PatientIdentity& identity)
{
    return IsHidden() ? PatientMask(identity).Apply(text) : text;
}

} // namespace PatientPrivacy
} // namespace QevDatapackage
