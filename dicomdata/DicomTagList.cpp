/*
 * Lists one level of a DICOM object as rows of display text. A list stands on a dataset or on a
 * sequence inside it, and ListRows walks that container's children and has the helpers above it
 * write each value and multiplicity. A row for a sequence carries a further list over the same
 * dataset, so deeper levels are read only when asked for. Those lists share ownership of the
 * dataset, which keeps their plain object pointers valid, and take over the UTF-8 decision made
 * once at the root.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/DicomTagList.h"

#include "dicomdata/SingleByteCharacterSets.h"
#include "foundation/StringUtility.h"

#include "dcmtk/dcmdata/dcbytstr.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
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

// Decides in ValueText which values are read in the declared character set; for the rest that set
// is withheld, so they go through Latin-1.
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

std::string Number(const char* format, long long value)
{
    // 32 bytes hold the longest 64-bit decimal, 20 characters with its sign, and the closing null.
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

/// Any byte string as UTF-8: the declared single-byte repertoire where there is one, else Latin-1.
std::string SingleByteToUtf8(const std::string& characterSets, const std::string& text)
{
    std::string out;
    if (!characterSets.empty() && SingleByteCharacterSets::ToUtf8(characterSets, text, out))
        return out;
    // Whatever a refused conversion left behind must not precede the Latin-1 text.
    out.clear();
    SingleByteCharacterSets::ToUtf8(kLatin1CharacterSet, text, out);
    return out;
}

std::string ValueText(DcmElement& element, bool utf8, const std::string& characterSets)
{
    // Sequences and pixel data are answered before any value is fetched, so neither is turned into
    // one long string.
    if (element.ident() == EVR_SQ)
        return "Sequence Data";
    if (element.ident() == EVR_PixelData)
        return std::string();
    // A value the reader left on disk stays there: the file may have changed or gone since.
    if (!element.valueLoaded())
        return std::string();
    OFString values;
    if (element.getOFStringArray(values, OFTrue).bad())
        return std::string();
    // Taken with its length, so a null byte inside the value does not cut it short.
    const std::string text(values.c_str(), values.length());
    if (utf8 && IsCharacterSetText(element.getVR()))
        return VornDicomCommon::Utf8ToAnsi(text);
    return SingleByteToUtf8(IsCharacterSetText(element.getVR()) ? characterSets : std::string(), text);
}

std::string Multiplicity(DcmElement& element)
{
    // Text elements count their values in the value itself, which would be read from the file.
    if (!element.valueLoaded() && dynamic_cast<DcmByteString*>(&element))
        return std::string();
    return Number("%lld", static_cast<long long>(element.getVM()));
}

} // namespace

DicomTagList::DicomTagList(std::shared_ptr<DcmDataset> dataset)
{
    if (!dataset)
        return;
    m_object = dataset.get();
    OFString first;
    // Position 0 reads only the first of several declared character sets; ListRows fetches them
    // all when this one is not UTF-8.
    if (dataset->findAndGetOFString(DCM_SpecificCharacterSet, first, 0).good())
        m_utf8 = std::string(first.c_str()).find(kUtf8CharacterSet) != std::string::npos;
    // Moved last, because the lines above still use the pointer.
    m_dataset = std::move(dataset);
}

// For a sequence within `dataset`: `object` must belong to it, as only the dataset is kept alive.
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

// For a dataset `item` has no effect; for a sequence it picks the item whose elements are listed.
std::vector<DicomTagRow> DicomTagList::ListRows(std::size_t item) const
{
    std::vector<DicomTagRow> rows;
    if (!m_object)
        return rows;
    DcmObject* container = m_object;
    if (IsSequence())
    {
        auto* sequence = static_cast<DcmSequenceOfItems*>(m_object);
        // Must come before the clamp below, where card() - 1 would wrap around for an empty
        // sequence.
        if (sequence->card() == 0)
            return rows;
        // An item past the end gives the last one: with 3 items, 7 becomes 2.
        container = sequence->getItem(static_cast<unsigned long>(std::min<std::size_t>(item, sequence->card() - 1)));
        if (!container)
            return rows;
    }

    // Looked up in the root dataset even when a nested item is listed, so its rows decode as the
    // root declares.
    std::string characterSets;
    if (!m_utf8)
    {
        OFString all;
        if (m_dataset->findAndGetOFStringArray(DCM_SpecificCharacterSet, all).good())
            characterSets.assign(all.c_str(), all.length());
    }

    for (DcmObject* child = container->nextInContainer(nullptr); child; child = container->nextInContainer(child))
    {
        auto* found = dynamic_cast<DcmElement*>(child);
        // A child that is no element ends the listing; the rows gathered so far are still
        // returned.
        if (!found)
            break;
        DcmElement& element = *found;
        DicomTagRow row;
        row.group = element.getGTag();
        row.element = element.getETag();
        char tagId[16];
        std::snprintf(tagId, sizeof(tagId), "%04x,%04x", row.group, row.element);
        row.tagId = tagId;
        row.vr = DcmVR(element.getVR()).getValidVRName();
        row.vm = Multiplicity(element);
        // The signed cast shows an undefined length, 0xFFFFFFFF, as -1.
        row.length = Number("%lld", static_cast<std::int32_t>(element.getLengthField()));
        DcmTag tag(element.getTag());
        if (const char* name = tag.getTagName())
            row.description = name;
        row.value = ValueText(element, m_utf8, characterSets);
        if (element.ident() == EVR_SQ)
            row.sequence = DicomTagList(m_dataset, &element, m_utf8);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace QevDatapackage
