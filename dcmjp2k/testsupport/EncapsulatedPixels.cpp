/*
 * Wraps fragments in a DCMTK Pixel Data element, with ownership passing from the items to the
 * sequence, to the element and at last to the caller.
 */
#include "dcmjp2k/testsupport/EncapsulatedPixels.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

namespace D2Test
{

DcmPixelData* EncapsulatedPixels(E_TransferSyntax xfer, const std::vector<std::vector<std::uint8_t>>& fragments)
{
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    // The first item of a pixel sequence is the offset table; without it the first fragment would
    // be taken for one.
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    for (const std::vector<std::uint8_t>& fragment : fragments)
    {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        if (!fragment.empty())
            item->putUint8Array(fragment.data(), static_cast<Uint32>(fragment.size()));
        sequence->insert(item);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(xfer, nullptr, sequence);
    return pixelData;
}

} // namespace D2Test
