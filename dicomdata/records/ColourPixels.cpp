/*
 * Turns pixel data in other layouts into interleaved RGB: separate colour planes, full-range or
 * horizontally halved YBR, and palette indices. The 4:2:2 path first repeats the shared chroma for
 * both pixels of a pair, then hands its output to the full YBR conversion, which works in place.
 * Nothing is kept between calls, and callers supply output buffers large enough for three samples
 * per pixel.
 */
#include "dicomdata/records/ColourPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QevDatapackage
{

namespace
{

std::uint16_t Read16(const unsigned char* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2); // pixel data need not be aligned
    return v;
}

void Write16(unsigned char* p, std::uint16_t v)
{
    std::memcpy(p, &v, 2);
}

// Rounds to the nearest integer within 0 to maximum. The negated comparison also sends NaN to 0,
// and both bounds are tested before the cast, which would be undefined for a value outside int.
int Clamp(double v, int maximum)
{
    const double rounded = std::floor(v + 0.5);
    if (!(rounded > 0.0))
        return 0;
    return rounded >= maximum ? maximum : static_cast<int>(rounded);
}

// One table's entries as bytes. 16-bit entries are scaled unless every one fits a byte already.
std::vector<unsigned char> ToBytes(const PaletteTable& table)
{
    const std::uint16_t largest =
        table.entries.empty() ? 0 : *std::max_element(table.entries.begin(), table.entries.end());
    const bool wide = largest > 255;
    std::vector<unsigned char> bytes(table.entries.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const unsigned v = table.entries[i];
        // Adding 32767, half the divisor, rounds to nearest: 65535 becomes 255 and 32768 becomes
        // 128.
        bytes[i] = static_cast<unsigned char>(wide ? (v * 255u + 32767u) / 65535u : std::min(v, 255u));
    }
    return bytes;
}

} // namespace

void ColourPixels::Interleave(const unsigned char* planar, std::size_t pixels, int sampleBytes, unsigned char* out)
{
    // With 4 pixels of 2 bytes a plane is 8 bytes, so sample 2 of pixel 1 moves from offset 18 to
    // offset 10. The buffers must not overlap.
    const std::size_t plane = pixels * static_cast<std::size_t>(sampleBytes);
    for (std::size_t i = 0; i < pixels; ++i)
    {
        for (int s = 0; s < 3; ++s)
            std::memcpy(out + (3 * i + static_cast<std::size_t>(s)) * static_cast<std::size_t>(sampleBytes),
                        planar + static_cast<std::size_t>(s) * plane + i * static_cast<std::size_t>(sampleBytes),
                        static_cast<std::size_t>(sampleBytes));
    }
}

void ColourPixels::FullYbrToRgb(unsigned char* pixels, std::size_t pixelCount, int sampleBytes, int bitsStored)
{
    const int bits = std::clamp(bitsStored, 1, sampleBytes * 8);
    const int maximum = (1 << bits) - 1;
    // Chroma is stored offset by half the range, 128 for 8 bits, so that value means no colour.
    const double half = static_cast<double>(1 << (bits - 1));
    for (std::size_t i = 0; i < pixelCount; ++i)
    {
        unsigned char* p = pixels + 3 * i * static_cast<std::size_t>(sampleBytes);
        double y, cb, cr;
        if (sampleBytes == 1)
            y = p[0], cb = p[1], cr = p[2];
        else
            y = Read16(p), cb = Read16(p + 2), cr = Read16(p + 4);
        cb -= half;
        cr -= half;
        // All three results are computed before any is stored, since they overwrite their own
        // inputs. For 8 bits, Y 100, Cb 128, Cr 228 gives 240, 29, 100.
        const int rgb[3] = {Clamp(y + 1.402 * cr, maximum), Clamp(y - 0.344136 * cb - 0.714136 * cr, maximum),
                            Clamp(y + 1.772 * cb, maximum)};
        for (int s = 0; s < 3; ++s)
        {
            if (sampleBytes == 1)
                p[s] = static_cast<unsigned char>(rgb[s]);
            else
                Write16(p + 2 * s, static_cast<std::uint16_t>(rgb[s]));
        }
    }
}

void ColourPixels::Ybr422ToRgb(const unsigned char* in, int columns, int rows, unsigned char* out)
{
    const std::size_t pairs = static_cast<std::size_t>(columns / 2) * static_cast<std::size_t>(rows);
    for (std::size_t k = 0; k < pairs; ++k)
    {
        // Four bytes hold two lumas, then the Cb and Cr they share; they grow to six, so out must
        // not be the input buffer.
        const unsigned char* q = in + 4 * k;
        unsigned char* p = out + 6 * k;
        p[0] = q[0], p[1] = q[2], p[2] = q[3];
        p[3] = q[1], p[4] = q[2], p[5] = q[3];
    }
    FullYbrToRgb(out, 2 * pairs, 1, 8);
}

bool ColourPixels::PaletteToRgb(const unsigned char* indices, std::size_t pixels, int bitsAllocated, bool isSigned,
                                int bitsStored, const PaletteTable& red, const PaletteTable& green,
                                const PaletteTable& blue, unsigned char* out)
{
    // Empty tables are refused before out is touched, as the clamp below needs a last entry of at
    // least 0.
    if ((bitsAllocated != 8 && bitsAllocated != 16) || red.entries.empty() || green.entries.empty() ||
        blue.entries.empty())
        return false;
    const PaletteTable* tables[3] = {&red, &green, &blue};
    std::vector<unsigned char> bytes[3] = {ToBytes(red), ToBytes(green), ToBytes(blue)};
    const int bits = std::clamp(bitsStored, 1, bitsAllocated);
    const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    for (std::size_t i = 0; i < pixels; ++i)
    {
        std::uint32_t raw = bitsAllocated == 8 ? indices[i] : Read16(indices + 2 * i);
        raw &= mask;
        // A signed index is the stored bits read as two's complement.
        std::int64_t value = raw;
        // With 8 bits stored, 254 becomes -2.
        if (isSigned && bits < 32 && (raw >> (bits - 1)) & 1u)
            value -= static_cast<std::int64_t>(1) << bits;
        for (int s = 0; s < 3; ++s)
        {
            const std::int64_t last = static_cast<std::int64_t>(bytes[s].size()) - 1;
            // Indices outside a table take its nearest end: with firstMapped 10 and 256 entries, 5
            // reads entry 0 and 300 reads entry 255.
            const std::int64_t k = std::clamp<std::int64_t>(value - tables[s]->firstMapped, 0, last);
            out[3 * i + static_cast<std::size_t>(s)] = bytes[s][static_cast<std::size_t>(k)];
        }
    }
    return true;
}

} // namespace QevDatapackage
