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
/// would still name the patient, and the text without it. Masking a little more than needed is the
/// lesser fault: each stretch of the text made of pieces of the patient's values that begins and
/// ends where a run of the text does becomes kHiddenText. Texts and values compare in any case of
/// any script (full Unicode case folding), in one normalisation form (NFC: a precomposed accent
/// and a combining one alike), and with fullwidth letters and digits as ASCII.
/// - A run ends wherever the next character is not of it: between a letter and a digit, at a
///   blank, hyphen, underscore or other punctuation, at a change of script, where a lower case
///   letter meets an upper case one ("John|Smith") and before the capital of a capitalised word
///   after capitals ("SMITH|John"). For patient SMITH^JOHN, ID PID42, "Smith2019", "CT-Smith" and
///   "PID42a" show "***2019", "CT-***" and "***a"; "X-RAY" shows "X-***" for a patient Ray.
/// - A word made wholly of pieces, in any order, is masked whole ("SMITHJOHN_CT" shows "***_CT"),
///   but a piece's letters inside a longer word of one run stay: "TOMOGRAPHY" for a patient Tom,
///   "1234" for an ID 123.
/// - Ideographs, kana, hangul, Thai, Lao, Khmer and Myanmar put no spaces between words: each of
///   their characters is a run of its own, so a name written in them is masked wherever it stands.
/// - A Person Name gives its whole value, each group ("=": alphabetic, ideographic, phonetic),
///   each component ("^") of any length, the words of a component between blanks, hyphens or other
///   punctuation of 2 characters or more ("Smith-Jones" gives "Jones"), and the components of a
///   group in those unspaced scripts written without a separator ("山田太郎").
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
        std::u32string key;   // in the form texts are compared in
        std::string asciiKey; // the same when it is ASCII, else empty
    };

    void AddPiece(const std::string& piece);

    std::vector<Piece> m_pieces;
    std::u32string m_shortId; // compared form of an ID of 1 or 2 characters
};

/// `text` as a screen shows it now: while patient data is hidden, masked by the patient of
/// `patientId` and `patientName` (PatientMask); as it is otherwise.
std::string ShownText(const std::string& text, const std::string& patientId, const std::string& patientName);

} // namespace PatientPrivacy

} // namespace QevDatapackage
