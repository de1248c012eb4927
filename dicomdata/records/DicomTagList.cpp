/*
 * Turns the elements of a DICOM dataset, or of one sequence item, into rows of UTF-8 text.
 * DicomTagList says which object is listed; ListElements settles on a dataset or item and hands
 * out a DicomTagRows, which makes its texts from an ElementIndex when asked. The row of a sequence
 * carries a DicomTagList again, so nesting is followed one level per listing. Element pointers are
 * raw throughout, and the shared dataset passed along with them keeps them valid.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/DicomTagList.h"

#include "dicomdata/records/ElementIndex.h"
#include "dicomdata/records/FrameValues.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/text/CharacterSetText.h"
#include "foundation/StringUtility.h"

#include "dcmtk/dcmdata/dcbytstr.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcvr.h"

#include <algorithm>
#include <cstdio>

namespace QevDatapackage
{

namespace
{

constexpr const char* kUtf8CharacterSet = "ISO_IR 192";
constexpr const char* kLatin1CharacterSet = "ISO_IR 100";

// Chooses the decoding in ValueText: these VRs go by the dataset's character set, the others
// through Latin1ToUtf8.
bool IsCharacterSetText(DcmEVR vr)
{
    switch (vr)
    {
    case EVR_AE:
    case EVR_CS:
    case EVR_LO:
    case EVR_LT:
    case EVR_PN:
    case EVR_SH:
    case EVR_ST:
    case EVR_UC:
    case EVR_UI:
    case EVR_UT:
        return true;
    default:
        return false;
    }
}

// `format` must hold exactly one conversion for a long long. The longest result of "%lld" has 20
// characters, so it fits the buffer.
std::string Number(const char* format, long long value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// A value left in its file: its length, digits grouped, and that it was not read.
std::string NotReadText(std::uint32_t length)
{
    std::string digits = std::to_string(length);
    // Works from the right, so an inserted comma never shifts a place still to come: 1048576
    // becomes 1048,576 at 7 and 1,048,576 at 4, and the loop ends at 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return "(" + digits + " bytes, not read)";
}

/// A value outside the character-set VRs (numbers, dates, codes) as UTF-8, any byte beyond ASCII
/// as Latin-1.
std::string Latin1ToUtf8(const std::string& text)
{
    return CharacterSetText::ToUtf8(kLatin1CharacterSet, text);
}

// The values of `element` as the file writes them, separated by "\"; of a value of millions of
// numbers, or megabytes of text, only the first ones: turning all of it into text, and laying that
// out in a cell, would cost seconds and as much memory again. False when it has no text.
bool StoredText(DcmElement& element, std::string& text, bool& cut)
{
    cut = false;
    // Of a binary value each number is one (the toolkit's VM counts an OB or OW as one value).
    if (element.getNumberOfValues() > kMostShownValues)
    {
        text.clear();
        // Fetches value by value, so the work is bounded by the limit and not by the element's
        // size.
        for (unsigned long value = 0; value < kMostShownValues; ++value)
        {
            OFString one;
            if (element.getOFString(one, value, OFTrue).bad())
                return false;
            if (value > 0)
                text += '\\';
            text.append(one.c_str(), one.length());
        }
        cut = true;
    }
    else
    {
        // Few enough values to take in one call; the toolkit puts the "\" between them.
        OFString values;
        if (element.getOFStringArray(values, OFTrue).bad())
            return false;
        text.assign(values.c_str(), values.length());
    }
    // Applies after both branches, since even a single value can be a very long text.
    if (text.size() > kMostShownBytes)
    {
        // Cut where no UTF-8 character continues.
        std::size_t end = kMostShownBytes;
        // text[end] is the first byte dropped. If a three-byte character starts at 65535, byte
        // 65536 continues it, so `end` steps back to 65535 and the whole character goes.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
            --end;
        text.resize(end);
        cut = true;
    }
    return true;
}

// The order of the checks matters: sequences, pixel data and values not loaded are answered before
// StoredText, which would make the toolkit fetch the value.
std::string ValueText(DcmElement& element, bool utf8, const std::string& characterSets)
{
    if (element.ident() == EVR_SQ)
        return "Sequence Data";
    if (element.ident() == EVR_PixelData)
        return std::string();
    // A value the reader left on disk stays there: the file may have changed or gone since.
    if (!element.valueLoaded())
        return NotReadText(element.getLengthField());
    std::string text;
    bool cut = false;
    if (!StoredText(element, text, cut))
        return std::string();
    if (IsCharacterSetText(element.getVR()))
        text = CharacterSetText::ToUtf8(utf8 ? std::string() : characterSets, text);
    else
        text = Latin1ToUtf8(text);
    // The mark is added after the conversion. The byte limit counts stored bytes, so the UTF-8
    // text returned can be longer than kMostShownBytes.
    return cut ? text + kCutMark : text;
}

std::string MultiplicityText(DcmElement& element)
{
    // Text elements count their values in the value itself, which would be read from the file.
    if (!element.valueLoaded() && dynamic_cast<DcmByteString*>(&element))
        return std::string();
    return Number("%lld", static_cast<long long>(element.getVM()));
}

} // namespace

// A null dataset leaves the empty list. A dataset without a Specific Character Set keeps the
// default, UTF-8.
DicomTagList::DicomTagList(std::shared_ptr<DcmDataset> dataset)
{
    if (!dataset)
        return;
    // The raw pointer and the character set are taken first, because the move at the end empties
    // `dataset`.
    m_object = dataset.get();
    OFString first;
    if (dataset->findAndGetOFString(DCM_SpecificCharacterSet, first, 0).good())
        m_utf8 = std::string(first.c_str()).find(kUtf8CharacterSet) != std::string::npos;
    m_dataset = std::move(dataset);
}

DicomTagList::DicomTagList(const QevDicomImage& image)
{
    m_elements = image.GetElementIndex();
    // Without a ready index the list is built from the dataset alone, and ListElements gathers the
    // elements later.
    if (!m_elements)
    {
        *this = DicomTagList(image.GetDataset());
        return;
    }
    // The index points into this same dataset, so the two must be held together.
    m_dataset = image.GetDataset();
    m_object = m_dataset.get();
    std::string first;
    if (m_elements->GetOFString(DCM_SpecificCharacterSet, first))
        m_utf8 = first.find(kUtf8CharacterSet) != std::string::npos;
}

// Used by Row for a nested sequence. `object` must lie inside `dataset`; m_elements stays null, so
// each listing gathers the chosen item's elements afresh.
DicomTagList::DicomTagList(std::shared_ptr<DcmDataset> dataset, DcmObject* object, bool utf8)
    : m_dataset(std::move(dataset)), m_object(object), m_utf8(utf8)
{
}

bool DicomTagList::IsSequence() const
{
    return m_object && m_object->ident() == EVR_SQ;
}

std::size_t DicomTagList::GetItemCount() const
{
    return IsSequence() ? static_cast<DcmSequenceOfItems*>(m_object)->card() : 0;
}

// The rows outlive the local listing, because a nested list in them holds its own share of the
// dataset.
std::vector<DicomTagRow> DicomTagList::ListRows(std::size_t item) const
{
    const DicomTagRows listing = ListElements(item);
    std::vector<DicomTagRow> rows;
    rows.reserve(listing.Size());
    for (std::size_t index = 0; index < listing.Size(); ++index)
        rows.push_back(listing.Row(index));
    return rows;
}

DicomTagRows DicomTagList::ListElements(std::size_t item) const
{
    DicomTagRows listing;
    if (!m_object)
        return listing;
    DcmObject* container = m_object;
    if (IsSequence())
    {
        auto* sequence = static_cast<DcmSequenceOfItems*>(m_object);
        if (sequence->card() == 0)
            return listing;
        // Needs the check for an empty sequence above, as card() - 1 would wrap around at 0. With
        // 3 items, a request for item 7 gives item 2.
        container = sequence->getItem(static_cast<unsigned long>(std::min<std::size_t>(item, sequence->card() - 1)));
        if (!container)
            return listing;
    }
    listing.m_dataset = m_dataset;
    listing.m_utf8 = m_utf8;
    // The decoder gets all values, not just the first, because DICOM text with code extensions can
    // use several character sets. They come from the top-level dataset even when a nested item is
    // listed.
    if (!m_utf8)
    {
        OFString all;
        if (m_dataset->findAndGetOFStringArray(DCM_SpecificCharacterSet, all).good())
            listing.m_characterSets.assign(all.c_str(), all.length());
    }
    // The ready index describes m_object itself, so it must not serve for an item of a sequence.
    // The cast holds because `container` is here either the dataset, which is a DcmItem, or a
    // sequence's item.
    listing.m_elements =
        container == m_object && m_elements
            ? m_elements
            : std::make_shared<const ElementIndex>(ElementIndex::OfItem(static_cast<DcmItem*>(container)));
    return listing;
}

std::size_t DicomTagRows::Size() const
{
    return m_elements ? m_elements->Size() : 0;
}

// The upper half of the key: 0x00080005 gives 0x0008, and Element gives 0x0005. Neither checks
// `index`, which must be below Size().
std::uint16_t DicomTagRows::Group(std::size_t index) const
{
    return static_cast<std::uint16_t>(m_elements->Keys()[index] >> 16);
}

std::uint16_t DicomTagRows::Element(std::size_t index) const
{
    return static_cast<std::uint16_t>(m_elements->Keys()[index] & 0xFFFF);
}

DicomTagRow DicomTagRows::Row(std::size_t index) const
{
    DcmElement& element = *m_elements->ElementAt(index);
    DicomTagRow row;
    row.group = element.getGTag();
    row.element = element.getETag();
    // Four digits, a comma, four digits and the terminator take 10 bytes.
    char tagId[16];
    std::snprintf(tagId, sizeof(tagId), "%04x,%04x", row.group, row.element);
    row.tagId = tagId;
    row.vr = VRName(index);
    row.vm = Multiplicity(index);
    row.length = Length(index);
    row.description = Description(index);
    row.value = Value(index);
    // Only the UTF-8 flag is handed down; the nested list's own ListElements looks up the
    // character sets again when needed.
    if (element.ident() == EVR_SQ)
        row.sequence = DicomTagList(m_dataset, &element, m_utf8);
    return row;
}

// Internal VRs of the toolkit are shown under a standard name, which is why the valid name is
// asked for.
const char* DicomTagRows::VRName(std::size_t index) const
{
    return DcmVR(m_elements->ElementAt(index)->getVR()).getValidVRName();
}

const char* DicomTagRows::Description(std::size_t index) const
{
    // As DcmTag::getTagName looks it up, without copying the tag and its name for each element.
    const DcmTag& tag = m_elements->ElementAt(index)->getTag();
    // Holds the read lock of the process-wide dictionary while the entry is in use. Any path added
    // here must reach rdunlock, or a later writer would wait forever.
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const DcmDictEntry* entry = dictionary.findEntry(tag, tag.getPrivateCreator());
    const char* name = entry ? entry->getTagName() : nullptr;
    dcmDataDict.rdunlock();
    return name ? name : DcmTag_ERROR_TagName;
}

std::string DicomTagRows::Multiplicity(std::size_t index) const
{
    return MultiplicityText(*m_elements->ElementAt(index));
}

std::string DicomTagRows::Length(std::size_t index) const
{
    // The signed 32-bit cast turns the undefined length 0xFFFFFFFF into -1.
    return Number("%lld", static_cast<std::int32_t>(m_elements->ElementAt(index)->getLengthField()));
}

std::string DicomTagRows::Value(std::size_t index) const
{
    return ValueText(*m_elements->ElementAt(index), m_utf8, m_characterSets);
}

std::size_t DicomTagRows::Find(std::uint16_t group, std::uint16_t element) const
{
    if (!m_elements)
        return 0;
    const std::vector<std::uint32_t>& keys = m_elements->Keys();
    // Built as ElementIndex builds its keys, which are in ascending order, so a binary search
    // works: (0010,0020) is looked up as 0x00100020.
    const std::uint32_t key = static_cast<std::uint32_t>(group) << 16 | element;
    const auto found = std::lower_bound(keys.begin(), keys.end(), key);
    return found != keys.end() && *found == key ? static_cast<std::size_t>(found - keys.begin()) : Size();
}

} // namespace QevDatapackage
