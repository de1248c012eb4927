/*
 * Keeps large Pixel Data from being held twice: the value is viewed inside the file's bytes when
 * its position allows, otherwise copied once into an arena buffer. The two byte counters then
 * report what the pixels occupy, one for stored values and one for compressed fragments. Decoded
 * frames travel the opposite way, put back into the dataset as an element that reads from their
 * buffer. Where the pixels lie comes from the structure walk, which also supplies the numbers for
 * the truncation message.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/PixelsInFileBytes.h"

#include "dicomdata/memory/DecodedPixelSize.h"
#include "dicomdata/memory/PixelArena.h"
#include "dicomdata/reading/ValuesOnDisk.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace QevDatapackage
{

namespace
{

// Samples read where they lie must lie at their natural alignment (up to 32 bits): values start
// at even offsets, so 16-bit samples always may, and 32-bit ones half the time.
std::uint64_t SampleAlignment(DcmDataset& dataset)
{
    // A dataset without Bits Allocated keeps the 32 and so gets the strictest alignment.
    Uint16 bitsAllocated = 32;
    dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    // For example, 12 bits give 2, so a value at offset 1234 can stay in place; 32 bits give 4,
    // and 1234 % 4 is 2, so that value is copied.
    return bitsAllocated > 16 ? 4 : bitsAllocated > 8 ? 2 : 1;
}

} // namespace

bool IsNativeLittleEndian(std::int32_t transferSyntax)
{
    // Deflated little endian gives false too, although its values have the same byte order once
    // inflated.
    return transferSyntax == EXS_LittleEndianExplicit || transferSyntax == EXS_LittleEndianImplicit;
}

QevDicomImage::SeparatePixels PixelsFromFileBytes(DcmDataset& dataset, const SequenceNesting::ValueLocation& location,
                                                  std::uint64_t datasetOffset, const HeldFileBytes& file)
{
    DcmElement* element = nullptr;
    const std::uint64_t start = datasetOffset + location.offset;
    // A loaded value is already in memory, so there is nothing to gain. The length must match the
    // walk's, which shows both mean the same element, and the value must end within the held bytes
    // before any pointer is formed.
    if (dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || !element || element->valueLoaded() ||
        element->getLengthField() != location.length || !file.data || start + location.length > file.size)
        return QevDicomImage::SeparatePixels();
    QevDicomImage::SeparatePixels pixels;
    pixels.length = location.length;
    // Pixels that stay where they lie keep all the bytes: not when much else lies there (the values
    // of an inflated dataset that are not kept).
    if (start % SampleAlignment(dataset) == 0 && file.size - location.length < kValueOnDiskBytes)
    {
        // This pointer shares ownership of the whole file buffer, so the buffer lives as long as
        // the pixels do.
        pixels.bytes = std::shared_ptr<unsigned char>(file.data, file.data.get() + start);
        return pixels;
    }
    pixels.bytes = PixelArena::Instance().Allocate(location.length);
    if (!pixels.bytes)
        return QevDicomImage::SeparatePixels();
    std::memcpy(pixels.bytes.get(), file.data.get() + start, location.length);
    return pixels;
}

std::uint64_t StoredPixelBytes(DcmDataset& dataset, const QevDicomImage::SeparatePixels& pixels,
                               const HeldFileBytes& file)
{
    if (pixels.bytes)
    {
        const unsigned char* start = file.data.get();
        const bool inFile = start && pixels.bytes.get() >= start && pixels.bytes.get() < start + file.size;
        // Pixels viewed in place keep the entire buffer alive, hence its full size rather than
        // their own length.
        return inFile ? file.size : pixels.length;
    }
    DcmElement* element = nullptr;
    // A value not loaded yet occupies no memory and counts as 0.
    if (DcmXfer(dataset.getOriginalXfer()).isEncapsulated() ||
        dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || !element || !element->valueLoaded())
        return 0;
    return element->getLength();
}

std::uint64_t EncapsulatedPixelBytes(DcmDataset& dataset)
{
    DcmElement* element = nullptr;
    DcmPixelSequence* fragments = nullptr;
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    // The ident check must come before the cast, which is valid only for a DcmPixelData.
    if (!DcmXfer(xfer).isEncapsulated() || dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() ||
        !element || element->ident() != EVR_PixelData ||
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer, nullptr, fragments).bad() ||
        !fragments)
        return 0;
    std::uint64_t bytes = 0;
    for (DcmObject* fragment = fragments->nextInContainer(nullptr); fragment;
         fragment = fragments->nextInContainer(fragment))
        bytes += fragment->getLength();
    return bytes;
}

bool LeavePixelsInDecodedBytes(DcmDataset& dataset, const QevDicomImage::SeparatePixels& pixels, DcmEVR vr)
{
    if (!pixels.bytes || pixels.length == 0 || pixels.length > kMostValueBytes)
        return false;
    // Without Bits Allocated the samples count as 16-bit, so an unknown VR becomes OW.
    Uint16 bitsAllocated = 16;
    dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    if (vr == EVR_UNKNOWN)
        vr = bitsAllocated > 8 ? EVR_OW : EVR_OB;
    auto element = std::make_unique<DcmPixelData>(DcmTag(DCM_PixelData, vr));
    // A value's length is even; an odd one's last byte is not there to be read, and a read of it fails.
    const Uint32 length = static_cast<Uint32>(pixels.length + (pixels.length & 1));
    // The insert runs only once the new value exists, and it replaces the old element; if either
    // step fails, the unique_ptr frees the new one.
    if (element
            ->createValueFromTempFile(NewStreamFactory(HeldFileBytes{pixels.bytes, pixels.length}, 0), length,
                                      EBO_LittleEndian)
            .bad() ||
        dataset.insert(element.get(), OFTrue).bad())
        return false;
    // The dataset owns the element after the insert; without the release it would be deleted
    // twice.
    element.release();
    return true;
}

std::string CutPixelsProblem(const SequenceNesting::ValueLocation& location, std::int32_t datasetOffset,
                             std::uint64_t fileLength)
{
    if (location.length == 0)
        return "Pixel data truncated: the file ends inside its element's header";
    // Tested before the arithmetic below, which would otherwise report 4294967295 as the expected
    // size.
    if (location.length == DCM_UndefinedLength)
        return "Pixel data truncated: the file ends inside its fragments";
    // A negative dataset offset counts as 0. With a dataset at 400, a value at 600 within it and a
    // file of 1500 bytes, the value starts at 1000 and 500 bytes are present.
    const std::uint64_t start = static_cast<std::uint64_t>(std::max(0, datasetOffset)) + location.offset;
    // A file ending before the value starts reports 0, where the unsigned subtraction would wrap.
    return "Pixel data truncated: " + std::to_string(fileLength > start ? fileLength - start : 0) + " of " +
           std::to_string(location.length) + " bytes";
}

} // namespace QevDatapackage
