/*
 * Turns grey samples in place into their stored values, or tells from their range that they
 * already are. The constructor checks the bit layout once, and Holds and Apply both rest on what
 * it kept. Apply picks the element type, and ApplyTo then runs ValueOf over the buffer.
 */
#include "dicomdata/records/StoredValueLayout.h"

#include "dicomdata/memory/PixelThreads.h"

#include <cmath>

namespace QevDatapackage
{

namespace
{

template <typename T>
void ApplyTo(T* pixels, std::uint64_t count, const StoredValueLayout& layout)
{
    // Small frames are not worth waking the worker threads.
    const bool parallel = count >= 65536;
    // OpenMP 2.0 accepts only a signed loop index.
    const long long n = static_cast<long long>(count);
#pragma omp parallel for schedule(static) num_threads(PixelThreadCount()) if (parallel)
    for (long long i = 0; i < n; ++i)
        pixels[i] = layout.ValueOf(pixels[i]);
}

} // namespace

StoredValueLayout::StoredValueLayout(int bitsAllocated, int bitsStored, int highBit, bool isSigned)
{
    const bool readable = bitsAllocated == 8 || bitsAllocated == 16 || bitsAllocated == 32;
    // Returning here leaves the member defaults, whose Bits Stored of 0 marks a layout that keeps
    // every bit.
    if (!readable || bitsStored < 1 || highBit >= bitsAllocated || bitsStored > highBit + 1)
        return;
    m_bitsAllocated = bitsAllocated;
    m_bitsStored = bitsStored;
    m_highBit = highBit;
    m_lowBit = highBit + 1 - bitsStored;
    m_isSigned = isSigned;
}

bool StoredValueLayout::Holds(double minValue, double maxValue) const
{
    if (KeepsEveryBit())
        return true;
    if (m_lowBit != 0)
        return false;
    // Twelve stored bits give a span of 4096: -2048..2047 when signed, 0..4095 when unsigned.
    const double span = std::ldexp(1.0, m_bitsStored);
    const double lowest = m_isSigned ? -span / 2.0 : 0.0;
    const double highest = (m_isSigned ? span / 2.0 : span) - 1.0;
    return minValue >= lowest && maxValue <= highest;
}

void StoredValueLayout::Apply(unsigned char* pixels, std::uint64_t count) const
{
    if (KeepsEveryBit() || !pixels)
        return;
    // The type must match in width and sign: 0x0FFF with 12 signed bits in 16 moves up by 20,
    // comes down by 20 with its sign, and reads as -1.
    if (m_bitsAllocated == 8 && m_isSigned)
        ApplyTo(reinterpret_cast<std::int8_t*>(pixels), count, *this);
    else if (m_bitsAllocated == 8)
        ApplyTo(reinterpret_cast<std::uint8_t*>(pixels), count, *this);
    else if (m_bitsAllocated == 16 && m_isSigned)
        ApplyTo(reinterpret_cast<std::int16_t*>(pixels), count, *this);
    else if (m_bitsAllocated == 16)
        ApplyTo(reinterpret_cast<std::uint16_t*>(pixels), count, *this);
    else if (m_isSigned)
        ApplyTo(reinterpret_cast<std::int32_t*>(pixels), count, *this);
    else
        ApplyTo(reinterpret_cast<std::uint32_t*>(pixels), count, *this);
}

} // namespace QevDatapackage
