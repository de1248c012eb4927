#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KastorinTest
{

/// A little-endian 16-bit word appended to bytes made by hand.
inline void AppendWord16(std::vector<unsigned char>& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
}

inline void AppendWord32(std::vector<unsigned char>& bytes, std::uint32_t value)
{
    AppendWord16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    AppendWord16(bytes, static_cast<std::uint16_t>(value >> 16));
}

/// The header of an element in explicit VR little endian: its tag, its VR and its length (in 32
/// bits after two reserved bytes for OB, OW, SQ, UN, UT and the like, else in 16); without a VR,
/// the tag and a 32-bit length of an item or a delimitation.
inline void AppendHeader(std::vector<unsigned char>& bytes, std::uint16_t group, std::uint16_t element,
                         std::uint32_t length, const char* vr = nullptr)
{
    AppendWord16(bytes, group);
    AppendWord16(bytes, element);
    if (!vr)
    {
        AppendWord32(bytes, length);
        return;
    }
    bytes.insert(bytes.end(), vr, vr + 2);
    const std::string name(vr, 2);
    if (name[0] == 'O' || name == "SQ" || name == "UN" || name == "UT" || name == "UC" || name == "UR")
    {
        AppendWord16(bytes, 0);
        AppendWord32(bytes, length);
    }
    else
        AppendWord16(bytes, static_cast<std::uint16_t>(length));
}

} // namespace KastorinTest
