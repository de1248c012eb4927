#include "scene/Render2DImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <omp.h>

#include "dicomdata/memory/PixelThreads.h"
#include "foundation/Vector2D.h"
#include "scene/GreyShader.h"
#include "scene/LinearWindow.h"

namespace VornDicomScene
{

namespace
{

std::atomic<int> g_threadOverride{0};

// Rows are handed out a few at a time as threads come free: rows that miss the image (above and
// below it, or the corners of a turned one) cost a fraction of the others, so equal fixed shares
// leave the threads with the middle rows working while the rest wait. Eight rows of a frame
// buffer span whole cache lines, so threads seldom write into the same line.
constexpr int kRowsPerTask = 8;

// R(v) of a colour sample: rounded, clamped to a byte (extrapolated edges can leave 0..255).
unsigned char RoundToByte(double v)
{
    const double y = v + 0.5;
    if (!(y > 0.0))
        return 0;
    if (y >= 255.0)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(y));
}

bool IsWhole(double v)
{
    return std::fabs(v) <= 1073741824.0 && v == static_cast<double>(static_cast<long long>(v));
}

struct Grid
{
    double startX, startY, xStepX, xStepY, yStepX, yStepY;
};

Grid MakeGrid(const VornDicomArithmetic::Vector2D& start, const VornDicomArithmetic::Vector2D& xStep,
              const VornDicomArithmetic::Vector2D& yStep)
{
    return Grid{start.x, start.y, xStep.x, xStep.y, yStep.x, yStep.y};
}

// Every grid point lies on a pixel centre: the bilinear sample is then the stored value itself.
bool IsPixelAligned(const Grid& g)
{
    return g.xStepY == 0.0 && g.yStepX == 0.0 && IsWhole(g.startX) && IsWhole(g.startY) && IsWhole(g.xStepX) &&
           IsWhole(g.yStepY);
}

// The source as the kernels read it: rows `stride` bytes apart, elements of type T.
template <typename T>
struct Source
{
    const unsigned char* first;
    std::ptrdiff_t stride;
    int columns;
    int rows;

    const T* Row(int j) const { return reinterpret_cast<const T*>(first + static_cast<std::ptrdiff_t>(j) * stride); }
};

template <typename T>
double Bilinear(const Source<T>& src, int samples, int s, double x, double y)
{
    const int i = static_cast<int>(x);
    const int j = static_cast<int>(y);
    const double fx = x - i;
    const double fy = y - j;
    const int i1 = i <= src.columns - 2 ? i + 1 : i;
    const int j1 = j <= src.rows - 2 ? j + 1 : j;
    const T* row0 = src.Row(j);
    const T* row1 = src.Row(j1);
    const double p00 = row0[static_cast<std::size_t>(i) * samples + s];
    const double p10 = row0[static_cast<std::size_t>(i1) * samples + s];
    const double p01 = row1[static_cast<std::size_t>(i) * samples + s];
    const double p11 = row1[static_cast<std::size_t>(i1) * samples + s];
    return (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
}

bool OverlayMask(const unsigned char* bits, int columns, int rows, double x, double y)
{
    const int i = static_cast<int>(x);
    const int j = static_cast<int>(y);
    const double fx = x - i;
    const double fy = y - j;
    const int i1 = i <= columns - 2 ? i + 1 : i;
    const int j1 = j <= rows - 2 ? j + 1 : j;
    auto bit = [bits, columns](int a, int b) -> double
    {
        const std::uint64_t n = static_cast<std::uint64_t>(b) * static_cast<std::uint64_t>(columns) + a;
        return (bits[n / 8] >> (n % 8)) & 1u;
    };
    const double weight =
        (1 - fy) * ((1 - fx) * bit(i, j) + fx * bit(i1, j)) + fy * ((1 - fx) * bit(i, j1) + fx * bit(i1, j1));
    return weight > 0.3;
}

template <typename T>
struct KernelInput
{
    Source<T> source;
    int viewWidth;
    int viewHeight;
    unsigned char* destination;
    std::ptrdiff_t destinationStride;
    Grid grid;
    std::uint32_t background;
    // Colour samples are multiplied by this before rounding (16-bit colour to bytes).
    double colourScale = 1.0;
    // Overlay kernels only.
    OverlayBits overlay;

    unsigned char* TargetRow(int j) const { return destination + static_cast<std::ptrdiff_t>(j) * destinationStride; }
};

constexpr unsigned char kOverlayBlue = 59;
constexpr unsigned char kOverlayGreen = 197;
constexpr unsigned char kOverlayRed = 0;

template <typename T, int Samples>
std::uint32_t ShadeColor(const Source<T>& src, double x, double y, double scale)
{
    const double s0 = Bilinear(src, Samples, 0, x, y) * scale;
    const double s1 = Bilinear(src, Samples, 1, x, y) * scale;
    const double s2 = Bilinear(src, Samples, 2, x, y) * scale;
    if (Samples == 3)
        return PackPixel(RoundToByte(s2), RoundToByte(s1), RoundToByte(s0));
    return PackPixel(RoundToByte(s0), RoundToByte(s1), RoundToByte(s2));
}

// The general body: any affine grid, bilinear sampling, optional overlay.
template <typename T, int Samples, bool Overlay>
void RenderGeneral(const KernelInput<T>& in, const GreyShader* shader)
{
    const Grid g = in.grid;
    // The edges as PixelShownAt draws them.
    const double low = -0.5 + kImageEdgeTolerance;
    const double xLimit = in.source.columns - 0.5 - kImageEdgeTolerance;
    const double yLimit = in.source.rows - 0.5 - kImageEdgeTolerance;
    const double oxLimit = in.overlay.columns - 0.5;
    const double oyLimit = in.overlay.rows - 0.5;
    const int threads = GetRender2DThreadCount();

#pragma omp parallel for schedule(dynamic, kRowsPerTask) num_threads(threads)
    for (int j = 0; j < in.viewHeight; ++j)
    {
        unsigned char* target = in.TargetRow(j);
        double px = g.startX + j * g.yStepX;
        double py = g.startY + j * g.yStepY;
        for (int i = 0; i < in.viewWidth; ++i, target += 4)
        {
            std::uint32_t word = in.background;
            if (px > low && px < xLimit && py > low && py < yLimit)
            {
                bool masked = false;
                if (Overlay)
                {
                    const double qx = px - in.overlay.originColumn;
                    const double qy = py - in.overlay.originRow;
                    masked = qx > -0.5 && qx < oxLimit && qy > -0.5 && qy < oyLimit &&
                             OverlayMask(in.overlay.bits, in.overlay.columns, in.overlay.rows, qx, qy);
                }
                if (masked)
                    word = PackPixel(kOverlayBlue, kOverlayGreen, kOverlayRed);
                else if (Samples == 1)
                    word = shader->Shade(Bilinear(in.source, 1, 0, px, py));
                else
                    word = ShadeColor<T, Samples>(in.source, px, py, in.colourScale);
            }
            StorePixel(target, word);
            px = px + g.xStepX;
            py = py + g.xStepY;
        }
    }
}

// Grid points on pixel centres only: each target pixel is one stored pixel, which is exactly
// what the general body computes there (weights 1 and 0), without the interpolation.
template <typename T, int Samples>
void RenderAligned(const KernelInput<T>& in, const GreyShader* shader)
{
    const Grid g = in.grid;
    // A table over every value of the type for 8 and 16 bits; 32-bit values go through the band.
    constexpr bool kDirect = sizeof(T) <= 2;
    const std::uint32_t* direct = nullptr;
    if (Samples == 1 && kDirect)
    {
        thread_local std::vector<std::uint32_t> directStorage;
        shader->FillDirectTable(directStorage);
        direct = directStorage.data();
    }
    const long long startX = static_cast<long long>(g.startX);
    const long long startY = static_cast<long long>(g.startY);
    const long long stepX = static_cast<long long>(g.xStepX);
    const long long stepY = static_cast<long long>(g.yStepY);
    // Source columns along a row are monotonic, so the inside target pixels form one run.
    int first = in.viewWidth, last = in.viewWidth;
    for (int i = 0; i < in.viewWidth; ++i)
    {
        const long long x = startX + i * stepX;
        const bool inside = x >= 0 && x < in.source.columns;
        if (inside && first == in.viewWidth)
            first = i;
        if (!inside && first != in.viewWidth)
        {
            last = i;
            break;
        }
    }
    const int threads = GetRender2DThreadCount();

#pragma omp parallel for schedule(dynamic, kRowsPerTask) num_threads(threads)
    for (int j = 0; j < in.viewHeight; ++j)
    {
        unsigned char* target = in.TargetRow(j);
        const long long y = startY + j * stepY;
        const bool rowInside = y >= 0 && y < in.source.rows;
        const int runStart = rowInside ? first : in.viewWidth;
        const int runEnd = rowInside ? last : in.viewWidth;
        for (int i = 0; i < runStart; ++i)
            StorePixel(target + 4 * i, in.background);
        if (runStart < runEnd)
        {
            const T* p = in.source.Row(static_cast<int>(y)) + (startX + runStart * stepX) * Samples;
            const long long step = stepX * Samples;
            unsigned char* out = target + 4 * runStart;
            if (Samples == 1 && !kDirect)
            {
                for (int i = runStart; i < runEnd; ++i, p += step, out += 4)
                    StorePixel(out, shader->ShadeStored(static_cast<long long>(*p)));
            }
            else if (Samples == 1)
            {
                // Locals: stores through the byte pointer could alias any member.
                const std::uint32_t* table = direct;
                const long long offset = -static_cast<long long>(std::numeric_limits<T>::min());
                if (step == 1)
                {
                    const T* const end = p + (runEnd - runStart);
                    for (; end - p >= 4; p += 4, out += 16)
                    {
                        const std::uint32_t w0 = table[static_cast<long long>(p[0]) + offset];
                        const std::uint32_t w1 = table[static_cast<long long>(p[1]) + offset];
                        const std::uint32_t w2 = table[static_cast<long long>(p[2]) + offset];
                        const std::uint32_t w3 = table[static_cast<long long>(p[3]) + offset];
                        StorePixel(out, w0);
                        StorePixel(out + 4, w1);
                        StorePixel(out + 8, w2);
                        StorePixel(out + 12, w3);
                    }
                    for (; p < end; ++p, out += 4)
                        StorePixel(out, table[static_cast<long long>(*p) + offset]);
                }
                else
                    for (int i = runStart; i < runEnd; ++i, p += step, out += 4)
                        StorePixel(out, table[static_cast<long long>(*p) + offset]);
            }
            else
            {
                const double k = in.colourScale;
                for (int i = runStart; i < runEnd; ++i, p += step, out += 4)
                {
                    if (Samples == 3)
                        StorePixel(out, PackPixel(RoundToByte(p[2] * k), RoundToByte(p[1] * k), RoundToByte(p[0] * k)));
                    else
                        StorePixel(out, PackPixel(RoundToByte(p[0] * k), RoundToByte(p[1] * k), RoundToByte(p[2] * k)));
                }
            }
        }
        for (int i = std::max(runEnd, runStart); i < in.viewWidth; ++i)
            StorePixel(target + 4 * i, in.background);
    }
}

// Rows and columns of the grid are parallel to the source's (no turn): every row visits the same
// source columns, so the column positions, indices and weights are computed once per call. The
// positions repeat the general body's additions, and the weights its expressions, bit for bit.
// Grey goes through the shader; colour (3 or 4 samples, e.g. a reduced frame enlarged) is copied.
template <typename T, int Samples>
void RenderAxisAligned(const KernelInput<T>& in, const GreyShader* shader)
{
    const Grid g = in.grid;
    // The edges as PixelShownAt draws them.
    const double low = -0.5 + kImageEdgeTolerance;
    const double xLimit = in.source.columns - 0.5 - kImageEdgeTolerance;
    const double yLimit = in.source.rows - 0.5 - kImageEdgeTolerance;
    struct Column
    {
        int i, i1;
        double fx, gx;
        bool inside;
    };
    std::vector<Column> columns(static_cast<std::size_t>(in.viewWidth));
    double px = g.startX + 0.0 * g.yStepX;
    for (int c = 0; c < in.viewWidth; ++c)
    {
        Column& col = columns[static_cast<std::size_t>(c)];
        col.inside = px > low && px < xLimit;
        if (col.inside)
        {
            col.i = static_cast<int>(px);
            col.fx = px - col.i;
            col.gx = 1 - col.fx;
            col.i1 = col.i <= in.source.columns - 2 ? col.i + 1 : col.i;
        }
        px = px + g.xStepX;
    }
    const int threads = GetRender2DThreadCount();

#pragma omp parallel num_threads(threads)
    {
        // A copy per thread, close at hand; colour needs none.
        std::optional<GreyShader> shade;
        if (Samples == 1)
            shade.emplace(*shader);
        const double scale = in.colourScale;
        const Column* const cols = columns.data();
        const int viewWidth = in.viewWidth;
        const int rows = in.source.rows;
        const Source<T> source = in.source;
        const std::uint32_t background = in.background;

#pragma omp for schedule(dynamic, kRowsPerTask)
        for (int j = 0; j < in.viewHeight; ++j)
        {
            unsigned char* target = in.TargetRow(j);
            const double py = g.startY + j * g.yStepY;
            if (!(py > low && py < yLimit))
            {
                for (int c = 0; c < viewWidth; ++c)
                    StorePixel(target + 4 * c, background);
                continue;
            }
            const int jj = static_cast<int>(py);
            const double fy = py - jj;
            const double gy = 1 - fy;
            const int j1 = jj <= rows - 2 ? jj + 1 : jj;
            const T* row0 = source.Row(jj);
            const T* row1 = source.Row(j1);
            for (int c = 0; c < viewWidth; ++c)
            {
                const Column& col = cols[c];
                std::uint32_t word = background;
                if (col.inside && Samples == 1)
                {
                    const double p00 = row0[col.i], p10 = row0[col.i1], p01 = row1[col.i], p11 = row1[col.i1];
                    word = shade->Shade(gy * (col.gx * p00 + col.fx * p10) + fy * (col.gx * p01 + col.fx * p11));
                }
                else if (col.inside)
                {
                    double v[3];
                    for (int s = 0; s < 3; ++s)
                    {
                        const double p00 = row0[col.i * Samples + s], p10 = row0[col.i1 * Samples + s];
                        const double p01 = row1[col.i * Samples + s], p11 = row1[col.i1 * Samples + s];
                        v[s] = (gy * (col.gx * p00 + col.fx * p10) + fy * (col.gx * p01 + col.fx * p11)) * scale;
                    }
                    word = Samples == 3 ? PackPixel(RoundToByte(v[2]), RoundToByte(v[1]), RoundToByte(v[0]))
                                        : PackPixel(RoundToByte(v[0]), RoundToByte(v[1]), RoundToByte(v[2]));
                }
                StorePixel(target + 4 * c, word);
            }
        }
    }
}

// Brings colour samples of the given depth (1 to 16 bits; anything else counts as 16) to 0..255.
double ColourScale(int bits)
{
    const int depth = bits >= 1 && bits <= 16 ? bits : 16;
    return 255.0 / static_cast<double>((1u << depth) - 1u);
}

// 16-bit samples must be read from even addresses; a source whose first pixel or stride is odd
// is copied first, row by row.
template <typename T>
Source<T> AlignedSource(const PixelView& view, std::vector<T>& copy)
{
    const int width = view.GetWidth(), height = view.GetHeight();
    if (reinterpret_cast<std::uintptr_t>(view.GetConstBuffer()) % alignof(T) == 0 &&
        view.GetStride() % static_cast<std::ptrdiff_t>(alignof(T)) == 0)
        return Source<T>{view.GetConstRow(0), view.GetStride(), width, height};
    const std::size_t rowBytes = static_cast<std::size_t>(width) * view.GetFormat().GetBytesPerPixel();
    copy.resize(rowBytes / sizeof(T) * static_cast<std::size_t>(height));
    unsigned char* out = reinterpret_cast<unsigned char*>(copy.data());
    for (int y = 0; y < height; ++y)
        std::memcpy(out + rowBytes * static_cast<std::size_t>(y), view.GetConstRow(y), rowBytes);
    return Source<T>{out, static_cast<std::ptrdiff_t>(rowBytes), width, height};
}

// Chooses the body for one element type: grey through the window, colour copied; the overlay
// bodies take 1 or 3 samples, the plain ones 1, 3 or 4.
template <typename T>
void RunKernel(const Source<T>& source, int samples, const OverlayBits* overlay, const Render2DParam& param,
               double colourScale, const PixelView& target)
{
    KernelInput<T> in;
    in.source = source;
    in.viewWidth = target.GetWidth();
    in.viewHeight = target.GetHeight();
    in.destination = target.GetRow(0);
    in.destinationStride = target.GetStride();
    in.grid = MakeGrid(param.start, param.xStep, param.yStep);
    in.background = PackPixel(param.background[0], param.background[1], param.background[2]);
    in.colourScale = colourScale;
    if (overlay)
        in.overlay = *overlay;
    const bool aligned = IsPixelAligned(in.grid);
    if (samples == 1)
    {
        const GreyShader shader(param.colorTable ? param.colorTable : GreyRamp(), param.window,
                                static_cast<double>(std::numeric_limits<T>::min()),
                                static_cast<double>(std::numeric_limits<T>::max()), LutStorage());
        if (overlay)
            RenderGeneral<T, 1, true>(in, &shader);
        else if (aligned)
            RenderAligned<T, 1>(in, &shader);
        else if (in.grid.xStepY == 0.0 && in.grid.yStepX == 0.0)
            RenderAxisAligned<T, 1>(in, &shader);
        else
            RenderGeneral<T, 1, false>(in, &shader);
    }
    else if (samples == 3)
    {
        if (overlay)
            RenderGeneral<T, 3, true>(in, nullptr);
        else if (aligned)
            RenderAligned<T, 3>(in, nullptr);
        else if (in.grid.xStepY == 0.0 && in.grid.yStepX == 0.0)
            RenderAxisAligned<T, 3>(in, nullptr);
        else
            RenderGeneral<T, 3, false>(in, nullptr);
    }
    else if (samples == 4 && !overlay)
    {
        if (aligned)
            RenderAligned<T, 4>(in, nullptr);
        else if (in.grid.xStepY == 0.0 && in.grid.yStepX == 0.0)
            RenderAxisAligned<T, 4>(in, nullptr);
        else
            RenderGeneral<T, 4, false>(in, nullptr);
    }
}

bool TargetHolds(const PixelView& target)
{
    return target.IsWritable() && target.GetFormat() == PixelFormat::Bgra32() && target.GetWidth() > 2;
}

template <typename T>
void RunTyped(const PixelView& source, const OverlayBits* overlay, const Render2DParam& param, double colourScale,
              const PixelView& target)
{
    std::vector<T> copy;
    RunKernel(AlignedSource(source, copy), source.GetFormat().samplesPerPixel, overlay, param, colourScale, target);
}

void Draw(const PixelView& source, const OverlayBits* overlay, const Render2DParam& param, const PixelView& target)
{
    const int samples = source.GetFormat().samplesPerPixel;
    if (samples != 1 && samples != 3 && !(samples == 4 && !overlay))
        return;
    // 16-bit colour is read as such and brought down to bytes, never read as bytes.
    const double scale16 = samples == 1 ? 1.0 : ColourScale(param.colourBits);
    switch (source.GetFormat().sampleType)
    {
    case SampleType::UInt8:
        RunTyped<std::uint8_t>(source, overlay, param, 1.0, target);
        break;
    case SampleType::Int8:
        // 8-bit colour under an overlay is read unsigned.
        if (overlay && samples != 1)
            RunTyped<std::uint8_t>(source, overlay, param, 1.0, target);
        else
            RunTyped<std::int8_t>(source, overlay, param, 1.0, target);
        break;
    case SampleType::UInt16:
        RunTyped<std::uint16_t>(source, overlay, param, scale16, target);
        break;
    case SampleType::Int16:
        RunTyped<std::int16_t>(source, overlay, param, scale16, target);
        break;
    case SampleType::UInt32:
        // 32-bit samples are grey values (a dose grid, say); colour comes in 8 or 16 bits.
        if (samples == 1)
            RunTyped<std::uint32_t>(source, overlay, param, 1.0, target);
        break;
    case SampleType::Int32:
        if (samples == 1)
            RunTyped<std::int32_t>(source, overlay, param, 1.0, target);
        break;
    default:
        break;
    }
}

template <typename T>
void SampleTyped(const PixelView& source, double x, double y, double* out)
{
    std::vector<T> copy;
    const Source<T> src = AlignedSource(source, copy);
    for (int s = 0; s < source.GetFormat().samplesPerPixel; ++s)
        out[s] = Bilinear(src, source.GetFormat().samplesPerPixel, s, x, y);
}

} // namespace

int GetRender2DThreadCount()
{
#if defined(__SANITIZE_THREAD__)
    // libgomp is not instrumented: ThreadSanitizer cannot see its barriers and reports every loop,
    // also those of a test that asks for several threads.
    return 1;
#else
    const int forced = g_threadOverride.load(std::memory_order_relaxed);
    if (forced > 0)
        return forced;
    // The team the calling thread keeps (or could make).
    return QevDatapackage::PixelThreadCount();
#endif
}

void SetRender2DThreadCount(int count)
{
    g_threadOverride.store(std::max(0, count), std::memory_order_relaxed);
}

bool PixelShownAt(double coordinate, int count, int& pixel)
{
    if (!(coordinate > -0.5 + kImageEdgeTolerance && coordinate < count - 0.5 - kImageEdgeTolerance))
        return false;
    pixel = static_cast<int>(std::round(coordinate));
    return true;
}

bool SampleBilinear(const PixelView& source, double x, double y, double* out)
{
    if (!source.IsValid() || !out)
        return false;
    switch (source.GetFormat().sampleType)
    {
    case SampleType::UInt8:
        SampleTyped<std::uint8_t>(source, x, y, out);
        return true;
    case SampleType::Int8:
        SampleTyped<std::int8_t>(source, x, y, out);
        return true;
    case SampleType::UInt16:
        SampleTyped<std::uint16_t>(source, x, y, out);
        return true;
    case SampleType::Int16:
        SampleTyped<std::int16_t>(source, x, y, out);
        return true;
    case SampleType::UInt32:
        SampleTyped<std::uint32_t>(source, x, y, out);
        return true;
    case SampleType::Int32:
        SampleTyped<std::int32_t>(source, x, y, out);
        return true;
    default:
        return false;
    }
}

bool SampleOverlayMask(const OverlayBits& overlay, double x, double y)
{
    return OverlayMask(overlay.bits, overlay.columns, overlay.rows, x, y);
}

void Render2DImage(const PixelView& source, const Render2DParam& param, const PixelView& target)
{
    if (source.IsValid() && TargetHolds(target))
        Draw(source, nullptr, param, target);
}

void Render2DImageWithOverlay(const PixelView& source, const OverlayBits& overlay, const Render2DParam& param,
                              const PixelView& target)
{
    if (source.IsValid() && TargetHolds(target) && overlay.bits && overlay.columns > 0 && overlay.rows > 0)
        Draw(source, &overlay, param, target);
}

} // namespace VornDicomScene
