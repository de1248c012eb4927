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
/// would still name the patient, and the text without it: each occurrence, in any case (ASCII
/// letters), of a value given, of each of its values ("\") and of each component of a person name
/// ("^", and "=" between its groups) becomes kHiddenText, longest first, so a whole name goes
/// before its parts. Pieces under 3 characters (initials, a sex, a two-digit weight) are left:
/// they name nobody and would cut up any text. A Patient ID is masked whole, whatever its length;
/// one of 1 or 2 characters only where it is the whole text (blanks aside), as it would otherwise
/// mask every such run of digits.
class PatientMask
{
public:
    /// Masks nothing.
    PatientMask() = default;
    /// The patient of these Patient ID and Patient's Name values.
    PatientMask(const std::string& patientId, const std::string& patientName);

    /// Masks the pieces of a value (a name, or any identifying value).
    void AddValue(const std::string& value);
    void AddPatientId(const std::string& patientId);

    std::string Apply(const std::string& text) const;
    bool IsEmpty() const { return m_pieces.empty() && m_shortId.empty(); }

private:
    std::vector<std::string> m_pieces; // upper case, longest first
    std::string m_shortId;             // upper case: an ID of 1 or 2 characters
};

/// `text` as a screen shows it now: while patient data is hidden, masked by the patient of
/// `patientId` and `patientName` (PatientMask); as it is otherwise.
std::string ShownText(const std::string& text, const std::string& patientId, const std::string& patientName);

/// For a text that may carry any of the values (a file path as window title): `text` masked by a
/// PatientMask of every value.
std::string MaskValues(const std::string& text, const std::vector<std::string>& values);

} // namespace PatientPrivacy

} // namespace QevDatapackage
