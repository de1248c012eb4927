#include "dcmtk/config/osconfig.h"

#include "dicomdata/memory/DecoderWorkingMemory.h"

#include "dicomdata/memory/DecodedPixelSize.h"

#include "dcmtk/dcmjp2k/d2codecd.h"

namespace QevDatapackage
{

DecoderCodec DecoderOf(E_TransferSyntax xfer)
{
    if (xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000)
        return DecoderCodec::Jpeg2000;
    if (xfer == EXS_JPEGLSLossless || xfer == EXS_JPEGLSLossy)
        return DecoderCodec::JpegLs;
    if (xfer >= EXS_JPEGProcess1 && xfer <= EXS_JPEGProcess14SV1)
        return DecoderCodec::Jpeg;
    if (xfer == EXS_RLELossless)
        return DecoderCodec::Rle;
    if (xfer == EXS_DeflatedLittleEndianExplicit)
        return DecoderCodec::Deflate;
    return DecoderCodec::None;
}

// Measured with bench_codec_memory: every allocation of the process counted while one frame of
// 256^2 to 8192^2 samples (CT-like 12 bits in 16, 8-bit grey, RGB) decodes through the toolkit's
// whole-object call and its frame call, less the pixels written. Peaks seen:
// - JPEG 2000 (OpenJPEG, on its own 8 threads): 4 bytes a sample (its 32-bit tile planes, 8-bit or
//   16-bit alike), the code stream read into one buffer, and 0.15 to 0.3 bytes a sample of
//   code-block state: 76 MB for 4096^2 16-bit lossless (9 MB coded), 302 MB for 8192^2 (37 MB
//   coded), 227 MB for 4096^2 RGB, 66 MB for 4096^2 in tiles of 512.
// - JPEG-LS (the toolkit's decoder): the frame's fragments joined in one buffer and 20 KB.
// - JPEG (the toolkit's): under 1 MB for one scan (0.8 MB for 8192^2 16-bit lossless: rows of
//   samples beside tables); a progressive image keeps 2 bytes a sample of coefficients until its
//   last scan (128 MB for 8192^2). Components in scans of their own are kept so too, and a lossless
//   image in several scans, which no encoder at hand writes, is counted at 4 bytes a sample.
// - RLE (the viewer's decoder, straight from the fragments) and deflate (zlib's state): under 64 KB.
std::uint64_t DecoderWorkingBytes(DecoderCodec codec, const FrameGeometry& frame)
{
    constexpr std::uint64_t kMB = 1024 * 1024;
    const std::uint64_t samples = SizeProduct(SizeProduct(frame.rows, frame.columns), frame.samplesPerPixel);
    switch (codec)
    {
    case DecoderCodec::Jpeg2000:
        return SizeSum(SizeSum(SizeProduct(samples, 17) / 4, frame.compressedBytes), kMB);
    case DecoderCodec::JpegLs:
        return SizeSum(frame.compressedBytes, kMB / 4);
    case DecoderCodec::Jpeg:
    {
        const std::uint64_t rows = SizeSum(kMB, SizeProduct(SizeProduct(frame.columns, frame.samplesPerPixel), 16));
        if (!frame.severalScans)
            return rows;
        return SizeSum(rows, SizeProduct(samples, frame.lossless ? 17 : 9) / 4);
    }
    case DecoderCodec::Rle:
        return 64 * 1024;
    case DecoderCodec::Deflate:
        return kMB / 4;
    case DecoderCodec::None:
        break;
    }
    return 0;
}

bool DecodesOnThreadsOfItsOwn(DecoderCodec codec, const FrameGeometry& frame)
{
    return codec == DecoderCodec::Jpeg2000 &&
           SizeProduct(SizeProduct(frame.rows, frame.columns), frame.samplesPerPixel) >=
               D2JPEG2000Decoder::kThreadedFrameSamples;
}

} // namespace QevDatapackage
