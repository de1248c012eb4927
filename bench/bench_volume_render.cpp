// The volume kernels on a 512 x 512 x 300 16-bit CT-like volume into a 512 x 512 view, at one thread
// and at all threads (medians of several runs, wall-clock):
//  (1) an oblique MPR slice (trilinear, windowed to BGRA) against a plain OpenMP trilinear loop;
//  (2) the maximum-intensity projection along an oblique camera and along the slices, against a
//      plain ray-casting loop (every sample, no stop) and the memory limit, an axis-aligned
//      max-reduction over the same voxels;
//  (3) the projection while dragging (level of detail) into a 1000 x 1000 view, in frames per second.
// With -DKASTORIN_BENCH_VTK=ON (libvtk9-dev) the peers are VTK's own vtkImageReslice (trilinear, and
// slab-max as a projection) measured in this run; without it the peers are estimated from the plain
// loops by the ratios measured once on a quiet machine (VTK 9.1 with TBB, 1 / 8 threads: reslice
// 4.9 / 1.2 ms where the plain slice took 2.8 / 0.6 ms; oblique slab-max 1473 / 365 ms where the
// plain ray cast took 592 / 98 ms). Build optimised: -DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON.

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

// The largest voxel of every column of slices: one pass over all voxels, as fast as memory allows.
void MaxReduction(const std::uint16_t* v, std::uint16_t* out)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < kRows; ++y)
    {
        std::uint16_t* m = out + static_cast<std::size_t>(y) * kColumns;
        std::fill(m, m + kColumns, 0);
        for (int z = 0; z < kSlices; ++z)
        {
            const std::uint16_t* row = v + kColumns * (static_cast<std::size_t>(y) + static_cast<std::size_t>(kRows) * z);
            for (int x = 0; x < kColumns; ++x)
                m[x] = std::max(m[x], row[x]);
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
// vtkImageReslice over the same voxels (no copy): the output grid's axes are the view's right,
// down and normal in voxel index space, spacing one voxel.
struct VtkPeer
{
    vtkNew<vtkImageData> image;

    explicit VtkPeer(std::vector<std::uint16_t>& voxels)
    {
        image->SetDimensions(kColumns, kRows, kSlices);
        image->SetSpacing(1, 1, 1);
        image->SetOrigin(0, 0, 0);
        vtkNew<vtkUnsignedShortArray> scalars;
        scalars->SetArray(voxels.data(), static_cast<vtkIdType>(voxels.size()), 1);
        image->GetPointData()->SetScalars(scalars);
    }

    double Time(const RenderVolumeParam& p, const Frame3& f, int slabSlices, int runs)
    {
        vtkNew<vtkMatrix4x4> axes;
        const Vector3D columns[3] = {f.right, f.down, f.normal};
        const Vector3D centre = p.origin + p.xStep * (kView / 2.0) + p.yStep * (kView / 2.0) +
                                (slabSlices > 1 ? p.direction * 0.5 : Vector3D(0, 0, 0));
        for (int c = 0; c < 3; ++c)
        {
            axes->SetElement(0, c, columns[c].x);
            axes->SetElement(1, c, columns[c].y);
            axes->SetElement(2, c, columns[c].z);
        }
        axes->SetElement(0, 3, centre.x);
        axes->SetElement(1, 3, centre.y);
        axes->SetElement(2, 3, centre.z);
        vtkNew<vtkImageReslice> reslice;
        reslice->SetInputData(image);
        reslice->SetResliceAxes(axes);
        reslice->SetOutputDimensionality(2);
        reslice->SetOutputSpacing(1, 1, 1);
        reslice->SetOutputExtent(-kView / 2, kView / 2 - 1, -kView / 2, kView / 2 - 1, 0, 0);
        reslice->SetInterpolationModeToLinear();
        if (slabSlices > 1)
        {
            reslice->SetSlabModeToMax();
            reslice->SetSlabNumberOfSlices(slabSlices);
        }
        return Median(runs,
                      [&]
                      {
                          reslice->Modified();
                          reslice->Update();
                      });
    }
};
#endif

struct Figures
{
    double ours, reference;
};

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

    const RenderVolumeParam slice = Slice(volume, Oblique(), kView);
    const RenderVolumeParam oblique = Rays(volume, Oblique(), kView);
    const RenderVolumeParam axial = Rays(volume, Axial(), kView);
    const int threadCounts[2] = {1, all};
    Figures mpr[2], mipOblique[2], mipAxial[2];
    double fps = 0.0, vtkSlice[2] = {0, 0}, vtkOblique[2] = {0, 0}, vtkAxial[2] = {0, 0};
#ifdef KASTORIN_WITH_VTK
    VtkPeer peer(voxels);
#endif
    for (int t = 0; t < 2; ++t)
    {
        SetThreads(threadCounts[t]);
        const int runs = t == 0 ? 5 : 11;
        mpr[t].ours = Median(runs * 3, [&] { RenderMPRVolumes(&slice, 1, target, &layers); });
        mpr[t].reference = Median(runs * 3, [&] { PlainSlice(slice, plain.data(), lut.data()); });
        mipOblique[t].ours = Median(runs, [&] { RenderMIPVolumes(&oblique, 1, 1, target, &layers); });
        mipOblique[t].reference = Median(t == 0 ? 3 : 5, [&] { PlainRays(oblique, plain.data(), lut.data()); });
        mipAxial[t].ours = Median(runs, [&] { RenderMIPVolumes(&axial, 1, 1, target, &layers); });
        mipAxial[t].reference = Median(runs, [&] { MaxReduction(voxels.data(), reduced.data()); });
#ifdef KASTORIN_WITH_VTK
        vtkSlice[t] = peer.Time(slice, Oblique(), 1, runs * 3);
        vtkOblique[t] = peer.Time(oblique, Oblique(), 800, t == 0 ? 3 : 5);
        vtkAxial[t] = peer.Time(axial, Axial(), 800, runs);
#endif
        std::printf("threads %2d: MPR slice %.2f ms (plain %.2f); MIP oblique %.1f ms (plain ray cast %.1f); "
                    "MIP axial %.2f ms (max-reduction %.2f)\n",
                    threadCounts[t], mpr[t].ours, mpr[t].reference, mipOblique[t].ours, mipOblique[t].reference,
                    mipAxial[t].ours, mipAxial[t].reference);
    }

    // Dragging: a 1000 x 1000 view over the same volume at the level the scene starts with for a
    // volume that spans about 1000 pixels (4), all threads.
    {
        SetThreads(all);
        const int big = 1000;
        std::vector<unsigned char> bigFrame(static_cast<std::size_t>(big) * big * 4);
        const PixelView bigTarget = PixelView::Packed(PixelFormat::Bgra32(), big, big, bigFrame.data());
        RenderVolumeParam drag = Rays(volume, Oblique(), big);
        for (int level : {2, 3, 4})
        {
            const double ms = Median(11, [&] { RenderMIPVolumes(&drag, 1, level, bigTarget, &layers); });
            std::printf("dragging, level %d, %d x %d: %.1f ms, %.0f frames per second\n", level, big, big, ms,
                        1000.0 / ms);
            if (level == 4)
                fps = 1000.0 / ms;
        }
    }

    // Peers: VTK measured here, or estimated from the plain loops by the ratios measured with VTK.
#ifdef KASTORIN_WITH_VTK
    const char* source = "VTK measured in this run";
#else
    const char* source = "VTK estimated from the plain loops";
    for (int t = 0; t < 2; ++t)
    {
        vtkSlice[t] = mpr[t].reference * (t == 0 ? 4.9 / 2.8 : 1.2 / 0.6);
        vtkOblique[t] = mipOblique[t].reference * (t == 0 ? 1473.0 / 592.0 : 365.0 / 98.0);
        vtkAxial[t] = 0.0;
    }
#endif
    std::printf("\nTargets (%s; load average now %.1f on %d processors):\n", source, LoadAverage(), all);
    for (int t = 0; t < 2; ++t)
    {
        const int threads = threadCounts[t];
        const double sliceRatio = mpr[t].ours / vtkSlice[t];
        std::printf("  MPR oblique slice, %d thread(s): %.2f ms = %.2f x VTK reslice (%.2f ms), at most 0.5: %s\n",
                    threads, mpr[t].ours, sliceRatio, vtkSlice[t], Verdict(sliceRatio <= 0.5));
        const double obliqueRatio = mipOblique[t].ours / vtkOblique[t];
        std::printf("  MIP oblique, %d thread(s): %.1f ms = %.3f x VTK slab-max (%.1f ms), at most 0.1: %s\n", threads,
                    mipOblique[t].ours, obliqueRatio, vtkOblique[t], Verdict(obliqueRatio <= 0.1));
        const double axialRatio = mipAxial[t].ours / mipAxial[t].reference;
        std::printf("  MIP axial, %d thread(s): %.2f ms = %.2f x the max-reduction (%.2f ms), at most 3: %s", threads,
                    mipAxial[t].ours, axialRatio, mipAxial[t].reference, Verdict(axialRatio <= 3.0));
        if (vtkAxial[t] > 0.0)
            std::printf(" (VTK slab-max %.1f ms)", vtkAxial[t]);
        std::printf("\n");
    }
    std::printf("  MIP while dragging, 1000 x 1000, %d threads: %.0f frames per second, at least 30: %s\n", all, fps,
                Verdict(fps >= 30.0));
    return 0;
}
