#pragma once

#include <cstdint>

/// Private tags of group 0x0073 through which the corner texts ask a cell for computed values.
namespace CellPseudoTag
{
constexpr std::uint16_t kGroup = 0x0073;

constexpr std::uint16_t kScale = 0x1001;             ///< zoom factor (number)
constexpr std::uint16_t kSlicePosition3D = 0x100A;   ///< MPR slice position (text)
constexpr std::uint16_t kImageNumber = 0x100B;       ///< image index + 1 (text)
constexpr std::uint16_t kWindowTop = 0x100C;         ///< window top in display units (number)
constexpr std::uint16_t kWindowBottom = 0x100D;      ///< window bottom in display units (number)
constexpr std::uint16_t kBaseWindowWidth = 0x100F;   ///< main volume window width
constexpr std::uint16_t kBaseWindowCenter = 0x1010;  ///< main volume window centre
constexpr std::uint16_t kTopWindowWidth = 0x1011;    ///< fusion volume window width
constexpr std::uint16_t kTopWindowCenter = 0x1012;   ///< fusion volume window centre
constexpr std::uint16_t kTopWindowTop = 0x1017;      ///< fusion window top in display units
constexpr std::uint16_t kTopWindowBottom = 0x1018;   ///< fusion window bottom in display units
constexpr std::uint16_t kStatisticInfo = 0x1019;     ///< the pixel readout (text)
constexpr std::uint16_t kBlendRatio = 0x101B;        ///< blend ratio (text)
} // namespace CellPseudoTag
