/*
 * Checks the 2D renderer byte by byte against a second renderer, Reference, which follows the
 * sampling, window and overlay rules in plain pixel-by-pixel code. A test wraps its pixels in
 * views through SourceOf and TargetOf, packs grid and window with ParamOf, renders, and compares
 * the whole frame with what Reference makes of the same input. Typed tests repeat this over the
 * element types with fixed random seeds; others use values worked out by hand, or inputs that must
 * leave the target alone. The renderer's thread count outlives a call, so the typed fixtures reset
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/Vector2D.h"
#include "scene/Render2DImage.h"
#include "scene/tests/SceneTestSupport.h"

using VornDicomArithmetic::Vector2D;
using namespace VornDicomScene;

namespace
{

// In frame-buffer order, blue first. The three values differ, so swapped channels show up, and no
// entry of a grey table can equal them, which lets a test tell background from image.
const unsigned char kBackground[3] = {7, 8, 9};

// Frame-buffer bytes of one target pixel.
struct Pixel
{
    // Held as int so that the stream operator below prints numbers; unsigned char would be printed
    // as characters.
    int b, g, r, a;
    bool operator==(const Pixel& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

std::ostream& operator<<(std::ostream& os, const Pixel& p)
{
    return os << "(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}

Pixel At(const std::vector<unsigned char>& frame, int viewWidth, int i, int j)
{
    // The row offset is widened to size_t before it is multiplied. Nothing checks i against
    // viewWidth, so a column past the end would silently read the next row.
    const std::size_t o = (static_cast<std::size_t>(j) * viewWidth + i) * 4;
    return {frame[o], frame[o + 1], frame[o + 2], frame[o + 3]};
}

using SceneTest::RampTable;

// --- Reference: the sampling and window rules written out plainly, pixel by pixel -------------

template <typename T>
double RefSample(const std::vector<T>& px, int cols, int rows, int spp, int s, double x, double y)
{
    // Truncation goes towards zero, so a point in the first half pixel keeps i = 0 and gets a
    // negative fraction. At x = -0.25 the weights are 1.25 and -0.25: the sample is extrapolated
    // from the first two columns and may leave the range of T. The caller has already tested that
    // the point is inside.
    const int i = static_cast<int>(std::trunc(x));
    const int j = static_cast<int>(std::trunc(y));
    const double fx = x - i, fy = y - j;
    // The last column and row are their own neighbours. The two weights then fall on one value and
    // add up to 1, so x = 3.4 in a row of four gives px[3] and nothing past the row is read.
    const int i1 = (i <= cols - 2) ? i + 1 : i;
    const int j1 = (j <= rows - 2) ? j + 1 : j;
    auto P = [&](int a, int b) { return static_cast<double>(px[(static_cast<std::size_t>(b) * cols + a) * spp + s]); };
    return (1 - fy) * ((1 - fx) * P(i, j) + fx * P(i1, j)) + fy * ((1 - fx) * P(i, j1) + fx * P(i1, j1));
}

int RefWindow(double value, double c, double w)
{
    // The DICOM linear function on stored values. For centre 40 and width 400, w1 is 399 and c1 is
    // 39.5, so the band runs from -160 to 239; the value 40 gives 40 * 255 / 399 + 102.26 + 0.5 =
    // 128.3, which is cut to 128.
    const double w1 = w - 1, c1 = c - 0.5;
    double slope, intercept;
    // Close to width 1 a division by w1 would give huge or infinite coefficients. At exactly 1,
    // low and high coincide, and the two comparisons below settle every finite value without using
    // the line.
    if (std::fabs(w1) < 1e-5)
    {
        slope = 255;
        intercept = 127.5 - c1 * 255;
    }
    else
    {
        slope = 255 / w1;
        intercept = (c1 / w1 - 0.5) * -255;
    }
    // A width below 1 makes w1 negative and low greater than high. Since low is tested first, the
    // result is a plain step: with centre 100 and width 0.5, low is 99.75 and high 99.25, so 99
    // gives 0 and 100 gives 255.
    const double low = c1 - w1 / 2, high = c1 + w1 / 2;
    // The sample is rounded before it meets the band, so the comparisons and the line work on
    // whole stored values, not on the interpolated fraction.
    const double x = std::floor(value + 0.5);
    if (x <= low)
        return 0;
    if (x > high)
        return 255;
    const double y = x * slope + intercept + 0.5;
    // Written as a negation so that a NaN gives 0 as well and never reaches the cast at the end.
    if (!(y >= 0))
        return 0;
    if (y >= 255)
        return 255;
    return static_cast<int>(y);
}

int RefByte(double v)
{
    // Rounds half up and clamps: 7.5 becomes 8, 310 becomes 255 and -10 becomes 0. The clamp comes
    // before the cast because a double outside the target type's range has no defined conversion.
    const double y = v + 0.5;
    return y <= 0 ? 0 : (y >= 255 ? 255 : static_cast<int>(y));
}

// Target pixel (i, j) shows the source point start + i * xStep + j * yStep. Whole source
// coordinates are pixel centres, so the image reaches from -0.5 to columns - 0.5.
struct Grid
{
    Vector2D start, xStep, yStep;
};

// A one-bit plane, packed without padding at the ends of its rows. The origin is the image column
// and row on which the plane's first pixel lies, and it may be negative.
struct Overlay
{
    int cols = 0, rows = 0, originCol = 0, originRow = 0;
    std::vector<unsigned char> bits;
};

// An 11 x 9 plane at column 4, row -2 (partly above the image), every byte `fill`.
Overlay SmallOverlay(unsigned char fill)
{
    Overlay o;
    o.cols = 11;
    o.rows = 9;
    o.originCol = 4;
    o.originRow = -2;
    // Rounded up to whole bytes: 99 bits need 13 bytes, and the last five bits belong to no pixel.
    o.bits.assign((o.cols * o.rows + 7) / 8, fill);
    return o;
}

bool RefMask(const Overlay& o, double x, double y)
{
    // x and y are the plane's own coordinates; the caller has subtracted the origin and tested
    // that the point lies on the plane. The four bits are weighted like grey samples of 0 or 1, so
    // a lone set bit half a pixel away weighs 0.5 and shows, while at 0.8 of a pixel it weighs 0.2
    // and does not.
    const int i = static_cast<int>(std::trunc(x)), j = static_cast<int>(std::trunc(y));
    const double fx = x - i, fy = y - j;
    const int i1 = (i <= o.cols - 2) ? i + 1 : i;
    const int j1 = (j <= o.rows - 2) ? j + 1 : j;
    auto B = [&](int a, int b)
    {
        // Bits are numbered straight through the rows, lowest bit of each byte first. With 11
        // columns, pixel (0, 1) is bit 11, which is bit 3 of byte 1.
        const std::size_t n = static_cast<std::size_t>(b) * o.cols + a;
        return static_cast<double>((o.bits[n / 8] >> (n % 8)) & 1);
    };
    return (1 - fy) * ((1 - fx) * B(i, j) + fx * B(i1, j)) + fy * ((1 - fx) * B(i, j1) + fx * B(i1, j1)) > 0.3;
}

// The palette index of a (bilinear) grey sample.
using WindowRule = std::function<int(double)>;

template <typename T>
std::vector<unsigned char> Reference(const std::vector<T>& px, int cols, int rows, int spp, int vw, int vh,
                                     const unsigned char* table, const WindowRule& window, const Grid& g,
                                     const Overlay* overlay = nullptr, double colourScale = 1.0)
{
    // For each pixel the background is decided first, then the overlay, then the image, so an
    // overlay that sticks out above the image is not drawn there. The overlay colour replaces the
    // image without blending. The table is read for grey sources alone and may be null for colour.
    std::vector<unsigned char> out(static_cast<std::size_t>(vw) * vh * 4);
    for (int j = 0; j < vh; ++j)
    {
        // A row starts afresh from start + yStep * j, whereas points along it are reached by
        // adding xStep again and again. Rounding therefore builds up within a row but not from one
        // row to the next.
        Vector2D p = g.start + g.yStep * j;
        for (int i = 0; i < vw; ++i)
        {
            unsigned char* o = &out[(static_cast<std::size_t>(j) * vw + i) * 4];
            // Alpha is opaque for background, overlay and image alike, and a fourth source sample
            // never replaces it.
            o[3] = 255;
            // On an edge (within 1e-9, whichever way rounding went) is outside.
            if (!(p.x > -0.5 + 1e-9 && p.x < cols - 0.5 - 1e-9 && p.y > -0.5 + 1e-9 && p.y < rows - 0.5 - 1e-9))
            {
                o[0] = kBackground[0];
                o[1] = kBackground[1];
                o[2] = kBackground[2];
            }
            else if (overlay && p.x - overlay->originCol > -0.5 && p.x - overlay->originCol < overlay->cols - 0.5 &&
                     p.y - overlay->originRow > -0.5 && p.y - overlay->originRow < overlay->rows - 0.5 &&
                     RefMask(*overlay, p.x - overlay->originCol, p.y - overlay->originRow))
            {
                o[0] = 59;
                o[1] = 197;
                o[2] = 0;
            }
            else if (spp == 1)
            {
                // The rule receives the unrounded bilinear sample and does its own rounding. Its
                // result must lie in 0..255, because each palette entry takes three bytes of the
                // table.
                const int k = window(RefSample(px, cols, rows, 1, 0, p.x, p.y));
                o[0] = table[3 * k];
                o[1] = table[3 * k + 1];
                o[2] = table[3 * k + 2];
            }
            else
            {
                // Scaling comes after interpolation and before the only rounding. Bringing the
                // four neighbours down to bytes first would round each of them and could change
                // the result.
                const int s0 = RefByte(RefSample(px, cols, rows, spp, 0, p.x, p.y) * colourScale);
                const int s1 = RefByte(RefSample(px, cols, rows, spp, 1, p.x, p.y) * colourScale);
                const int s2 = RefByte(RefSample(px, cols, rows, spp, 2, p.x, p.y) * colourScale);
                // Three samples are red, green, blue and have to be reversed for the target; four
                // samples are already in blue, green, red order and keep it.
                o[0] = static_cast<unsigned char>(spp == 3 ? s2 : s0);
                o[1] = static_cast<unsigned char>(s1);
                o[2] = static_cast<unsigned char>(spp == 3 ? s0 : s2);
            }
            p = p + g.xStep;
        }
    }
    return out;
}

WindowRule StoredWindow(double c, double w)
{
    // Centre and width are captured by value, so the rule stays usable after this call has
    // returned.
    return [c, w](double v) { return RefWindow(v, c, w); };
}

template <typename T>
std::vector<unsigned char> Reference(const std::vector<T>& px, int cols, int rows, int spp, int vw, int vh,
                                     const unsigned char* table, double c, double w, const Grid& g,
                                     const Overlay* overlay = nullptr)
{
    // A shorthand for stored-unit windows. The colour scale stays at its default of 1, so 16-bit
    // colour has to go through the longer overload.
    return Reference(px, cols, rows, spp, vw, vh, table, StoredWindow(c, w), g, overlay);
}

// --- The kernels under test, called through views ---------------------------------------------

template <typename T>
struct Kernel;

// Ties an element type to the DICOM bits and pixel representation that describe it. The primary
// template has no definition, so using a type that is not listed below fails to compile. #Type
// keeps the spelling with its std:: prefix, which ElementTypeNames later cuts off.
#define KERNEL_TRAITS(Type, Bits, Representation)                                                                      \
    template <>                                                                                                        \
    struct Kernel<Type>                                                                                                \
    {                                                                                                                  \
        static constexpr int bits = Bits;                                                                              \
        static constexpr int representation = Representation;                                                          \
        static constexpr const char* name = #Type;                                                                     \
    };
KERNEL_TRAITS(std::uint8_t, 8, 0)
KERNEL_TRAITS(std::int8_t, 8, 1)
KERNEL_TRAITS(std::uint16_t, 16, 0)
KERNEL_TRAITS(std::int16_t, 16, 1)
KERNEL_TRAITS(std::uint32_t, 32, 0)
KERNEL_TRAITS(std::int32_t, 32, 1)
#undef KERNEL_TRAITS

template <typename T>
PixelView SourceOf(const T* px, int cols, int rows, int spp)
{
    return PixelView::Packed(PixelFormat::FromDicom(Kernel<T>::bits, Kernel<T>::representation, spp), cols, rows, px);
}

PixelView TargetOf(std::vector<unsigned char>& frame, int vw, int vh)
{
    // The frame must already hold vw * vh * 4 bytes, as nothing here sizes it, and it must not be
    // resized while the view is in use.
    return PixelView::Packed(PixelFormat::Bgra32(), vw, vh, frame.data());
}

Render2DParam ParamOf(const unsigned char* table, const LinearWindow& window, const Grid& g, int colourBits = 16)
{
    // The palette is passed on as a bare pointer and may be null. colourBits matters to colour
    // sources; the default of 16 stands for the full range of 16-bit samples.
    Render2DParam param;
    param.colorTable = table;
    param.window = window;
    param.colourBits = colourBits;
    param.start = g.start;
    param.xStep = g.xStep;
    param.yStep = g.yStep;
    for (int b = 0; b < 3; ++b)
        param.background[b] = kBackground[b];
    return param;
}

Render2DParam ParamOf(const unsigned char* table, double center, double width, const Grid& g)
{
    // Centre and width are taken in stored units, with no rescale slope. Tests with a slope build
    // their LinearWindow themselves and use the other overload.
    return ParamOf(table, LinearWindow::FromStored(center, width), g);
}

OverlayBits BitsOf(const Overlay& o)
{
    // The result points into o.bits, so the overlay has to outlive the render call and keep its
    // size.
    OverlayBits bits;
    bits.bits = o.bits.data();
    bits.columns = o.cols;
    bits.rows = o.rows;
    bits.originColumn = o.originCol;
    bits.originRow = o.originRow;
    return bits;
}

// One target pixel per source pixel, from (0, 0).
Grid Identity()
{
    return {{0, 0}, {1, 0}, {0, 1}};
}

// A packed source described by its DICOM attributes.
PixelView Dicom(const void* px, int cols, int rows, int spp, int bits, int representation)
{
    return PixelView::Packed(PixelFormat::FromDicom(bits, representation, spp), cols, rows, px);
}

// The bytes that colour of the element type becomes before rounding: 16-bit samples are brought
// down from their full range.
template <typename T>
double ColourScaleOf()
{
    return sizeof(T) == 2 ? 255.0 / 65535.0 : 1.0;
}

template <typename T>
std::vector<T> RandomPixels(std::size_t count, unsigned seed)
{
    // The fixed seed gives the same pixels on each run, so a failure can be repeated. Numbers are
    // drawn as int because the standard distribution is not defined for 8-bit types; T must
    // therefore fit into int, and the 32-bit tests draw their own values.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    std::vector<T> px(count);
    for (T& v : px)
        v = static_cast<T>(d(rng));
    // Extremes next to each other, so that the extrapolated first half pixel leaves the type's range.
    px[0] = std::numeric_limits<T>::max();
    // For unsigned bytes in a grey row, x = -0.25 then gives 1.25 * 255 - 0.25 * 0 = 318.75. The
    // vector must have at least two elements.
    px[1] = std::numeric_limits<T>::min();
    return px;
}

std::vector<Grid> Grids(int cols, int rows)
{
    // Thirty degrees in radians, with pi taken from acos(-1).
    const double a = std::acos(-1.0) / 6.0;
    // Steps below 1 enlarge and steps above 1 shrink. In the second grid x runs -3, -1, 1 and so
    // on, so its first two columns are background; in the fourth, the first row and column lie
    // exactly on the image edge and count as outside. The last two grids have steps with both
    // components, so x and y change together along a row.
    return {
        {{0, 0}, {1, 0}, {0, 1}},             // one target pixel per source pixel
        {{-3, 2}, {2, 0}, {0, 3}},            // whole steps, partly outside
        {{cols - 1.0, 0}, {-1, 0}, {0, 1}},   // mirrored
        {{-0.5, -0.5}, {0.5, 0}, {0, 0.5}},   // zoom 2, starting on the edge
        {{-0.25, -0.4}, {1.75, 0}, {0, 1.3}}, // shrink, axis-aligned
        {{cols / 2.0, -2.0},
         {0.5 * std::cos(a), 0.5 * std::sin(a)}, // zoom 2 turned 30 degrees
         {-0.5 * std::sin(a), 0.5 * std::cos(a)}},
        {{rows + 1.0, cols + 2.0}, {-0.7, -0.3}, {0.2, -0.9}}, // arbitrary affine, mostly outside
    };
}

// The centre comes first, as in LinearWindow::FromStored. FromRescaled takes the width first, so
// mind the order when passing these on.
struct WindowCase
{
    double center, width;
};

template <typename T>
std::vector<WindowCase> Windows()
{
    const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    // The order matters: other tests pick entry 0 for the whole range and entry 1 for the narrow
    // band. For unsigned bytes the first is centre 127.5 and width 256, and the step at 10.3 sends
    // rounded values up to 9 to 0 and those from 10 to 255.
    return {
        {(lo + hi) / 2, hi - lo + 1}, // whole range
        {lo + (hi - lo) / 3, 41},     // narrow band
        {hi, 3 * (hi - lo)},          // band reaching past the type's range
        {lo + 10.3, 1},               // step
        {(lo + hi) / 2, 0.5},         // negative w1: empty band
    };
}

template <typename T>
class Render2DKernelTest : public ::testing::Test
{
protected:
    // Runs even when an ASSERT has ended the test early, so a thread count set by one test does
    // not carry over into the next.
    void TearDown() override { SetRender2DThreadCount(0); }
};

using ElementTypes = ::testing::Types<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t>;

class ElementTypeNames
{
public:
    template <typename T>
    static std::string GetName(int)
    {
        // Drops the five characters of std::, leaving names such as uint8_t. A colon in a test
        // name would also clash with the separator between patterns in a test filter.
        return std::string(Kernel<T>::name).substr(5);
    }
};

TYPED_TEST_SUITE(Render2DKernelTest, ElementTypes, ElementTypeNames);

TYPED_TEST(Render2DKernelTest, MatchesTheSamplingAndWindowRulesForEveryGridAndSampleCount)
{
    using T = TypeParam;
    // The four sizes differ, so exchanged rows and columns or a wrong row length change the
    // picture.
    const int cols = 23, rows = 17, vw = 29, vh = 21;
    const std::vector<unsigned char> table = RampTable();
    for (int spp : {1, 3, 4})
    {
        const std::vector<T> px = RandomPixels<T>(static_cast<std::size_t>(cols) * rows * spp, 11u + spp);
        for (const Grid& g : Grids(cols, rows))
        {
            for (const WindowCase& w : Windows<T>())
            {
                // The frame starts as 0xAB, and the expected alpha is 255, so a pixel that the
                // kernel skipped cannot pass for a drawn one.
                std::vector<unsigned char> frame(static_cast<std::size_t>(vw) * vh * 4, 0xAB);
                Render2DImage(SourceOf(px.data(), cols, rows, spp), ParamOf(table.data(), w.center, w.width, g),
                              TargetOf(frame, vw, vh));
                const std::vector<unsigned char> expected =
                    Reference(px, cols, rows, spp, vw, vh, table.data(), StoredWindow(w.center, w.width), g, nullptr,
                              spp == 1 ? 1.0 : ColourScaleOf<T>());
                ASSERT_EQ(frame, expected) << "samples " << spp << " start " << g.start.x << "," << g.start.y
                                           << " window " << w.center << "/" << w.width;
                if (spp != 1)
                    break; // the window plays no part in colour
            }
        }
    }
}

TYPED_TEST(Render2DKernelTest, OverlayKernelMatchesTheRules)
{
    using T = TypeParam;
    const int cols = 19, rows = 13, vw = 25, vh = 17;
    const std::vector<unsigned char> table = RampTable();
    Overlay o;
    o.cols = 11;
    o.rows = 9;
    o.originCol = 4;
    o.originRow = -2;
    // Random bits give neighbouring pixels different values, so the weighting of the mask is tried
    // with many mixtures of set and clear bits, not just with a uniform plane.
    std::mt19937 rng(5);
    o.bits.resize((o.cols * o.rows + 7) / 8);
    for (unsigned char& b : o.bits)
        b = static_cast<unsigned char>(rng());
    for (int spp : {1, 3})
    {
        const std::vector<T> px = RandomPixels<T>(static_cast<std::size_t>(cols) * rows * spp, 3u);
        for (const Grid& g : Grids(cols, rows))
        {
            const WindowCase w = Windows<T>()[1];
            std::vector<unsigned char> frame(static_cast<std::size_t>(vw) * vh * 4, 0xAB);
            Render2DImageWithOverlay(SourceOf(px.data(), cols, rows, spp), BitsOf(o),
                                     ParamOf(table.data(), w.center, w.width, g), TargetOf(frame, vw, vh));
            const double scale = spp == 1 ? 1.0 : ColourScaleOf<T>();
            // The range constructor converts each sample modulo 256, so -56 becomes 200, the same
            // byte read without its sign. The scale stays 1, because the samples are still 8 bits
            // wide.
            if (std::is_same<T, std::int8_t>::value && spp == 3)
            {
                // Signed 8-bit colour under an overlay is read unsigned.
                const std::vector<std::uint8_t> unsignedPx(px.begin(), px.end());
                ASSERT_EQ(frame, Reference(unsignedPx, cols, rows, spp, vw, vh, table.data(),
                                           StoredWindow(w.center, w.width), g, &o, scale));
                continue;
            }
            ASSERT_EQ(frame, Reference(px, cols, rows, spp, vw, vh, table.data(), StoredWindow(w.center, w.width), g,
                                       &o, scale))
                << "samples " << spp << " start " << g.start.x << "," << g.start.y;
        }
    }
}

TYPED_TEST(Render2DKernelTest, OneThreadAndManyThreadsGiveTheSameBytes)
{
    using T = TypeParam;
    const int cols = 300, rows = 257, vw = 411, vh = 389;
    const std::vector<unsigned char> table = RampTable();
    Overlay o;
    o.cols = 200;
    o.rows = 150;
    o.originCol = 30;
    o.originRow = 40;
    o.bits.assign((o.cols * o.rows + 7) / 8, 0x35);
    // Read before the loop changes the setting. The lower bound of 4 keeps the second run
    // different from the first even where the current count is 1.
    const int many = std::max(4, GetRender2DThreadCount());
    for (int spp : {1, 3})
    {
        const std::vector<T> px = RandomPixels<T>(static_cast<std::size_t>(cols) * rows * spp, 17u);
        for (const Grid& g : Grids(cols, rows))
        {
            const WindowCase w = Windows<T>()[0];
            std::vector<unsigned char> frames[2];
            std::vector<unsigned char> overlayFrames[2];
            for (int run = 0; run < 2; ++run)
            {
                SetRender2DThreadCount(run == 0 ? 1 : many);
                // Both runs start from equal buffers, and they are compared with each other, not
                // with Reference. This shows that dividing the work changes nothing; whether the
                // values are right is settled by the smaller tests before it.
                frames[run].assign(static_cast<std::size_t>(vw) * vh * 4, 0);
                overlayFrames[run].assign(frames[run].size(), 0);
                const Render2DParam param = ParamOf(table.data(), w.center, w.width, g);
                Render2DImage(SourceOf(px.data(), cols, rows, spp), param, TargetOf(frames[run], vw, vh));
                Render2DImageWithOverlay(SourceOf(px.data(), cols, rows, spp), BitsOf(o), param,
                                         TargetOf(overlayFrames[run], vw, vh));
            }
            ASSERT_TRUE(frames[0] == frames[1]) << "samples " << spp;
            ASSERT_TRUE(overlayFrames[0] == overlayFrames[1]) << "samples " << spp;
        }
    }
}

TYPED_TEST(Render2DKernelTest, FallingWindowIsTheDicomWindowOfTheNegatedValue)
{
    // A rescale slope of -1: stored x shows as -x. Widths of 2^k + 1 and whole centres keep the
    // window's line away from halves, so rounding cannot go either way.
    using T = TypeParam;
    const int cols = 23, rows = 17, vw = 29, vh = 21;
    const std::vector<unsigned char> table = RampTable();
    const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    // 256 for 8-bit types and 65536 for 16-bit ones, both powers of two, so range + 1 and 4 *
    // range + 1 leave a power of two once the DICOM function has subtracted 1 from the width.
    const double range = hi - lo + 1;
    const std::vector<WindowCase> windows = {
        {-std::floor((lo + hi) / 2), range + 1}, // whole range
        {-std::floor(lo + (hi - lo) / 3), 33},   // narrow band
        {-hi, 4 * range + 1},                    // band reaching past the type's range
        {-(lo + 10), 1},                         // step
        {-std::floor((lo + hi) / 2) + 0.125, 0.5}, // narrower than one unit: taken exactly
    };
    const std::vector<T> px = RandomPixels<T>(static_cast<std::size_t>(cols) * rows, 29u);
    const Overlay o = SmallOverlay(0x81);
    for (const Grid& g : Grids(cols, rows))
        for (const WindowCase& w : windows)
        {
            const LinearWindow window = LinearWindow::FromRescaled(w.width, w.center, -1.0, 0.0);
            // The sample is rounded first and negated afterwards, and the order counts: 2.5 rounds
            // to 3 and becomes -3, while negating first would give -2.5, which rounds to -2. The
            // rule holds w by reference and is used within this iteration only.
            const WindowRule rule = [&w](double sample)
            {
                const double z = SceneTest::DicomWindow(-std::floor(sample + 0.5), w.width, w.center);
                return static_cast<int>(std::floor(z + 0.5));
            };
            std::vector<unsigned char> frame(static_cast<std::size_t>(vw) * vh * 4, 0xAB);
            Render2DImage(SourceOf(px.data(), cols, rows, 1), ParamOf(table.data(), window, g),
                          TargetOf(frame, vw, vh));
            ASSERT_EQ(frame, Reference(px, cols, rows, 1, vw, vh, table.data(), rule, g))
                << "start " << g.start.x << "," << g.start.y << " window " << w.center << "/" << w.width;
            // Draws over the plain picture of the same grid and window, so the overlay path must
            // write every image pixel itself where the plane covers it.
            Render2DImageWithOverlay(SourceOf(px.data(), cols, rows, 1), BitsOf(o), ParamOf(table.data(), window, g),
                                     TargetOf(frame, vw, vh));
            ASSERT_EQ(frame, Reference(px, cols, rows, 1, vw, vh, table.data(), rule, g, &o))
                << "overlay, start " << g.start.x << "," << g.start.y << " window " << w.center << "/" << w.width;
        }
}

TEST(Render2DKernel, SixteenBitColourIsScaledToBytesAfterSampling)
{
    // 12-bit samples: each resampled value times 255 / 4095, rounded; 16-bit samples read as
    // bytes would be garbage.
    const int cols = 23, rows = 17, vw = 29, vh = 21;
    // The largest 12-bit value, 4095, becomes 255. The renderer is told the same depth through the
    // last argument of ParamOf.
    const double scale = 255.0 / 4095.0;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(0, 4095);
    Overlay o;
    o.cols = 11;
    o.rows = 9;
    o.originCol = 4;
    o.originRow = -2;
    o.bits.assign((o.cols * o.rows + 7) / 8, 0x24);
    // Colour takes neither window nor table, so any window will do and the table can be null.
    const LinearWindow unused = LinearWindow::FromStored(128, 256);
    for (int spp : {3, 4})
    {
        std::vector<std::uint16_t> px(static_cast<std::size_t>(cols) * rows * spp);
        for (std::uint16_t& v : px)
            v = static_cast<std::uint16_t>(d(rng));
        for (const Grid& g : Grids(cols, rows))
        {
            std::vector<unsigned char> frame(static_cast<std::size_t>(vw) * vh * 4, 0xAB);
            Render2DImage(SourceOf(px.data(), cols, rows, spp), ParamOf(nullptr, unused, g, 12),
                          TargetOf(frame, vw, vh));
            ASSERT_EQ(frame, Reference(px, cols, rows, spp, vw, vh, nullptr, StoredWindow(128, 256), g, nullptr, scale))
                << "samples " << spp << " start " << g.start.x << "," << g.start.y;
            // Four samples under an overlay are not drawn at all, as the FourSamplesOverlay
            // dispatch case states, so there is nothing to compare.
            if (spp != 3)
                continue;
            Render2DImageWithOverlay(SourceOf(px.data(), cols, rows, spp), BitsOf(o), ParamOf(nullptr, unused, g, 12),
                                     TargetOf(frame, vw, vh));
            ASSERT_EQ(frame, Reference(px, cols, rows, spp, vw, vh, nullptr, StoredWindow(128, 256), g, &o, scale))
                << "overlay, start " << g.start.x << "," << g.start.y;
        }
    }

    // Without a depth the full 16 bits are the range: 65535 is white, 32896 is 128.
    const std::uint16_t rgb[3] = {65535, 32896, 0};
    std::vector<unsigned char> frame(3 * 4, 0);
    // The target is three pixels wide although the source has one, because a width of 2 is already
    // refused (the ViewWidth2 case). The other two points fall outside the image. 32896 * 255 /
    // 65535 is exactly 128.
    Render2DImage(SourceOf(rgb, 1, 1, 3), ParamOf(nullptr, 0, 0, Identity()), TargetOf(frame, 3, 1));
    EXPECT_EQ(At(frame, 3, 0, 0), (Pixel{0, 128, 255, 255}));
}

// --- Hand-computed cases ----------------------------------------------------------------------

const std::vector<unsigned char>& Grey()
{
    // Built on first use and kept until the program ends, so the reference and the pointers taken
    // from it stay valid. Its 256 entries have three equal bytes each, so palette index k shows as
    // the grey level k.
    static const std::vector<unsigned char> table = []
    {
        std::vector<unsigned char> t(768);
        for (int k = 0; k < 768; ++k)
            t[k] = static_cast<unsigned char>(k / 3);
        return t;
    }();
    return table;
}

TEST(Render2DKernel, EdgesAtMinusHalfAndColumnsMinusHalfAreOutside)
{
    const std::uint8_t px[4] = {10, 20, 31, 40};
    const Grid g{{-0.5, 0}, {1, 0}, {0, 1}};
    std::vector<unsigned char> frame(5 * 1 * 4, 0);
    // Centre 128 and width 256 give slope 1 and intercept 0. Each byte below is therefore just the
    // bilinear sample rounded half up, which is what the following tests with this window rely on
    // too.
    Render2DImage(SourceOf(px, 4, 1, 1), ParamOf(Grey().data(), 128, 256, g), TargetOf(frame, 5, 1));
    EXPECT_EQ(At(frame, 5, 0, 0), (Pixel{7, 8, 9, 255}));    // x = -0.5
    EXPECT_EQ(At(frame, 5, 1, 0), (Pixel{15, 15, 15, 255})); // (10 + 20) / 2
    EXPECT_EQ(At(frame, 5, 2, 0), (Pixel{26, 26, 26, 255})); // 25.5 rounds up
    EXPECT_EQ(At(frame, 5, 3, 0), (Pixel{36, 36, 36, 255})); // 35.5
    EXPECT_EQ(At(frame, 5, 4, 0), (Pixel{7, 8, 9, 255}));    // x = 3.5 = columns - 0.5
}

// A point within the edge tolerance of an edge lies on it: the picture shows the background there
// and a pick of the point finds no pixel, whichever side of the edge rounding put the point.
// Turned grids take the general body, the others the axis-aligned one.
TEST(Render2DKernel, PointsOnAnEdgeUpToRoundingShowTheBackgroundAndNoPixel)
{
    const std::uint8_t px[4] = {10, 20, 31, 40};
    // The target has a single row, so yStep never moves a point: turn leaves the sampled positions
    // alone and only decides which body draws them.
    for (const double turn : {0.0, 1e-9})
        for (const double x : {-0.5 - 1e-12, -0.5 + 1e-12, 3.5 - 1e-12, 3.5 + 1e-12, -0.5 + 1e-6, 3.5 - 1e-6, 0.5})
        {
            const Grid g{{x, 0}, {1, 0}, {turn, 1}};
            std::vector<unsigned char> frame(3 * 4, 0);
            Render2DImage(SourceOf(px, 4, 1, 1), ParamOf(Grey().data(), 128, 256, g), TargetOf(frame, 3, 1));
            int pixel = -1;
            const bool picked = PixelShownAt(x, 4, pixel);
            // The picture and the pick are compared with each other first, then the pick with the
            // 1e-9 tolerance. Points 1e-12 from an edge count as on it from either side; points
            // 1e-6 inside it already show a pixel.
            EXPECT_EQ(!(At(frame, 3, 0, 0) == Pixel{7, 8, 9, 255}), picked) << x;
            EXPECT_EQ(picked, std::fabs(x + 0.5) > 1e-9 && std::fabs(x - 3.5) > 1e-9) << x;
        }
    // Halves away from zero, as the readout has always rounded.
    int pixel = -1;
    EXPECT_TRUE(PixelShownAt(0.5, 4, pixel));
    EXPECT_EQ(pixel, 1);
    EXPECT_TRUE(PixelShownAt(-0.4, 4, pixel));
    EXPECT_EQ(pixel, 0);
    EXPECT_TRUE(PixelShownAt(3.4999, 4, pixel));
    EXPECT_EQ(pixel, 3);
    EXPECT_FALSE(PixelShownAt(std::nan(""), 4, pixel));
}

TEST(Render2DKernel, FirstHalfPixelIsExtrapolatedAndLastColumnRepeats)
{
    const std::uint8_t px[4] = {10, 20, 31, 40};
    // The three points are x = -0.25, 3.4 and 7.05. The last lies outside and is there to make the
    // target wide enough to be drawn.
    const Vector2D start(-0.25, 0), xStep(3.65, 0), yStep(0, 1);
    std::vector<unsigned char> frame(3 * 4, 0);
    Render2DImage(SourceOf(px, 4, 1, 1), ParamOf(Grey().data(), 128, 256, {start, xStep, yStep}),
                  TargetOf(frame, 3, 1));
    EXPECT_EQ(At(frame, 3, 0, 0), (Pixel{8, 8, 8, 255}));    // 1.25 * 10 - 0.25 * 20 = 7.5
    EXPECT_EQ(At(frame, 3, 1, 0), (Pixel{40, 40, 40, 255})); // x = 3.4: column 3 is its own neighbour
}

TEST(Render2DKernel, OnePixelSourceFillsEveryInsidePoint)
{
    const std::uint16_t px[1] = {1000};
    // The points are -0.45, -0.15, 0.15 and 0.45 on both axes, all within half a pixel of the only
    // centre. Each neighbour is the pixel itself, so every sample is 1000, just above the step
    // that centre 1000 and width 1 put at 999.5.
    const Vector2D start(-0.45, -0.45), xStep(0.3, 0), yStep(0, 0.3);
    std::vector<unsigned char> frame(4 * 4 * 4, 0);
    Render2DImage(SourceOf(px, 1, 1, 1), ParamOf(Grey().data(), 1000, 1, {start, xStep, yStep}), TargetOf(frame, 4, 4));
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(At(frame, 4, i, j), (Pixel{255, 255, 255, 255})) << i << "," << j;
}

TEST(Render2DKernel, ColourSamplesBecomeBlueGreenRed)
{
    const std::uint8_t rgb[3] = {200, 100, 50};
    const Vector2D start(0, 0), xStep(1, 0), yStep(0, 1);
    std::vector<unsigned char> frame(3 * 4, 0);
    Render2DImage(SourceOf(rgb, 1, 1, 3), ParamOf(nullptr, 0, 0, {start, xStep, yStep}), TargetOf(frame, 3, 1));
    EXPECT_EQ(At(frame, 3, 0, 0), (Pixel{50, 100, 200, 255}));

    // The same call with four samples keeps their order, and the fourth value, 4, does not reach
    // the target's alpha.
    const std::uint8_t bgra[4] = {1, 2, 3, 4};
    Render2DImage(SourceOf(bgra, 1, 1, 4), ParamOf(nullptr, 0, 0, {start, xStep, yStep}), TargetOf(frame, 3, 1));
    EXPECT_EQ(At(frame, 3, 0, 0), (Pixel{1, 2, 3, 255}));
}

TEST(Render2DKernel, ExtrapolatedColourIsClampedNotWrapped)
{
    // Red 1.25 * 250 - 0.25 * 10 = 310 and green 1.25 * 4 - 0.25 * 60 = -10 at x = -0.25.
    const std::uint8_t rgb[6] = {250, 4, 0, 10, 60, 0};
    const Vector2D start(-0.25, 0), xStep(1, 0), yStep(0, 1);
    std::vector<unsigned char> frame(3 * 4, 0);
    Render2DImage(SourceOf(rgb, 2, 1, 3), ParamOf(nullptr, 0, 0, {start, xStep, yStep}), TargetOf(frame, 3, 1));
    // Keeping just the low byte would have shown 310 as 54 and -10 as 246 instead of 255 and 0.
    EXPECT_EQ(At(frame, 3, 0, 0), (Pixel{0, 0, 255, 255}));
}

TEST(Render2DKernel, SixteenBitGreyWithoutTableIsGrey)
{
    const std::uint16_t px[4] = {0, 1000, 2000, 4095};
    const Vector2D start(-0.3, -0.2), xStep(0.37, 0), yStep(0, 0.41);
    std::vector<unsigned char> frame(8 * 5 * 4, 0);
    // Without a table the palette has to be a grey ramp. Centre 2048 and width 4096 spread the
    // stored values 0 to 4095 over it.
    Render2DImage(SourceOf(px, 2, 2, 1), ParamOf(nullptr, 2048, 4096, {start, xStep, yStep}), TargetOf(frame, 8, 5));
    int inside = 0;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 8; ++i)
        {
            const Pixel p = At(frame, 8, i, j);
            if (p == Pixel{7, 8, 9, 255})
                continue;
            ++inside;
            EXPECT_EQ(p.b, p.g);
            EXPECT_EQ(p.g, p.r);
        }
    // Guards against a frame of nothing but background, which would pass the loop without
    // comparing anything. Five columns and five rows of the grid fall inside, so 25 pixels are
    // expected to count.
    EXPECT_GT(inside, 10);
}

TEST(Render2DKernel, SignedSixteenBitUsesTheSignedValues)
{
    // -1000 in a window centred on -1000: the middle of the range; as unsigned it would be 64536.
    const std::int16_t px[1] = {-1000};
    const Vector2D start(0, 0), xStep(1, 0), yStep(0, 1);
    std::vector<unsigned char> frame(3 * 4, 0);
    Render2DImage(SourceOf(px, 1, 1, 1), ParamOf(nullptr, -1000, 401, {start, xStep, yStep}), TargetOf(frame, 3, 1));
    // With width 401 the line gives ((-1000 + 1000.5) / 400 + 0.5) * 255 = 127.8, which rounds to
    // 128. Read as 64536 the value would lie far above the band and show as white.
    EXPECT_EQ(At(frame, 3, 0, 0), (Pixel{128, 128, 128, 255}));
}

TEST(Render2DKernel, MisalignedSixteenBitSourceIsReadCorrectly)
{
    // One spare byte in front puts the samples on an odd address. They are copied in with memcpy,
    // because writing through a 16-bit pointer there would be undefined.
    std::vector<unsigned char> storage(1 + 3 * 2);
    const std::uint16_t values[3] = {100, 200, 300};
    std::memcpy(storage.data() + 1, values, sizeof(values));
    const Vector2D start(0, 0), xStep(1, 0), yStep(0, 1);
    std::vector<unsigned char> frame(3 * 4, 0);
    Render2DImage(Dicom(storage.data() + 1, 3, 1, 1, 16, 0), ParamOf(nullptr, 128, 256, {start, xStep, yStep}),
                  TargetOf(frame, 3, 1));
    EXPECT_EQ(At(frame, 3, 0, 0), (Pixel{100, 100, 100, 255}));
    EXPECT_EQ(At(frame, 3, 1, 0), (Pixel{200, 200, 200, 255}));
    EXPECT_EQ(At(frame, 3, 2, 0), (Pixel{255, 255, 255, 255}));
}

TEST(Render2DKernel, OverlayWeightDecidesBetweenMaskAndImage)
{
    const std::uint8_t px[8] = {100, 100, 100, 100, 100, 100, 100, 100};
    const unsigned char bits[1] = {0x01};
    // Grid points (0, 0), (0.5, 0), (0.8, 0).
    const Vector2D start(0, 0), yStep(0, 1);
    // Each point is the start of a render of its own, and only its first pixel is checked. The set
    // bit (0, 0) weighs 1, 0.5 and 0.2 at these points, against the limit of 0.3.
    const double xs[3] = {0.0, 0.5, 0.8};
    const Pixel expected[3] = {{59, 197, 0, 255}, {59, 197, 0, 255}, {100, 100, 100, 255}};
    for (int k = 0; k < 3; ++k)
    {
        const Vector2D s(xs[k], 0), xStep(1, 0);
        std::vector<unsigned char> frame(3 * 4, 0);
        OverlayBits overlay;
        overlay.bits = bits;
        overlay.columns = 8;
        overlay.rows = 1;
        Render2DImageWithOverlay(SourceOf(px, 8, 1, 1), overlay, ParamOf(nullptr, 128, 256, {s, xStep, yStep}),
                                 TargetOf(frame, 3, 1));
        EXPECT_EQ(At(frame, 3, 0, 0), expected[k]) << "x = " << xs[k];
    }
}

// One combination of target size, source format and overlay, with draws telling whether the target
// has to change. The name becomes part of the test's name, so it must be unique and free of spaces
// and punctuation.
struct DispatchCase
{
    const char* name;
    int viewWidth, viewHeight, samples, bits, representation;
    bool overlay;
    bool draws;
};

class Render2DDispatch : public ::testing::TestWithParam<DispatchCase>
{
};

TEST_P(Render2DDispatch, DrawsOnlyWhatAKernelHandles)
{
    const DispatchCase& c = GetParam();
    const std::vector<std::uint32_t> px(4 * 4 * 4, 300); // room for four 32-bit samples per pixel
    const unsigned char bits[2] = {0, 0};
    // Each side counts as at least 1, so the buffer is not empty and its pointer not null even for
    // a height of 0. A refusal then comes from the size and not from a missing target.
    std::vector<unsigned char> frame(static_cast<std::size_t>(std::max(c.viewWidth, 1)) * std::max(c.viewHeight, 1) * 4,
                                     0xAB);
    const std::vector<unsigned char> untouched = frame;
    const PixelView source = Dicom(px.data(), 4, 4, c.samples, c.bits, c.representation);
    const PixelView target = PixelView::Packed(PixelFormat::Bgra32(), c.viewWidth, c.viewHeight, frame.data());
    // The plane covers the whole source but has no bit set, so whatever is drawn in an overlay
    // case comes from the image.
    OverlayBits overlay;
    overlay.bits = bits;
    overlay.columns = overlay.rows = 4;
    if (c.overlay)
        Render2DImageWithOverlay(source, overlay, ParamOf(nullptr, 128, 256, Identity()), target);
    else
        Render2DImage(source, ParamOf(nullptr, 128, 256, Identity()), target);
    // One changed byte is enough to count as drawn. A kernel that ran must have changed some,
    // because it writes alpha 255 over 0xAB.
    EXPECT_EQ(frame != untouched, c.draws);
}

// Neighbouring entries differ in one respect, which shows where a limit lies: a width of 2 is
// refused and 3 by 1 is drawn, four samples are drawn without an overlay and refused with one, and
// 16-bit colour is drawn both ways while 32-bit colour is drawn neither way.
INSTANTIATE_TEST_SUITE_P(Cases, Render2DDispatch,
                         ::testing::Values(DispatchCase{"Grey16", 3, 2, 1, 16, 0, false, true},
                                           DispatchCase{"Bits12", 3, 2, 1, 12, 0, false, false},
                                           DispatchCase{"Bits12Overlay", 3, 2, 1, 12, 0, true, false},
                                           DispatchCase{"Representation2", 3, 2, 1, 16, 2, false, false},
                                           DispatchCase{"ViewWidth2", 2, 2, 1, 16, 0, false, false},
                                           DispatchCase{"ViewHeight0", 3, 0, 1, 16, 0, false, false},
                                           DispatchCase{"ViewThreeByOne", 3, 1, 1, 16, 0, false, true},
                                           DispatchCase{"TwoSamples", 3, 2, 2, 8, 0, false, false},
                                           DispatchCase{"FourSamples", 3, 2, 4, 8, 0, false, true},
                                           DispatchCase{"FourSamplesOverlay", 3, 2, 4, 8, 0, true, false},
                                           DispatchCase{"ColourRepresentation2", 3, 2, 3, 8, 2, false, false},
                                           DispatchCase{"Colour16", 3, 2, 3, 16, 0, false, true},
                                           DispatchCase{"Colour16Overlay", 3, 2, 3, 16, 0, true, true},
                                           DispatchCase{"Colour32", 3, 2, 3, 32, 0, false, false},
                                           DispatchCase{"Colour32Overlay", 3, 2, 3, 32, 0, true, false},
                                           // A representation other than 0 or 1 names no sample type.
                                           DispatchCase{"ColourRepresentation2Overlay", 3, 2, 3, 8, 2, true, false}),
                         [](const ::testing::TestParamInfo<DispatchCase>& info)
                         { return std::string(info.param.name); });

TEST(Render2DKernel, SignedColourTakesTheSignedKernelOnlyWithoutOverlay)
{
    // Red 200 read as signed 8 bits is -56 and shows as 0; the overlay path reads it unsigned.
    const std::uint8_t rgb[3] = {200, 100, 50};
    const unsigned char bits[1] = {0};
    std::vector<unsigned char> frame(3 * 4, 0);
    Render2DImage(Dicom(rgb, 1, 1, 3, 8, 1), ParamOf(nullptr, 0, 0, Identity()), TargetOf(frame, 3, 1));
    EXPECT_EQ(At(frame, 3, 0, 0), (Pixel{50, 100, 0, 255}));
    OverlayBits overlay;
    overlay.bits = bits;
    overlay.columns = overlay.rows = 1;
    // The one overlay bit is clear, so the image shows through and only the reading of red differs
    // from the call before: 200 now, 0 then.
    Render2DImageWithOverlay(Dicom(rgb, 1, 1, 3, 8, 1), overlay, ParamOf(nullptr, 0, 0, Identity()),
                             TargetOf(frame, 3, 1));
    EXPECT_EQ(At(frame, 3, 0, 0), (Pixel{50, 100, 200, 255}));
}

TEST(Render2DKernel, MissingInputsLeaveTheDestinationUntouched)
{
    const std::uint8_t px[4] = {1, 2, 3, 4};
    const unsigned char bits[1] = {0xFF};
    std::vector<unsigned char> frame(4 * 2 * 4, 0xAB);
    const std::vector<unsigned char> untouched = frame;
    // Parameters and target are valid and shared, so each call below is refused for the one input
    // that it spoils. The frame is compared once at the end, which covers all of them.
    const Render2DParam param = ParamOf(nullptr, 128, 256, Identity());
    const PixelView target = TargetOf(frame, 4, 2);
    const PixelFormat u8 = PixelFormat::FromDicom(8, 0, 1);
    Render2DImage(PixelView::Packed(u8, 0, 2, px), param, target);
    Render2DImage(PixelView::Packed(u8, 2, -1, px), param, target);
    Render2DImage(PixelView::Packed(u8, 2, 2, static_cast<const void*>(nullptr)), param, target);
    // A stride of 1 byte is shorter than a row of two 8-bit pixels.
    Render2DImage(PixelView(u8, 2, 2, 1, px), param, target); // rows overlap
    Render2DImage(PixelView::Packed(u8, 2, 2, px), param,
                  PixelView::Packed(PixelFormat::Bgra32(), 4, 2, static_cast<void*>(nullptr)));
    // Memory reached through a const pointer makes a view that may not be written, even though the
    // vector behind it could be.
    Render2DImage(PixelView::Packed(u8, 2, 2, px), param,
                  PixelView::Packed(PixelFormat::Bgra32(), 4, 2, static_cast<const void*>(frame.data())));
    // Sixteen 8-bit columns take as many bytes as four Bgra32 pixels, so the format is what rules
    // this target out, not its size.
    Render2DImage(PixelView::Packed(u8, 2, 2, px), param, PixelView::Packed(u8, 16, 2, frame.data()));
    OverlayBits overlay;
    overlay.bits = bits;
    overlay.columns = 0;
    overlay.rows = 1;
    Render2DImageWithOverlay(PixelView::Packed(u8, 2, 2, px), overlay, param, target);
    overlay.bits = nullptr;
    overlay.columns = 1;
    Render2DImageWithOverlay(PixelView::Packed(u8, 2, 2, px), overlay, param, target);
    EXPECT_EQ(frame, untouched);
}

TEST(Render2DKernel, NonFiniteGridDrawsBackground)
{
    const std::uint8_t px[4] = {1, 2, 3, 4};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In row 0 infinity times 0 makes y a NaN, and in row 1 y is infinite, while x is a NaN
    // throughout. The inside test must be one that a NaN fails, since casting such a point to an
    // index is undefined.
    const Grid g{{nan, 0}, {1, 0}, {0, std::numeric_limits<double>::infinity()}};
    std::vector<unsigned char> frame(3 * 2 * 4, 0);
    Render2DImage(SourceOf(px, 2, 2, 1), ParamOf(nullptr, 128, 256, g), TargetOf(frame, 3, 2));
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(At(frame, 3, i, j), (Pixel{7, 8, 9, 255}));
}

TEST(Render2DKernel, SamplersAndMaskFollowTheBilinearRule)
{
    const std::int16_t px[6] = {-100, 100, 300, -300, 0, 500}; // 3 x 2
    double out[1];
    // At (0.5, 0.5) the four neighbours weigh a quarter each, giving -75. The result keeps its
    // sign and fraction: samplers apply neither window nor rounding.
    ASSERT_TRUE(SampleBilinear(SourceOf(px, 3, 2, 1), 0.5, 0.5, out));
    EXPECT_DOUBLE_EQ(out[0], (-100 + 100 - 300 + 0) / 4.0);
    SampleBilinear(SourceOf(px, 3, 2, 1), 2.3, 1.2, out); // last column and row are their own neighbours
    EXPECT_DOUBLE_EQ(out[0], 500.0);
    const std::uint8_t rgb[6] = {10, 20, 30, 50, 60, 70};
    double colour[3];
    ASSERT_TRUE(SampleBilinear(SourceOf(rgb, 2, 1, 3), 0.25, 0, colour));
    EXPECT_DOUBLE_EQ(colour[0], 20.0);
    EXPECT_DOUBLE_EQ(colour[1], 30.0);
    EXPECT_DOUBLE_EQ(colour[2], 40.0);

    // 4000000000 does not fit a signed 32-bit integer, so a wrong element type would show. The
    // mean, 2000000003.5, is exact in a double.
    const std::uint32_t wide[2] = {7, 4000000000u};
    ASSERT_TRUE(SampleBilinear(Dicom(wide, 2, 1, 1, 32, 0), 0.5, 0, out));
    EXPECT_DOUBLE_EQ(out[0], (7.0 + 4000000000.0) / 2);
    const std::uint16_t twelve[1] = {7};
    EXPECT_FALSE(SampleBilinear(Dicom(twelve, 1, 1, 1, 12, 0), 0, 0, out)) << "no element type";

    const unsigned char bits[2] = {0x02, 0x00}; // 4 x 2 plane, bit (1, 0) set
    OverlayBits plane;
    plane.bits = bits;
    plane.columns = 4;
    plane.rows = 2;
    plane.originColumn = 9; // not applied: the points are the plane's own
    EXPECT_TRUE(SampleOverlayMask(plane, 1.0, 0.0));
    EXPECT_TRUE(SampleOverlayMask(plane, 1.0, 0.6));   // weight 0.4
    EXPECT_FALSE(SampleOverlayMask(plane, 1.0, 0.75)); // weight 0.25
    EXPECT_FALSE(SampleOverlayMask(plane, 0.2, 0.0));
}

TYPED_TEST(Render2DKernelTest, RowStridesOfSourceAndTargetAreHonoured)
{
    // The same pixels packed and with padded rows (an odd number of bytes, so 16-bit rows are
    // copied first), read bottom-up and drawn into a padded target: the same bytes.
    using T = TypeParam;
    const int cols = 13, rows = 9, vw = 17, vh = 11;
    const std::vector<unsigned char> table = RampTable();
    for (int spp : {1, 3})
    {
        const std::vector<T> px = RandomPixels<T>(static_cast<std::size_t>(cols) * rows * spp, 41u);
        // For 16-bit grey a row has 26 bytes and its padded stride is 31, so every other row
        // starts on an odd address. A reader that assumed packed or aligned rows would go wrong
        // here.
        const std::size_t rowBytes = sizeof(T) * cols * spp, padded = rowBytes + 5;
        std::vector<unsigned char> storage(padded * rows + 1);
        for (int y = 0; y < rows; ++y) // bottom-up: row y of the image is storage row rows - 1 - y
            std::memcpy(&storage[1 + padded * (rows - 1 - y)], &px[static_cast<std::size_t>(y) * cols * spp], rowBytes);
        const PixelFormat format = SourceOf(px.data(), cols, rows, spp).GetFormat();
        // The view starts at the last row in storage and walks backwards by a negative stride,
        // which puts image row 0 first again. The pixel data must not be addressed from the start
        // of the vector.
        const PixelView strided(format, cols, rows, -static_cast<std::ptrdiff_t>(padded),
                                static_cast<const void*>(&storage[1 + padded * (rows - 1)]));
        for (const Grid& g : Grids(cols, rows))
        {
            const Render2DParam param = ParamOf(table.data(), LinearWindow::FromStored(10, 300), g);
            std::vector<unsigned char> packed(static_cast<std::size_t>(vw) * vh * 4, 0);
            Render2DImage(SourceOf(px.data(), cols, rows, spp), param, TargetOf(packed, vw, vh));
            // 80 bytes for 68 bytes of pixels. The padding is filled with 0xCD beforehand, so a
            // write that runs past the end of a row can be noticed.
            const std::size_t targetStride = vw * 4 + 12;
            std::vector<unsigned char> wide(targetStride * vh, 0xCD);
            Render2DImage(strided, param, PixelView(PixelFormat::Bgra32(), vw, vh, targetStride, wide.data()));
            for (int y = 0; y < vh; ++y)
            {
                ASSERT_EQ(0,
                          std::memcmp(&wide[targetStride * y], &packed[static_cast<std::size_t>(y) * vw * 4], vw * 4))
                    << "samples " << spp << " row " << y;
                ASSERT_EQ(wide[targetStride * y + vw * 4], 0xCD) << "the gap between rows is left alone";
            }
        }
    }
}

// 32-bit grey sources (a dose grid, say): the same sampling and window rules, also for a band
// too wide for a table of its values.
template <typename T>
class Render2DGrey32Test : public ::testing::Test
{
protected:
    void TearDown() override { SetRender2DThreadCount(0); }
};

using WideElementTypes = ::testing::Types<std::uint32_t, std::int32_t>;
TYPED_TEST_SUITE(Render2DGrey32Test, WideElementTypes, ElementTypeNames);

TYPED_TEST(Render2DGrey32Test, MatchesTheRulesOnEveryGridWithAndWithoutOverlay)
{
    using T = TypeParam;
    const int cols = 23, rows = 17, vw = 29, vh = 21;
    const std::vector<unsigned char> table = RampTable();
    std::mt19937_64 rng(7);
    // Drawn as long long, because the range of an unsigned 32-bit type does not fit into int. That
    // is also why RandomPixels is not used here.
    std::uniform_int_distribution<long long> any(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    std::vector<T> px(static_cast<std::size_t>(cols) * rows);
    // Odd elements cover the whole type, while even ones lie between 800000 and 1249999, inside
    // the second window below. Without them that band would hardly ever be hit by a sample.
    for (std::size_t i = 0; i < px.size(); ++i) // half of them near a dose grid's values
        px[i] = static_cast<T>(i % 2 ? any(rng) : 800000 + static_cast<long long>(rng() % 450000));
    px[0] = std::numeric_limits<T>::max();
    px[1] = std::numeric_limits<T>::min();
    const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    const std::vector<WindowCase> windows = {
        {(lo + hi) / 2, hi - lo + 1}, // whole range: far more values than a table holds
        {1026000, 454001},            // the dose grid's own range
        {1000000, 41},                // narrow band
        {lo + 10.3, 1},               // step
        {(lo + hi) / 2, 0.5},         // narrower than one unit
    };
    const Overlay o = SmallOverlay(0x35);
    for (const Grid& g : Grids(cols, rows))
        for (const WindowCase& w : windows)
        {
            // The window is in stored units, so a band as wide as the type covers 4294967296
            // values and the kernel has to work out the index without a table entry for each.
            const Render2DParam param = ParamOf(table.data(), w.center, w.width, g);
            std::vector<unsigned char> frame(static_cast<std::size_t>(vw) * vh * 4, 0xAB);
            Render2DImage(SourceOf(px.data(), cols, rows, 1), param, TargetOf(frame, vw, vh));
            ASSERT_EQ(frame, Reference(px, cols, rows, 1, vw, vh, table.data(), w.center, w.width, g))
                << "start " << g.start.x << "," << g.start.y << " window " << w.center << "/" << w.width;
            Render2DImageWithOverlay(SourceOf(px.data(), cols, rows, 1), BitsOf(o), param, TargetOf(frame, vw, vh));
            ASSERT_EQ(frame, Reference(px, cols, rows, 1, vw, vh, table.data(), w.center, w.width, g, &o));
        }
    double sample = 0.0;
    ASSERT_TRUE(SampleBilinear(SourceOf(px.data(), cols, rows, 1), 2.5, 0.0, &sample));
    // Each value is converted before the addition, as the sum of two 32-bit integers could
    // overflow or wrap. At x = 2.5 the two neighbours weigh one half each, and row 1 has no weight
    // at y = 0.
    EXPECT_DOUBLE_EQ(sample, (static_cast<double>(px[2]) + static_cast<double>(px[3])) / 2);
    // 32-bit colour has no body: the target stays as it was.
    std::vector<T> colour(static_cast<std::size_t>(cols) * rows * 3, 5);
    std::vector<unsigned char> untouched(static_cast<std::size_t>(vw) * vh * 4, 0xAB);
    Render2DImage(SourceOf(colour.data(), cols, rows, 3), ParamOf(table.data(), 5, 10, Identity()),
                  TargetOf(untouched, vw, vh));
    EXPECT_EQ(untouched, std::vector<unsigned char>(untouched.size(), 0xAB));
}

} // namespace
