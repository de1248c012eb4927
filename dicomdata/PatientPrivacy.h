#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QevDatapackage
{

/// "Hide Patient Data": the one rule of which values identify the patient, and whether they are
/// hidden now. Identifying are every element of group 0010 (the patient's name, IDs, birth date,
/// sex, age, size, weight, address, comments...) and the accession number; study dates and times
/// and the staff's names are not. Every place that shows DICOM values asks here. UI thread only.
namespace PatientPrivacy
{

/// What a hidden value shows.
constexpr const char* kHiddenText = "***";

bool IsIdentifying(std::uint16_t group, std::uint16_t element);

/// Where the switch is read (the application installs its own); without a source nothing is hidden.
void SetHiddenSource(std::function<bool()> source);
bool IsHidden();
/// IsHidden() and IsIdentifying().
bool IsValueHidden(std::uint16_t group, std::uint16_t element);

/// How a text that is not itself an identifying value (a description, a comment, a file path)
/// would still name the patient, and the text without it: each occurrence of a piece of a value
/// becomes kHiddenText, in any case of any script (full Unicode case folding), longest first, so
/// a whole name goes before its parts.
/// - A piece is matched as a whole word: it neither starts nor ends between two letters or digits,
///   so a patient "Tom" leaves "TOMOGRAPHY" alone and an ID "123" leaves "1234". Ideographs, kana
///   and hangul count as words of their own: those scripts put no spaces between words, so a name
///   written in them is masked wherever it stands.
/// - A hyphen between letters or digits joins a compound word ("X-RAY", "DOE-JANE-CT"). A part of
///   a name inside one is masked only where another piece of the patient is in it too: "DOE-JANE-CT"
///   becomes "***-***-CT", but "X-RAY" keeps its "RAY" for a patient Ray. IDs and other values are
///   codes, which a hyphen ends as a blank does ("PID-4471-chest" becomes "***-chest").
/// - A Person Name gives its whole value, each group ("=": alphabetic, ideographic, phonetic),
///   each component ("^") of any length, and the components of a group of ideographs, kana or
///   hangul written without a separator ("山田太郎").
/// - Any other value gives itself, each of its values ("\") and the parts between "^" or "=", of
///   3 characters or more: a sex or a two-digit weight names nobody and would mask every such
///   word.
/// - A Patient ID is masked whole, whatever its length; one of 1 or 2 characters only where it is
///   the whole text (blanks aside), as it would otherwise mask every such number.
class PatientMask
{
public:
    /// Masks nothing.
    PatientMask() = default;
    /// The patient of these Patient ID and Patient's Name values.
    PatientMask(const std::string& patientId, const std::string& patientName);

    /// Masks the pieces of an identifying value that is not a person name.
    void AddValue(const std::string& value);
    /// Masks the pieces of a Person Name value.
    void AddPersonName(const std::string& value);
    void AddPatientId(const std::string& patientId);

    std::string Apply(const std::string& text) const;
    bool IsEmpty() const { return m_pieces.empty() && m_shortId.empty(); }

private:
    struct Piece
    {
        std::u32string folded;
        bool isName; // a part of a person name, not a code
    };

    void AddPiece(const std::string& piece, bool isName);

    std::vector<Piece> m_pieces; // longest first
    std::u32string m_shortId;    // case-folded: an ID of 1 or 2 characters
};

/// `text` as a screen shows it now: while patient data is hidden, masked by the patient of
/// `patientId` and `patientName` (PatientMask); as it is otherwise.
std::string ShownText(const std::string& text, const std::string& patientId, const std::string& patientName);

} // namespace PatientPrivacy

} // namespace QevDatapackage
