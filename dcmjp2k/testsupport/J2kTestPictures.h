#pragma once

#include <cstdint>
#include <vector>

namespace D2Test
{

using Bytes = std::vector<std::uint8_t>;

/// Samples of a test image, one plane per component, each width x height values.
struct Picture
{
    int width = 0;
    int height = 0;
    int components = 1;
    int precision = 8;
    bool isSigned = false;
    std::vector<std::int32_t> samples;

    std::int32_t At(int component, int x, int y) const { return samples[(component * height + y) * width + x]; }
};

/// A picture whose values run through the whole range of its precision.
Picture Ramp(int width, int height, int components, int precision, bool isSigned = false);

struct EncodeOptions
{
    bool jp2 = false;          // a JP2 file (boxes) instead of a bare code stream
    double ratio = 0.0;        // 0 lossless, else the compression ratio of the irreversible transform
    int tileSize = 0;          // square tiles of this size; 0 one tile
    bool partPerResolution = false; // one tile-part per resolution level
};

/// Encodes the picture with OpenJPEG itself, so that the decoder's fixtures and benchmarks do not
/// depend on the module's own encoder. Lossless unless a ratio is given.
Bytes EncodeWithOpenJpeg(const Picture& picture, const EncodeOptions& options = {});

} // namespace D2Test
