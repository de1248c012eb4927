#pragma once

#include "foundation/Vector2D.h"
#include "scene/LinearWindow.h"
#include "scene/PixelView.h"

namespace VornDicomScene
{

// The 2D pixel kernels: every pixel (i, j) of a frame-buffer target (blue, green, red, 255 per
// pixel) samples the source bilinearly at start + i * xStep + j * yStep (source pixel coordinates,
// pixel centres at whole numbers). Grey samples go through the linear window (stored units) and a
// 768-byte colour table; colour samples are copied; grid points outside the source get the
// background. Rows are spread over max(1, processors - 1) OpenMP threads; every row is computed the
// same way whatever the thread count, so the result is bit-identical. A call whose preconditions
// fail leaves the target untouched.

/// Threads of the next parallel loops: max(1, processors - 1) unless overridden (0 restores that);
/// always one under ThreadSanitizer.
int GetRender2DThreadCount();
void SetRender2DThreadCount(int count);

/// An overlay bit plane: columns x rows bits in row order, packed least significant bit first
/// (bit n is bit n mod 8 of byte n / 8). The owner keeps the bits alive.
struct OverlayBits
{
    const unsigned char* bits = nullptr;
    int columns = 0;
    int rows = 0;
    /// Position of the first bit in source pixel coordinates (the DICOM origin minus 1).
    int originColumn = 0;
    int originRow = 0;
};

/// What a 2D kernel call needs besides its source and target.
struct Render2DParam
{
    /// 256 entries of 3 bytes that become bytes 0, 1, 2 of a grey pixel; null: a grey ramp.
    const unsigned char* colorTable = nullptr;
    /// Grey samples in stored units (LinearWindow::FromStored or FromRescaled).
    LinearWindow window = LinearWindow::FromStored(128.0, 256.0);
    /// Depth of 16-bit colour samples: they are scaled from 0..2^colourBits - 1 to 0..255. Values
    /// outside 1..16 stand for 16. 8-bit colour is taken as it is.
    int colourBits = 16;
    /// The sampling grid: target pixel (i, j) samples the source at start + i * xStep + j * yStep.
    VornDicomArithmetic::Vector2D start{0.0, 0.0};
    VornDicomArithmetic::Vector2D xStep{1.0, 0.0};
    VornDicomArithmetic::Vector2D yStep{0.0, 1.0};
    /// Bytes 0, 1, 2 of target pixels whose grid point lies outside the source.
    unsigned char background[3] = {0, 0, 0};
};

/// A sample point closer than this (in pixels) to an image's or a volume's outer edge lies on it,
/// and on the edge is outside: the picture shows the background there and picking finds no pixel,
/// whichever way the rounding of the point's position went on the way to either. A view whose
/// edge pixels' centres lie on the image's edges (one pixel wider than high, say) shows no
/// column that a pick then calls outside.
constexpr double kImageEdgeTolerance = 1e-9;

/// The pixel (column, row or slice) of `count` that the picture shows at a sample coordinate: the
/// nearest, halves away from zero. False outside the pixels and on their outer edges.
bool PixelShownAt(double coordinate, int count, int& pixel);

/// Bilinear sample of every sample of the pixel at (x, y) of an 8-, 16- or 32-bit source; the caller
/// keeps -0.5 < x < width - 0.5 and -0.5 < y < height - 0.5. The first half pixel is extrapolated,
/// the last row and column repeat. False (out untouched) for another format or an invalid view.
bool SampleBilinear(const PixelView& source, double x, double y, double* out);

/// True when the bilinear weight of the set bits around (x, y) (overlay coordinates: the origin
/// is not applied) is above 0.3.
bool SampleOverlayMask(const OverlayBits& overlay, double x, double y);

/// Draws an 8- or 16-bit source of 1, 3 or 4 samples per pixel, or a 32-bit grey one, into a
/// writable Bgra32 target at least 3 pixels wide. Four 8-bit samples also enlarge frame buffers:
/// bytes 0, 1 and 2 pass through in their order, resampled and rounded. Colour of another depth
/// draws nothing.
void Render2DImage(const PixelView& source, const Render2DParam& param, const PixelView& target);

/// As Render2DImage with an overlay bit plane drawn on top (blue 59, green 197, red 0): 1 or 3
/// samples per pixel; 8-bit colour is read unsigned whatever its sign. The caller makes sure that
/// overlay.bits holds at least columns x rows bits.
void Render2DImageWithOverlay(const PixelView& source, const OverlayBits& overlay, const Render2DParam& param,
                              const PixelView& target);

} // namespace VornDicomScene
