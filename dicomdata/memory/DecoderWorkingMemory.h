#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dcxfer.h"

#include <cstdint>

namespace QevDatapackage
{

/// The decoders whose working memory the reader counts.
enum class DecoderCodec
{
    None, ///< native pixels: nothing is decoded
    Jpeg2000,
    JpegLs,
    Jpeg,
    Rle,
    Deflate,
};

DecoderCodec DecoderOf(E_TransferSyntax xfer);

/// One frame as its decoder meets it.
struct FrameGeometry
{
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    std::uint64_t samplesPerPixel = 1;
    /// The bytes of the frame's code stream (all its fragments).
    std::uint64_t compressedBytes = 0;
    /// JPEG only: the image comes in several scans (progressive, or components in scans of their
    /// own), so the decoder keeps the whole image's coefficients until the last.
    bool severalScans = false;
    /// JPEG only: a lossless process.
    bool lossless = false;
};

/// The most memory one decoder of `codec` takes beside the pixels it writes while it decodes one
/// `frame` (a whole object's decoder decodes its frames one after the other), a little more than
/// measured (bench_codec_memory prints both).
std::uint64_t DecoderWorkingBytes(DecoderCodec codec, const FrameGeometry& frame);

/// Whether the decoder of `codec` decodes `frame` on threads of its own, started for the frame and
/// ended with it (JPEG 2000 frames of D2JPEG2000Decoder::kThreadedFrameSamples and more).
bool DecodesOnThreadsOfItsOwn(DecoderCodec codec, const FrameGeometry& frame);

} // namespace QevDatapackage
