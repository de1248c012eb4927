// The volume kernels on a 512 x 512 x 300 16-bit CT-like volume into a 512 x 512 view, at one thread
// and at all threads (medians of several runs, wall-clock), each against a peer or limit measured in
// the same run:
//  (1) an oblique MPR slice (trilinear, windowed to BGRA) against VTK's vtkImageReslice (trilinear);
//  (2) the maximum-intensity projection along an oblique camera against VTK's reslice in slab-max
//      mode over the depth the volume fills along the rays, and along the slices against the memory
//      limit: a streaming max-reduction that reads the slices one after another, contiguously;
//  (3) the projection while dragging (levels of detail 2, 3 and 4) into a 1000 x 1000 view, in
//      frames per second.
// VTK's output grid puts its point (i, j) where our view pixel (i, j) samples, its slab runs along
// our rays over the depth the volume fills, and the benchmark prints how far its pictures lie from
// ours in grey levels.
// The VTK peer needs VTK 9 (Debian: apt-get install libvtk9-dev) and
// -DKASTORIN_BENCH_VTK=ON; without it the VTK figures are estimated from plain OpenMP loops timed
// here, by the ratios measured once beside VTK 9.1 (see kVtkPerPlain). Build optimised:
// cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON -DKASTORIN_BENCH_VTK=ON

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <omp.h>
#include <unistd.h>

#include "foundation/Angle.h"
#include "foundation/Vector3D.h"
#include "scene/GreyShader.h"
#include "scene/LinearWindow.h"
#include "scene/Render2DImage.h"
#include "scene/RenderVolumeParam.h"
#include "scene/VolumeKernels.h"
#include "scene/VolumeLayers.h"
#include "scene/VolumeMaxima.h"

#ifdef KASTORIN_WITH_VTK
#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkSMPTools.h>
#include <vtkUnsignedShortArray.h>
#endif

using VornDicomArithmetic::Vector3D;
using namespace VornDicomScene;

namespace
{

constexpr int kColumns = 512, kRows = 512, kSlices = 300;
constexpr int kView = 512;
constexpr double kIntercept = -1024.0;
// The scenes' default window (rescaled units).
constexpr double kWindowWidth = 400.0, kWindowCenter = 30.0;

// A torso: air around an elliptic body of soft tissue under a layer of fat, lungs in the upper
// half, a spine, an aorta with contrast and ribs, all with CT-like noise (HU + 1024 stored).
std::vector<std::uint16_t> MakeTorso()
{
    std::vector<std::uint16_t> v(static_cast<std::size_t>(kColumns) * kRows * kSlices);
#pragma omp parallel for schedule(static)
    for (int z = 0; z < kSlices; ++z)
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
            {
                const double ex = (x - 256.0) / 210.0, ey = (y - 270.0) / 150.0;
                const double r = std::sqrt(ex * ex + ey * ey);
                double hu = -1000.0;
                if (r < 1.0)
                {
                    hu = r > 0.93 ? -100.0 : 40.0;
                    const double lx = (std::fabs(x - 256.0) - 95.0) / 70.0, ly = (y - 250.0) / 95.0;
                    if (z > 150 && lx * lx + ly * ly < 1.0)
                        hu = -800.0;
                    const double sx = x - 256.0, sy = y - 370.0;
                    if (sx * sx + sy * sy < 22.0 * 22.0)
                        hu = sx * sx + sy * sy > 16.0 * 16.0 ? 1200.0 : 500.0;
                    const double ax = x - 270.0, ay = y - 320.0;
                    if (ax * ax + ay * ay < 13.0 * 13.0)
                        hu = 300.0;
                    if (z > 150 && (z % 25) < 5 && r > 0.86 && r < 0.9 && y < 330)
                        hu = 900.0;
                }
                // Deterministic noise, about 15 HU.
                std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                                  static_cast<std::uint32_t>(z) * 83492791u;
                h ^= h >> 13;
                h *= 0x5bd1e995u;
                h ^= h >> 15;
                const double noise = (static_cast<double>(h & 0xFFFF) / 65535.0 - 0.5) * 52.0;
                const double stored = std::min(4095.0, std::max(0.0, hu - kIntercept + noise));
                v[static_cast<std::size_t>(x) + kColumns * (static_cast<std::size_t>(y) + kRows * z)] =
                    static_cast<std::uint16_t>(stored);
            }
    return v;
}

RenderVolumeParam Record(const std::vector<std::uint16_t>& voxels)
{
    RenderVolumeParam p;
    p.dims[0] = kColumns;
    p.dims[1] = kRows;
    p.dims[2] = kSlices;
    p.voxels = voxels.data();
    p.format = PixelFormat::FromDicom(16, 0, 1);
    p.window = LinearWindow::FromRescaled(kWindowWidth, kWindowCenter, 1.0, kIntercept);
    const auto range = std::minmax_element(voxels.begin(), voxels.end());
    p.minValue = *range.first;
    p.maxValue = *range.second;
    return p;
}

// A turned frame: the slice normal (and ray direction) tilted 30 degrees from the slices' axis,
// the view's x and y one voxel per pixel across it, centred on the volume.
struct Frame3
{
    Vector3D right, down, normal;
};

Frame3 Oblique()
{
    const double a = 30.0 * VornDicomArithmetic::kPi / 180.0, b = 20.0 * VornDicomArithmetic::kPi / 180.0;
    Vector3D normal(std::sin(b) * std::cos(a), std::sin(a), std::cos(b) * std::cos(a));
    normal.Normalize();
    Vector3D right = Vector3D(0, 1, 0).CrossProduct(normal);
    right.Normalize();
    Vector3D down = normal.CrossProduct(right);
    down.Normalize();
    return {right, down, normal};
}

Frame3 Axial()
{
    return {Vector3D(1, 0, 0), Vector3D(0, 1, 0), Vector3D(0, 0, 1)};
}

const Vector3D kCentre((kColumns - 1) / 2.0, (kRows - 1) / 2.0, (kSlices - 1) / 2.0);

RenderVolumeParam Slice(RenderVolumeParam p, const Frame3& f, int view)
{
    p.xStep = f.right * (512.0 / view);
    p.yStep = f.down * (512.0 / view);
    p.direction = f.normal;
    p.origin = kCentre - p.xStep * (view / 2.0) - p.yStep * (view / 2.0);
    return p;
}

// Rays from 400 voxels in front of the centre to 400 behind it; the view's corner (its first ray)
// lies on the volume's edge, half a voxel before the first voxel centre, as the scene's home camera
// places it: the rays fall between voxel centres.
RenderVolumeParam Rays(RenderVolumeParam p, const Frame3& f, int view)
{
    p = Slice(p, f, view);
    p.origin = p.origin - f.normal * 400.0;
    p.direction = f.normal * 800.0;
    return p;
}

// --- The plain loops: what a straightforward OpenMP implementation does -----------------------

double Sample(const std::uint16_t* v, double x, double y, double z)
{
    const int i = static_cast<int>(x), j = static_cast<int>(y), k = static_cast<int>(z);
    const double fx = x - i, fy = y - j, fz = z - k;
    const std::int64_t dx = i < kColumns - 1 ? 1 : 0, dy = j < kRows - 1 ? kColumns : 0,
                       dz = k < kSlices - 1 ? static_cast<std::int64_t>(kColumns) * kRows : 0;
    const std::uint16_t* p = v + i + static_cast<std::int64_t>(kColumns) * (j + static_cast<std::int64_t>(kRows) * k);
    const double c00 = p[0] * (1 - fx) + p[dx] * fx, c10 = p[dy] * (1 - fx) + p[dy + dx] * fx;
    const double c01 = p[dz] * (1 - fx) + p[dz + dx] * fx, c11 = p[dz + dy] * (1 - fx) + p[dz + dy + dx] * fx;
    return ((c00 * (1 - fy) + c10 * fy) * (1 - fz)) + (c01 * (1 - fy) + c11 * fy) * fz;
}

void PlainSlice(const RenderVolumeParam& p, std::uint32_t* out, const std::uint32_t* lut)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < kView; ++y)
        for (int x = 0; x < kView; ++x)
        {
            const Vector3D q = p.origin + p.yStep * y + p.xStep * x;
            std::uint32_t word = 0xFF000000u;
            if (q.x > -0.5 && q.x < kColumns - 0.5 && q.y > -0.5 && q.y < kRows - 0.5 && q.z > -0.5 &&
                q.z < kSlices - 0.5)
                word = lut[std::min(4095, std::max(0, static_cast<int>(Sample(
                                                      static_cast<const std::uint16_t*>(p.voxels),
                                                      std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0)) +
                                                  0.5)))];
            out[static_cast<std::size_t>(y) * kView + x] = word;
        }
}

void PlainRays(const RenderVolumeParam& p, std::uint32_t* out, const std::uint32_t* lut)
{
    const std::uint64_t bounds[3] = {kColumns - 1, kRows - 1, kSlices - 1};
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 0; y < kView; ++y)
        for (int x = 0; x < kView; ++x)
        {
            Vector3D a = p.origin + p.yStep * y + p.xStep * x, e = a + p.direction;
            std::uint32_t word = 0xFF000000u;
            if (ClipRayToVolume(bounds, a, e))
            {
                Vector3D d = e - a;
                const double length = d.Length();
                d.Normalize();
                double m = 0.0;
                for (double t = 0.0; t <= length; t += 1.0)
                    m = std::max(m, Sample(static_cast<const std::uint16_t*>(p.voxels), a.x + d.x * t, a.y + d.y * t,
                                           a.z + d.z * t));
                word = lut[std::min(4095, static_cast<int>(m + 0.5))];
            }
            out[static_cast<std::size_t>(y) * kView + x] = word;
        }
}

// The largest voxel of every column of slices, read as memory holds them: slice after slice, each
// thread keeping the maxima of its own contiguous share of a slice. Nothing reads the voxels faster.
void StreamingMax(const std::uint16_t* v, std::uint16_t* out)
{
    constexpr std::size_t area = static_cast<std::size_t>(kColumns) * kRows;
#pragma omp parallel
    {
        const std::size_t threads = static_cast<std::size_t>(omp_get_num_threads());
        const std::size_t thread = static_cast<std::size_t>(omp_get_thread_num());
        // Shares of whole cache lines, so that no two threads write the same line.
        const std::size_t share = (area / threads + 31) / 32 * 32;
        const std::size_t begin = std::min(area, thread * share), end = std::min(area, begin + share);
        std::fill(out + begin, out + end, std::uint16_t{0});
        for (std::size_t z = 0; z < static_cast<std::size_t>(kSlices); ++z)
        {
            const std::uint16_t* slice = v + z * area;
            for (std::size_t i = begin; i < end; ++i)
                out[i] = std::max(out[i], slice[i]);
        }
    }
}

// --- Timing -----------------------------------------------------------------------------------

// Median wall-clock milliseconds of `runs` calls (after one untimed call).
double Median(int runs, const std::function<void()>& call)
{
    call();
    std::vector<double> ms;
    for (int k = 0; k < runs; ++k)
    {
        const auto start = std::chrono::steady_clock::now();
        call();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void SetThreads(int threads)
{
    SetRender2DThreadCount(threads);
    omp_set_num_threads(threads);
#ifdef KASTORIN_WITH_VTK
    vtkSMPTools::Initialize(threads);
#endif
}

// The 1-minute load average, for the figures to be read against.
double LoadAverage()
{
    double load = -1.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r"))
    {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(f);
    }
    return load;
}

const char* Verdict(bool met)
{
    return met ? "met" : "missed";
}

#ifdef KASTORIN_WITH_VTK
// The stretch of every ray of `p` (as a distance from its start along the view's normal) that the
// volume's box can occupy: the corners' depths, within the ray's own length.
struct Depth
{
    double nearest, farthest;
};

Depth VolumeDepth(const RenderVolumeParam& p, const Frame3& f)
{
    Depth d{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    for (int corner = 0; corner < 8; ++corner)
    {
        const Vector3D c((corner & 1) ? kColumns - 1 : 0, (corner & 2) ? kRows - 1 : 0, (corner & 4) ? kSlices - 1 : 0);
        const double depth = (c - p.origin).DotProduct(f.normal);
        d.nearest = std::min(d.nearest, depth);
        d.farthest = std::max(d.farthest, depth);
    }
    d.nearest = std::max(d.nearest, 0.0);
    d.farthest = std::min(d.farthest, p.direction.Length());
    return d;
}

// How far a peer's picture lies from ours: its stored values through our window against the grey
// byte of our pixels.
struct Agreement
{
    int largest = 0;
    std::size_t differing = 0;
    double mean = 0.0;
};

Agreement Compare(const unsigned char* ours, const std::uint16_t* theirs, const LinearWindow& window)
{
    Agreement a;
    for (std::size_t k = 0; k < static_cast<std::size_t>(kView) * kView; ++k)
    {
        const int difference = std::abs(static_cast<int>(ours[4 * k]) - static_cast<int>(window.Apply(theirs[k])));
        a.largest = std::max(a.largest, difference);
        a.differing += difference != 0 ? 1 : 0;
        a.mean += difference;
    }
    a.mean /= static_cast<double>(kView) * kView;
    return a;
}

void PrintAgreement(const char* what, const Agreement& a)
{
    std::printf("  %s: largest difference %d grey levels, mean %.3f, %zu of %d pixels differ\n", what, a.largest,
                a.mean, a.differing, kView * kView);
}

// vtkImageReslice over the same voxels (no copy). The output grid's axes are the view's right, down
// and normal in voxel index space and its point (i, j) is the point our view pixel (i, j) samples;
// a slab runs along the normal, one voxel apart, over the depth the volume fills along our rays.
struct VtkPeer
{
    vtkNew<vtkImageData> image;
    vtkNew<vtkImageReslice> reslice;
    vtkNew<vtkMatrix4x4> axes;

    explicit VtkPeer(std::vector<std::uint16_t>& voxels)
    {
        image->SetDimensions(kColumns, kRows, kSlices);
        image->SetSpacing(1, 1, 1);
        image->SetOrigin(0, 0, 0);
        vtkNew<vtkUnsignedShortArray> scalars;
        scalars->SetArray(voxels.data(), static_cast<vtkIdType>(voxels.size()), 1);
        image->GetPointData()->SetScalars(scalars);
        reslice->SetInputData(image);
        reslice->SetOutputDimensionality(2);
        reslice->SetOutputExtent(0, kView - 1, 0, kView - 1, 0, 0);
        reslice->SetOutputOrigin(0, 0, 0);
        reslice->SetInterpolationModeToLinear();
    }

    // The slice our slice kernel draws (rays: false), or the slab our rays cross.
    void Aim(const RenderVolumeParam& p, const Frame3& f, bool rays, int threads)
    {
        const Vector3D columns[3] = {f.right, f.down, f.normal};
        Vector3D plane = p.origin;
        int samples = 1;
        if (rays)
        {
            const Depth d = VolumeDepth(p, f);
            samples = static_cast<int>(std::ceil(d.farthest - d.nearest)) + 1;
            // VTK's slab samples lie at the plane + (k - floor(N / 2)) normals, k < N.
            plane = p.origin + f.normal * (d.nearest + samples / 2);
        }
        for (int c = 0; c < 3; ++c)
        {
            axes->SetElement(0, c, columns[c].x);
            axes->SetElement(1, c, columns[c].y);
            axes->SetElement(2, c, columns[c].z);
        }
        axes->SetElement(0, 3, plane.x);
        axes->SetElement(1, 3, plane.y);
        axes->SetElement(2, 3, plane.z);
        reslice->SetResliceAxes(axes);
        reslice->SetOutputSpacing(p.xStep.Length(), p.yStep.Length(), 1);
        reslice->SetSlabModeToMax();
        reslice->SetSlabNumberOfSlices(samples);
        reslice->SetNumberOfThreads(threads);
    }

    // VTK at its best: the faster of its two ways to share the work among threads (its own threads,
    // or its SMP tools on TBB).
    double Time(int runs)
    {
        double best = std::numeric_limits<double>::max();
        for (bool smp : {false, true})
        {
            reslice->SetEnableSMP(smp);
            best = std::min(best, Median(runs, [&] {
                                reslice->Modified();
                                reslice->Update();
                            }));
        }
        return best;
    }

    const std::uint16_t* Pixels()
    {
        return static_cast<const std::uint16_t*>(reslice->GetOutput()->GetScalarPointer());
    }
};
#endif

// VTK's time per plain loop's time at 1 and 8 threads, for a build without VTK: the reslice's
// measured on a quiet machine (4.9 / 1.2 ms where the plain slice took 2.8 / 0.6 ms), the slab-max's
// over the volume's depth as medians of five runs at load 12 to 19 (the 8-thread one is rough).
struct VtkPerPlain
{
    double slice[2], oblique[2];
};
constexpr VtkPerPlain kVtkPerPlain{{4.9 / 2.8, 1.2 / 0.6}, {2.32, 2.12}};

#ifdef KASTORIN_WITH_VTK
constexpr const char* kVtk = "VTK";
constexpr bool kVtkMeasured = true;
#else
constexpr const char* kVtk = "estimated VTK";
// An estimate shows the order of things; a target is judged only against a peer measured here.
constexpr bool kVtkMeasured = false;
#endif

struct Figures
{
    double ours = 0.0, peer = 0.0, plain = 0.0;
};

void PrintTarget(const char* what, int threads, double ours, double ratio, const char* peer, double peerMs,
                 const char* target, const char* verdict)
{
    std::printf("  %s, %d thread%s: %.2f ms = %.3f x %s (%.2f ms), target %s: %s\n", what, threads,
                threads == 1 ? "" : "s", ours, ratio, peer, peerMs, target, verdict);
}

const char* VtkVerdict(bool met)
{
    return kVtkMeasured ? Verdict(met) : "not judged (VTK not built in)";
}

} // namespace

int main(int, char** argv)
{
    // OpenMP threads that spin while they wait steal the processors a shared machine's other work
    // needs, and a frame then waits for whichever thread the system holds up: wait passively
    // (libgomp reads the setting when it loads, so the benchmark starts itself again with it).
    if (!std::getenv("OMP_WAIT_POLICY"))
    {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    const int all = omp_get_num_procs();
    std::printf("Volume %d x %d x %d, 16 bit; view %d x %d; threads 1 and %d; OMP_WAIT_POLICY=%s; load average %.1f.\n",
                kColumns, kRows, kSlices, kView, kView, all, std::getenv("OMP_WAIT_POLICY"), LoadAverage());
    std::vector<std::uint16_t> voxels = MakeTorso();
    RenderVolumeParam volume = Record(voxels);
    const auto built = std::chrono::steady_clock::now();
    const std::shared_ptr<const VolumeMaxima> maxima = VolumeMaxima::Build(volume);
    std::printf("Brick and row maxima built once per volume in %.1f ms.\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - built).count());
    volume.maxima = maxima.get();

    // A table that the plain loops share: stored value to BGRA word.
    std::vector<std::uint32_t> lut(4096);
    for (int v = 0; v < 4096; ++v)
    {
        const unsigned char k = volume.window.Apply(v);
        lut[static_cast<std::size_t>(v)] = PackPixel(k, k, k);
    }
    std::vector<unsigned char> frame(static_cast<std::size_t>(kView) * kView * 4);
    const PixelView target = PixelView::Packed(PixelFormat::Bgra32(), kView, kView, frame.data());
    std::vector<std::uint32_t> plain(static_cast<std::size_t>(kView) * kView);
    std::vector<std::uint16_t> reduced(static_cast<std::size_t>(kColumns) * kRows);
    VolumeLayers layers;

    const Frame3 obliqueFrame = Oblique(), axialFrame = Axial();
    const RenderVolumeParam slice = Slice(volume, obliqueFrame, kView);
    const RenderVolumeParam oblique = Rays(volume, obliqueFrame, kView);
    const RenderVolumeParam axial = Rays(volume, axialFrame, kView);
    const int threadCounts[2] = {1, all};
    Figures mpr[2], mipOblique[2], mipAxial[2];
    double vtkAxial[2] = {0, 0};
#ifdef KASTORIN_WITH_VTK
    VtkPeer peer(voxels);
    Agreement agreement[3];
#endif
    for (int t = 0; t < 2; ++t)
    {
        const int threads = threadCounts[t];
        SetThreads(threads);
        const int runs = t == 0 ? 5 : 11, slowRuns = t == 0 ? 3 : 5;
        mpr[t].ours = Median(runs * 3, [&] { RenderMPRVolumes(&slice, 1, target, &layers); });
#ifdef KASTORIN_WITH_VTK
        peer.Aim(slice, obliqueFrame, false, threads);
        mpr[t].peer = peer.Time(runs * 3);
        agreement[0] = Compare(frame.data(), peer.Pixels(), volume.window);
#endif
        mpr[t].plain = Median(runs * 3, [&] { PlainSlice(slice, plain.data(), lut.data()); });

        mipOblique[t].ours = Median(runs, [&] { RenderMIPVolumes(&oblique, 1, 1, target, &layers); });
#ifdef KASTORIN_WITH_VTK
        peer.Aim(oblique, obliqueFrame, true, threads);
        mipOblique[t].peer = peer.Time(slowRuns);
        agreement[1] = Compare(frame.data(), peer.Pixels(), volume.window);
#endif
        mipOblique[t].plain = Median(slowRuns, [&] { PlainRays(oblique, plain.data(), lut.data()); });

        mipAxial[t].ours = Median(runs, [&] { RenderMIPVolumes(&axial, 1, 1, target, &layers); });
        mipAxial[t].peer = Median(runs, [&] { StreamingMax(voxels.data(), reduced.data()); });
#ifdef KASTORIN_WITH_VTK
        peer.Aim(axial, axialFrame, true, threads);
        vtkAxial[t] = peer.Time(runs);
        agreement[2] = Compare(frame.data(), peer.Pixels(), volume.window);
#else
        mpr[t].peer = mpr[t].plain * kVtkPerPlain.slice[t];
        mipOblique[t].peer = mipOblique[t].plain * kVtkPerPlain.oblique[t];
#endif
        std::printf("threads %2d: MPR slice %.2f ms (%s reslice %.2f, plain loop %.2f); MIP oblique %.1f ms (%s "
                    "slab-max %.1f, plain ray cast %.1f); MIP axial %.2f ms (streaming max %.2f",
                    threads, mpr[t].ours, kVtk, mpr[t].peer, mpr[t].plain, mipOblique[t].ours, kVtk, mipOblique[t].peer,
                    mipOblique[t].plain, mipAxial[t].ours, mipAxial[t].peer);
        if (vtkAxial[t] > 0.0)
            std::printf(", VTK slab-max %.1f", vtkAxial[t]);
        std::printf(")\n");
    }
#ifdef KASTORIN_WITH_VTK
    // The rays' samples start where each ray enters the volume, VTK's lie on planes across the slab:
    // along the slices those coincide, across them rays grazing an edge differ.
    std::printf("VTK's pictures against ours:\n");
    PrintAgreement("MPR oblique slice", agreement[0]);
    PrintAgreement("MIP oblique", agreement[1]);
    PrintAgreement("MIP axial", agreement[2]);
#endif

    // Dragging: a 1000 x 1000 view over the same volume at levels of detail 2 to 4, all threads.
    const int big = 1000, levels[3] = {2, 3, 4};
    double fps[3] = {0, 0, 0};
    {
        SetThreads(all);
        std::vector<unsigned char> bigFrame(static_cast<std::size_t>(big) * big * 4);
        const PixelView bigTarget = PixelView::Packed(PixelFormat::Bgra32(), big, big, bigFrame.data());
        const RenderVolumeParam drag = Rays(volume, obliqueFrame, big);
        for (int l = 0; l < 3; ++l)
        {
            const double ms = Median(11, [&] { RenderMIPVolumes(&drag, 1, levels[l], bigTarget, &layers); });
            fps[l] = 1000.0 / ms;
            std::printf("dragging, level %d, %d x %d: %.1f ms, %.0f frames per second\n", levels[l], big, big, ms,
                        fps[l]);
        }
    }

#ifdef KASTORIN_WITH_VTK
    const char* source = "VTK measured in this run";
#else
    const char* source = "VTK estimated from the plain loops";
#endif
    std::printf("\nTargets (%s; load average now %.1f on %d processors):\n", source, LoadAverage(), all);
    for (int t = 0; t < 2; ++t)
        PrintTarget("MIP oblique 512^2 x 300", threadCounts[t], mipOblique[t].ours,
                    mipOblique[t].ours / mipOblique[t].peer, "VTK's slab-max", mipOblique[t].peer, "at most 0.1",
                    VtkVerdict(mipOblique[t].ours <= 0.1 * mipOblique[t].peer));
    PrintTarget("MIP axial", 1, mipAxial[0].ours, mipAxial[0].ours / mipAxial[0].peer, "the streaming max",
                mipAxial[0].peer, "at most 2", Verdict(mipAxial[0].ours <= 2.0 * mipAxial[0].peer));
    for (int t = 0; t < 2; ++t)
        PrintTarget("MPR oblique slice", threadCounts[t], mpr[t].ours, mpr[t].ours / mpr[t].peer, "VTK's reslice",
                    mpr[t].peer, "at most 0.5", VtkVerdict(mpr[t].ours <= 0.5 * mpr[t].peer));
    std::printf("  MIP while dragging, %d x %d, %d threads: %.0f frames per second at level 2, target at least 30: "
                "%s (level 3: %.0f, level 4: %.0f)\n",
                big, big, all, fps[0], Verdict(fps[0] >= 30.0), fps[1], fps[2]);
    return 0;
}
