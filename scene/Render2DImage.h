#pragma once

#include <cstdint>

#include "scene/LinearWindow.h"

namespace VornDicomArithmetic
{
class Vector2D;
}

namespace VornDicomScene
{

// The 2D pixel kernels: every target pixel (i, j) of a frame buffer (blue, green, red, 255 per
// pixel, rows top to bottom) samples the source bilinearly at start + i * xStep + j * yStep (source
// pixel coordinates, pixel centres at whole numbers). Grey samples go through the linear window
// (stored units) and a 768-byte colour table; colour samples are copied; grid points outside the
// source get the background. Rows are spread over max(1, processors - 1) OpenMP threads; every
// row is computed the same way whatever the thread count, so the result is bit-identical.
// A kernel whose preconditions fail leaves the destination untouched.

/// Threads of the next parallel loops: max(1, processors - 1) unless overridden (0 restores that).
int GetRender2DThreadCount();
void SetRender2DThreadCount(int count);

/// Bilinear sample of every sample of the pixel at (x, y); the caller keeps -0.5 < x < columns - 0.5
/// and -0.5 < y < rows - 0.5. The first half pixel is extrapolated, the last row and column repeat.
void SampleBilinearU8(const std::uint8_t* pixels, int columns, int rows, int samplesPerPixel, double x, double y,
                      double* out);
void SampleBilinearS8(const std::int8_t* pixels, int columns, int rows, int samplesPerPixel, double x, double y,
                      double* out);
void SampleBilinearU16(const std::uint16_t* pixels, int columns, int rows, int samplesPerPixel, double x, double y,
                       double* out);
void SampleBilinearS16(const std::int16_t* pixels, int columns, int rows, int samplesPerPixel, double x, double y,
                       double* out);

/// True when the bilinear weight of the set overlay bits around (x, y) is above 0.3. Bits are
/// packed least significant first, row after row.
bool SampleOverlayMask(const unsigned char* overlayBits, int overlayColumns, int overlayRows, double x, double y);

/// Chooses the plain kernel by samples per pixel, bits allocated and pixel representation.
/// colorTable null means a grey ramp. Colour of 16 bits is read as such and scaled from its full
/// 16-bit range to bytes; colour of a depth other than 8 or 16 bits draws nothing.
void Render2DImage(int columns, int rows, const void* pixels, int viewWidth, int viewHeight, unsigned char* destination,
                   int samplesPerPixel, int bitsAllocated, int pixelRepresentation, const unsigned char* colorTable,
                   double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                   const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                   const unsigned char* background);

/// As above, with the window already prepared (it may fall, see LinearWindow::FromRescaled) and the
/// depth of 16-bit colour samples: they are scaled from 0..2^colourBits - 1 to 0..255.
void Render2DImage(int columns, int rows, const void* pixels, int viewWidth, int viewHeight, unsigned char* destination,
                   int samplesPerPixel, int bitsAllocated, int pixelRepresentation, const unsigned char* colorTable,
                   const LinearWindow& window, int colourBits, const VornDicomArithmetic::Vector2D* start,
                   const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                   const unsigned char* background);

/// As Render2DImage, with an overlay bit plane drawn on top (blue 59, green 197, red 0).
/// The overlay origin is 0-based, in source pixel coordinates. The caller makes sure that
/// overlayBits holds at least overlayColumns * overlayRows bits.
void Render2DImageWithOverlay(int columns, int rows, const void* pixels, int overlayColumns, int overlayRows,
                              int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits,
                              int viewWidth, int viewHeight, unsigned char* destination, int samplesPerPixel,
                              int bitsAllocated, int pixelRepresentation, const unsigned char* colorTable,
                              double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                              const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                              const unsigned char* background);
/// The same with a prepared window and the depth of 16-bit colour samples.
void Render2DImageWithOverlay(int columns, int rows, const void* pixels, int overlayColumns, int overlayRows,
                              int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits,
                              int viewWidth, int viewHeight, unsigned char* destination, int samplesPerPixel,
                              int bitsAllocated, int pixelRepresentation, const unsigned char* colorTable,
                              const LinearWindow& window, int colourBits, const VornDicomArithmetic::Vector2D* start,
                              const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                              const unsigned char* background);

// The plain kernels (1, 3 or 4 samples per pixel). Render2DImageU8 with four samples also enlarges
// frame buffers: bytes 0, 1 and 2 pass through in their order, resampled and rounded.
void Render2DImageU8(int columns, int rows, const std::uint8_t* pixels, int viewWidth, int viewHeight,
                     unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                     double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                     const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                     const unsigned char* background);
void Render2DImageS8(int columns, int rows, const std::int8_t* pixels, int viewWidth, int viewHeight,
                     unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                     double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                     const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                     const unsigned char* background);
void Render2DImageU16(int columns, int rows, const std::uint16_t* pixels, int viewWidth, int viewHeight,
                      unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                      double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                      const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                      const unsigned char* background);
void Render2DImageS16(int columns, int rows, const std::int16_t* pixels, int viewWidth, int viewHeight,
                      unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                      double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                      const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                      const unsigned char* background);

// The overlay kernels (1 or 3 samples per pixel); their dispatcher checks sizes and pointers.
void Render2DImageWithOverlayU8(int columns, int rows, const std::uint8_t* pixels, int overlayColumns, int overlayRows,
                                int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits,
                                int viewWidth, int viewHeight, unsigned char* destination, int samplesPerPixel,
                                const unsigned char* colorTable, double storedCenter, double storedWidth,
                                const VornDicomArithmetic::Vector2D* start, const VornDicomArithmetic::Vector2D* xStep,
                                const VornDicomArithmetic::Vector2D* yStep, const unsigned char* background);
void Render2DImageWithOverlayS8(int columns, int rows, const std::int8_t* pixels, int overlayColumns, int overlayRows,
                                int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits,
                                int viewWidth, int viewHeight, unsigned char* destination, int samplesPerPixel,
                                const unsigned char* colorTable, double storedCenter, double storedWidth,
                                const VornDicomArithmetic::Vector2D* start, const VornDicomArithmetic::Vector2D* xStep,
                                const VornDicomArithmetic::Vector2D* yStep, const unsigned char* background);
void Render2DImageWithOverlayU16(int columns, int rows, const std::uint16_t* pixels, int overlayColumns,
                                 int overlayRows, int overlayOriginColumn, int overlayOriginRow,
                                 const unsigned char* overlayBits, int viewWidth, int viewHeight,
                                 unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                                 double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                                 const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                                 const unsigned char* background);
void Render2DImageWithOverlayS16(int columns, int rows, const std::int16_t* pixels, int overlayColumns, int overlayRows,
                                 int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits,
                                 int viewWidth, int viewHeight, unsigned char* destination, int samplesPerPixel,
                                 const unsigned char* colorTable, double storedCenter, double storedWidth,
                                 const VornDicomArithmetic::Vector2D* start, const VornDicomArithmetic::Vector2D* xStep,
                                 const VornDicomArithmetic::Vector2D* yStep, const unsigned char* background);

} // namespace VornDicomScene
