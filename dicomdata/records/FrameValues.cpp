/*
 * Turns the elements that describe a frame's geometry, window and rescale into one parsed
 * FrameValues per frame. ReadFrameValueTable gathers element pointers into Found records, one for
 * the top level and one for the functional groups, and Resolve picks a source for each attribute
 * and parses its text. The shared groups are collected once and copied as the starting point of
 * each per-frame item. The finished table is looked up by frame index without more parsing, but it
 * still holds pointers into the dataset, which has to outlive it.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/FrameValues.h"

#include "foundation/StringUtility.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace QevDatapackage
{

using VornDicomArithmetic::Vector3D;
using VornDicomCommon::SplitString;

namespace
{

// Frames read between two questions whether to stop.
constexpr int kFramesPerStopQuestion = 256;

// The values index both kTags and Found::element, so a new attribute goes before AttributeCount
// and its tag at the same place in kTags.
enum Attribute
{
    PixelSpacing,
    WindowWidth,
    WindowCenter,
    RescaleSlope,
    RescaleIntercept,
    ImagePosition,
    ImageOrientation,
    DoseGridScaling,
    AttributeCount
};

const DcmTagKey kTags[AttributeCount] = {DCM_PixelSpacing,
                                         DCM_WindowWidth,
                                         DCM_WindowCenter,
                                         DCM_RescaleSlope,
                                         DCM_RescaleIntercept,
                                         DCM_ImagePositionPatient,
                                         DCM_ImageOrientationPatient,
                                         DCM_DoseGridScaling};

// The elements of one source, null where it has none.
struct Found
{
    // Starts all null; AllValues and FirstValue treat null as an absent attribute.
    DcmElement* element[AttributeCount] = {};
};

// Leading decimal number as the C library reads it; NaN and infinities count as no number.
double ToDouble(const std::string& text)
{
    const double value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

// False for a missing or unreadable element, with `out` untouched, so calls can be chained with ||
// from one source to the next.
bool AllValues(DcmElement* element, std::string& out)
{
    OFString value;
    if (!element || element->getOFStringArray(value).bad())
        return false;
    out.assign(value.c_str(), value.length());
    return true;
}

bool FirstValue(DcmElement* element, std::string& out)
{
    OFString value;
    if (!element || element->getOFString(value, 0).bad())
        return false;
    out.assign(value.c_str(), value.length());
    return true;
}

// The first element of each attribute in `groups` fills what `found` lacks: earlier sources win.
void CollectFromGroups(DcmItem* groups, Found& found)
{
    VisitFunctionalGroupElements(groups, [&found](DcmElement* element) {
        const DcmTagKey tag = element->getTag();
        for (int a = 0; a < AttributeCount; ++a)
        {
            // A slot already filled is left alone. As the per-frame pass starts from a copy of the
            // shared groups' elements, a shared value is kept over a per-frame one.
            if (!found.element[a] && tag == kTags[a])
                found.element[a] = element;
        }
        // Returning true would end the walk at this element; every attribute has to get its
        // chance.
        return false;
    });
}

DcmItem* FirstItem(DcmSequenceOfItems* sequence)
{
    // Asking for the item after null gives the first one, or null for an empty sequence.
    return sequence ? static_cast<DcmItem*>(sequence->nextInContainer(nullptr)) : nullptr;
}

// Values of a frame from the top level first, then its functional groups.
FrameValues Resolve(const Found& top, const Found& groups)
{
    FrameValues values;
    std::string text;
    // Leaves the text of the first source that can be read in `text`. The choice is made before
    // parsing: a top-level value with the wrong number of parts does not fall back to the groups.
    const auto all = [&](Attribute a) { return AllValues(top.element[a], text) || AllValues(groups.element[a], text); };

    if (all(PixelSpacing))
    {
        const std::vector<std::string> tokens = SplitString(text, "\\");
        if (tokens.size() == 2)
        {
            values.hasPixelSpacing = true;
            // The spacing between rows comes first: "0.5\0.25" gives rowSpacing 0.5 and
            // columnSpacing 0.25.
            values.rowSpacing = ToDouble(tokens[0]);
            values.columnSpacing = ToDouble(tokens[1]);
            // Only a pair that is tiny in both directions is dropped: "0\0" counts as absent,
            // while "0\0.5" keeps its flag and its zero.
            if (values.rowSpacing < 1e-7 && values.columnSpacing < 1e-7)
            {
                values.hasPixelSpacing = false;
                values.rowSpacing = 1.0;
                values.columnSpacing = 1.0;
            }
        }
    }

    // Width and centre come from one source: the top level, else the functional groups.
    std::string widthText;
    std::string centerText;
    // If the top level has a width but no centre, the second half overwrites widthText, so the two
    // never mix sources.
    const bool hasWindow =
        (AllValues(top.element[WindowWidth], widthText) && AllValues(top.element[WindowCenter], centerText)) ||
        (AllValues(groups.element[WindowCenter], centerText) && AllValues(groups.element[WindowWidth], widthText));
    if (hasWindow)
    {
        const std::vector<std::string> widths = SplitString(widthText, "\\");
        const std::vector<std::string> centers = SplitString(centerText, "\\");
        // Several windows are allowed, but they must pair up: "400\1500" with "40\-600" gives
        // width 400 and centre 40, while "400\1500" with "40" alone gives no window.
        if (!widths.empty() && widths.size() == centers.size())
        {
            const double width = std::strtod(widths[0].c_str(), nullptr);
            const double center = std::strtod(centers[0].c_str(), nullptr);
            if (std::isfinite(width) && std::isfinite(center))
            {
                values.hasWindow = true;
                values.windowWidth = width;
                values.windowCenter = center;
            }
        }
    }

    // A dose grid scales its stored values to Gy by Dose Grid Scaling, as a slope would.
    if (FirstValue(top.element[RescaleSlope], text) || FirstValue(groups.element[RescaleSlope], text) ||
        FirstValue(top.element[DoseGridScaling], text))
    {
        const double slope = std::strtod(text.c_str(), nullptr);
        values.hasSlope = std::isfinite(slope);
        if (values.hasSlope)
            values.slope = slope;
    }
    if (FirstValue(top.element[RescaleIntercept], text) || FirstValue(groups.element[RescaleIntercept], text))
    {
        const double intercept = std::strtod(text.c_str(), nullptr);
        values.hasIntercept = std::isfinite(intercept);
        if (values.hasIntercept)
            values.intercept = intercept;
    }

    if (all(ImagePosition))
    {
        const std::vector<std::string> tokens = SplitString(text, "\\");
        if (tokens.size() == 3)
        {
            values.hasPosition = true;
            values.position = Vector3D(ToDouble(tokens[0]), ToDouble(tokens[1]), ToDouble(tokens[2]));
        }
    }
    if (all(ImageOrientation))
    {
        const std::vector<std::string> tokens = SplitString(text, "\\");
        if (tokens.size() == 6)
        {
            values.hasOrientation = true;
            // The first three numbers are the direction along a row, the last three the direction
            // down a column. They are stored as read, not scaled to unit length.
            values.rowDirection = Vector3D(ToDouble(tokens[0]), ToDouble(tokens[1]), ToDouble(tokens[2]));
            values.columnDirection = Vector3D(ToDouble(tokens[3]), ToDouble(tokens[4]), ToDouble(tokens[5]));
        }
    }
    return values;
}

} // namespace

// An index outside the per-frame entries, negative ones included, gets the values made from the
// top level and the shared groups.
const FrameValues& FrameValueTable::Of(int frameIndex) const
{
    if (frameIndex >= 0 && static_cast<std::size_t>(frameIndex) < perFrame.size())
        return perFrame[static_cast<std::size_t>(frameIndex)];
    return common;
}

DcmItem* FrameValueTable::PerFrameGroups(int frameIndex) const
{
    if (frameIndex >= 0 && static_cast<std::size_t>(frameIndex) < perFrameGroups.size())
        return perFrameGroups[static_cast<std::size_t>(frameIndex)];
    return nullptr;
}

// Reads the top level, then the shared groups, then each per-frame item, since each later step
// builds on the elements found by the earlier ones.
std::shared_ptr<const FrameValueTable> ReadFrameValueTable(DcmItem& dataset, const StopRequest& stopRequested)
{
    auto table = std::make_shared<FrameValueTable>();
    table->topLevel = ElementIndex::OfItem(&dataset);
    const ElementIndex& topLevel = table->topLevel;
    Found top;
    for (int a = 0; a < AttributeCount; ++a)
        top.element[a] = topLevel.Find(kTags[a]);
    DcmItem* sharedGroups = FirstItem(topLevel.FindSequence(DCM_SharedFunctionalGroupsSequence));
    table->sharedGroups = ElementIndex::OfFunctionalGroups(sharedGroups);
    Found shared;
    CollectFromGroups(sharedGroups, shared);
    table->common = Resolve(top, shared);

    DcmSequenceOfItems* perFrame = topLevel.FindSequence(DCM_PerFrameFunctionalGroupsSequence);
    // Without per-frame groups both vectors stay empty, and Of answers with `common` for every
    // index.
    if (!perFrame)
        return table;
    Sint32 declared = 1;
    if (!topLevel.GetSint32(DCM_NumberOfFrames, declared))
        declared = 1;
    // The smaller of the items present and the frames declared: 3 items with 10 declared give 3
    // entries. A declared count of 0 or less is taken as 1, which also keeps the cast from turning
    // a negative number into a huge one.
    const unsigned long frames =
        std::min<unsigned long>(perFrame->card(), static_cast<unsigned long>(std::max(1, declared)));
    table->perFrame.reserve(frames);
    table->perFrameGroups.reserve(frames);
    // Item after item: the toolkit finds an item by its number by stepping from the first.
    DcmObject* item = nullptr;
    for (unsigned long k = 0; k < frames; ++k)
    {
        // Asked before frames 0, 256, 512 and so on, so a stop can come before the first frame.
        // The partly filled table is dropped.
        if (stopRequested && k % kFramesPerStopQuestion == 0 && stopRequested())
            return nullptr;
        item = perFrame->nextInContainer(item);
        auto* groupsItem = static_cast<DcmItem*>(item);
        Found groups = shared;
        CollectFromGroups(groupsItem, groups);
        // Both vectors grow together, so that one index serves the values and the item of the same
        // frame.
        table->perFrame.push_back(Resolve(top, groups));
        table->perFrameGroups.push_back(groupsItem);
    }
    return table;
}

} // namespace QevDatapackage
