#pragma once

#include <cstdint>
#include <type_traits>

namespace QevDatapackage
{

/// Where a grey sample's stored value lies in its allocated bits and how it reads: the Bits Stored
/// bits that end at High Bit, two's complement for Pixel Representation 1, unsigned for 0. The bits
/// outside them are ignored: DICOM leaves them unspecified (old overlays live there), the JPEG-LS
/// and JPEG 2000 decoders hand over the bare codes, whose sign bit is not repeated above them, and a
/// JPEG 2000 code stream of the whole words keeps whatever lay above High Bit. This is the one rule
/// by which the records read every native or decoded grey sample.
class StoredValueLayout
{
public:
    /// A layout DICOM does not allow (Bits Stored 0, or more than High Bit + 1; High Bit at or
    /// beyond Bits Allocated) or whose elements the records do not read (Bits Allocated not 8, 16
    /// or 32) keeps every allocated bit, as the files were read before the rule.
    StoredValueLayout(int bitsAllocated, int bitsStored, int highBit, bool isSigned);
    /// Every allocated bit: nothing to change.
    StoredValueLayout() = default;

    /// Every allocated bit belongs to the stored value.
    bool KeepsEveryBit() const { return m_bitsStored == 0 || (m_lowBit == 0 && m_bitsStored == m_bitsAllocated); }
    /// True when elements that range over `minValue`..`maxValue` (read as their element type) are
    /// their stored values already: every bit above High Bit repeats the sign bit (or is zero when
    /// unsigned). Not so when the value does not start at bit 0: it has to be shifted down.
    bool Holds(double minValue, double maxValue) const;

    /// The stored value of one element of the layout's type (std::int16_t for 16 signed bits...).
    template <typename T>
    T ValueOf(T element) const
    {
        if (m_bitsStored == 0)
            return element;
        // Wide enough to move the high bit to the top without losing it.
        using Wide = std::conditional_t<(sizeof(T) < 4), std::uint32_t, std::uint64_t>;
        constexpr int kWideBits = static_cast<int>(sizeof(Wide) * 8);
        const Wide top = static_cast<Wide>(static_cast<Wide>(static_cast<std::make_unsigned_t<T>>(element))
                                           << (kWideBits - 1 - m_highBit));
        const int down = kWideBits - m_bitsStored;
        if (m_isSigned)
            return static_cast<T>(static_cast<std::make_signed_t<Wide>>(top) >> down);
        return static_cast<T>(top >> down);
    }

    /// Replaces each of the `count` elements at `pixels` by its stored value.
    void Apply(unsigned char* pixels, std::uint64_t count) const;

private:
    int m_bitsAllocated = 16;
    /// 0: every bit is kept.
    int m_bitsStored = 0;
    int m_highBit = 15;
    /// Lowest bit of the stored value: High Bit - Bits Stored + 1.
    int m_lowBit = 0;
    bool m_isSigned = false;
};

} // namespace QevDatapackage
