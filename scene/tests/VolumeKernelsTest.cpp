/*
 * Checks the slice and ray kernels against plain reference loops that sample every pixel without
 * shortcuts, and compares the resulting frames byte for byte. Most tests build a small seeded
 * volume, turn it into a record, aim it with a camera, draw it both ways and compare. Because the
 * comparison is exact, the references must group their floating-point steps as the kernels do. The
 * thread count and the AVX2 switch are shared by all tests, so a test that changes them affects
 * whatever runs next unless they are set back. Records hold raw pointers to voxels, tables, maxima
 * and stop requests, whose owners must outlive every draw.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/testsupport/StopRequestTestSupport.h"
#include "scene/RayKernel.h"
#include "scene/Render2DImage.h"
#include "scene/SliceKernel.h"
#include "scene/VolumeKernels.h"
#include "scene/VolumeLayers.h"
#include "scene/VolumeMaxima.h"
#include "scene/tests/SceneTestSupport.h"

using VornDicomArithmetic::Vector3D;
using namespace VornDicomScene;

namespace
{

// Takes the record's pixel format from the voxel type, so the two cannot disagree. Every type that
// is not one byte wide counts as 16 bits, so T has to be an 8-bit or 16-bit integer.
template <typename T>
PixelFormat FormatOf()
{
    const int bits = sizeof(T) == 1 ? 8 : 16;
    return PixelFormat::FromDicom(bits, std::numeric_limits<T>::is_signed ? 1 : 0, 1);
}

// A test volume that owns its voxels, with x running fastest, then y, then z. It is an aggregate
// filled by braces, so the vector's length has to match the product of the three dimensions.
template <typename T>
struct Volume
{
    int dims[3];
    std::vector<T> voxels;

    // Does no range check. In a 23 x 19 x 17 volume, (2, 3, 4) is index 2 + 23 * (3 + 19 * 4) =
    // 1819. It is not const, so readers of a const volume copy it or cast the const away.
    T& At(int x, int y, int z)
    {
        return voxels[static_cast<std::size_t>(x) + dims[0] * (static_cast<std::size_t>(y) + dims[1] * z)];
    }

    // The record borrows the voxels: the volume must stay alive, and its vector must not
    // reallocate, while the record is in use. The smallest and largest values are scanned from the
    // data, so the volume must not be empty, and voxels changed afterwards leave them stale.
    // Fields not set here keep the record's defaults.
    RenderVolumeParam Param() const
    {
        RenderVolumeParam p;
        std::copy(dims, dims + 3, p.dims);
        p.voxels = voxels.data();
        p.format = FormatOf<T>();
        const auto range = std::minmax_element(voxels.begin(), voxels.end());
        p.minValue = *range.first;
        p.maxValue = *range.second;
        return p;
    }
};

// Smooth blobs over a floor with noise, spread over the type's range: structure for the bricks
// to skip and maxima for the rays to stop at.
template <typename T>
Volume<T> RandomVolume(int nx, int ny, int nz, unsigned seed)
{
    Volume<T> v{{nx, ny, nz}, std::vector<T>(static_cast<std::size_t>(nx) * ny * nz)};
    // The generator is seeded by the caller, so one build gives the same volume for the same
    // arguments on every run and a failure can be repeated.
    std::mt19937 rng(seed);
    const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Blob
    {
        double x, y, z, r, height;
    };
    std::vector<Blob> blobs;
    // Braced initialisers are evaluated left to right, which fixes which draw becomes which field.
    // Centres lie within the volume's extent, radii run from 1 to 1 + nx / 3 voxels, and each
    // height is below 80 % of the type's range.
    for (int k = 0; k < 6; ++k)
        blobs.push_back({unit(rng) * nx, unit(rng) * ny, unit(rng) * nz, 1.0 + unit(rng) * nx / 3.0,
                         unit(rng) * (hi - lo) * 0.8});
    std::normal_distribution<double> noise(0.0, (hi - lo) / 200.0);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
            {
                // The floor sits a tenth of the range above the minimum: for 8-bit unsigned voxels
                // that is 25.5, with noise of standard deviation 1.275. Noise is drawn once per
                // voxel, so the loop order is part of what the seed reproduces.
                double value = lo + (hi - lo) * 0.1 + noise(rng);
                for (const Blob& b : blobs)
                {
                    const double d2 = (x - b.x) * (x - b.x) + (y - b.y) * (y - b.y) + (z - b.z) * (z - b.z);
                    value += b.height * std::exp(-d2 / (b.r * b.r));
                }
                // Overlapping blobs can add up to more than the type holds. Clamping comes before
                // the cast because converting an out-of-range double to an integer is undefined.
                v.At(x, y, z) = static_cast<T>(std::min(hi, std::max(lo, std::round(value))));
            }
    return v;
}

// A table whose three bytes differ, so that a swap or a wrong entry shows.
const unsigned char* Table()
{
    // A static local is built on the first call and lives until the program ends, so records may
    // keep the returned pointer without owning it.
    static const std::vector<unsigned char> table = SceneTest::RampTable();
    return table.data();
}

// A packed target of four bytes per pixel without row padding. Its fill of 0xAB marks what a
// kernel left alone: drawn pixels end in 255, so a fourth byte of 0xAB means nothing was written
// there.
struct Frame
{
    int width, height;
    std::vector<unsigned char> bytes;

    Frame(int w, int h, unsigned char fill = 0xAB) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4, fill)
    {
    }
    // The view points into this frame's own bytes and is valid only as long as they are.
    PixelView View() { return PixelView::Packed(PixelFormat::Bgra32(), width, height, bytes.data()); }
    const unsigned char* At(int x, int y) const { return &bytes[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// The expected colour of one sample: the window turns it into a palette index, and the table's
// three bytes are copied in their stored order. With the ramp table, index 10 gives 10, 245, 70.
// Without a table the index itself fills all three bytes.
void Colour(const RenderVolumeParam& p, double value, unsigned char* out)
{
    const unsigned char k = p.window.Apply(value);
    const unsigned char* table = p.colorTable;
    for (int c = 0; c < 3; ++c)
        out[c] = table ? table[3 * k + c] : k;
    out[3] = 255;
}

// The fourth byte is 255 here too, so a pixel drawn as background still differs from an untouched
// one.
void Background(const RenderVolumeParam& p, unsigned char* out)
{
    std::copy(p.background, p.background + 3, out);
    out[3] = 255;
}

// The slice rule pixel by pixel: one sample per pixel, or for a slab of N = floor(slabSamples) > 1
// the mean of its samples at p + (k - (N - 1) / 2) * direction inside the box (the centre's when
// none is).
Frame ReferenceSlice(const RenderVolumeParam& p, int width, int height)
{
    Frame f(width, height);
    // A slab of 3.7 samples takes 3, and anything below 2 is a thin slice with one sample.
    const int slab = p.slabSamples >= 2.0 ? static_cast<int>(p.slabSamples) : 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            unsigned char* out = &f.bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            // The row's start is computed first and the x steps are added to it. Keep this
            // grouping: summing in another order can round differently, and the frames are
            // compared byte for byte.
            const Vector3D row = p.origin + p.yStep * y;
            const Vector3D q(row.x + p.xStep.x * x, row.y + p.xStep.y * x, row.z + p.xStep.z * x);
            double v = 0.0;
            // The centre decides alone: when it is outside, the pixel is background even if other
            // samples of the slab would fall inside.
            if (!SampleTrilinear(p, q.x, q.y, q.z, v))
            {
                Background(p, out);
                continue;
            }
            double sum = 0.0;
            int inside = 0;
            // Thin slices skip this loop, leave the inside count at 0 and so use the centre's
            // sample below.
            for (int k = 0; k < slab && slab > 1; ++k)
            {
                // Offsets are symmetric about the centre: -0.5 and 0.5 for two samples, -1, 0 and
                // 1 for three. An even slab therefore never samples the centre itself.
                const double t = k - (slab - 1) / 2.0;
                double s = 0.0;
                if (SampleTrilinear(p, q.x + p.direction.x * t, q.y + p.direction.y * t, q.z + p.direction.z * t, s))
                {
                    sum += s;
                    ++inside;
                }
            }
            // The mean is over the samples that were inside, not over the slab's size, so a slab
            // that reaches out of the volume does not darken at its border.
            Colour(p, inside > 0 ? sum / inside : v, out);
        }
    return f;
}

// The ray rule pixel by pixel: every sample taken, no stop, no skip.
Frame ReferenceRays(const RenderVolumeParam& p, int n, int width, int height)
{
    Frame f(width, height);
    // These are the last voxel indices, so rays are clipped to 0 .. dims - 1. That box is half a
    // voxel smaller on each side than the range in which a slice may sample.
    const std::uint64_t bounds[3] = {static_cast<std::uint64_t>(p.dims[0] - 1),
                                     static_cast<std::uint64_t>(p.dims[1] - 1),
                                     static_cast<std::uint64_t>(p.dims[2] - 1)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            unsigned char* out = &f.bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            const Vector3D row = p.origin + p.yStep * y;
            Vector3D a(row.x + p.xStep.x * x, row.y + p.xStep.y * x, row.z + p.xStep.z * x);
            Vector3D e = a + p.direction;
            // On a hit both ends are moved to the part inside the box, so sampling starts at the
            // entry point and not at the ray's origin.
            if (!ClipRayToVolume(bounds, a, e))
            {
                Background(p, out);
                continue;
            }
            Vector3D d = e - a;
            const double length = d.Length();
            // A shorter ray keeps its tiny unnormalised direction. That does no harm, because such
            // a ray takes only the sample at distance 0, where the direction is multiplied by
            // zero.
            if (length >= 1e-7)
                d = Vector3D(d.x / length, d.y / length, d.z / length);
            // Lies below every 8-bit and 16-bit voxel value, so the first sample replaces it. It
            // remains only when the clipped ray has length 0 and the loop takes no sample.
            double m = -65535.0;
            // Distances are whole multiples of n from the entry point. A clipped length of 19
            // gives 20 samples for n = 1, and 7 for n = 3, the last at distance 18; the exit point
            // is sampled only when it falls on a multiple.
            for (std::int64_t j = 0; length > 0 && j <= length / n; ++j)
            {
                const double t = static_cast<double>(j * n);
                double v = 0.0;
                // After clipping every sample should be inside the volume. A failure here points
                // at the clipping or the sampler, not at the ray kernel under test.
                EXPECT_TRUE(SampleTrilinear(p, a.x + d.x * t, a.y + d.y * t, a.z + d.z * t, v));
                m = std::max(m, v);
            }
            Colour(p, m, out);
        }
    return f;
}

// Where two frames differ first, for the failure message.
std::string FirstDifference(const Frame& a, const Frame& b)
{
    // Both frames must have the same size; positions are worked out from the first one's width. In
    // a frame 41 wide, byte 1002 belongs to pixel 250, which is reported as (4, 6) byte 2.
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        if (a.bytes[i] != b.bytes[i])
        {
            const std::size_t pixel = i / 4;
            return "pixel (" + std::to_string(pixel % a.width) + ", " + std::to_string(pixel / a.width) + ") byte " +
                   std::to_string(i % 4) + ": " + std::to_string(a.bytes[i]) + " vs " + std::to_string(b.bytes[i]);
        }
    return "none";
}

// Four windows scaled to the voxel type, in an order that callers index. For 8-bit unsigned voxels
// the first is centred at 127.5 and 256 wide, the second at 89.25 and 51 wide. The falling one
// matters for projections: the largest sample is then no longer the brightest, so code that stops
// early on brightness would be caught.
template <typename T>
std::vector<LinearWindow> Windows()
{
    const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return {
        LinearWindow::FromStored((lo + hi) / 2, hi - lo + 1),          // the whole range
        LinearWindow::FromStored(lo + (hi - lo) * 0.35, (hi - lo) / 5), // a band many rays pass
        LinearWindow::FromStored(lo + (hi - lo) * 0.2, 3),             // nearly a step, low
        LinearWindow::FromRescaled((hi - lo) / 3, -(lo + (hi - lo) * 0.4), -1.0, 0.0), // falling
    };
}

// A camera: rays of `length` voxels along `dir` through the volume's centre, pixel steps along
// `right` and `down`, a view of width x height.
RenderVolumeParam Aim(RenderVolumeParam p, Vector3D dir, const Vector3D& right, const Vector3D& down, int width,
                      int height, double length)
{
    // Only the direction of this argument counts; its length is replaced by the requested one.
    dir.Normalize();
    const Vector3D centre((p.dims[0] - 1) / 2.0, (p.dims[1] - 1) / 2.0, (p.dims[2] - 1) / 2.0);
    // A length of 0 leaves the record's direction zero and puts the image plane through the
    // volume's centre. Slice tests aim that way, and one that wants a slab sets the direction
    // afterwards.
    p.direction = dir * length;
    p.xStep = right;
    p.yStep = down;
    // Steps back half a ray and half a view from the centre, so the middle of the ray at pixel
    // (width / 2, height / 2) is the volume's centre. For an odd width such as 41 that point lies
    // between pixels 20 and 21.
    p.origin = centre - p.direction * 0.5 - right * (width / 2.0) - down * (height / 2.0);
    return p;
}

// The direction needs no particular length, as Aim normalises it. The other two are steps in
// voxels per pixel, so their lengths set the zoom and their signs can mirror the picture.
struct Camera
{
    Vector3D dir, right, down;
};

// Returns the five fixed views and then four seeded random ones, nine in all. The fixed ones
// follow a volume axis, where kernels can take shortcuts; the random ones are oblique.
std::vector<Camera> Cameras(unsigned seed)
{
    std::vector<Camera> cameras = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},       // along the slices, one voxel per pixel
        {{0, 0, -1}, {0.7, 0, 0}, {0, -1.3, 0}},  // backwards, zoomed and mirrored
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},       // along the rows, as the home camera looks
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},        // along the columns
        {{0, 0, 1}, {0.8, 0.6, 0}, {-0.6, 0.8, 0}}, // along the slices, turned about the ray
    };
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int k = 0; k < 4; ++k)
    {
        Vector3D dir(normal(rng), normal(rng), normal(rng));
        dir.Normalize();
        // The cross product with a second random vector gives a step perpendicular to the ray, and
        // the next one a step perpendicular to both, so the image plane faces the ray squarely.
        Vector3D right = dir.CrossProduct(Vector3D(normal(rng), normal(rng), normal(rng)));
        right.Normalize();
        Vector3D down = dir.CrossProduct(right);
        // The added 0.4 keeps the pixel step away from zero, so no random view collapses onto a
        // single point.
        const double scale = 0.4 + std::fabs(normal(rng));
        cameras.push_back({dir, right * scale, down * scale});
    }
    return cameras;
}

// Runs each typed test with a fixture that puts the thread count back. The reset is in TearDown
// because a failed ASSERT leaves the test body at once, while TearDown still runs.
template <typename T>
class VolumeKernelTest : public ::testing::Test
{
protected:
    void TearDown() override { SetRender2DThreadCount(0); }
};

using VoxelTypes = ::testing::Types<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t>;
// Each TYPED_TEST below runs once per listed type, so both voxel sizes are covered with and
// without a sign.
TYPED_TEST_SUITE(VolumeKernelTest, VoxelTypes);

// A 4 x 4 x 4 volume seen slice by slice, one pixel per voxel: the windowed data itself; points at
// exactly -0.5 and columns - 0.5 are outside.
TYPED_TEST(VolumeKernelTest, AxialIdentitySliceIsTheWindowedData)
{
    using T = TypeParam;
    Volume<T> v{{4, 4, 4}, std::vector<T>(64)};
    const int offset = std::numeric_limits<T>::is_signed ? -32 : 0;
    // 37 and 64 share no factor, so the 64 voxels hold 64 different values and a voxel read from
    // the wrong place always shows. Voxel 1 gets 37 and voxel 2 gets 74 mod 64 = 10; signed types
    // hold them 32 lower, which puts negative values into the data.
    for (int k = 0; k < 64; ++k)
        v.voxels[static_cast<std::size_t>(k)] = static_cast<T>(offset + (k * 37) % 64);
    RenderVolumeParam p = v.Param();
    p.window = LinearWindow::FromStored(128 + offset, 256); // value - offset is the palette index
    // Three different bytes, so that a background written in the wrong byte order is noticed as
    // well.
    p.background[0] = 1;
    p.background[1] = 2;
    p.background[2] = 3;
    p.xStep = Vector3D(1, 0, 0);
    p.yStep = Vector3D(0, 1, 0);
    for (int z = 0; z < 4; ++z)
    {
        p.origin = Vector3D(0, 0, z);
        Frame f(4, 4);
        RenderMPRVolumes(&p, 1, f.View());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const int k = v.At(x, y, z) - offset;
                const unsigned char expected[4] = {static_cast<unsigned char>(k), static_cast<unsigned char>(k),
                                                   static_cast<unsigned char>(k), 255};
                ASSERT_EQ(0, std::memcmp(f.At(x, y), expected, 4)) << x << "," << y << "," << z;
            }
    }

    // x = -0.5, 0.5, 1.5, 2.5, 3.5 along row 1 of slice 2; then z = -0.5 and z = 3.5.
    p.origin = Vector3D(-0.5, 1, 2);
    // The five pixels are one voxel apart, so only the first and last fall on the excluded limits
    // and the three between them must be interpolated.
    Frame edge(5, 1);
    RenderMPRVolumes(&p, 1, edge.View());
    const unsigned char bg[4] = {1, 2, 3, 255};
    EXPECT_EQ(0, std::memcmp(edge.At(0, 0), bg, 4));
    EXPECT_EQ(0, std::memcmp(edge.At(4, 0), bg, 4));
    for (int x = 1; x < 4; ++x)
    {
        // Halfway between two voxels; (a + b) / 2 rounds half up.
        const double mean = (v.At(x - 1, 1, 2) + v.At(x, 1, 2)) / 2.0 - offset;
        // For x = 1 the two voxels hold 52 and 25 above the offset. Their mean is 38.5, so index
        // 39 is expected.
        EXPECT_EQ(edge.At(x, 0)[0], static_cast<int>(std::floor(mean + 0.5))) << x;
    }
    for (double z : {-0.5, 3.5})
    {
        p.origin = Vector3D(0, 0, z);
        Frame outside(4, 4);
        RenderMPRVolumes(&p, 1, outside.View());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(0, std::memcmp(outside.At(x, y), bg, 4)) << "z " << z;
    }
}

// Thin and thick slices (slabs that reach out of the volume on either side), four pixels at a time
// and one at a time.
TYPED_TEST(VolumeKernelTest, ObliqueSlicesFollowTheRuleAtAnyThreadCount)
{
    using T = TypeParam;
    const Volume<T> v = RandomVolume<T>(23, 19, 17, 5);
    const int width = 41, height = 37;
    const double slabs[4] = {1.0, 2.0, 3.7, 8.0};
    int round = 0;
    for (const Camera& c : Cameras(9))
        for (const LinearWindow& window : Windows<T>())
        {
            // Length 0 centres the image plane; the lines that follow move it and give the slab
            // its direction.
            RenderVolumeParam p = Aim(v.Param(), c.dir, c.right * 0.8, c.down * 0.8, width, height, 0.0);
            p.origin = p.origin + c.dir * (round % 7 - 3.0); // slices off the centre too
            // On odd rounds the slab's samples are 1.3 voxels apart, so they do not fall at
            // whole-voxel distances. Eight of them reach 4.55 voxels to either side.
            p.direction = c.dir * (round % 2 ? 1.3 : 1.0);
            // There are four windows per camera, so round % 4 alone would tie each window to one
            // slab for good. Adding round / 4 shifts the pairing with every camera: the first
            // window gets slab 1.0 in round 0 and slab 2.0 in round 4.
            p.slabSamples = slabs[(round + round / 4) % 4];
            p.window = window;
            p.colorTable = round % 2 ? Table() : nullptr;
            p.background[1] = 77;
            // The failure messages below print the number after this step, so the first
            // combination is reported as round 1. Subtract one to find the values that were used.
            ++round;
            const Frame expected = ReferenceSlice(p, width, height);
            // The same reference serves every lane width and thread count, since neither may
            // change a byte.
            for (VolumeKernel::SliceLanes lanes : {VolumeKernel::SliceLanes::Single, VolumeKernel::SliceLanes::Widest})
                for (int threads : {1, 4})
                {
                    SetRender2DThreadCount(threads);
                    Frame f(width, height);
                    VolumeKernel::DrawSlice(p, f.View(), lanes);
                    ASSERT_EQ(f.bytes, expected.bytes)
                        << "round " << round << " threads " << threads << " " << FirstDifference(f, expected);
                }
        }
}

// Rows drawn four pixels at a time against one at a time and the rule: narrow volumes (groups that
// touch the last columns), rows whose ends fall inside a group, and a checkerboard of the type's
// extremes whose edge samples extrapolate beyond the type's range.
TYPED_TEST(VolumeKernelTest, FourPixelLanesGiveTheBytesOfSingleOnes)
{
    using T = TypeParam;
    // Without AVX2 there is no second path to compare, so the test is reported as skipped and not
    // as passed.
    if (!VolumeKernel::SliceHasAvx2Lanes())
        GTEST_SKIP() << "no AVX2 here";
    // Neighbours alternate between the type's extremes, the steepest slope it can hold. At x =
    // -0.4, between 0 and 255, the sample is 1.4 * 0 - 0.4 * 255 = -102, which the window has to
    // take without wrapping.
    Volume<T> board{{6, 5, 4}, std::vector<T>(120)};
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                board.At(x, y, z) = (x + y + z) % 2 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    // The widths 2, 3, 5, 9 and 6 put a group of four pixels close to the last column in different
    // ways. In a volume two voxels wide almost any read beyond the neighbour leaves the row.
    const std::vector<Volume<T>> volumes = {RandomVolume<T>(2, 5, 3, 1), RandomVolume<T>(3, 4, 6, 2),
                                            RandomVolume<T>(5, 3, 4, 3), RandomVolume<T>(9, 7, 6, 4), board};
    const int width = 15, height = 11;
    int round = 0;
    for (const Volume<T>& v : volumes)
        for (const Camera& c : Cameras(21))
        {
            // Zooms of 0.3, 0.5, 0.7 and 0.9 voxels per pixel before the camera's own scale. Small
            // ones put several pixels between the same two voxels, larger ones spread a group over
            // more columns.
            const double zoom = 0.3 + 0.2 * (round % 4);
            RenderVolumeParam p = Aim(v.Param(), c.dir, c.right * zoom, c.down * zoom, width, height, 0.0);
            // Shifts the plane by -1, 0 or 1 voxel along the view and by up to 1.48 pixel steps
            // sideways, so that rows enter and leave the volume at different places within a
            // group.
            p.origin = p.origin + c.dir * (round % 3 - 1.0) + c.right * 0.37 * (round % 5);
            // Each volume is seen by nine cameras, so the window belonging to a given camera moves
            // on by one from volume to volume.
            p.window = Windows<T>()[static_cast<std::size_t>(round % 4)];
            p.colorTable = round % 2 ? Table() : nullptr;
            ++round;
            const Frame expected = ReferenceSlice(p, width, height);
            Frame single(width, height), four(width, height);
            VolumeKernel::DrawSlice(p, single.View(), VolumeKernel::SliceLanes::Single);
            VolumeKernel::DrawSlice(p, four.View(), VolumeKernel::SliceLanes::Widest);
            // Single pixels are checked against the rule first, then the lanes against the single
            // pixels. The failing line therefore tells whether the shared arithmetic or only the
            // wide path is wrong.
            ASSERT_EQ(single.bytes, expected.bytes) << "round " << round << " " << FirstDifference(single, expected);
            ASSERT_EQ(four.bytes, single.bytes) << "round " << round << " " << FirstDifference(four, single);
        }
}

// An even slab through a single slice: its samples lie on the slice's faces, outside, and the
// centre's sample stands in.
TYPED_TEST(VolumeKernelTest, AnEvenSlabThatMissesTheVolumeShowsItsCentre)
{
    using T = TypeParam;
    const Volume<T> flat = RandomVolume<T>(7, 6, 1, 9);
    RenderVolumeParam p = flat.Param();
    p.window = Windows<T>()[0];
    p.xStep = Vector3D(0.9, 0, 0);
    p.yStep = Vector3D(0, 0.8, 0);
    // All 8 x 7 centres lie inside the slice: x runs from -0.3 to 6.0 and y from -0.2 to 4.6. No
    // pixel is background, so each one has to use the fallback.
    p.origin = Vector3D(-0.3, -0.2, 0.0);
    // With one step along z and two samples, the slab reads at z = -0.5 and 0.5. Both are excluded
    // limits of a volume one slice thick, so no sample counts.
    p.direction = Vector3D(0, 0, 1);
    p.slabSamples = 2.0;
    // The expected frame is the same view drawn as a thin slice, which takes just the centre's
    // sample.
    const Frame centres = [&] {
        RenderVolumeParam thin = p;
        thin.slabSamples = 1.0;
        Frame f(8, 7);
        RenderMPRSlice(thin, f.View());
        return f;
    }();
    for (VolumeKernel::SliceLanes lanes : {VolumeKernel::SliceLanes::Single, VolumeKernel::SliceLanes::Widest})
    {
        Frame f(8, 7);
        VolumeKernel::DrawSlice(p, f.View(), lanes);
        EXPECT_EQ(f.bytes, centres.bytes) << FirstDifference(f, centres);
    }
}

// The last voxel of a volume just before a page that cannot be read: rows across the last row of the
// last slice, at several zooms, read nothing beyond it.
TYPED_TEST(VolumeKernelTest, SlicesReadNothingPastTheLastVoxel)
{
    using T = TypeParam;
    const Volume<T> v = RandomVolume<T>(9, 4, 3, 7);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Two pages are mapped so that the second can be made unreadable. Anything read beyond the
    // voxels then ends the process instead of quietly returning a neighbour's memory.
    void* memory = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    // The deleter unmaps both pages on every way out, including a failed ASSERT further down.
    std::unique_ptr<void, std::function<void(void*)>> unmap(memory, [page](void* m) { munmap(m, 2 * page); });
    ASSERT_EQ(0, mprotect(static_cast<char*>(memory) + page, page, PROT_NONE));
    const std::size_t bytes = v.voxels.size() * sizeof(T);
    // The copy ends exactly at the page border. It holds 9 * 4 * 3 = 108 voxels, at most 216
    // bytes, so it fits in the first page, and its even size keeps 16-bit voxels aligned.
    void* voxels = static_cast<char*>(memory) + page - bytes;
    std::memcpy(voxels, v.voxels.data(), bytes);

    RenderVolumeParam p = v.Param();
    // Only the pointer is replaced; format, dimensions and value range still describe the same
    // data. The reference reads these guarded voxels too.
    p.voxels = voxels;
    p.window = Windows<T>()[1];
    for (double zoom : {1.0, 0.7, 0.45})
    {
        const int width = static_cast<int>(9.0 / zoom);
        p.xStep = Vector3D(zoom, 0, 0);
        p.yStep = Vector3D(0, zoom * 0.5, 0.01);
        // The origin is worked back from the row's end, so that the last pixel is at x = 8.45 for
        // every zoom, just inside the limit of 8.5. At z = 1.97 and slightly above, samples blend
        // slice 1 with slice 2, the last one.
        p.origin = Vector3D(8.45 - zoom * (width - 1), 2.9, 1.97);
        const Frame expected = ReferenceSlice(p, width, 3);
        Frame f(width, 3);
        RenderMPRSlice(p, f.View());
        ASSERT_EQ(f.bytes, expected.bytes) << "zoom " << zoom << " " << FirstDifference(f, expected);
    }
}

// The projection against every sample of every ray: rays along the axes (swept plane by plane),
// turned and oblique, with and without the maxima, sampled every voxel and every third.
TYPED_TEST(VolumeKernelTest, ProjectionEqualsTheBruteForceMaximum)
{
    using T = TypeParam;
    for (unsigned seed : {1u, 2u})
    {
        const Volume<T> v = RandomVolume<T>(29, 21, 26, seed);
        // Built once per volume and only read afterwards. The shared pointer has to outlive the
        // draws, as the record holds just the raw pointer.
        const std::shared_ptr<const VolumeMaxima> maxima = VolumeMaxima::Build(v.Param());
        ASSERT_NE(maxima, nullptr);
        const int width = 37, height = 31;
        for (const Camera& c : Cameras(seed + 10))
            for (const LinearWindow& window : Windows<T>())
                for (int n : {1, 3})
                {
                    // The volume's diagonal is about 42.5 voxels, so rays of length 60 centred on
                    // it start and end outside whatever the direction, and clipping has work to do
                    // at both ends.
                    RenderVolumeParam p = Aim(v.Param(), c.dir, c.right, c.down, width, height, 60.0);
                    p.window = window;
                    p.colorTable = Table();
                    p.background[2] = 99;
                    // The reference ignores the maxima and the thread count, so one frame serves
                    // the four variants below.
                    const Frame expected = ReferenceRays(p, n, width, height);
                    for (bool withMaxima : {false, true})
                        for (int threads : {1, 4})
                        {
                            // With the maxima a ray may skip parts that cannot raise its result;
                            // without them it has to find the same result by sampling.
                            p.maxima = withMaxima ? maxima.get() : nullptr;
                            SetRender2DThreadCount(threads);
                            Frame f(width, height);
                            CastMIPRays(p, n, f.View());
                            ASSERT_EQ(f.bytes, expected.bytes)
                                << "seed " << seed << " dir " << c.dir.x << "," << c.dir.y << "," << c.dir.z << " n "
                                << n << " maxima " << withMaxima << " threads " << threads << " "
                                << FirstDifference(f, expected);
                        }
                }
    }
}

// The rays' AVX2 code and their scalar code both draw the brute-force maximum's bytes: oblique
// rays, rays a hair off the slices' axis along the last column and row, short and long steps,
// with and without the maxima.
template <typename T>
void ExpectBothRayPathsDrawTheReference(unsigned seed)
{
    const Volume<T> v = RandomVolume<T>(35, 22, 19, seed);
    const std::shared_ptr<const VolumeMaxima> maxima = VolumeMaxima::Build(v.Param());
    ASSERT_NE(maxima, nullptr);
    const int width = 33, height = 29;
    std::vector<RenderVolumeParam> views;
    // These rays are 80 voxels long against a diagonal of about 44, so they cross the whole box.
    for (const Camera& c : Cameras(seed + 20))
        views.push_back(Aim(v.Param(), c.dir, c.right, c.down, width, height, 80.0));
    RenderVolumeParam edge = v.Param();
    edge.xStep = Vector3D(1, 0, 0);
    edge.yStep = Vector3D(0, 1, 0);
    // The origin is (2, -7, -3): pixel 32 falls on x = 34 and pixel 28 on y = 21. Rows 0 to 6
    // start above the volume and cover rays that miss it.
    edge.origin = Vector3D(35 - width, 22 - height, -3); // the last pixels lie on the last column and row
    // A tilt this small leaves the ray practically on the last column, yet it is not exactly
    // parallel to the axis. Such a view must give the right picture whichever way a kernel
    // classifies it.
    for (const Vector3D& tilt : {Vector3D(1e-13, 1e-13, 40), Vector3D(-1e-13, 3e-14, -40)})
    {
        edge.direction = tilt;
        // The second tilt looks backwards, so it has to start beyond the last slice, 18, to cross
        // the volume.
        if (tilt.z < 0)
            edge.origin.z = 21;
        views.push_back(edge);
    }
    for (RenderVolumeParam p : views)
        for (const LinearWindow& window : Windows<T>())
            for (int n : {1, 9})
            {
                p.window = window;
                p.colorTable = Table();
                const Frame expected = ReferenceRays(p, n, width, height);
                for (bool withMaxima : {false, true})
                    for (bool avx2 : {false, true})
                    {
                        // The switch holds for the whole process. It is set back right after the
                        // draw and before the ASSERT, so a failure that returns from here does not
                        // leave AVX2 turned off for later tests.
                        VolumeKernel::AllowAvx2(avx2);
                        p.maxima = withMaxima ? maxima.get() : nullptr;
                        Frame f(width, height);
                        CastMIPRays(p, n, f.View());
                        VolumeKernel::AllowAvx2(true);
                        ASSERT_EQ(f.bytes, expected.bytes)
                            << "dir " << p.direction.x << "," << p.direction.y << "," << p.direction.z << " n " << n
                            << " maxima " << withMaxima << " avx2 " << avx2 << " " << FirstDifference(f, expected);
                    }
            }
}

// Runs the comparison for both 16-bit types. An ASSERT inside the helper returns from the helper
// only, so the second type is still checked and the thread count is still reset at the end.
TEST(VolumeKernels, AvxAndScalarRaysDrawTheBruteForceMaximum)
{
    if (!VolumeKernel::HasAvx2Path())
        GTEST_LOG_(INFO) << "no AVX2 on this processor: the scalar rays alone are checked";
    SetRender2DThreadCount(3);
    ExpectBothRayPathsDrawTheReference<std::uint16_t>(3);
    ExpectBothRayPathsDrawTheReference<std::int16_t>(4);
    SetRender2DThreadCount(0);
}

// The documented arithmetic, written out plainly: x-lerps, then y, then z, with g = 1 - f.
template <typename T>
double ReferenceSample(const Volume<T>& v, double x, double y, double z)
{
    // The cast truncates towards zero, so x = -0.3 gives index 0 and fraction -0.3. The weights
    // become 1.3 and -0.3, which extrapolates from the first two voxels instead of reading before
    // the first.
    const int i = static_cast<int>(x), j = static_cast<int>(y), k = static_cast<int>(z);
    const double fx = x - i, fy = y - j, fz = z - k;
    const double gx = 1 - fx, gy = 1 - fy, gz = 1 - fz;
    // On the last voxel of an axis the neighbour is that voxel again, so both weights fall on the
    // same value and nothing beyond the volume is read.
    const int i1 = i < v.dims[0] - 1 ? i + 1 : i, j1 = j < v.dims[1] - 1 ? j + 1 : j, k1 = k < v.dims[2] - 1 ? k + 1 : k;
    // The cast only gets past the accessor that is not const; nothing is written.
    Volume<T>& w = const_cast<Volume<T>&>(v);
    const double x00 = gx * w.At(i, j, k) + fx * w.At(i1, j, k);
    const double x10 = gx * w.At(i, j1, k) + fx * w.At(i1, j1, k);
    const double x01 = gx * w.At(i, j, k1) + fx * w.At(i1, j, k1);
    const double x11 = gx * w.At(i, j1, k1) + fx * w.At(i1, j1, k1);
    // Keep the order of these products and sums. Another grouping is equal on paper but can differ
    // in the last bit, and the test that uses this compares doubles exactly.
    return gz * (gy * x00 + fy * x10) + fz * (gy * x01 + fy * x11);
}

// The ranges stop 0.01 short of the excluded limits, so each of the 20000 points has to be
// accepted. The volume is small enough for them to reach its cells many times over.
TYPED_TEST(VolumeKernelTest, SamplesFollowTheDocumentedArithmeticBitForBit)
{
    using T = TypeParam;
    const Volume<T> v = RandomVolume<T>(9, 7, 5, 12);
    const RenderVolumeParam p = v.Param();
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> ux(-0.49, 8.49), uy(-0.49, 6.49), uz(-0.49, 4.49);
    for (int k = 0; k < 20000; ++k)
    {
        // Every fourth point on a voxel plane or the last column, where neighbours repeat.
        double x = ux(rng), y = uy(rng), z = uz(rng);
        // Rounding down makes the x fraction exactly 0. The lower limit of 0 is needed because a
        // point such as -0.3 would otherwise become -1, which is outside.
        if (k % 4 == 1)
            x = std::max(0.0, std::floor(x));
        // Moves the point to between 8.0 and 8.49, where column 8 is the last and stands in for
        // its own neighbour.
        if (k % 4 == 2)
            x = 8.0 + (x - std::floor(x)) * 0.49;
        double value = 0.0;
        ASSERT_TRUE(SampleTrilinear(p, x, y, z, value));
        ASSERT_EQ(value, ReferenceSample(v, x, y, z)) << x << "," << y << "," << z;
    }
}

// Checks that the maxima are true upper bounds, which is what lets a ray skip a brick or a row
// segment without changing its result. A bound that is too high passes here and would only cost
// speed; one that is too low fails.
TEST(VolumeMaxima, BoundEverySampleOfTheirBrickAndSegment)
{
    const Volume<std::int16_t> v = RandomVolume<std::int16_t>(20, 17, 11, 3);
    const auto maxima = VolumeMaxima::Build(v.Param());
    ASSERT_NE(maxima, nullptr);
    EXPECT_EQ(maxima->GetMax(), *std::max_element(v.voxels.begin(), v.voxels.end()));
    constexpr int shift = VolumeMaxima::kBrickShift;
    // The last index is shifted, not the size, so a volume that ends inside a brick still counts
    // that brick once.
    EXPECT_EQ(maxima->GetBrickCount(0), (19 >> shift) + 1);
    EXPECT_EQ(maxima->GetBrickCount(2), (10 >> shift) + 1);
    Volume<std::int16_t> copy = v;
    for (int z = 0; z < 11; ++z)
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 20; ++x)
            {
                // Every voxel a sample based in brick b reads: b's own and its far border.
                const int value = copy.At(x, y, z);
                // A sample based at z also reads z + 1, so a voxel counts for its own brick and
                // for that of z - 1. The two differ only on a brick's first voxel; elsewhere the
                // same brick is simply checked twice.
                for (int bz : {z >> shift, (z - 1) >> shift})
                    for (int by : {y >> shift, (y - 1) >> shift})
                        for (int bx : {x >> shift, (x - 1) >> shift})
                        {
                            // At coordinate 0 there is no brick before, and the shifted -1 stays
                            // negative, so that combination is left out.
                            if (bx >= 0 && by >= 0 && bz >= 0)
                            {
                                ASSERT_GE(maxima->GetBrickMax(bx, by, bz), value);
                            }
                        }
                // A segment covers 32 voxels of one row, so the 20 voxels of a row here all belong
                // to segment 0.
                ASSERT_GE(maxima->GetRowSegments(y, z)[x >> 5], value);
            }
    RenderVolumeParam other = v.Param();
    // A record with the same shape and voxels is recognised, while one with a slice fewer is not.
    // This tells whether maxima that were kept still belong to a record.
    EXPECT_TRUE(maxima->Describes(other));
    other.dims[2] = 10;
    EXPECT_FALSE(maxima->Describes(other));
    other = v.Param();
    other.format = PixelFormat::FromDicom(32, 1, 1);
    // Maxima are not built for 32-bit voxels; the caller gets a null pointer and has to be ready
    // for it.
    EXPECT_EQ(VolumeMaxima::Build(other), nullptr);
}

// The maxima asked to stop part-way: no slice is begun after the answer, and nothing is kept.
TEST(VolumeMaxima, AStopEndsTheBuildWithinAFewSlicesAndLeavesNothing)
{
    const Volume<std::uint16_t> v = RandomVolume<std::uint16_t>(40, 24, 200, 5);
    for (int threads : {1, 4})
    {
        // With one thread the two limits below meet, so the number of asks must be exact. With
        // four, each of the other three threads may ask once more while the stop is being
        // answered: a stop after 37 allows 37 to 40.
        SetRender2DThreadCount(threads);
        for (long after : {1L, 37L})
        {
            VornDicomCommon::StopAfterAsks stop(after);
            EXPECT_EQ(VolumeMaxima::Build(v.Param(), &stop), nullptr) << after;
            EXPECT_GE(stop.GetAsks(), after);
            EXPECT_LE(stop.GetAsks(), after + threads - 1) << after << " threads " << threads;
        }
    }
    // Never asked to stop: what a build without a request makes.
    VornDicomCommon::StopRequest never;
    // A request that never says stop must not change the result, so this build is compared with
    // one that was given no request.
    const auto asked = VolumeMaxima::Build(v.Param(), &never);
    const auto plain = VolumeMaxima::Build(v.Param());
    ASSERT_TRUE(asked && plain);
    EXPECT_EQ(asked->GetMax(), plain->GetMax());
    // One factor is widened first, so the product is formed in size_t.
    const std::size_t bricks =
        static_cast<std::size_t>(plain->GetBrickCount(0)) * plain->GetBrickCount(1) * plain->GetBrickCount(2);
    EXPECT_TRUE(std::equal(plain->GetBrickData(), plain->GetBrickData() + bricks, asked->GetBrickData()));
    // The rows of a slice are stored one after another, so a single comparison covers all 24 rows
    // with their segments. The ASSERT stops at the first slice that differs.
    for (int z = 0; z < 200; ++z)
        ASSERT_TRUE(std::equal(plain->GetRowSegments(0, z), plain->GetRowSegments(0, z) + 24 * plain->GetSegmentCount(),
                               asked->GetRowSegments(0, z)));
}

// A projection asked to stop draws the tiles or bands of rays it began before the answer and
// leaves the others as the target held them; never asked, it draws the same bytes as without.
TEST(VolumeKernels, AStoppedProjectionDrawsOnlyWhatItBeganAndAnUnaskedOneTheSameBytes)
{
    const Volume<std::int16_t> v = RandomVolume<std::int16_t>(40, 40, 40, 4);
    const std::shared_ptr<const VolumeMaxima> maxima = VolumeMaxima::Build(v.Param());
    const int width = 96, height = 96;
    constexpr int kThreads = 4;
    SetRender2DThreadCount(kThreads);
    for (const Camera& c : Cameras(3))
    {
        // The cube's diagonal is about 67.5 voxels, so rays of length 80 cross it completely from
        // every camera.
        RenderVolumeParam p = Aim(v.Param(), c.dir, c.right, c.down, width, height, 80.0);
        p.colorTable = Table();
        p.maxima = maxima.get();
        Frame plain(width, height);
        // Drawn without a stop request, this frame is the yardstick for the other two. It also
        // shows that one record at level 1 gives the same bytes through RenderMIPVolumes as
        // through the ray kernel directly.
        CastMIPRays(p, 1, plain.View());
        VornDicomCommon::StopRequest never;
        p.stop = &never;
        Frame unasked(width, height);
        RenderMIPVolumes(&p, 1, 1, unasked.View());
        EXPECT_EQ(unasked.bytes, plain.bytes);

        // A stop object counts its asks, so every camera gets a fresh one. With four threads the
        // count may end between 3 and 6.
        VornDicomCommon::StopAfterAsks stop(3);
        p.stop = &stop;
        Frame stopped(width, height);
        RenderMIPVolumes(&p, 1, 1, stopped.View());
        EXPECT_GE(stop.GetAsks(), 3);
        EXPECT_LE(stop.GetAsks(), 3 + kThreads - 1);
        int untouched = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // Every pixel drawn is opaque; the target was filled with 0xAB.
                const unsigned char* pixel = stopped.At(x, y);
                // A pixel has to be wholly old or wholly new: either all four bytes still hold the
                // fill, or they equal the uninterrupted frame. A half-written pixel fails one of
                // the two branches.
                if (pixel[3] != 255)
                {
                    ++untouched;
                    ASSERT_TRUE(std::all_of(pixel, pixel + 4, [](unsigned char b) { return b == 0xAB; }));
                }
                else
                    ASSERT_TRUE(std::equal(pixel, pixel + 4, plain.At(x, y)));
            }
        // Makes sure the stop took effect early: more than 4608 of the 9216 pixels must be left
        // alone. Without this check a projection that ignored the request would pass all
        // comparisons above.
        EXPECT_GT(untouched, width * height / 2) << c.dir.x << "," << c.dir.y << "," << c.dir.z;
    }
}

// One ray and what clipping should make of it. The clipped ends count only for a hit; for a miss
// they stay empty and the test expects the given ends back.
struct ClipCase
{
    const char* name;
    Vector3D start, end;
    bool hits;
    Vector3D clippedStart, clippedEnd;
};

class ClipRay : public ::testing::TestWithParam<ClipCase>
{
};

TEST_P(ClipRay, KeepsThePartInsideTheBox)
{
    const ClipCase& c = GetParam();
    // Bounds are last voxel indices, so this box belongs to a volume of 10 x 5 x 20 voxels.
    const std::uint64_t bounds[3] = {9, 4, 19};
    Vector3D a = c.start, e = c.end;
    ASSERT_EQ(ClipRayToVolume(bounds, a, e), c.hits);
    // A refused ray must come back unchanged, so the ends that went in are what is expected after
    // a miss.
    const Vector3D wantA = c.hits ? c.clippedStart : c.start, wantE = c.hits ? c.clippedEnd : c.end;
    for (const auto& pair : {std::make_pair(a, wantA), std::make_pair(e, wantE)})
    {
        // NaN is not equal to itself and infinity has no useful distance, so only the kind of
        // value is compared. Looking at x is enough because the table puts its non-finite numbers
        // there; y and z are then skipped.
        if (!std::isfinite(pair.second.x))
        {
            EXPECT_EQ(std::isnan(pair.first.x), std::isnan(pair.second.x));
            EXPECT_EQ(std::isinf(pair.first.x), std::isinf(pair.second.x));
            continue;
        }
        EXPECT_NEAR(pair.first.x, pair.second.x, 1e-12);
        EXPECT_NEAR(pair.first.y, pair.second.y, 1e-12);
        EXPECT_NEAR(pair.first.z, pair.second.z, 1e-12);
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The diagonal ray ends at (4, 4, 4) because y has the smallest bound. The ray towards (20, 1, 2)
// reaches x = 9 at 0.45 of its way, hence 0.45 and 0.9. The one that touches a corner enters at x
// = 0 exactly where it leaves at y = 4, and still counts as a hit of length 0. Names become test
// names, so each must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipRay,
    ::testing::Values(ClipCase{"Inside", {1, 1, 1}, {2, 3, 4}, true, {1, 1, 1}, {2, 3, 4}},
                      ClipCase{"ThroughAlongZ", {3, 2, -10}, {3, 2, 30}, true, {3, 2, 0}, {3, 2, 19}},
                      ClipCase{"Backwards", {3, 2, 30}, {3, 2, -10}, true, {3, 2, 19}, {3, 2, 0}},
                      ClipCase{"Diagonal", {-1, -1, -1}, {11, 11, 11}, true, {0, 0, 0}, {4, 4, 4}},
                      ClipCase{"ParallelOutside", {3, 5, -10}, {3, 5, 30}, false, {}, {}},
                      ClipCase{"PointingAway", {3, 2, 25}, {3, 2, 40}, false, {}, {}},
                      ClipCase{"StopsShort", {3, 2, -10}, {3, 2, -1}, false, {}, {}},
                      ClipCase{"TouchesACorner", {-1, 3, 0}, {1, 5, 0}, true, {0, 4, 0}, {0, 4, 0}},
                      ClipCase{"ExitsThroughASideThatIsNotLast", {0, 0, 0}, {20, 1, 2}, true, {0, 0, 0}, {9, 0.45, 0.9}},
                      ClipCase{"NaNStart", {kNaN, 1, 1}, {2, 2, 2}, false, {}, {}},
                      ClipCase{"InfiniteEnd", {1, 1, 1}, {std::numeric_limits<double>::infinity(), 2, 2}, false, {},
                               {}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// Returns a reference, so callers can set a coordinate as well as read it, which lets one loop
// handle all three axes. Any number other than 0 or 1 selects z.
double& Axis(Vector3D& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Rays along one axis that lie on a face of another, put outside it by a rounding error of the
// view's geometry (a hair within 1e-7) or clearly: the hair is kept and moved onto the face, the
// rest is refused; on every axis and both faces, exactly parallel or drifting outwards by a hair.
TEST(ClipRayToVolume, RaysOnAFaceAreKeptWithinTheTolerance)
{
    const std::uint64_t bounds[3] = {9, 4, 19};
    // One axis is the face the ray lies on and another is the one it runs along. The third stays
    // at 2, which is inside every bound, so it cannot cause a refusal.
    for (int across = 0; across < 3; ++across)
        for (int along : {(across + 1) % 3, (across + 2) % 3})
            for (bool last : {false, true})
                for (double outside : {0.0, 5e-8, 9e-8, 2e-7, 1e-6, 0.5})
                    for (double drift : {0.0, 1e-12})
                    {
                        const double face = last ? static_cast<double>(bounds[across]) : 0.0;
                        const double outwards = last ? 1.0 : -1.0;
                        Vector3D start(2, 2, 2), end(2, 2, 2);
                        // The ray starts 10 voxels before the box and ends 10 behind it, so only
                        // its distance from the face can make it miss.
                        Axis(start, along) = -10;
                        Axis(end, along) = static_cast<double>(bounds[along]) + 10;
                        Axis(start, across) = face + outwards * outside;
                        Axis(end, across) = face + outwards * (outside + drift);
                        Vector3D givenStart = start, givenEnd = end;
                        // Offsets of 0, 5e-8 and 9e-8 are kept and those from 2e-7 on are refused.
                        // The drift of 1e-12 is too small to carry 9e-8 over the limit, so it does
                        // not enter the expectation.
                        const bool kept = outside < 1e-7;
                        SCOPED_TRACE("across " + std::to_string(across) + " along " + std::to_string(along) +
                                     (last ? " last" : " first") + " face, outside " + std::to_string(outside) +
                                     " drift " + std::to_string(drift));
                        ASSERT_EQ(ClipRayToVolume(bounds, start, end), kept);
                        if (kept)
                        {
                            // Exact equality is meant: an x of 9.00000005 has to become 9 itself,
                            // so that later sampling does not start from a point outside the box.
                            EXPECT_EQ(Axis(start, across), face);
                            EXPECT_EQ(Axis(end, across), face);
                            EXPECT_EQ(Axis(start, along), 0.0);
                            EXPECT_EQ(Axis(end, along), static_cast<double>(bounds[along]));
                        }
                        else
                        {
                            for (int axis = 0; axis < 3; ++axis)
                            {
                                EXPECT_EQ(Axis(start, axis), Axis(givenStart, axis));
                                EXPECT_EQ(Axis(end, axis), Axis(givenEnd, axis));
                            }
                        }
                    }
}

// Projections along the slices whose first or last column of rays lies a hair outside the voxel
// box show the maximum of that voxel column, swept plane by plane (exactly along the axis) or
// walked ray by ray (tilted by a hair).
TEST(VolumeKernels, RaysOnTheFirstAndLastVoxelPlaneShowTheirVoxels)
{
    // The expected value is the plain maximum over the six voxels of a column, without
    // interpolation, because the rays run practically through the voxel centres.
    const Volume<std::uint8_t> v = RandomVolume<std::uint8_t>(5, 4, 6, 8);
    RenderVolumeParam p = v.Param();
    p.window = LinearWindow::FromStored(128, 256); // stored value = palette index
    p.colorTable = Table();
    p.background[0] = 3;
    p.xStep = Vector3D(1, 0, 0);
    p.yStep = Vector3D(0, 1, 0);
    for (double hair : {-1e-12, 1e-12, -9e-8})
        for (double tilt : {0.0, 1e-13})
        {
            // Negative hairs push the first column and row outside the box, the positive one
            // pushes out the last. From z = -2 over 10 voxels the ray covers all six slices, and
            // clipping makes its samples start at slice 0.
            p.origin = Vector3D(hair, hair, -2);
            p.direction = Vector3D(tilt, 0, 10);
            Frame f(5, 4);
            CastMIPRays(p, 1, f.View());
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x)
                {
                    int top = 0;
                    for (int z = 0; z < 6; ++z)
                        top = std::max<int>(top, const_cast<Volume<std::uint8_t>&>(v).At(x, y, z));
                    unsigned char expected[4];
                    // The sideways hair mixes in neighbours with a weight of at most about 1e-7
                    // per axis. That shifts an 8-bit sample by less than 1e-4, too little to
                    // change the rounded palette index.
                    Colour(p, top, expected);
                    ASSERT_EQ(0, std::memcmp(f.At(x, y), expected, 4))
                        << x << "," << y << " hair " << hair << " tilt " << tilt;
                }
        }
}

// A ray that only touches the box takes no sample: it shows the colour of -65535, not the
// background; a ray that never meets the box shows the background.
TEST(VolumeKernels, EmptyClippedRayIsColouredAndAMissedRayIsBackground)
{
    Volume<std::uint8_t> v{{4, 4, 4}, std::vector<std::uint8_t>(64, 200)};
    RenderVolumeParam p = v.Param();
    p.colorTable = Table();
    p.background[0] = 9;
    p.xStep = Vector3D(1, 0, 0);
    p.yStep = Vector3D(0, 1, 0);
    p.origin = Vector3D(-1, 3, -1); // pixel (1, 0) grazes the edge x = 0, y = 3 from z = -1 to ...
    p.direction = Vector3D(0, 0, 1); // ... z = 0: one point, length 0
    Frame f(3, 2);
    CastMIPRays(p, 1, f.View());
    unsigned char empty[4], background[4];
    // The colour goes through the record's own window and table like any sample's, so the
    // expectation follows whatever window the record has.
    Colour(p, -65535.0, empty);
    Background(p, background);
    EXPECT_EQ(0, std::memcmp(f.At(1, 0), empty, 4));
    EXPECT_EQ(0, std::memcmp(f.At(0, 0), background, 4)); // x = -1: never inside
    EXPECT_EQ(0, std::memcmp(f.At(1, 1), background, 4)); // y = 4: beyond the last row
}

// Checks how several records combine: each later layer is mixed into the result so far as old * (1
// - ratio) + new * ratio, cut to a whole number after every layer. The first record is drawn as it
// is, whatever its ratio.
TEST(VolumeKernels, LayersBlendInRecordOrderWithTruncation)
{
    Volume<std::uint8_t> a{{4, 4, 4}, std::vector<std::uint8_t>(64, 100)};
    Volume<std::uint8_t> b{{4, 4, 4}, std::vector<std::uint8_t>(64, 201)};
    Volume<std::uint8_t> c{{4, 4, 4}, std::vector<std::uint8_t>(64, 30)};
    // Takes the record by value and returns the changed copy, so one volume can serve several
    // cases. Its voxels are still borrowed from the volumes above.
    auto slice = [](RenderVolumeParam p, double ratio)
    {
        p.origin = Vector3D(0, 0, 1);
        p.xStep = Vector3D(1, 0, 0);
        p.yStep = Vector3D(0, 1, 0);
        p.blendRatio = ratio;
        return p;
    };
    struct Case
    {
        std::vector<RenderVolumeParam> records;
        int expected;
    };
    // The fifth case shows both rules: the first ratio of 0.3 has no effect, and 150.5 is cut to
    // 150 before the third layer is added. In the last case 100 * (1 - 7) + 201 * 7 = 807, which
    // has to end at 255.
    const std::vector<Case> cases = {
        {{slice(a.Param(), 1.0)}, 100},
        {{slice(a.Param(), 1.0), slice(b.Param(), 0.5)}, 150},               // trunc(50 + 100.5)
        {{slice(a.Param(), 1.0), slice(b.Param(), 0.0)}, 100},
        {{slice(a.Param(), 1.0), slice(b.Param(), 1.0)}, 201},
        {{slice(a.Param(), 0.3), slice(b.Param(), 0.5), slice(c.Param(), 0.25)}, 120}, // 150, then trunc(112.5 + 7.5)
        {{slice(a.Param(), 1.0), slice(b.Param(), 7.0)}, 255},              // clamped, never wrapped
    };
    VolumeLayers layers;
    for (const Case& k : cases)
        for (VolumeLayers* buffers : {static_cast<VolumeLayers*>(nullptr), &layers})
        {
            Frame f(4, 4);
            RenderMPRVolumes(k.records.data(), static_cast<int>(k.records.size()), f.View(), buffers);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    ASSERT_EQ(f.At(x, y)[0], k.expected) << k.records.size() << " records";
            ASSERT_EQ(f.At(3, 3)[3], 255);
        }
}

TEST(VolumeKernels, WhatCannotBeDrawnShowsTheBackgroundAndNarrowTargetsStayUntouched)
{
    std::vector<std::uint32_t> wide(64, 5);
    RenderVolumeParam p;
    p.dims[0] = p.dims[1] = p.dims[2] = 4;
    p.voxels = wide.data();
    p.format = PixelFormat::FromDicom(32, 0, 1); // no kernel reads 32-bit voxels
    p.background[0] = 40;
    p.xStep = Vector3D(1, 0, 0);
    p.yStep = Vector3D(0, 1, 0);
    p.direction = Vector3D(0, 0, 9);
    unsigned char background[4];
    Background(p, background);
    RenderVolumeParam colour = p;
    // Each of the three records has one reason of its own not to be drawn: 32-bit voxels, three
    // samples per pixel, or no voxels at all.
    colour.format = PixelFormat::FromDicom(8, 0, 3);
    RenderVolumeParam empty = p;
    empty.format = PixelFormat::FromDicom(8, 0, 1);
    empty.voxels = nullptr;
    for (const RenderVolumeParam& record : {p, colour, empty})
    {
        Frame slice(4, 3), rays(4, 3), reduced(4, 3);
        RenderMPRVolumes(&record, 1, slice.View());
        RenderMIPVolumes(&record, 1, 1, rays.View());
        // Level 2 takes the reduced path, which has to fall back to the background just as the
        // direct one does.
        RenderMIPVolumes(&record, 1, 2, reduced.View());
        for (const Frame* f : {&slice, &rays, &reduced})
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    ASSERT_EQ(0, std::memcmp(f->At(x, y), background, 4));
    }

    Volume<std::uint8_t> v{{4, 4, 4}, std::vector<std::uint8_t>(64, 7)};
    RenderVolumeParam good = v.Param();
    good.direction = Vector3D(0, 0, 9);
    good.xStep = Vector3D(1, 0, 0);
    good.yStep = Vector3D(0, 1, 0);
    // At two pixels wide the target is too narrow for every entry point, and not even the
    // background is written. The call with a null record list leaves it alone as well.
    Frame narrow(2, 5);
    const std::vector<unsigned char> untouched = narrow.bytes;
    RenderMPRVolumes(&good, 1, narrow.View());
    RenderMIPVolumes(&good, 1, 1, narrow.View());
    RenderMPRSlice(good, narrow.View());
    CastMIPRays(good, 1, narrow.View());
    RenderMPRVolumes(nullptr, 1, narrow.View());
    EXPECT_EQ(narrow.bytes, untouched);
    Frame fine(4, 4);
    const std::vector<unsigned char> before = fine.bytes;
    RenderMIPVolumes(&good, 0, 1, fine.View());
    // The view is made from a pointer to const, so it is read-only and nothing may be written
    // through it. The call before it passes zero records, which also leaves the target as it was.
    RenderMIPVolumes(&good, 1, 1, PixelView::Packed(PixelFormat::Bgra32(), 4, 4, static_cast<const void*>(fine.bytes.data())));
    EXPECT_EQ(fine.bytes, before);

    // A reduced image of 2 pixels (6 / 3) is not traced: background, not stale bytes.
    good.background[1] = 61;
    Frame small(6, 6);
    // The target itself is wide enough, unlike the narrow one above, so it is filled with
    // background although no ray is traced.
    RenderMIPVolumes(&good, 1, 3, small.View());
    unsigned char bg[4];
    Background(good, bg);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(0, std::memcmp(small.At(x, y), bg, 4));
}

// Level 3 on a 100 x 100 view traces 34 x 34 rays with steps three times as long, sampled every
// third voxel, and enlarges them bilinearly.
TEST(VolumeKernels, LevelOfDetailTracesAReducedImageAndEnlargesIt)
{
    const Volume<std::uint16_t> v = RandomVolume<std::uint16_t>(30, 30, 30, 8);
    RenderVolumeParam p = Aim(v.Param(), Vector3D(0.3, 0.4, 1.0), Vector3D(0.3, 0, 0), Vector3D(0, 0.3, 0), 100, 100,
                              80.0);
    p.window = LinearWindow::FromStored(30000, 40000);
    p.colorTable = Table();
    p.background[0] = 17;
    // The copy is compared at the end, as the reduced trace needs longer steps but must not write
    // them into the caller's record.
    const RenderVolumeParam before = p;
    Frame f(100, 100);
    RenderMIPVolumes(&p, 1, 3, f.View());

    RenderVolumeParam reduced = p;
    // The origin stays the same and only the steps grow, so pixel (0, 0) of the reduced image is
    // the same ray as in the full view. 100 / 3 is rounded up to 34, so the reduced image reaches
    // the view's far edge.
    reduced.xStep = p.xStep * 3;
    reduced.yStep = p.yStep * 3;
    const Frame rays = ReferenceRays(reduced, 3, 34, 34);
    Frame expected(100, 100);
    Render2DParam enlarge;
    // Target pixel x reads the reduced image at x / 3, so pixel 99 falls on column 33, its last
    // one.
    enlarge.xStep = VornDicomArithmetic::Vector2D(1.0 / 3, 0);
    enlarge.yStep = VornDicomArithmetic::Vector2D(0, 1.0 / 3);
    enlarge.background[0] = 17;
    Render2DImage(PixelView::Packed(PixelFormat::Bgra32(), 34, 34, rays.bytes.data()), enlarge, expected.View());
    EXPECT_EQ(f.bytes, expected.bytes) << FirstDifference(f, expected);
    EXPECT_EQ(p.xStep.x, before.xStep.x); // the record is left as it was
    EXPECT_EQ(p.yStep.y, before.yStep.y);
}

// A record without a colour table shows the palette index in all three colour bytes. With centre
// 128 and width 256 the index equals the stored value, so 90 stays 90.
TEST(VolumeKernels, NullTableIsAGreyRamp)
{
    Volume<std::uint8_t> v{{4, 4, 4}, std::vector<std::uint8_t>(64, 90)};
    RenderVolumeParam p = v.Param();
    p.origin = Vector3D(0, 0, 0);
    p.xStep = Vector3D(1, 0, 0);
    p.yStep = Vector3D(0, 1, 0);
    p.window = LinearWindow::FromStored(128, 256);
    Frame f(4, 4);
    RenderMPRVolumes(&p, 1, f.View());
    const unsigned char grey[4] = {90, 90, 90, 255};
    EXPECT_EQ(0, std::memcmp(f.At(2, 2), grey, 4));
}

// A volume of more than 2^31 voxels: the voxel at index 2^31 + 14341 is read where it is. The
// voxels are an untouched anonymous mapping, so only the pages read are ever made.
TEST(VolumeKernels, VoxelIndicesBeyondTwoToThe31Hold)
{
    const int nx = 2048, ny = 1024, nz = 1025;
    const std::size_t bytes = static_cast<std::size_t>(nx) * ny * nz;
    // Anonymous memory reads as zero, so every voxel except the one written is 0. MAP_NORESERVE
    // asks for no swap space to be set aside for the roughly 2 GiB.
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::unique_ptr<void, std::function<void(void*)>> unmap(memory, [bytes](void* m) { munmap(m, bytes); });
    auto* voxels = static_cast<std::uint8_t*>(memory);
    // The first factor is widened to size_t, since 2048 * 1024 * 1024 is already 2^31 and does not
    // fit an int.
    const std::size_t far = static_cast<std::size_t>(nx) * ny * 1024 + 7 * nx + 5;
    ASSERT_GT(far, std::size_t{1} << 31);
    voxels[far] = 250;

    RenderVolumeParam p;
    p.dims[0] = nx;
    p.dims[1] = ny;
    p.dims[2] = nz;
    p.voxels = voxels;
    p.format = PixelFormat::FromDicom(8, 0, 1);
    // The record is filled by hand and its largest value is stated, because scanning for it as
    // Param does would touch every page of the mapping.
    p.maxValue = 250;
    p.window = LinearWindow::FromStored(128, 256);
    p.xStep = Vector3D(1, 0, 0);
    p.yStep = Vector3D(0, 1, 0);
    p.origin = Vector3D(3, 7, 1024); // pixel (2, 0) is voxel (5, 7, 1024)
    Frame slice(4, 1);
    RenderMPRSlice(p, slice.View());
    EXPECT_EQ(slice.At(2, 0)[0], 250);
    // The neighbouring pixel is voxel (4, 7, 1024), which must still read 0. This catches an index
    // that is off by one as well as one that has wrapped.
    EXPECT_EQ(slice.At(1, 0)[0], 0);

    p.origin = Vector3D(3, 7, -5); // rays along z through the same column
    // The ray is clipped to z = 0 .. 1024, so the bright voxel is the last of its 1025 samples.
    // The pixel beside it runs through an empty column and stays 0.
    p.direction = Vector3D(0, 0, 2000);
    Frame rays(4, 1);
    CastMIPRays(p, 1, rays.View());
    EXPECT_EQ(rays.At(2, 0)[0], 250);
    EXPECT_EQ(rays.At(3, 0)[0], 0);
}

// Coordinates that are not finite are outside: nothing is truncated to an index.
TEST(VolumeKernels, NonFiniteGeometryShowsTheBackground)
{
    Volume<std::uint8_t> v{{4, 4, 4}, std::vector<std::uint8_t>(64, 90)};
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // One bad coordinate per case, each on another axis, so a check that covers only some axes or
    // only NaN is found out.
    for (const Vector3D& origin : {Vector3D(nan, 0, 0), Vector3D(0, inf, 1), Vector3D(1, 1, -inf)})
    {
        RenderVolumeParam p = v.Param();
        p.origin = origin;
        p.xStep = Vector3D(1, 0, 0);
        p.yStep = Vector3D(0, 1, 0);
        p.direction = Vector3D(0, 0, 1);
        p.background[0] = 33;
        unsigned char bg[4];
        Background(p, bg);
        Frame slice(3, 3), rays(3, 3);
        RenderMPRSlice(p, slice.View());
        CastMIPRays(p, 1, rays.View());
        for (const Frame* f : {&slice, &rays})
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    ASSERT_EQ(0, std::memcmp(f->At(x, y), bg, 4));
        double value = 0.0;
        // The sampler is asked directly too, as the kernels could reject such a view before they
        // ever reach it.
        EXPECT_FALSE(SampleTrilinear(p, origin.x, origin.y, origin.z, value));
    }
}

TEST(VolumeKernels, TrilinearSampleWeighsTheEightNeighbours)
{
    // With x running fastest, the first pair is the row y = 0, z = 0, and the last voxel, 1000, is
    // (1, 1, 1).
    Volume<std::int16_t> v{{2, 2, 2}, {-100, 100, 300, -300, 0, 500, 40, 1000}};
    RenderVolumeParam p = v.Param();
    double value = 0.0;
    ASSERT_TRUE(SampleTrilinear(p, 0.5, 0.5, 0.5, value));
    // At the centre all eight weights are 1/8, so the result is the plain mean, 1540 / 8 = 192.5.
    EXPECT_DOUBLE_EQ(value, (-100 + 100 + 300 - 300 + 0 + 500 + 40 + 1000) / 8.0);
    ASSERT_TRUE(SampleTrilinear(p, 1.2, 1.4, 1.0, value)); // the last voxel on every axis repeats
    EXPECT_DOUBLE_EQ(value, 1000.0);
    ASSERT_TRUE(SampleTrilinear(p, -0.25, 0, 0, value)); // extrapolated from the first two
    // The weights are 1.25 and -0.25: -125 - 25 = -150, which is below both voxels.
    EXPECT_DOUBLE_EQ(value, -100 - 0.25 * 200);
    // 1.5 is half a voxel past the last one, and that limit itself is already outside.
    EXPECT_FALSE(SampleTrilinear(p, 1.5, 0, 0, value));
}

} // namespace
