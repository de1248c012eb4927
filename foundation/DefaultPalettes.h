#pragma once

#include <cstddef>

namespace VornDicomCommon
{

/// 256 entries of blue, green, red.
constexpr std::size_t kPaletteBytes = 768;

/// Creates the process-wide grey and inverted grey palettes once; safe to call from any thread.
void InitDefaultPalettes();

/// The grey ramp (entry i = i, i, i); null until InitDefaultPalettes has run. Never changes afterwards.
const unsigned char* GetDefaultGreyPalette();

/// The inverted ramp (entry i = 255 - i); null until InitDefaultPalettes has run.
const unsigned char* GetDefaultInvertedPalette();

} // namespace VornDicomCommon
