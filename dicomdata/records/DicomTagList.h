#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DcmDataset;
class DcmElement;
class DcmObject;

namespace QevDatapackage
{

struct DicomTagRow;
class DicomTagRows;
class ElementIndex;
class QevDicomImage;

/// The elements of a dataset, or of one item of a sequence inside it, as rows of texts for the tag
/// list. Holds a share of the dataset, so a list (and every list of a sequence found in it) stays
/// valid as long as it lives. Never reads from the file: a value the reader left there shows its
/// length and that it was not read. Texts come out as UTF-8: character-set texts are taken as UTF-8 when the dataset
/// says so (no Specific Character Set, or "ISO_IR 192" in its first value), else as Latin-1. UI thread only (listing
/// turns string values into their in-memory form).
class DicomTagList
{
public:
    /// An empty list: no rows.
    DicomTagList() = default;
    /// The top level of `dataset`.
    explicit DicomTagList(std::shared_ptr<DcmDataset> dataset);
    /// The top level of `image`'s dataset, listed from the index of its elements that its record
    /// made when the file was read: opening the list costs the same whatever their number.
    explicit DicomTagList(const QevDicomImage& image);

    bool IsEmpty() const { return m_object == nullptr; }
    /// The listed object is a sequence, whose items are listed one at a time.
    bool IsSequence() const;
    /// Items of the listed sequence; 0 for a dataset.
    std::size_t GetItemCount() const;
    bool IsUtf8() const { return m_utf8; }

    /// One row per element, in the order they are stored: of the dataset, or of item `item` of the
    /// sequence (the last item when `item` is beyond it; no rows for a sequence without items).
    std::vector<DicomTagRow> ListRows(std::size_t item = 0) const;
    /// The same rows, each made when it is asked for; the elements are gathered in one pass (none
    /// for the image's top level, whose index is at hand).
    DicomTagRows ListElements(std::size_t item = 0) const;

private:
    friend class DicomTagRows;
    DicomTagList(std::shared_ptr<DcmDataset> dataset, DcmObject* object, bool utf8);

    std::shared_ptr<DcmDataset> m_dataset;
    DcmObject* m_object = nullptr; // inside m_dataset
    /// The elements of m_object when it is the dataset and they were gathered already; else null.
    std::shared_ptr<const ElementIndex> m_elements;
    bool m_utf8 = true;
};

/// The elements of one listing, in the order they are stored, whose rows are made one at a time
/// (DicomTagList::ListRows holds them all). Holds a share of the dataset. UI thread only.
class DicomTagRows
{
public:
    DicomTagRows() = default;

    std::size_t Size() const;
    /// The row of element `index` (below Size()), made now.
    DicomTagRow Row(std::size_t index) const;
    std::uint16_t Group(std::size_t index) const;
    std::uint16_t Element(std::size_t index) const;

    // The texts of Row one at a time, for a search that stops at the first that matches. The
    // names are texts of the toolkit's tables, which live as long as the process.
    const char* VRName(std::size_t index) const;
    /// The dictionary's name of the tag (for a private tag, of its creator's); the toolkit's
    /// "Unknown Tag & Data" when it has none. Asks the dictionary each time.
    const char* Description(std::size_t index) const;
    std::string Multiplicity(std::size_t index) const;
    std::string Length(std::size_t index) const;
    std::string Value(std::size_t index) const;
    /// The index of the element with that tag; Size() when there is none.
    std::size_t Find(std::uint16_t group, std::uint16_t element) const;

private:
    friend class DicomTagList;

    std::shared_ptr<DcmDataset> m_dataset;
    std::shared_ptr<const ElementIndex> m_elements; // inside m_dataset
    bool m_utf8 = true;
    std::string m_characterSets; // all values of the Specific Character Set when not UTF-8
};

/// The most values, and bytes of text, a row shows of one element's value; the rest is left out and
/// the value shown ends in kCutMark.
constexpr unsigned long kMostShownValues = 4096;
constexpr std::size_t kMostShownBytes = 65536;
constexpr const char* kCutMark = "...";

/// One element as the tag list shows it (texts in UTF-8).
struct DicomTagRow
{
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    std::string tagId;       ///< "gggg,eeee" in lower-case hexadecimal
    std::string vr;          ///< the VR's name
    std::string vm;          ///< value multiplicity; empty when the value was not read
    std::string length;      ///< the length field as a signed number (-1 for an undefined length)
    std::string description; ///< the dictionary's name of the tag
    /// All values separated by "\" (a long one cut, see kMostShownValues); "Sequence Data" for a
    /// sequence; "(1,048,576 bytes, not read)" for a value the reader left in its file; empty for
    /// pixel data and for a value that cannot be turned into text.
    std::string value;
    /// The elements of a sequence element, for a nested list; empty for any other element.
    DicomTagList sequence;
};

} // namespace QevDatapackage
