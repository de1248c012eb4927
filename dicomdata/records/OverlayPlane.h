#pragma once

#include <cstdint>

namespace QevDatapackage
{

/// The first overlay plane (group 6000) of an image. The bits live in the image's dataset, which
/// the image keeps alive. Origin is 1-based: consumers subtract 1.
struct OverlayPlane
{
    int rows = 512;
    int columns = 512;
    int originColumn = 1;
    int originRow = 1;
    /// Raw overlay bits of (6000,3000), least significant bit first; null when absent.
    const unsigned char* data = nullptr;
    /// Bytes readable at `data`; rows x columns bits may claim more than this, so readers must check.
    std::uint32_t dataLength = 0;
    /// True when any overlay byte is not zero.
    bool present = false;
};

} // namespace QevDatapackage
