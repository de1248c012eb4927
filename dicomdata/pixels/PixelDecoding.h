#pragma once

#include "dcmtk/config/osconfig.h"

#include "dicomdata/memory/DecodedPixelSize.h"
#include "dicomdata/memory/StructureLimits.h"
#include "dicomdata/records/FrameValues.h"
#include "dicomdata/records/QevDicomImage.h"

#include "dcmtk/dcmdata/dcxfer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DcmDataset;
class DcmElement;
class DcmItem;
class DcmPixelSequence;

namespace QevDatapackage
{

/// "signed 12 bits": Pixel Representation and Bits Stored as the dataset gives them.
std::string SampleFormat(DcmDataset& dataset);

/// The sample format the JPEG 2000 code stream the pixel data came from declares in its first frame
/// ("unsigned 13 bits"); empty for other pixel data, or when the code stream's header cannot be read.
std::string Jpeg2000SampleFormat(DcmDataset& dataset);

/// Whether any JPEG fragment of the dataset (images inside sequences too) would hold the toolkit's
/// decoder for ever; only the JPEG processes go through that decoder.
bool HasStallingJpegFragment(DcmDataset& dataset, E_TransferSyntax xfer);

/// `bytes` as a whole number, as the reasons give sizes.
std::string WholeBytes(double bytes);

/// Whether an RLE image of the dataset (images inside sequences too) declares more bytes than its
/// fragments can decode to; `declared` and `encoded` then say how many.
bool RleCannotHoldItsImages(DcmDataset& dataset, E_TransferSyntax xfer, double& declared, double& encoded);

/// Why HasStallingJpegFragment's pixel data is not decoded.
std::string StallingJpegProblem();

/// Why pixel data for which RleCannotHoldItsImages said so is not decoded.
std::string RleCannotHoldProblem(double declared, double encoded);

/// Why the encapsulated pixels `fragments` in `xfer`, of the image `item` holds (the top level or
/// one inside a sequence), go to no decoder: a JPEG marker the toolkit's decoder cannot step over,
/// RLE data too short for the size declared, a JPEG code stream of another size than the image's,
/// more decoded bytes than a decoder can fill. Empty when they may be decoded; `bytes` is what
/// they decode to, and `workingBytes`, when given, what the decoder of the whole image takes beside
/// them while it runs (DecoderWorkingBytes of its largest frame).
std::string PixelsNoDecoderTakes(DcmItem& item, DcmPixelSequence& fragments, E_TransferSyntax xfer,
                                 std::uint64_t& bytes, std::uint64_t* workingBytes = nullptr);

/// Why pixel data in `transferSyntax` (-1: a syntax the toolkit does not know, `declared` in the
/// meta header) could not be made native.
std::string DecodingProblem(const std::string& declared, std::int32_t transferSyntax, const DcmDataset& dataset);

/// What the first SOF marker of a JPEG stream says, found by the walk from marker to marker the
/// toolkit's decoder makes before it decodes.
struct JpegFrameHeader
{
    /// The walk meets a marker it does not step over (TEM): the toolkit's would never end.
    bool stalls = false;
    /// Sample precision; 0 when no SOF marker was found.
    unsigned precision = 0;
    /// Lines, samples per line and components; all 0 when the marker segment is cut short.
    unsigned rows = 0;
    unsigned columns = 0;
    unsigned components = 0;
    /// The SOF marker names a lossless process.
    bool lossless = false;
    /// The image comes in several scans: the SOF marker names a progressive process, or the first
    /// scan after it holds fewer components than the frame (or none is found in the bytes given).
    /// Its decoder then keeps the whole image.
    bool severalScans = false;
};

JpegFrameHeader ReadJpegFrameHeader(const unsigned char* data, std::uint64_t length);

/// How the encapsulated pixel data of a dataset is to be made native, judged from its declared
/// values and the headers of its code streams before any decoder runs.
struct PixelDecodingPlan
{
    /// Why nothing is decoded: the image size and the code stream disagree, a frame is more than
    /// a decoder call can take, or the decoded pixels are more than this machine can hold. Empty
    /// when decoding may go ahead.
    std::string problem;
    /// The problem is the last: more decoded pixels than one file may take.
    bool moreThanAFileMayTake = false;
    /// The top-level pixels are decoded a frame at a time into memory of the reader's own: all
    /// their frames would be more than the one value the toolkit's decoders fill can hold, or their
    /// frames' fragments are known (`frameStarts`).
    bool framesApart = false;
    /// The fragments of each frame of multi-frame RLE, JPEG or JPEG-LS pixels, found in one pass
    /// (FrameFragments::Starts): the toolkit's decoders of these syntaxes would step through the
    /// fragments from the first to each, so such frames are decoded apart, each from its own
    /// fragments. Empty when they cannot be found so.
    std::vector<std::uint32_t> frameStarts;
    /// When a frame does not decode from the fragments the offset table named for it, the decoder of
    /// the whole object is to try as if the table were empty (a table may name fragments that do
    /// not start the frames: that decoder reads on from fragment to fragment): the frames came from
    /// the table, all of them fit the one value it fills and its stepping through the fragments
    /// stays within the steps allowed.
    bool wholeAfterApart = false;
    /// The top-level offset table does not name the frames' first fragments in order (frames out
    /// of order, offsets off the fragments' starts, fewer offsets than frames): every decoder is
    /// to read on from fragment to fragment as if it were empty (OffsetTableAside), where a
    /// decoder that trusts a table (JPEG-LS) would take the wrong fragments for a frame.
    bool offsetTableAside = false;
    /// The top-level Pixel Data's fragments after the offset table.
    std::uint64_t fragments = 0;
    /// The top-level Pixel Data's decoded frames.
    DecodedPixelSize size;
    /// The buffer the toolkit's frame call asks for (it goes by Bits Allocated, which may be more
    /// than what the decoder writes).
    std::uint64_t frameCallBytes = 0;
    /// Bytes the decoder writes per sample.
    std::uint64_t bytesPerSample = 0;
    /// The sample precision of the first JPEG code stream; 0 for other pixel data.
    unsigned precision = 0;
    /// The memory one decoder of the top-level pixels takes beside them while it runs
    /// (DecoderWorkingBytes for the largest frame's code stream, with the copy of its fragments a
    /// frame decoded from its own fragments is handed), and how many of them decode at once: the
    /// pixel threads for frames decoded from their own fragments, else one.
    std::uint64_t workingBytes = 0;
    unsigned decoders = 1;
    /// Its decoder decodes a frame on threads of its own (DecodesOnThreadsOfItsOwn).
    bool threadsOfItsOwn = false;
};

/// The plan for the top-level encapsulated Pixel Data of `dataset`, once the images inside its
/// sequences are decoded (DecodeImagesInSequences): its decoded pixels may take `mostBytes`, they
/// are decoded whole while they fit `mostWholeBytes` and their frames' fragments are not known, and
/// the toolkit's decoders may take `mostSteps` steps through their fragments. A dataset without
/// encapsulated pixel data gives an empty plan.
PixelDecodingPlan PlanPixelDecoding(DcmDataset& dataset, std::uint64_t mostBytes = MostDecodedPixelBytes(),
                                    std::uint64_t mostWholeBytes = kMostValueBytes,
                                    std::uint64_t mostSteps = StructureLimits{}.toolkitSteps);

enum class FramesApartResult
{
    Decoded,
    Failed,   ///< a decoder refused a frame; nothing is kept
    NoMemory, ///< the memory for the pixels could not be had; the pixels' problem says so
    Stopped,  ///< `stopRequested` said stop between two frames
};

/// Decodes the top-level Pixel Data of `dataset` a frame at a time, as `plan` says, into memory of
/// the pixel arena (frames whose fragments the plan knows side by side, each from its own
/// fragments), and sets the dataset's pixel attributes as the decoder of the whole would (Bits
/// Allocated, Bits Stored and High Bit within the code stream's precision, Photometric
/// Interpretation and Samples per Pixel, Planar Configuration, Number of Frames, Lossy Image
/// Compression). The frames lie one after the other in `pixels`. Of frames decoded from their own
/// fragments, one that does not decode is named in `pixels`' frame problems ("frame 3 of 6: ...")
/// and the others are kept; when none decodes it failed, and `pixels`' problem says why the first
/// did not where a decoder said (an RLE frame's segments, DecodeRleFrame). At most `decoders`
/// frames decode at once (0: as many as the plan says).
FramesApartResult DecodeFramesApart(DcmDataset& dataset, const PixelDecodingPlan& plan,
                                    const StopRequest& stopRequested, QevDicomImage::SeparatePixels& pixels,
                                    unsigned decoders = 0);

/// The pixel attributes DecodeFramesApart rewrites, as an item holds them (absent ones too), to be
/// put back: a decoder run after it must read what the file declares (the JPEG decoders turn YBR
/// into RGB only for a Photometric Interpretation that says YBR), and frames kept from it need
/// what it wrote again.
class PixelAttributes
{
public:
    explicit PixelAttributes(DcmItem& item);
    ~PixelAttributes();
    PixelAttributes(const PixelAttributes&) = delete;
    PixelAttributes& operator=(const PixelAttributes&) = delete;

    void PutBack(DcmItem& item) const;

private:
    std::vector<std::unique_ptr<DcmElement>> m_kept; ///< by the tags' order; null for an absent one
};

/// The one line of a file whose RLE segments, `padded` of them, decoded to one byte more than the
/// Rows x Columns of `item`, and were cut to their frame.
std::string RlePaddedLine(std::uint64_t padded, DcmItem& item);

/// The one line of a file of `frames` frames some of which have no pixels: the first one's reason
/// ("frame 3 of 6: ...") and how many there are.
std::string FramesWithoutPixelsLine(const std::map<std::uint64_t, std::string>& problems, std::int64_t frames);

/// While one lives, the top-level encapsulated Pixel Data of the dataset has an empty offset
/// table, as if its writer had left it so: decoders that trust a table then find the frames by
/// reading on from fragment to fragment. The table is put back after, if the pixels are still
/// encapsulated.
class OffsetTableAside
{
public:
    explicit OffsetTableAside(DcmDataset& dataset);
    ~OffsetTableAside();
    OffsetTableAside(const OffsetTableAside&) = delete;
    OffsetTableAside& operator=(const OffsetTableAside&) = delete;

private:
    DcmDataset& m_dataset;
    std::vector<unsigned char> m_table;
};

/// Whether the toolkit's decoder of `xfer` finds each fragment by stepping from the first: RLE,
/// JPEG and JPEG-LS.
bool DecodersStepThroughFragments(E_TransferSyntax xfer);

/// Number of Frames as the item says it; 1 when absent or unreadable.
std::int64_t DeclaredFrames(DcmItem& item);

} // namespace QevDatapackage
