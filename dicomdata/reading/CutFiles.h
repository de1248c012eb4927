#pragma once

// What is kept of a file whose bytes end before its last element does (a copy or a transfer broken
// off): the elements before the one it ends in, and of the pixel data it ends inside, every frame
// whose bytes, or whose fragments, are all there.

#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class DcmDataset;
class DcmInputStreamFactory;

namespace QevDatapackage
{

/// Where the data of a file ends, as the walk of its structure found it.
enum class FileEnd
{
    Whole,        ///< after its last element
    BeforePixels, ///< inside an element before any top-level Pixel Data, or in a file without one
    InPixels,     ///< inside its top-level Pixel Data
    AfterPixels,  ///< inside an element after its top-level Pixel Data, which is all there
};

FileEnd WhereItEnds(const SequenceNesting::Structure& found);

/// Whether what is whole of a file that ends where `found` says is read: its pixels, or the frames
/// of them that are all there, and the elements before the one it ends in.
bool KeepsWhatIsWhole(const SequenceNesting::Structure& found);

/// The bytes of a file's dataset, counted from its first byte, `size` of them: `read` copies up to
/// `count` from `offset` (fewer at the end) and `source` makes a factory of streams from `offset`,
/// from which the toolkit reads a value given to it when the value is asked for (owned by the
/// toolkit).
struct DatasetBytes
{
    std::uint64_t size = 0;
    std::function<std::size_t(std::uint64_t offset, unsigned char* out, std::size_t count)> read;
    std::function<DcmInputStreamFactory*(std::uint64_t offset)> source;
};

/// Puts into `dataset`, read up to the top-level Pixel Data that its bytes end inside (`location`,
/// encoded in `transferSyntax`), a Pixel Data of the frames that are whole: native, every frame whose
/// bytes are all there; encapsulated, every frame whose fragments are all there (RLE, one fragment a
/// frame; JPEG, JPEG-LS and JPEG 2000, fragments from one that starts a code stream to one that ends
/// it), with an offset table naming them. Their values stay in `bytes` until they are asked for;
/// the bytes they take are returned, for the caller to count before it reads them. `pixels` says
/// how many frames are whole of those Number of Frames declares (the image says where the file
/// ends), or, for an object of one frame that is not whole, why it has no pixels. Nothing is put
/// when no frame is whole (0 returned).
std::uint64_t KeepWholeFrames(DcmDataset& dataset, const SequenceNesting::ValueLocation& location,
                              std::int32_t transferSyntax, const DatasetBytes& bytes,
                              QevDicomImage::SeparatePixels& pixels);

/// Reads the values of the Pixel Data KeepWholeFrames put into `dataset`; false when they cannot be.
bool ReadWholeFrames(DcmDataset& dataset);

/// Says in the log where a file that ends before its last element does ends (`found`) and what is
/// read of it (`pixels`, from KeepWholeFrames), unless its image says so itself.
void LogFileEnd(const std::string& path, const SequenceNesting::Structure& found,
                const QevDicomImage::SeparatePixels& pixels);

} // namespace QevDatapackage
