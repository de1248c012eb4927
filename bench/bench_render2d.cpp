// The 2D kernels in nanoseconds per output pixel, with one thread and with all render threads:
//  (1) a 512 x 512 16-bit CT slice into a 1024 x 1024 frame buffer, magnified 2 and turned 30 degrees;
//  (2) a 2048 x 2048 16-bit radiograph shrunk into 1024 x 1024;
//  (3) both images at zoom 1 (one output pixel per image pixel) against DCMTK's
//      DicomImage::getOutputData with the same window, one thread.
// Prints the ratios at the end, with their targets met or missed. Build optimised (-DCMAKE_BUILD_TYPE=Release
// -DKASTORIN_BENCH=ON).

#include "dcmtk/config/osconfig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include "foundation/Angle.h"
#include "foundation/Vector2D.h"
#include "scene/LinearWindow.h"
#include "scene/Render2DImage.h"

using VornDicomArithmetic::Vector2D;
using namespace VornDicomScene;

namespace
{

// The window shown in every case, in rescaled units.
constexpr double kWindowWidth = 400.0;
// With the width of 400 the window spans about -160 to 240. RunKernel converts it to stored units,
// while DCMTK gets it as it stands.
constexpr double kWindowCenter = 40.0;

// An image in the two forms the benchmarks need: packed 16-bit pixels, row after row, for the
// kernels, and a dataset for DCMTK.
struct Source
{
    int columns = 0;
    int rows = 0;
    double slope = 1.0;
    double intercept = 0.0;
    std::vector<std::uint16_t> pixels;
    std::unique_ptr<DcmDataset> dataset; // the same pixels, for DCMTK
};

// Puts in what DicomImage needs to render a grey image. Size, rescale values and pixels are read
// from s, so they must be set before this is called; the dataset keeps its own copy of the pixels.
std::unique_ptr<DcmDataset> MakeDataset(const Source& s)
{
    auto ds = std::make_unique<DcmDataset>();
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(s.rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(s.columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    // 12 bits stored in 16, so the high bit is 12 - 1 = 11; the values are unsigned.
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // std::to_string writes six decimals: -1024 becomes "-1024.000000", 12 characters of the 16 a
    // decimal string may have.
    ds->putAndInsertString(DCM_RescaleSlope, std::to_string(s.slope).c_str());
    ds->putAndInsertString(DCM_RescaleIntercept, std::to_string(s.intercept).c_str());
    // The length counts 16-bit words, not bytes.
    ds->putAndInsertUint16Array(DCM_PixelData, s.pixels.data(), static_cast<unsigned long>(s.pixels.size()));
    return ds;
}

// Read once, at the first call, and kept until the program ends, so the reference stays good and
// the timed loops never include the loading.
Source& CtSlice()
{
    static Source s = []
    {
        Source ct;
        DcmFileFormat file;
        const std::string path = std::string(KASTORIN_TESTDATA) + "/scene/ct_phantom_I150.dcm";
        if (file.loadFile(path.c_str()).bad())
        {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            std::exit(1);
        }
        DcmDataset* ds = file.getDataset();
        Uint16 value = 0;
        ds->findAndGetUint16(DCM_Columns, value);
        ct.columns = value;
        ds->findAndGetUint16(DCM_Rows, value);
        ct.rows = value;
        ds->findAndGetFloat64(DCM_RescaleSlope, ct.slope);
        ds->findAndGetFloat64(DCM_RescaleIntercept, ct.intercept);
        const Uint16* words = nullptr;
        ds->findAndGetUint16Array(DCM_PixelData, words);
        // words points into the dataset of file, which is gone when this lambda returns, so the
        // pixels are copied.
        ct.pixels.assign(words, words + static_cast<std::size_t>(ct.columns) * ct.rows);
        // Built from the copied pixels and not taken from the file, so that both sides work on the
        // same values; it comes last because it reads all the other fields.
        ct.dataset = MakeDataset(ct);
        return ct;
    }();
    return s;
}

// A 12-bit radiograph-like image: smooth anatomy-sized shapes plus noise.
Source& Radiograph()
{
    static Source s = []
    {
        Source r;
        r.columns = r.rows = 2048;
        // With slope 1, the rescaled window centre 40 is the stored value 1064.
        r.intercept = -1024.0;
        r.pixels.resize(static_cast<std::size_t>(r.columns) * r.rows);
        // The fixed seed gives the same noise at every run of a build, so its timings can be
        // compared.
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 20.0);
        for (int y = 0; y < r.rows; ++y)
            for (int x = 0; x < r.columns; ++x)
            {
                const double u = (x - 1024.0) / 1024.0, v = (y - 1024.0) / 1024.0;
                const double body =
                    1500.0 * std::exp(-(u * u + v * v) * 2.0) + 300.0 * std::sin(9 * u) * std::cos(7 * v);
                // Held to 0 to 4095, the range of 12 bits. At the middle u = v = 0, so body is
                // 1500 and the value 2300 plus noise.
                const double value = std::min(4095.0, std::max(0.0, 800.0 + body + noise(rng)));
                r.pixels[static_cast<std::size_t>(y) * r.columns + x] = static_cast<std::uint16_t>(value);
            }
        r.dataset = MakeDataset(r);
        return r;
    }();
    return s;
}

// Where view pixels fall in the source: pixel (i, j) shows start + i * xStep + j * yStep, in
// source pixels.
struct Grid
{
    Vector2D start, xStep, yStep;
};

// View pixel (i, j) of a view x view frame shows source point centre + R(angle) ((i, j) - view / 2) / zoom.
Grid Turned(const Source& s, int view, double zoom, double degrees)
{
    const double a = degrees * VornDicomArithmetic::kPi / 180.0;
    Grid g;
    // Dividing by the zoom shortens the steps: at zoom 2 and 30 degrees xStep is (0.433, 0.25) and
    // yStep (-0.25, 0.433), each half a source pixel long.
    g.xStep = Vector2D(std::cos(a) / zoom, std::sin(a) / zoom);
    g.yStep = Vector2D(-std::sin(a) / zoom, std::cos(a) / zoom);
    // Pixel centres lie on whole numbers, so the middle of 512 columns is 255.5. For the turned CT
    // slice the start is then about (161.8, -94.2): that corner of the view lies outside the
    // image.
    const Vector2D centre((s.columns - 1) / 2.0, (s.rows - 1) / 2.0);
    g.start = centre - g.xStep * (view / 2.0) - g.yStep * (view / 2.0);
    return g;
}

// Times Render2DImage alone: window, frame and views are made before the loop. The benchmark's
// first argument is the thread count, so each benchmark that comes here must be registered with an
// Arg.
void RunKernel(benchmark::State& state, Source& s, int view, const Grid& g)
{
    SetRender2DThreadCount(static_cast<int>(state.range(0)));
    double storedWidth = 0.0, storedCenter = 0.0;
    WindowToStoredUnits(kWindowWidth, kWindowCenter, s.slope, s.intercept, storedWidth, storedCenter);
    // Four bytes for each Bgra32 pixel: 4 MiB for a view of 1024. The target view writes into this
    // memory, so it must not be resized while the loop runs.
    std::vector<unsigned char> frame(static_cast<std::size_t>(view) * view * 4);
    Render2DParam param;
    // Centre first here, but width first in WindowToStoredUnits; swapped arguments would compile
    // just the same.
    param.window = LinearWindow::FromStored(storedCenter, storedWidth);
    param.start = g.start;
    param.xStep = g.xStep;
    param.yStep = g.yStep;
    const PixelView source = PixelView::Packed(PixelFormat::FromDicom(16, 0, 1), s.columns, s.rows, s.pixels.data());
    const PixelView target = PixelView::Packed(PixelFormat::Bgra32(), view, view, frame.data());
    for (auto _ : state)
    {
        Render2DImage(source, param, target);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    // Back to the default count, so that one run's setting does not carry over to what follows.
    SetRender2DThreadCount(0);
    // Output pixels of one call. RatioReporter divides by this counter and passes over runs that
    // lack it.
    state.counters["pixels"] = static_cast<double>(view) * view;
}

void CtZoom2Turned30(benchmark::State& state)
{
    Source& ct = CtSlice();
    RunKernel(state, ct, 1024, Turned(ct, 1024, 2.0, 30.0));
}

void RadiographInto1024(benchmark::State& state)
{
    Source& r = Radiograph();
    // At zoom 0.5 each step is 2 source pixels and the start is 1023.5 - 1024 = -0.5, so the 1024
    // view pixels span the 2048 columns.
    RunKernel(state, r, 1024, Turned(r, 1024, 0.5, 0.0));
}

void CtZoom1(benchmark::State& state)
{
    Source& ct = CtSlice();
    // View pixel (i, j) reads source pixel (i, j). The frame is as high as it is wide, which
    // matches the whole of a square image.
    const Grid g{Vector2D(0, 0), Vector2D(1, 0), Vector2D(0, 1)};
    RunKernel(state, ct, ct.columns, g);
}

void RadiographZoom1(benchmark::State& state)
{
    Source& r = Radiograph();
    const Grid g{Vector2D(0, 0), Vector2D(1, 0), Vector2D(0, 1)};
    RunKernel(state, r, r.columns, g);
}

void RunDcmtk(benchmark::State& state, Source& s)
{
    // Made once, outside the loop, so that only the rendering is compared. The image works on the
    // dataset of s, which must outlive it.
    DicomImage image(s.dataset.get(), EXS_LittleEndianExplicit);
    if (image.getStatus() != EIS_Normal)
    {
        state.SkipWithError("DicomImage failed");
        return;
    }
    image.setWindow(kWindowCenter, kWindowWidth);
    for (auto _ : state)
    {
        // Renders 8-bit values into a buffer the image owns, so there is nothing to free here.
        const void* out = image.getOutputData(8);
        benchmark::DoNotOptimize(out);
    }
    state.counters["pixels"] = static_cast<double>(s.columns) * s.rows;
}

void DcmtkCtZoom1(benchmark::State& state)
{
    RunDcmtk(state, CtSlice());
}

void DcmtkRadiographZoom1(benchmark::State& state)
{
    RunDcmtk(state, Radiograph());
}

// Remembers wall-clock nanoseconds per output pixel by benchmark name, the median of the
// repetitions (--benchmark_repetitions) when there are several (the OpenMP workers' time is not in
// the main thread's CPU time, so only real time is meaningful here).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Prints the usual table through the base class, then files each repetition's time per pixel
    // under the benchmark's name, where Median finds it.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            const auto it = run.counters.find("pixels");
            // Leaves out the means and medians the library adds after repetitions, which would
            // otherwise count as further samples, and runs without iterations, which would divide
            // by zero.
            if (it == run.counters.end() || run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // The accumulated time is in seconds over all iterations: 2 s for 100 iterations is
            // 20,000,000 ns a call, or about 19.07 ns a pixel in a 1024 x 1024 view.
            const double ns = run.real_accumulated_time / static_cast<double>(run.iterations) * 1e9;
            nsPerPixel[run.benchmark_name()].push_back(ns / it->second.value);
            std::printf("  %-36s %.3f ns per output pixel\n", run.benchmark_name().c_str(), ns / it->second.value);
        }
    }
    // Gives NaN for a name that did not run, for instance one left out by a filter.
    double Median(const std::string& name) const
    {
        const auto it = nsPerPixel.find(name);
        if (it == nsPerPixel.end() || it->second.empty())
            return std::nan("");
        // Sorted as a copy, since the method is const. An even count takes the mean of the middle
        // two: 1, 2, 4, 8 gives 3.
        std::vector<double> values = it->second;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    }

private:
    std::map<std::string, std::vector<double>> nsPerPixel;
};

// NaN fails the comparison, so a ratio without its measurements reads "missed".
const char* MetOrMissed(double value, double atLeast)
{
    return value >= atLeast ? "met" : "missed";
}

// Zero selects the default count; reading it back tells how many threads that is.
int AllThreads()
{
    SetRender2DThreadCount(0);
    return GetRender2DThreadCount();
}

} // namespace

int main(int argc, char** argv)
{
    // Needed before registering, as it is both an argument and part of the benchmark names looked
    // up below.
    const int all = AllThreads();
    for (auto* b : {benchmark::RegisterBenchmark("CtZoom2Turned30", CtZoom2Turned30),
                    benchmark::RegisterBenchmark("RadiographInto1024", RadiographInto1024)})
        b->Arg(1)->Arg(2)->Arg(4)->Arg(all)->UseRealTime()->Unit(benchmark::kMillisecond);
    for (auto* b : {benchmark::RegisterBenchmark("CtZoom1", CtZoom1),
                    benchmark::RegisterBenchmark("RadiographZoom1", RadiographZoom1)})
        b->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    // No Arg here: RunDcmtk reads no thread count, and the name therefore has no number in it.
    benchmark::RegisterBenchmark("DcmtkCtZoom1", DcmtkCtZoom1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DcmtkRadiographZoom1", DcmtkRadiographZoom1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto ns = [&](const std::string& name) { return reporter.Median(name); };
    // The library adds the argument and, for UseRealTime, "/real_time" to a name: with 7 threads
    // the key is "CtZoom2Turned30/7/real_time".
    const std::string allSuffix = "/" + std::to_string(all) + "/real_time";
    std::printf("\nThreads for 'all': %d (processors - 1, at least 1); medians of the repetitions\n", all);
    for (const char* name : {"CtZoom2Turned30", "RadiographInto1024"})
    {
        const double one = ns(std::string(name) + "/1/real_time");
        const double many = ns(name + allSuffix);
        // The speed-up shared out over the threads: 2.8 ns with one and 0.5 ns with 7 is 5.6 times
        // as fast, or 0.8 a thread, which meets 0.6.
        const double perThread = one / many / all;
        std::printf("%-20s 1 thread %.3f ns/pixel, %d threads %.3f ns/pixel: speed-up %.2f = %.2f x threads "
                    "(target at least 0.6: %s)\n",
                    name, one, all, many, one / many, perThread, MetOrMissed(perThread, 0.6));
    }
    for (const char* name : {"CtZoom1", "RadiographZoom1"})
    {
        const double ours = ns(std::string(name) + "/1/real_time");
        const double dcmtk = ns(std::string("Dcmtk") + name + "/real_time");
        // Above 1 the kernel is the faster one: 3 ns for DCMTK against 2 ns gives 1.50.
        std::printf("%-20s 1 thread %.3f ns/pixel, DCMTK getOutputData %.3f ns/pixel: DCMTK / ours = %.2f "
                    "(target at least 1: %s)\n",
                    name, ours, dcmtk, dcmtk / ours, MetOrMissed(dcmtk / ours, 1.0));
    }
    benchmark::Shutdown();
    return 0;
}
