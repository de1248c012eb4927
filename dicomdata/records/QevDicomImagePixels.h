#pragma once

#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/ColourPixels.h"
#include "dicomdata/records/FrameValues.h"
#include "dicomdata/records/StoredValueLayout.h"

#include "dcmtk/dcmdata/dcelem.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// What the source files of QevDicomImage share: the frames' common record and the native bytes of
// an element. Only those files include it.

namespace QevDatapackage
{

class QevDicomImage;

/// What the records of the frames of one object share: read once, with the first record, from the
/// dataset, and never changed afterwards (except the list of records made, under the mutex).
struct QevDicomImageFrames
{
    std::shared_ptr<const FrameValueTable> values;
    /// The first frame's pixels as stored; null when the object has no usable pixels.
    const unsigned char* pixels = nullptr;
    std::uint64_t frameBytes = 0;
    /// Uncompressed YBR_FULL_422 (two bytes a pixel).
    bool subsampled = false;
    /// Frames that have records.
    int count = 1;
    /// The file ends inside its pixel data: the frames from `wholeFrames` on have no pixels, the
    /// first of them (the last with a record) says where the file ends.
    bool endsInPixels = false;
    std::uint64_t wholeFrames = 0;
    std::string fileEnd;
    // The pixel format as stored (a palette record turns its own into 8-bit RGB).
    int samplesPerPixel = 1;
    int bitsAllocated = 16;
    int pixelRepresentation = 0;
    Uint16 bitsStored = 16;
    Uint16 planarConfiguration = 0;
    /// The three tables of a PALETTE COLOR object; used only when all three were read.
    bool paletteUsable = false;
    PaletteTable palette[3];
    bool hasPadding = false;
    std::int32_t paddingValue = 0;
    std::int32_t paddingRangeLimit = 0;
    /// How grey samples hold their stored values.
    StoredValueLayout storedValues;
    /// Frames whose stored values were put right in the pixels (by the first record of each).
    std::vector<bool> valuesRead;

    std::mutex mutex;
    /// Records that exist, by frame index; a record removes its entry when it goes.
    std::unordered_map<int, std::weak_ptr<QevDicomImage>> made;
};

/// Where the file ends, for a frame without pixels for it: "File ends in frame 217 of 240".
std::string FileEndsInFrameText(std::uint64_t frame, std::int64_t frames);

/// Bytes of an OB/OW/pixel data element in little endian order, or null when it has no native value.
const unsigned char* ElementBytes(DcmElement* element, Uint32& length);

} // namespace QevDatapackage
