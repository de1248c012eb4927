#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QevDatapackage
{

/// One lookup table of a PALETTE COLOR image: its entries as stored, the stored pixel value that
/// maps to the first entry, and the bits per entry (8 or 16) of its descriptor.
struct PaletteTable
{
    std::vector<std::uint16_t> entries;
    std::int32_t firstMapped = 0;
    int bits = 16;
};

/// Turns the colour layouts DICOM stores into the one the kernels draw: red, green and blue of a
/// pixel next to each other. Each call converts one frame; none allocates.
class ColourPixels
{
public:
    /// Colour by plane (all red samples, then all green, then all blue) to colour by pixel.
    /// `sampleBytes` is 1 or 2; `out` holds 3 x pixels samples and is not `planar`.
    static void Interleave(const unsigned char* planar, std::size_t pixels, int sampleBytes, unsigned char* out);

    /// YBR_FULL samples (colour by pixel) become RGB in place, by the equations of the standard:
    /// R = Y + 1.402 Cr', G = Y - 0.344136 Cb' - 0.714136 Cr', B = Y + 1.772 Cb', with Cb' and Cr'
    /// the chroma minus half the range of `bitsStored`; results are rounded and clamped to it.
    static void FullYbrToRgb(unsigned char* pixels, std::size_t pixelCount, int sampleBytes, int bitsStored);

    /// YBR_FULL_422 as stored uncompressed (Y1 Y2 Cb Cr for each pair of pixels of a row, 8 bits)
    /// to 8-bit RGB; `columns` is even.
    static void Ybr422ToRgb(const unsigned char* in, int columns, int rows, unsigned char* out);

    /// Palette indices through the three tables to 8-bit RGB. Indices are `bitsAllocated` (8 or 16)
    /// wide, signed or not, and only their low `bitsStored` bits count; an index before the first
    /// entry takes the first, one past the last the last. 16-bit entries are scaled to bytes
    /// (an entry table whose values all fit a byte is taken as 8-bit, as many files store it).
    /// False, `out` untouched, when a table is empty or the index width is not 8 or 16.
    static bool PaletteToRgb(const unsigned char* indices, std::size_t pixels, int bitsAllocated, bool isSigned,
                             int bitsStored, const PaletteTable& red, const PaletteTable& green,
                             const PaletteTable& blue, unsigned char* out);
};

} // namespace QevDatapackage
