#include "scene/Render2DImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include <omp.h>

#include "foundation/Vector2D.h"
#include "scene/LinearWindow.h"

namespace VornDicomScene
{

namespace
{

std::atomic<int> g_threadOverride{0};

// Frame-buffer pixel in memory order blue, green, red, 255, held as one word for single stores.
std::uint32_t PackPixel(unsigned char blue, unsigned char green, unsigned char red)
{
    const unsigned char bytes[4] = {blue, green, red, 255};
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

void StorePixel(unsigned char* target, std::uint32_t word)
{
    std::memcpy(target, &word, 4);
}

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

template <typename T>
double Bilinear(const T* pixels, int columns, int rows, int samples, int s, double x, double y)
{
    const int i = static_cast<int>(x);
    const int j = static_cast<int>(y);
    const double fx = x - i;
    const double fy = y - j;
    const int i1 = i <= columns - 2 ? i + 1 : i;
    const int j1 = j <= rows - 2 ? j + 1 : j;
    const std::size_t row0 = static_cast<std::size_t>(j) * columns;
    const std::size_t row1 = static_cast<std::size_t>(j1) * columns;
    const double p00 = pixels[(row0 + i) * samples + s];
    const double p10 = pixels[(row0 + i1) * samples + s];
    const double p01 = pixels[(row1 + i) * samples + s];
    const double p11 = pixels[(row1 + i1) * samples + s];
    return (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
}

template <typename T>
void SampleBilinear(const T* pixels, int columns, int rows, int samples, double x, double y, double* out)
{
    for (int s = 0; s < samples; ++s)
        out[s] = Bilinear(pixels, columns, rows, samples, s, x, y);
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

// floor(v + 0.5) for values whose magnitude stays far below 2^62 (samples of 8- and 16-bit images).
double RoundHalfUpSmall(double v)
{
    const double y = v + 0.5;
    const double t = static_cast<double>(static_cast<long long>(y));
    return t > y ? t - 1.0 : t;
}

// The linear window and colour table of one call, as frame-buffer words. Every whole value of the
// element type maps through one table: [before the band, the band's values..., after the band],
// indexed by clamp(x - first + 1, 0, count + 1); the band entries take the window arithmetic
// itself, so table and arithmetic give the same bytes. Values outside the type's range (an
// extrapolated edge) and non-finite windows use the arithmetic directly.
class GreyShader
{
public:
    GreyShader(const unsigned char* colorTable, const LinearWindow& window, double typeMin, double typeMax,
               std::vector<std::uint32_t>& tableStorage)
        : m_window(window)
        , m_typeMin(typeMin)
        , m_typeMax(typeMax)
    {
        for (int k = 0; k < 256; ++k)
            m_palette[k] = PackPixel(colorTable[3 * k], colorTable[3 * k + 1], colorTable[3 * k + 2]);
        m_valid = std::isfinite(m_window.low) && std::isfinite(m_window.high);
        if (!m_valid)
            return;
        // The band's whole values: (low, high] rising, [low, high) falling. An empty falling band
        // still splits at high (0 from there on), so its end decides where it starts.
        double first, last;
        if (m_window.falling)
        {
            last = std::ceil(m_window.high) - 1.0;
            first = std::min(std::ceil(m_window.low), last + 1.0);
        }
        else
        {
            first = std::floor(m_window.low) + 1.0;
            last = std::floor(m_window.high);
        }
        // Within the type's range: first .. first + count - 1.
        first = std::min(std::max(first, typeMin), typeMax + 1.0);
        last = std::max(std::min(last, typeMax), typeMin - 1.0);
        m_first = static_cast<long long>(first);
        m_count = last >= first ? static_cast<long long>(last - first) + 1 : 0;
        tableStorage.resize(static_cast<std::size_t>(m_count) + 2);
        tableStorage[0] = m_palette[m_window.falling ? 255 : 0];
        for (long long k = 0; k < m_count; ++k)
            tableStorage[static_cast<std::size_t>(k) + 1] = m_palette[Index(first + static_cast<double>(k))];
        tableStorage[static_cast<std::size_t>(m_count) + 1] = m_palette[m_window.falling ? 0 : 255];
        m_table = tableStorage.data();
    }

    // One word per value of the element type, indexed by value - type minimum: for sources read at
    // pixel centres, where a plain table look-up per pixel is all that is left.
    void FillDirectTable(std::vector<std::uint32_t>& direct) const
    {
        const long long typeMin = static_cast<long long>(m_typeMin);
        const std::size_t size = static_cast<std::size_t>(static_cast<long long>(m_typeMax) - typeMin + 1);
        direct.resize(size);
        if (!m_valid)
        {
            for (std::size_t k = 0; k < size; ++k)
                direct[k] = m_palette[Index(static_cast<double>(typeMin + static_cast<long long>(k)))];
            return;
        }
        const std::size_t below = static_cast<std::size_t>(m_first - typeMin);
        const std::size_t band = static_cast<std::size_t>(m_count);
        std::fill(direct.begin(), direct.begin() + below, m_table[0]);
        std::copy(m_table + 1, m_table + 1 + band, direct.begin() + below);
        std::fill(direct.begin() + below + band, direct.end(), m_table[band + 1]);
    }

    // A whole stored value of the element type.
    std::uint32_t ShadeStored(long long value) const
    {
        if (!m_valid)
            return m_palette[Index(static_cast<double>(value))];
        const long long k = std::min(std::max(value - m_first + 1, 0LL), m_count + 1);
        return m_table[k];
    }

    // A bilinear sample.
    std::uint32_t Shade(double value) const
    {
        const double x = RoundHalfUpSmall(value);
        if (m_valid && x >= m_typeMin && x <= m_typeMax)
            return ShadeStored(static_cast<long long>(x));
        return m_palette[Index(x)];
    }

private:
    unsigned char Index(double x) const { return m_window.Apply(x); }

    LinearWindow m_window;
    double m_typeMin;
    double m_typeMax;
    std::uint32_t m_palette[256];
    bool m_valid = false;
    long long m_first = 0;
    long long m_count = 0;
    const std::uint32_t* m_table = nullptr;
};

template <typename T>
struct KernelInput
{
    int columns;
    int rows;
    const T* pixels;
    int viewWidth;
    int viewHeight;
    unsigned char* destination;
    Grid grid;
    std::uint32_t background;
    // Colour samples are multiplied by this before rounding (16-bit colour to bytes).
    double colourScale = 1.0;
    // Overlay kernels only.
    const unsigned char* overlayBits = nullptr;
    int overlayColumns = 0;
    int overlayRows = 0;
    int overlayOriginColumn = 0;
    int overlayOriginRow = 0;
};

constexpr unsigned char kOverlayBlue = 59;
constexpr unsigned char kOverlayGreen = 197;
constexpr unsigned char kOverlayRed = 0;

template <typename T, int Samples>
std::uint32_t ShadeColor(const T* pixels, int columns, int rows, double x, double y, double scale)
{
    const double s0 = Bilinear(pixels, columns, rows, Samples, 0, x, y) * scale;
    const double s1 = Bilinear(pixels, columns, rows, Samples, 1, x, y) * scale;
    const double s2 = Bilinear(pixels, columns, rows, Samples, 2, x, y) * scale;
    if (Samples == 3)
        return PackPixel(RoundToByte(s2), RoundToByte(s1), RoundToByte(s0));
    return PackPixel(RoundToByte(s0), RoundToByte(s1), RoundToByte(s2));
}

// The general body: any affine grid, bilinear sampling, optional overlay.
template <typename T, int Samples, bool Overlay>
void RenderGeneral(const KernelInput<T>& in, const GreyShader* shader)
{
    const Grid g = in.grid;
    const double xLimit = in.columns - 0.5;
    const double yLimit = in.rows - 0.5;
    const double oxLimit = in.overlayColumns - 0.5;
    const double oyLimit = in.overlayRows - 0.5;
    const int threads = GetRender2DThreadCount();

#pragma omp parallel for schedule(static) num_threads(threads)
    for (int j = 0; j < in.viewHeight; ++j)
    {
        unsigned char* target = in.destination + static_cast<std::size_t>(j) * in.viewWidth * 4;
        double px = g.startX + j * g.yStepX;
        double py = g.startY + j * g.yStepY;
        for (int i = 0; i < in.viewWidth; ++i, target += 4)
        {
            std::uint32_t word = in.background;
            if (px > -0.5 && px < xLimit && py > -0.5 && py < yLimit)
            {
                bool masked = false;
                if (Overlay)
                {
                    const double qx = px - in.overlayOriginColumn;
                    const double qy = py - in.overlayOriginRow;
                    masked = qx > -0.5 && qx < oxLimit && qy > -0.5 && qy < oyLimit &&
                             OverlayMask(in.overlayBits, in.overlayColumns, in.overlayRows, qx, qy);
                }
                if (masked)
                    word = PackPixel(kOverlayBlue, kOverlayGreen, kOverlayRed);
                else if (Samples == 1)
                    word = shader->Shade(Bilinear(in.pixels, in.columns, in.rows, 1, 0, px, py));
                else
                    word = ShadeColor<T, Samples>(in.pixels, in.columns, in.rows, px, py, in.colourScale);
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
    const std::uint32_t* direct = nullptr;
    if (Samples == 1)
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
        const bool inside = x >= 0 && x < in.columns;
        if (inside && first == in.viewWidth)
            first = i;
        if (!inside && first != in.viewWidth)
        {
            last = i;
            break;
        }
    }
    const int threads = GetRender2DThreadCount();

#pragma omp parallel for schedule(static) num_threads(threads)
    for (int j = 0; j < in.viewHeight; ++j)
    {
        unsigned char* target = in.destination + static_cast<std::size_t>(j) * in.viewWidth * 4;
        const long long y = startY + j * stepY;
        const bool rowInside = y >= 0 && y < in.rows;
        const int runStart = rowInside ? first : in.viewWidth;
        const int runEnd = rowInside ? last : in.viewWidth;
        for (int i = 0; i < runStart; ++i)
            StorePixel(target + 4 * i, in.background);
        if (runStart < runEnd)
        {
            const T* p = in.pixels + (static_cast<std::size_t>(y) * in.columns + (startX + runStart * stepX)) * Samples;
            const long long step = stepX * Samples;
            unsigned char* out = target + 4 * runStart;
            if (Samples == 1)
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
template <typename T>
void RenderAxisAligned(const KernelInput<T>& in, const GreyShader* shader)
{
    const Grid g = in.grid;
    const double xLimit = in.columns - 0.5;
    const double yLimit = in.rows - 0.5;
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
        col.inside = px > -0.5 && px < xLimit;
        if (col.inside)
        {
            col.i = static_cast<int>(px);
            col.fx = px - col.i;
            col.gx = 1 - col.fx;
            col.i1 = col.i <= in.columns - 2 ? col.i + 1 : col.i;
        }
        px = px + g.xStepX;
    }
    const int threads = GetRender2DThreadCount();

#pragma omp parallel num_threads(threads)
    {
        const GreyShader shade = *shader;
        const Column* const cols = columns.data();
        const int viewWidth = in.viewWidth;
        const int rows = in.rows;
        const int sourceColumns = in.columns;
        const T* const pixels = in.pixels;
        unsigned char* const destination = in.destination;
        const std::uint32_t background = in.background;

#pragma omp for schedule(static)
        for (int j = 0; j < in.viewHeight; ++j)
        {
            unsigned char* target = destination + static_cast<std::size_t>(j) * viewWidth * 4;
            const double py = g.startY + j * g.yStepY;
            if (!(py > -0.5 && py < yLimit))
            {
                for (int c = 0; c < viewWidth; ++c)
                    StorePixel(target + 4 * c, background);
                continue;
            }
            const int jj = static_cast<int>(py);
            const double fy = py - jj;
            const double gy = 1 - fy;
            const int j1 = jj <= rows - 2 ? jj + 1 : jj;
            const T* row0 = pixels + static_cast<std::size_t>(jj) * sourceColumns;
            const T* row1 = pixels + static_cast<std::size_t>(j1) * sourceColumns;
            for (int c = 0; c < viewWidth; ++c)
            {
                const Column& col = cols[c];
                std::uint32_t word = background;
                if (col.inside)
                {
                    const double p00 = row0[col.i], p10 = row0[col.i1], p01 = row1[col.i], p11 = row1[col.i1];
                    word = shade.Shade(gy * (col.gx * p00 + col.fx * p10) + fy * (col.gx * p01 + col.fx * p11));
                }
                StorePixel(target + 4 * c, word);
            }
        }
    }
}

std::vector<std::uint32_t>& LutStorage()
{
    thread_local std::vector<std::uint32_t> storage;
    return storage;
}

template <typename T>
bool PreconditionsHold(int columns, int rows, const T* pixels, int viewWidth, const unsigned char* destination)
{
    return viewWidth > 2 && columns > 0 && rows > 0 && pixels && destination;
}

template <typename T>
void RunPlainKernel(int columns, int rows, const T* pixels, int viewWidth, int viewHeight, unsigned char* destination,
                    int samplesPerPixel, const unsigned char* colorTable, const LinearWindow& window,
                    double colourScale, const VornDicomArithmetic::Vector2D* start,
                    const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                    const unsigned char* background)
{
    if (!PreconditionsHold(columns, rows, pixels, viewWidth, destination) || !start || !xStep || !yStep ||
        !background || viewHeight < 1)
        return;
    if (samplesPerPixel != 1 && samplesPerPixel != 3 && samplesPerPixel != 4)
        return;
    if (samplesPerPixel == 1 && !colorTable)
        return;

    KernelInput<T> in{columns,
                      rows,
                      pixels,
                      viewWidth,
                      viewHeight,
                      destination,
                      MakeGrid(*start, *xStep, *yStep),
                      PackPixel(background[0], background[1], background[2])};
    in.colourScale = colourScale;
    const bool aligned = IsPixelAligned(in.grid);
    if (samplesPerPixel == 1)
    {
        const GreyShader shader(colorTable, window,
                                static_cast<double>(std::numeric_limits<T>::min()),
                                static_cast<double>(std::numeric_limits<T>::max()), LutStorage());
        if (aligned)
            RenderAligned<T, 1>(in, &shader);
        else if (in.grid.xStepY == 0.0 && in.grid.yStepX == 0.0)
            RenderAxisAligned<T>(in, &shader);
        else
            RenderGeneral<T, 1, false>(in, &shader);
    }
    else if (samplesPerPixel == 3)
    {
        if (aligned)
            RenderAligned<T, 3>(in, nullptr);
        else
            RenderGeneral<T, 3, false>(in, nullptr);
    }
    else
    {
        if (aligned)
            RenderAligned<T, 4>(in, nullptr);
        else
            RenderGeneral<T, 4, false>(in, nullptr);
    }
}

template <typename T>
void RunOverlayKernel(int columns, int rows, const T* pixels, int overlayColumns, int overlayRows,
                      int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits, int viewWidth,
                      int viewHeight, unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                      const LinearWindow& window, double colourScale, const VornDicomArithmetic::Vector2D* start,
                      const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                      const unsigned char* background)
{
    // The dispatcher tests the sizes; these guards only keep a direct caller from crashing.
    if (!PreconditionsHold(columns, rows, pixels, viewWidth, destination) || overlayColumns <= 0 || overlayRows <= 0 ||
        !overlayBits || !start || !xStep || !yStep || !background || viewHeight < 1)
        return;
    if (samplesPerPixel != 1 && samplesPerPixel != 3)
        return;
    if (samplesPerPixel == 1 && !colorTable)
        return;

    KernelInput<T> in{columns,
                      rows,
                      pixels,
                      viewWidth,
                      viewHeight,
                      destination,
                      MakeGrid(*start, *xStep, *yStep),
                      PackPixel(background[0], background[1], background[2])};
    in.overlayBits = overlayBits;
    in.overlayColumns = overlayColumns;
    in.overlayRows = overlayRows;
    in.overlayOriginColumn = overlayOriginColumn;
    in.overlayOriginRow = overlayOriginRow;
    in.colourScale = colourScale;
    if (samplesPerPixel == 1)
    {
        const GreyShader shader(colorTable, window,
                                static_cast<double>(std::numeric_limits<T>::min()),
                                static_cast<double>(std::numeric_limits<T>::max()), LutStorage());
        RenderGeneral<T, 1, true>(in, &shader);
    }
    else
    {
        RenderGeneral<T, 3, true>(in, nullptr);
    }
}

const unsigned char* GreyRamp()
{
    static const struct Ramp
    {
        unsigned char bytes[768];
        Ramp()
        {
            for (int k = 0; k < 256; ++k)
                bytes[3 * k] = bytes[3 * k + 1] = bytes[3 * k + 2] = static_cast<unsigned char>(k);
        }
    } ramp;
    return ramp.bytes;
}

// Brings colour samples of the given depth (1 to 16 bits; anything else counts as 16) to 0..255.
double ColourScale(int bits)
{
    const int depth = bits >= 1 && bits <= 16 ? bits : 16;
    return 255.0 / static_cast<double>((1u << depth) - 1u);
}

// 16-bit samples must be read from an even address; a misaligned source is copied first.
template <typename T>
const T* AlignedSource(const void* pixels, std::size_t elements, std::vector<T>& copy)
{
    if (reinterpret_cast<std::uintptr_t>(pixels) % alignof(T) == 0)
        return static_cast<const T*>(pixels);
    copy.resize(elements);
    std::memcpy(copy.data(), pixels, elements * sizeof(T));
    return copy.data();
}

} // namespace

int GetRender2DThreadCount()
{
    const int forced = g_threadOverride.load(std::memory_order_relaxed);
    if (forced > 0)
        return forced;
#if defined(__SANITIZE_THREAD__)
    // libgomp is not instrumented: ThreadSanitizer cannot see its barriers and reports every loop.
    return 1;
#else
    return std::max(1, omp_get_num_procs() - 1);
#endif
}

void SetRender2DThreadCount(int count)
{
    g_threadOverride.store(std::max(0, count), std::memory_order_relaxed);
}

void SampleBilinearU8(const std::uint8_t* pixels, int columns, int rows, int samplesPerPixel, double x, double y,
                      double* out)
{
    SampleBilinear(pixels, columns, rows, samplesPerPixel, x, y, out);
}

void SampleBilinearS8(const std::int8_t* pixels, int columns, int rows, int samplesPerPixel, double x, double y,
                      double* out)
{
    SampleBilinear(pixels, columns, rows, samplesPerPixel, x, y, out);
}

void SampleBilinearU16(const std::uint16_t* pixels, int columns, int rows, int samplesPerPixel, double x, double y,
                       double* out)
{
    SampleBilinear(pixels, columns, rows, samplesPerPixel, x, y, out);
}

void SampleBilinearS16(const std::int16_t* pixels, int columns, int rows, int samplesPerPixel, double x, double y,
                       double* out)
{
    SampleBilinear(pixels, columns, rows, samplesPerPixel, x, y, out);
}

bool SampleOverlayMask(const unsigned char* overlayBits, int overlayColumns, int overlayRows, double x, double y)
{
    return OverlayMask(overlayBits, overlayColumns, overlayRows, x, y);
}

void Render2DImageU8(int columns, int rows, const std::uint8_t* pixels, int viewWidth, int viewHeight,
                     unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                     double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                     const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                     const unsigned char* background)
{
    RunPlainKernel(columns, rows, pixels, viewWidth, viewHeight, destination, samplesPerPixel, colorTable,
                   LinearWindow::FromStored(storedCenter, storedWidth), 1.0, start, xStep, yStep, background);
}

void Render2DImageS8(int columns, int rows, const std::int8_t* pixels, int viewWidth, int viewHeight,
                     unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                     double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                     const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                     const unsigned char* background)
{
    RunPlainKernel(columns, rows, pixels, viewWidth, viewHeight, destination, samplesPerPixel, colorTable,
                   LinearWindow::FromStored(storedCenter, storedWidth), 1.0, start, xStep, yStep, background);
}

void Render2DImageU16(int columns, int rows, const std::uint16_t* pixels, int viewWidth, int viewHeight,
                      unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                      double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                      const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                      const unsigned char* background)
{
    RunPlainKernel(columns, rows, pixels, viewWidth, viewHeight, destination, samplesPerPixel, colorTable,
                   LinearWindow::FromStored(storedCenter, storedWidth), 1.0, start, xStep, yStep, background);
}

void Render2DImageS16(int columns, int rows, const std::int16_t* pixels, int viewWidth, int viewHeight,
                      unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                      double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                      const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                      const unsigned char* background)
{
    RunPlainKernel(columns, rows, pixels, viewWidth, viewHeight, destination, samplesPerPixel, colorTable,
                   LinearWindow::FromStored(storedCenter, storedWidth), 1.0, start, xStep, yStep, background);
}

void Render2DImageWithOverlayU8(int columns, int rows, const std::uint8_t* pixels, int overlayColumns, int overlayRows,
                                int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits,
                                int viewWidth, int viewHeight, unsigned char* destination, int samplesPerPixel,
                                const unsigned char* colorTable, double storedCenter, double storedWidth,
                                const VornDicomArithmetic::Vector2D* start, const VornDicomArithmetic::Vector2D* xStep,
                                const VornDicomArithmetic::Vector2D* yStep, const unsigned char* background)
{
    RunOverlayKernel(columns, rows, pixels, overlayColumns, overlayRows, overlayOriginColumn, overlayOriginRow,
                     overlayBits, viewWidth, viewHeight, destination, samplesPerPixel, colorTable,
                     LinearWindow::FromStored(storedCenter, storedWidth), 1.0, start, xStep, yStep, background);
}

void Render2DImageWithOverlayS8(int columns, int rows, const std::int8_t* pixels, int overlayColumns, int overlayRows,
                                int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits,
                                int viewWidth, int viewHeight, unsigned char* destination, int samplesPerPixel,
                                const unsigned char* colorTable, double storedCenter, double storedWidth,
                                const VornDicomArithmetic::Vector2D* start, const VornDicomArithmetic::Vector2D* xStep,
                                const VornDicomArithmetic::Vector2D* yStep, const unsigned char* background)
{
    RunOverlayKernel(columns, rows, pixels, overlayColumns, overlayRows, overlayOriginColumn, overlayOriginRow,
                     overlayBits, viewWidth, viewHeight, destination, samplesPerPixel, colorTable,
                     LinearWindow::FromStored(storedCenter, storedWidth), 1.0, start, xStep, yStep, background);
}

void Render2DImageWithOverlayU16(int columns, int rows, const std::uint16_t* pixels, int overlayColumns,
                                 int overlayRows, int overlayOriginColumn, int overlayOriginRow,
                                 const unsigned char* overlayBits, int viewWidth, int viewHeight,
                                 unsigned char* destination, int samplesPerPixel, const unsigned char* colorTable,
                                 double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                                 const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                                 const unsigned char* background)
{
    RunOverlayKernel(columns, rows, pixels, overlayColumns, overlayRows, overlayOriginColumn, overlayOriginRow,
                     overlayBits, viewWidth, viewHeight, destination, samplesPerPixel, colorTable,
                     LinearWindow::FromStored(storedCenter, storedWidth), 1.0, start, xStep, yStep, background);
}

void Render2DImageWithOverlayS16(int columns, int rows, const std::int16_t* pixels, int overlayColumns, int overlayRows,
                                 int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits,
                                 int viewWidth, int viewHeight, unsigned char* destination, int samplesPerPixel,
                                 const unsigned char* colorTable, double storedCenter, double storedWidth,
                                 const VornDicomArithmetic::Vector2D* start, const VornDicomArithmetic::Vector2D* xStep,
                                 const VornDicomArithmetic::Vector2D* yStep, const unsigned char* background)
{
    RunOverlayKernel(columns, rows, pixels, overlayColumns, overlayRows, overlayOriginColumn, overlayOriginRow,
                     overlayBits, viewWidth, viewHeight, destination, samplesPerPixel, colorTable,
                     LinearWindow::FromStored(storedCenter, storedWidth), 1.0, start, xStep, yStep, background);
}

void Render2DImage(int columns, int rows, const void* pixels, int viewWidth, int viewHeight, unsigned char* destination,
                   int samplesPerPixel, int bitsAllocated, int pixelRepresentation, const unsigned char* colorTable,
                   double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                   const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                   const unsigned char* background)
{
    Render2DImage(columns, rows, pixels, viewWidth, viewHeight, destination, samplesPerPixel, bitsAllocated,
                  pixelRepresentation, colorTable, LinearWindow::FromStored(storedCenter, storedWidth), bitsAllocated,
                  start, xStep, yStep, background);
}

void Render2DImage(int columns, int rows, const void* pixels, int viewWidth, int viewHeight, unsigned char* destination,
                   int samplesPerPixel, int bitsAllocated, int pixelRepresentation, const unsigned char* colorTable,
                   const LinearWindow& window, int colourBits, const VornDicomArithmetic::Vector2D* start,
                   const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                   const unsigned char* background)
{
    if (viewWidth <= 2 || columns <= 0 || rows <= 0 || !pixels || !destination)
        return;
    const unsigned char* table = colorTable ? colorTable : GreyRamp();
    const std::size_t elements = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);

    if (samplesPerPixel == 1)
    {
        if (bitsAllocated == 8 && pixelRepresentation == 0)
            RunPlainKernel(columns, rows, static_cast<const std::uint8_t*>(pixels), viewWidth, viewHeight, destination,
                           1, table, window, 1.0, start, xStep, yStep, background);
        else if (bitsAllocated == 8 && pixelRepresentation == 1)
            RunPlainKernel(columns, rows, static_cast<const std::int8_t*>(pixels), viewWidth, viewHeight, destination,
                           1, table, window, 1.0, start, xStep, yStep, background);
        else if (bitsAllocated == 16 && pixelRepresentation == 0)
        {
            std::vector<std::uint16_t> copy;
            RunPlainKernel(columns, rows, AlignedSource(pixels, elements, copy), viewWidth, viewHeight, destination, 1,
                           table, window, 1.0, start, xStep, yStep, background);
        }
        else if (bitsAllocated == 16 && pixelRepresentation == 1)
        {
            std::vector<std::int16_t> copy;
            RunPlainKernel(columns, rows, AlignedSource(pixels, elements, copy), viewWidth, viewHeight, destination, 1,
                           table, window, 1.0, start, xStep, yStep, background);
        }
        return;
    }
    if (bitsAllocated == 16)
    {
        // 16-bit colour: read as such and brought down to bytes, never read as bytes.
        const std::size_t samples = elements * static_cast<std::size_t>(std::max(samplesPerPixel, 0));
        const double scale = ColourScale(colourBits);
        if (pixelRepresentation == 0)
        {
            std::vector<std::uint16_t> copy;
            RunPlainKernel(columns, rows, AlignedSource(pixels, samples, copy), viewWidth, viewHeight, destination,
                           samplesPerPixel, table, window, scale, start, xStep, yStep, background);
        }
        else if (pixelRepresentation == 1)
        {
            std::vector<std::int16_t> copy;
            RunPlainKernel(columns, rows, AlignedSource(pixels, samples, copy), viewWidth, viewHeight, destination,
                           samplesPerPixel, table, window, scale, start, xStep, yStep, background);
        }
        return;
    }
    // Colour of any other depth would be read as bytes that it does not consist of.
    if (bitsAllocated != 8)
        return;
    if (pixelRepresentation == 0)
        RunPlainKernel(columns, rows, static_cast<const std::uint8_t*>(pixels), viewWidth, viewHeight, destination,
                       samplesPerPixel, table, window, 1.0, start, xStep, yStep, background);
    else if (pixelRepresentation == 1)
        RunPlainKernel(columns, rows, static_cast<const std::int8_t*>(pixels), viewWidth, viewHeight, destination,
                       samplesPerPixel, table, window, 1.0, start, xStep, yStep, background);
}

void Render2DImageWithOverlay(int columns, int rows, const void* pixels, int overlayColumns, int overlayRows,
                              int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits,
                              int viewWidth, int viewHeight, unsigned char* destination, int samplesPerPixel,
                              int bitsAllocated, int pixelRepresentation, const unsigned char* colorTable,
                              double storedCenter, double storedWidth, const VornDicomArithmetic::Vector2D* start,
                              const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                              const unsigned char* background)
{
    Render2DImageWithOverlay(columns, rows, pixels, overlayColumns, overlayRows, overlayOriginColumn, overlayOriginRow,
                             overlayBits, viewWidth, viewHeight, destination, samplesPerPixel, bitsAllocated,
                             pixelRepresentation, colorTable, LinearWindow::FromStored(storedCenter, storedWidth),
                             bitsAllocated, start, xStep, yStep, background);
}

void Render2DImageWithOverlay(int columns, int rows, const void* pixels, int overlayColumns, int overlayRows,
                              int overlayOriginColumn, int overlayOriginRow, const unsigned char* overlayBits,
                              int viewWidth, int viewHeight, unsigned char* destination, int samplesPerPixel,
                              int bitsAllocated, int pixelRepresentation, const unsigned char* colorTable,
                              const LinearWindow& window, int colourBits, const VornDicomArithmetic::Vector2D* start,
                              const VornDicomArithmetic::Vector2D* xStep, const VornDicomArithmetic::Vector2D* yStep,
                              const unsigned char* background)
{
    if (viewWidth <= 2 || columns <= 0 || rows <= 0 || overlayColumns <= 0 || overlayRows <= 0 || !pixels ||
        !overlayBits || !destination)
        return;
    const unsigned char* table = colorTable ? colorTable : GreyRamp();
    const std::size_t elements = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);

    if (samplesPerPixel == 1)
    {
        if (bitsAllocated == 8 && pixelRepresentation == 0)
            RunOverlayKernel(columns, rows, static_cast<const std::uint8_t*>(pixels), overlayColumns, overlayRows,
                             overlayOriginColumn, overlayOriginRow, overlayBits, viewWidth, viewHeight, destination, 1,
                             table, window, 1.0, start, xStep, yStep, background);
        else if (bitsAllocated == 8 && pixelRepresentation == 1)
            RunOverlayKernel(columns, rows, static_cast<const std::int8_t*>(pixels), overlayColumns, overlayRows,
                             overlayOriginColumn, overlayOriginRow, overlayBits, viewWidth, viewHeight, destination, 1,
                             table, window, 1.0, start, xStep, yStep, background);
        else if (bitsAllocated == 16 && pixelRepresentation == 0)
        {
            std::vector<std::uint16_t> copy;
            RunOverlayKernel(columns, rows, AlignedSource(pixels, elements, copy), overlayColumns, overlayRows,
                             overlayOriginColumn, overlayOriginRow, overlayBits, viewWidth, viewHeight, destination, 1,
                             table, window, 1.0, start, xStep, yStep, background);
        }
        else if (bitsAllocated == 16 && pixelRepresentation == 1)
        {
            std::vector<std::int16_t> copy;
            RunOverlayKernel(columns, rows, AlignedSource(pixels, elements, copy), overlayColumns, overlayRows,
                             overlayOriginColumn, overlayOriginRow, overlayBits, viewWidth, viewHeight, destination, 1,
                             table, window, 1.0, start, xStep, yStep, background);
        }
        return;
    }
    if (bitsAllocated == 16)
    {
        const std::size_t samples = elements * static_cast<std::size_t>(std::max(samplesPerPixel, 0));
        const double scale = ColourScale(colourBits);
        if (pixelRepresentation == 0)
        {
            std::vector<std::uint16_t> copy;
            RunOverlayKernel(columns, rows, AlignedSource(pixels, samples, copy), overlayColumns, overlayRows,
                             overlayOriginColumn, overlayOriginRow, overlayBits, viewWidth, viewHeight, destination,
                             samplesPerPixel, table, window, scale, start, xStep, yStep, background);
        }
        else if (pixelRepresentation == 1)
        {
            std::vector<std::int16_t> copy;
            RunOverlayKernel(columns, rows, AlignedSource(pixels, samples, copy), overlayColumns, overlayRows,
                             overlayOriginColumn, overlayOriginRow, overlayBits, viewWidth, viewHeight, destination,
                             samplesPerPixel, table, window, scale, start, xStep, yStep, background);
        }
        return;
    }
    // 8-bit colour always takes the unsigned 8-bit overlay kernel.
    if (bitsAllocated != 8)
        return;
    RunOverlayKernel(columns, rows, static_cast<const std::uint8_t*>(pixels), overlayColumns, overlayRows,
                     overlayOriginColumn, overlayOriginRow, overlayBits, viewWidth, viewHeight, destination,
                     samplesPerPixel, table, window, 1.0, start, xStep, yStep, background);
}

} // namespace VornDicomScene
