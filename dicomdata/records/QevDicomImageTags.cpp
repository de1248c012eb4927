/*
 * Looks up one attribute of an image by group and element and hands out its value as text, as a
 * number or as a calendar time. The three readers all start at FindElement, which searches the
 * top-level values, then the shared groups, then the groups of this image's own frame, and they
 * then choose the conversion from the element's value representation. An absent element, a value
 * representation without a case or a failed read gives false, so callers must test the result
 * before using the output. The index over the frame's own groups is built once and kept.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/QevDicomImage.h"

#include "dicomdata/records/FrameValues.h"
#include "dicomdata/text/CharacterSetText.h"
#include "foundation/DateTimeConversion.h"
#include "foundation/StringUtility.h"
#include "foundation/UnicodeText.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcelem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace QevDatapackage
{

namespace
{

// Leading decimal number as the C library reads it; NaN and infinities count as no number.
double ToDouble(const std::string& text)
{
    // strtod stops at the first character that cannot belong to a number, so "045Y" gives 45.
    // "abc" gives 0, and so does "1e999", which overflows to infinity; the result cannot be told
    // from a real 0.
    const double value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

std::string QevDicomImage::ToUtf8_i(const std::string& text) const
{
    return CharacterSetText::ToUtf8(m_convert ? std::string() : m_specificCharacterSet, text);
}

DcmElement* QevDicomImage::FindElement(const std::uint16_t& group, const std::uint16_t& element) const
{
    const FrameValueTable* values = FrameValues_i();
    if (!values)
        return nullptr;
    // The order decides which value wins: a tag at the top level hides the same tag in the shared
    // groups, and both hide the one in the frame's own groups.
    const DcmTagKey tag(group, element);
    if (DcmElement* found = values->topLevel.Find(tag))
        return found;
    if (DcmElement* found = values->sharedGroups.Find(tag))
        return found;
    // Reached after both other look-ups have failed, so a tag found earlier does not cause the
    // frame index to be built here.
    return FrameGroups_i().Find(tag);
}

const ElementIndex& QevDicomImage::FrameGroups_i() const
{
    // Several threads may ask at once: one builds the index, the others wait for it, and the
    // pointer is set when it is dereferenced below. If building throws, the flag stays open and
    // the next call tries again.
    std::call_once(m_frameGroupsMade, [this] {
        const FrameValueTable* values = FrameValues_i();
        // A negative frame index is read as frame 0, and without a value table the index is made
        // from a null pointer.
        m_frameGroups = std::make_shared<const ElementIndex>(
            ElementIndex::OfFunctionalGroups(values ? values->PerFrameGroups(std::max(0, m_frameIndex)) : nullptr));
    });
    return *m_frameGroups;
}

bool QevDicomImage::GetTagValueAsString(const std::uint16_t& group, const std::uint16_t& element,
                                        std::string& out) const
{
    DcmElement* found = FindElement(group, element);
    if (!found)
        return false;
    char buffer[64];
    OFString text;
    switch (found->ident())
    {
    // getOFStringArray joins all values with backslashes, so a multi-valued ORIGINAL\PRIMARY comes
    // out whole before it is converted to UTF-8.
    case EVR_AE:
    case EVR_CS:
    case EVR_LO:
    case EVR_LT:
    case EVR_PN:
    case EVR_SH:
    case EVR_ST:
    case EVR_UI:
    case EVR_UT:
        if (found->getOFStringArray(text).bad())
            return false;
        out = ToUtf8_i(std::string(text.c_str(), text.length()));
        return true;
    // Ages, dates, times and number strings use plain ASCII characters in DICOM, so the joined
    // text is passed on without conversion.
    case EVR_AS:
    case EVR_DA:
    case EVR_DS:
    case EVR_DT:
    case EVR_IS:
    case EVR_TM:
        if (found->getOFStringArray(text).bad())
            return false;
        out.assign(text.c_str(), text.length());
        return true;
    // Binary numbers give their first value alone, unlike the text cases. Floating-point ones are
    // rounded to two decimals: 1.256 becomes "1.26" and 0.001 becomes "0.00", so precise work
    // needs GetTagValueAsDouble.
    case EVR_FL:
    case EVR_OF:
    {
        Float32 v = 0;
        if (found->getFloat32(v, 0).bad())
            return false;
        std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(v));
        break;
    }
    case EVR_FD:
    {
        Float64 v = 0;
        if (found->getFloat64(v, 0).bad())
            return false;
        std::snprintf(buffer, sizeof buffer, "%.2f", v);
        break;
    }
    case EVR_SL:
    {
        Sint32 v = 0;
        if (found->getSint32(v, 0).bad())
            return false;
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v));
        break;
    }
    case EVR_SS:
    {
        Sint16 v = 0;
        if (found->getSint16(v, 0).bad())
            return false;
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v));
        break;
    }
    case EVR_UL:
    {
        // Unsigned: values above 2^31 - 1 must not show as negative numbers.
        Uint32 v = 0;
        if (found->getUint32(v, 0).bad())
            return false;
        std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(v));
        break;
    }
    case EVR_US:
    {
        Uint16 v = 0;
        if (found->getUint16(v, 0).bad())
            return false;
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v));
        break;
    }
    // Sequences and byte or word data, among others, have no text form here.
    default:
        return false;
    }
    out = buffer;
    return true;
}

bool QevDicomImage::GetTagValueAsDouble(const std::uint16_t& group, const std::uint16_t& element, double& out) const
{
    DcmElement* found = FindElement(group, element);
    if (!found)
        return false;
    switch (found->ident())
    {
    // Takes the first value at full precision, without the rounding of the text form.
    case EVR_FL:
    case EVR_OF:
    {
        Float32 v = 0;
        if (found->getFloat32(v, 0).bad())
            return false;
        out = v;
        return true;
    }
    case EVR_FD:
    {
        Float64 v = 0;
        if (found->getFloat64(v, 0).bad())
            return false;
        out = v;
        return true;
    }
    case EVR_SL:
    {
        Sint32 v = 0;
        if (found->getSint32(v, 0).bad())
            return false;
        out = v;
        return true;
    }
    case EVR_SS:
    {
        Sint16 v = 0;
        if (found->getSint16(v, 0).bad())
            return false;
        out = v;
        return true;
    }
    case EVR_UL:
    {
        Uint32 v = 0;
        if (found->getUint32(v, 0).bad())
            return false;
        out = v;
        return true;
    }
    case EVR_US:
    {
        Uint16 v = 0;
        if (found->getUint16(v, 0).bad())
            return false;
        out = v;
        return true;
    }
    // Position 0 asks for the first value, not the joined list: "0.5\0.7" gives 0.5. Text without
    // a leading number gives 0 and still returns true, so true does not prove that a number was
    // there.
    case EVR_AE:
    case EVR_AS:
    case EVR_CS:
    case EVR_DA:
    case EVR_DS:
    case EVR_DT:
    case EVR_IS:
    case EVR_LO:
    case EVR_LT:
    case EVR_PN:
    case EVR_SH:
    case EVR_ST:
    case EVR_TM:
    case EVR_UI:
    case EVR_UT:
    {
        OFString text;
        if (found->getOFString(text, 0).bad())
            return false;
        out = ToDouble(text.c_str());
        return true;
    }
    default:
        return false;
    }
}

bool QevDicomImage::GetTagValueAsDateTime(const std::uint16_t& group, const std::uint16_t& element, std::tm& out) const
{
    DcmElement* found = FindElement(group, element);
    if (!found)
        return false;
    const DcmEVR vr = found->ident();
    if (vr != EVR_DA && vr != EVR_DT && vr != EVR_TM)
        return false;
    OFString text;
    if (found->getOFStringArray(text).bad())
        return false;
    if (vr == EVR_DA)
    {
        // The eight digits are read as one number, so 31 January 2024 is 20240131. Anything up to
        // 18999999 is refused, which drops years before 1900, empty text (0) and dotted dates such
        // as "2024.01.31", where reading stops at 2024.
        const long long date = std::strtoll(text.c_str(), nullptr, 10);
        if (date <= 18999999)
            return false;
        const std::uint64_t value = static_cast<std::uint64_t>(date);
        return VornDicomCommon::DateToTm(value, out);
    }
    if (vr == EVR_DT)
    {
        // Date and time are read as one number; 14 digits fit a double exactly, and a zone suffix
        // such as "+0100" ends the reading.
        const double value = std::strtod(text.c_str(), nullptr);
        std::uint64_t date = 0;
        double time = 0.0;
        if (!VornDicomCommon::SplitDateTime(value, date, time) || date == 0)
            return false;
        // The last argument is the date with its six time digits set to zero: 20240131 becomes
        // 20240131000000.
        return VornDicomCommon::DateTimeToTm(value, out, date * 1000000ULL);
    }
    // Read as the tiles and dialogs read a time: midnight is a time, an empty value is none.
    VornDicomCommon::TimeFields time;
    if (!VornDicomCommon::ReadTimeText(std::string(text.c_str(), text.length()), time))
        return false;
    // Packs the fields into one HHMMSS number: 9:05:07 becomes 90507.
    return VornDicomCommon::TimeToTm(out, time.hours * 10000 + time.minutes * 100 + time.seconds);
}

} // namespace QevDatapackage
