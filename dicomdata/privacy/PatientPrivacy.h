#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicomdata/privacy/PatientIdentity.h"
#include "foundation/UnicodeText.h"

namespace QevDatapackage
{

/// "Hide Patient Data": the one rule of which values identify the patient, and whether they are
/// hidden now. Identifying are every element of group 0010 (the patient's name, IDs, birth date,
/// sex, age, size, weight, address, comments...) and the accession number; study dates and times
/// and the staff's names are not. Every place that shows DICOM values asks here.
/// Threads: the switch (SetHiddenSource, IsHidden, IsValueHidden, ShownText) belongs to the
/// interface thread, whose switch it reads. A PatientMask may be made, copied and applied on any
/// thread, several at once (its own ICU services are shared under a lock); only its Add calls
/// change it, and they must not run while another thread uses the same object.
namespace PatientPrivacy
{

struct MaskPieces;

/// What a hidden value shows.
constexpr const char* kHiddenText = "***";

bool IsIdentifying(std::uint16_t group, std::uint16_t element);

/// Where the switch is read (the application installs its own); without a source nothing is hidden.
void SetHiddenSource(std::function<bool()> source);
bool IsHidden();
/// IsHidden() and IsIdentifying().
bool IsValueHidden(std::uint16_t group, std::uint16_t element);

/// How a text that is not itself an identifying value (a description, a comment, a file path)
/// would still name the patient, and the text without it. A reader takes a text for the patient's
/// name or ID whatever its case, accents, width, kind of kana, invisible characters or the blanks
/// and punctuation inside it, so texts and values compare on their folded keys
/// (VornDicomCommon::FoldedKey: "SMITH" with a soft hyphen inside, "Muller", "ΠΑΠΑΔΟΠΟΥΛΟΣ", "ﾔﾏﾀﾞ", "OBRIEN" and
/// "Mc Donald" read as SMITH, Müller, Παπαδόπουλος, ヤマダ, O'Brien and McDonald), and what matched
/// is masked in the characters shown: each stretch becomes kHiddenText. Masking a little more
/// than needed is the lesser fault.
/// - A piece of 4 or more letters or digits on the key (a word of the name, a camel-case part of
///   it, the name's words joined, a value, the ID, a run of 5 or more of the ID) masks the word it
///   stands in, wherever it stands: "JSMITH", "Smith2019", "JOHNSMITHS", "PID42ACT" and "000123"
///   go whole for patient SMITH^JOHN, ID PID42 or PAT-2019-000123.
/// - A shorter piece masks where runs of the text begin and end: at a blank or punctuation,
///   between a letter and a digit, at a change of script, where a lower case letter meets an upper
///   case one ("Tom|Smith") and before the capital of a capitalised word after capitals
///   ("CT|Tom"); "X-RAY" shows "X-***" for a patient Ray, "TOMOGRAPHY" stays for a patient Tom.
///   A word made wholly of pieces, in any order, goes whole ("LINA" for LI^NA), and so does an
///   initial joined to the family name ("jdoe", "DOEJ"). In Hebrew and Arabic a one-letter prefix
///   may stand before it ("לכהן").
/// - A lone letter masks nothing (initials are no pieces), nor does a value of 1 or 2 characters
///   other than the ID; an ID of 1 or 2 characters masks wherever it stands as a whole run
///   ("Series 7", "/data/AB/IM1").
/// - A name in Cyrillic or Greek letters is also matched in each Latin spelling people write it in
///   (VornDicomCommon::Romanisation: KUZNETSOV, VASILEIOU), and a text in those letters is read in
///   the same spellings, so a name stored in one script is found in the other; where either is in
///   those letters, both are also compared read coarsely (VornDicomCommon::CoarseSpelling:
///   NATALIA for Наталья, IURII for Юрий). A word so spelled is one whole: a piece inside it masks
///   it whole, or not at all.
/// - Ideographs, kana, hangul, Thai, Lao, Khmer and Myanmar put no spaces between words: each of
///   their characters is a run of its own, so a name written in them is masked wherever it stands.
/// - Blanks and punctuation inside a match show unless the piece had them there: "Li Na" shows
///   "*** ***" for LI^NA, "PID 4471" shows "***" for PID-4471.
/// - The viewer's own words (ViewerWords: "MinIP", "Reading", command names) always show, unless
///   a word is itself a piece of the patient. The image's orientation labels ("L", "RA", "LPH")
///   show in orientation texts (TextKind::Orientation) whatever the patient; elsewhere they are
///   words like any other ("/data/LP/IM1" shows "/data/***/IM1" for patient ID LP).
/// - Bytes that are not UTF-8 are read as Windows-1252 (VornDicomCommon::AsUtf8), in values and
///   texts, and Apply gives back the text so read; a text holding characters that could not be read
///   (U+FFFD) is hidden whole.
/// - What ICU cannot fold (VornDicomCommon::FoldingShortfall, logged once) is hidden whole: a text
///   with such a character, and every text of a patient whose name or ID has one. Such a mask is
///   made again at each use until ICU can fold all of it.
class PatientMask
{
public:
    /// What a text is to the mask.
    enum class TextKind
    {
        Free,        // a description, a path, a title: any text
        Orientation, // an orientation value (Patient Orientation): its orientation labels show
    };

    /// Masks nothing.
    PatientMask();
    /// The patient of `identity`: the names and other names as person names, the ID and other
    /// IDs as IDs, the accession number as a value, and the birth date as texts write it
    /// ("19700101", "1970-01-01", "01.01.1970", "01/01/1970"). Masks made for one identity are
    /// kept, a bounded number of them, so a paint does not fold its patient again.
    explicit PatientMask(const PatientIdentity& identity);
    /// The patient of these Patient ID and Patient's Name values alone.
    PatientMask(const std::string& patientId, const std::string& patientName);

    /// Masks the pieces of an identifying value that is not a person name (its values, the parts
    /// between "^" and "=", of 3 characters or more: a sex or a two-digit weight names nobody and
    /// would mask every such word).
    void AddValue(const std::string& value);
    /// Masks the pieces of a Person Name value: the whole value, each group ("=": alphabetic,
    /// ideographic, phonetic), each component ("^") but the prefix and the suffix ("Dr.", "III",
    /// which mask only where they are also a name of the patient), the words of a component and
    /// the camel-case parts of a word ("McDonald" gives "Donald"), the components of a group in an
    /// unspaced script written together ("山田太郎"), and each given name's initial joined to the
    /// family name; in every spelling of Cyrillic and Greek letters (Romanisation) too.
    void AddPersonName(const std::string& value);
    /// Masks a patient ID: whole, without its separators, and its runs of 5 or more letters or
    /// digits; one of 1 or 2 characters only as a whole run. Each of several values ("AB\\CD",
    /// Other Patient IDs) is an ID of its own.
    void AddPatientId(const std::string& patientId);

    std::string Apply(const std::string& text, TextKind kind = TextKind::Free) const;
    bool IsEmpty() const;

    /// How a value becomes pieces.
    using Adding = void (*)(MaskPieces& pieces, const std::string& value);

private:
    void Add(Adding adding, const std::string& value);
    /// The pieces, made again first when ICU could not fold all of them; `keep` holds them when
    /// they are made again and still incomplete.
    const MaskPieces& Current(std::shared_ptr<const MaskPieces>& keep) const;

    // Shared by copies, never changed: the Add calls replace it.
    std::shared_ptr<const MaskPieces> m_pieces;
};

/// How the mask takes the value of an element: Patient Orientation (0020,0020) as an orientation
/// text, any other as a free one.
PatientMask::TextKind TextKindOf(std::uint16_t group, std::uint16_t element);

/// `text` as a screen shows it now: while patient data is hidden, masked by the patient of
/// `identity` (PatientMask); as it is otherwise.
std::string ShownText(const std::string& text, const PatientIdentity& identity);

} // namespace PatientPrivacy

} // namespace QevDatapackage
