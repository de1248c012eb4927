#pragma once

#include <cstdint>

namespace QevDatapackage
{

/// The most bytes one value of the toolkit holds: its length is 32 bits, even, and all ones means
/// "undefined". Its decoders put every frame of an object into one such value.
constexpr std::uint64_t kMostValueBytes = 0xFFFFFFFEu;

/// One encapsulated Pixel Data as a decoder reads it: its declared values and its fragments.
struct DeclaredPixels
{
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    std::uint64_t samplesPerPixel = 1;
    /// What the decoder writes a sample into: 1 or 2 bytes for JPEG, JPEG-LS and JPEG 2000,
    /// Bits Allocated / 8 for RLE.
    std::uint64_t bytesPerSample = 1;
    /// Number of Frames as the file says it (1 when absent; anything below 1 counts as 1).
    std::int64_t numberOfFrames = 1;
    /// Fragments after the offset table.
    std::uint64_t fragments = 0;
};

/// What decoding declared pixels makes, in 64 bits: sizes derived from a file's values are worked
/// out here before any toolkit call sees them. A product past 64 bits saturates.
struct DecodedPixelSize
{
    /// The frames a decoder makes: Number of Frames, but no more than the fragments and at least one.
    std::uint64_t frames = 0;
    std::uint64_t frameBytes = 0;
    /// All frames, rounded up to even as the decoders round the value they fill.
    std::uint64_t totalBytes = 0;

    static DecodedPixelSize Of(const DeclaredPixels& declared);

    /// All frames fit the one value the toolkit's decoders fill.
    bool FitsOneValue() const { return totalBytes <= kMostValueBytes; }
    /// One frame (with the buffer `frameCallBytes` the toolkit's frame call asks for) fits.
    bool FrameFitsOneValue(std::uint64_t frameCallBytes) const
    {
        return frameBytes <= kMostValueBytes && frameCallBytes <= kMostValueBytes;
    }
};

/// Saturating product and sum of sizes.
std::uint64_t SizeProduct(std::uint64_t a, std::uint64_t b);
std::uint64_t SizeSum(std::uint64_t a, std::uint64_t b);

/// The most bytes the decoded pixels of one file may take: a quarter of what this process may use
/// (PixelBudget, which also holds what all files take together).
std::uint64_t MostDecodedPixelBytes();

} // namespace QevDatapackage
