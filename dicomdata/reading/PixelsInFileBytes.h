#pragma once

#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"

#include "dcmtk/dcmdata/dcvr.h"

#include <cstdint>
#include <string>

class DcmDataset;

namespace QevDatapackage
{

/// Smaller pixel values are read with the rest of the dataset: the gain would not show.
constexpr std::uint32_t kSeparatePixelBytes = 64 * 1024;

/// Pixel data in the byte order and encoding the images use as they are stored.
bool IsNativeLittleEndian(std::int32_t transferSyntax);

/// The top-level Pixel Data taken from the file's bytes when the toolkit left it there as asked:
/// where it lies, or copied once when it lies at an odd place or beside a megabyte or more of other
/// bytes. Empty when that cannot be done; the
/// value is then read by the toolkit as any other. The other values left there are not read.
QevDicomImage::SeparatePixels PixelsFromFileBytes(DcmDataset& dataset, const SequenceNesting::ValueLocation& location,
                                                  std::uint64_t datasetOffset, const HeldFileBytes& file);

/// The bytes the stored (not encapsulated) pixels of `dataset` hold in memory: those kept apart in
/// `pixels` (the whole of `file` when they lie in its bytes), else the top-level Pixel Data's value
/// as the toolkit read it; 0 for encapsulated pixels or none.
std::uint64_t StoredPixelBytes(DcmDataset& dataset, const QevDicomImage::SeparatePixels& pixels,
                               const HeldFileBytes& file);

/// The bytes the top-level Pixel Data's compressed fragments hold; 0 for native pixels or none.
std::uint64_t EncapsulatedPixelBytes(DcmDataset& dataset);

/// Makes the top-level Pixel Data of `dataset` stand for `pixels`, its frames decoded apart from it
/// into memory of their own: its compressed fragments go, and its native value is left in that
/// memory, read from there when asked for as a value left in a file's bytes is. Its VR is `vr`, as
/// the file wrote it (8-bit samples may come as OW); for decoded frames (EVR_UNKNOWN) the one their
/// samples take. False when the element cannot be replaced so (it is then left as it was).
bool LeavePixelsInDecodedBytes(DcmDataset& dataset, const QevDicomImage::SeparatePixels& pixels,
                               DcmEVR vr = EVR_UNKNOWN);

/// Why a file cut inside its Pixel Data has no pixels; `fileLength` bytes from the file's start.
std::string CutPixelsProblem(const SequenceNesting::ValueLocation& location, std::int32_t datasetOffset,
                             std::uint64_t fileLength);

} // namespace QevDatapackage
