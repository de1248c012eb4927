/*
 * Fills DICOM datasets with very many elements or per-frame items and writes them as deflated
 * files. Each file writer describes the image in an ImageRecipe, turns it into a DicomTestWriter,
 * adds the bulk straight to that writer's dataset and only then writes it. Elements are made with
 * new and handed to their parent, which owns and frees them.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/testsupport/LargeDatasets.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcvrlo.h"
#include "dcmtk/dcmdata/dcvrus.h"

#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TestImages.h"

#include <cstdint>

namespace KastorinTest
{

namespace
{

// The returned item belongs to `parent` through the new sequence, so callers fill it but must not
// delete it. A sequence already stored under `tag` is replaced, and pointers into it are then
// dangling.
DcmItem* NewItemOf(DcmItem& parent, const DcmTagKey& tag)
{
    auto* sequence = new DcmSequenceOfItems(tag);
    auto* item = new DcmItem;
    sequence->append(item);
    parent.insert(sequence, true);
    return item;
}

} // namespace

void AddPrivateElements(DcmItem& item, int count)
{
    // Counts creators too: a count of 3 gives (0009,0010), (0009,1000) and (0009,1001). A full
    // group holds 1 + 61440 elements before the next odd group begins.
    int made = 0;
    for (Uint16 group = 0x0009; made < count; group = static_cast<Uint16>(group + 2))
    {
        auto* creator = new DcmLongString(DcmTag(group, 0x0010, EVR_LO));
        creator->putString("KASTORIN BENCH");
        item.insert(creator, true);
        ++made;
        // The counter is 32 bits wide because a 16-bit one would wrap from FFFF to 0 and the loop
        // would not end at the group's last element.
        for (Uint32 element = 0x1000; element <= 0xFFFF && made < count; ++element, ++made)
        {
            auto* value = new DcmUnsignedShort(DcmTag(group, static_cast<Uint16>(element), EVR_US));
            value->putUint16(static_cast<Uint16>(element & 0xFF));
            item.insert(value, true);
        }
    }
}

void AddPerFrameGroups(DcmItem& dataset, int frames)
{
    dataset.putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    auto* perFrame = new DcmSequenceOfItems(DCM_PerFrameFunctionalGroupsSequence);
    for (int k = 0; k < frames; ++k)
    {
        auto* groups = new DcmItem;
        // Positions in a stack count from 1, while k counts from 0.
        NewItemOf(*groups, DCM_FrameContentSequence)->putAndInsertUint32(DCM_InStackPositionNumber, Uint32(k + 1));
        NewItemOf(*groups, DCM_PlanePositionSequence)
            ->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(k)).c_str());
        DcmItem* measures = NewItemOf(*groups, DCM_PixelMeasuresSequence);
        measures->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
        // Each frame's thickness differs slightly, so a value taken from the wrong frame shows:
        // frame 2 has 1.002 mm, centre 2 and width 1002.
        measures->putAndInsertString(DCM_SliceThickness, DicomNumber(1.0 + k / 1000.0).c_str());
        DcmItem* window = NewItemOf(*groups, DCM_FrameVOILUTSequence);
        window->putAndInsertString(DCM_WindowCenter, std::to_string(k).c_str());
        window->putAndInsertString(DCM_WindowWidth, std::to_string(1000 + k).c_str());
        perFrame->append(groups);
    }
    dataset.insert(perFrame, true);
}

bool WritePrivateElementsFile(const std::string& path, int count)
{
    ImageRecipe recipe;
    recipe.rows = recipe.columns = 256;
    // 256 x 256 pixels with a step of 1 run from 0 to 65535, so each 16-bit value occurs exactly
    // once.
    recipe.rampStep = 1;
    recipe.seriesDescription = std::to_string(count) + " private elements";
    DicomTestWriter writer = WriterFor(recipe);
    AddPrivateElements(writer.Dataset(), count);
    return writer.WriteFile(path, EXS_DeflatedLittleEndianExplicit);
}

bool WritePerFrameGroupsFile(const std::string& path, int frames)
{
    ImageRecipe recipe;
    recipe.rows = recipe.columns = 16;
    recipe.pixelAt = [](int column, int row) { return std::int64_t(column + row) * 64; };
    recipe.frames = frames;
    recipe.sopClassUID = "1.2.840.10008.5.1.4.1.1.2.1"; // Enhanced CT Image Storage
    // Emptied optionals are not written. Position and spacing therefore stand only in the
    // per-frame items, while slope and intercept are absent altogether; the row and column
    // directions keep their defaults.
    recipe.instanceNumber.reset();
    recipe.position.reset();
    recipe.rowSpacing.reset();
    recipe.columnSpacing.reset();
    recipe.slope.reset();
    recipe.intercept.reset();
    recipe.seriesDescription = std::to_string(frames) + " frames";
    DicomTestWriter writer = WriterFor(recipe);
    AddPerFrameGroups(writer.Dataset(), frames);
    return writer.WriteFile(path, EXS_DeflatedLittleEndianExplicit);
}

} // namespace KastorinTest
