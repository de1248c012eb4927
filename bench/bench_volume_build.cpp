// Building a 512 x 512 x 300 16-bit volume from loaded images against a plain memcpy of the same
// voxel bytes into a new buffer; prints the speed ratios and the memory a built volume takes
// beyond its voxel bytes.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TestImages.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/MedianReporter.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kColumns = 512;
constexpr int kRows = 512;
constexpr int kSlices = 300;
constexpr std::size_t kSliceBytes = std::size_t(kColumns) * kRows * 2;

using QevDatapackage::QevDicomImage;
using QevDatapackage::QevDicomSeries;

// One loaded CT slice as the loader hands it over; `slope` differs per slice in the PET case.
std::shared_ptr<QevDicomImage> MakeSlice(int k, double slope)
{
    KastorinTest::ImageRecipe recipe;
    recipe.rows = kRows;
    recipe.columns = kColumns;
    recipe.bitsStored = 12;
    recipe.seriesUID = "1.2.826.0.1.3680043.9.7777.2";
    recipe.sopInstanceUID = "1.2.826.0.1.3680043.9.7777.1." + std::to_string(k);
    recipe.modality = slope == 1.0 ? "CT" : "PT";
    recipe.instanceNumber = k + 1;
    recipe.position = VornDicomArithmetic::Vector3D(-128.0, -128.0, k * 1.25);
    recipe.rowSpacing = recipe.columnSpacing = 0.5;
    recipe.slope = slope;
    recipe.intercept = slope == 1.0 ? -1024.0 : 0.0;
    recipe.pixelAt = [k](int column, int row) {
        const std::size_t i = std::size_t(row) * kColumns + std::size_t(column);
        return static_cast<std::int64_t>((i * 7 + static_cast<std::size_t>(k) * 13) % 4096);
    };
    // Straight from the dataset: reading 300 files back would only slow the setup down.
    const std::shared_ptr<DcmDataset> dataset = KastorinTest::MakeDataset(recipe);
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>("slice" + std::to_string(k));
    return std::make_shared<QevDicomImage>(dataset, header, 0);
}

std::shared_ptr<QevDicomSeries> MakeSeries(bool mixedSlopes)
{
    auto series = std::make_shared<QevDicomSeries>();
    for (int k = 0; k < kSlices; ++k)
        series->AddImage(MakeSlice(k, mixedSlopes ? 0.5 + (k % 7) * 0.25 : 1.0));
    return series;
}

std::shared_ptr<QevDicomSeries>& CtSeries()
{
    static std::shared_ptr<QevDicomSeries> series = MakeSeries(false);
    return series;
}

std::shared_ptr<QevDicomSeries>& PetSeries()
{
    static std::shared_ptr<QevDicomSeries> series = MakeSeries(true);
    return series;
}

void BuildVolume(benchmark::State& state, QevDicomSeries& series)
{
    for (auto _ : state)
    {
        if (series.BuildVolumes() != QevDatapackage::VolumeCheckSuccess || !series.GetVolume(0)->GetPixelData())
        {
            state.SkipWithError("the series does not build");
            break;
        }
        benchmark::DoNotOptimize(series.GetVolume(0)->GetPixelData());
        state.PauseTiming();
        series.ClearVolumes();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSliceBytes * kSlices));
}

void BM_BuildVolume(benchmark::State& state) { BuildVolume(state, *CtSeries()); }
void BM_BuildVolumeMixedSlopes(benchmark::State& state) { BuildVolume(state, *PetSeries()); }

// The same bytes copied slice by slice into a new buffer of the volume's size.
void BM_Memcpy(benchmark::State& state)
{
    const auto images = CtSeries()->GetImages();
    for (auto _ : state)
    {
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[kSliceBytes * kSlices]);
        for (int k = 0; k < kSlices; ++k)
            std::memcpy(buffer.get() + k * kSliceBytes, images[static_cast<std::size_t>(k)]->GetPixelData(), kSliceBytes);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
        state.PauseTiming();
        buffer.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSliceBytes * kSlices));
}

// The same bytes into a buffer that is already mapped (no page faults): the stricter baseline.
void BM_MemcpyWarm(benchmark::State& state)
{
    const auto images = CtSeries()->GetImages();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kSliceBytes * kSlices]);
    std::memset(buffer.get(), 0, kSliceBytes * kSlices);
    for (auto _ : state)
    {
        for (int k = 0; k < kSlices; ++k)
            std::memcpy(buffer.get() + k * kSliceBytes, images[static_cast<std::size_t>(k)]->GetPixelData(), kSliceBytes);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSliceBytes * kSlices));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BuildVolume)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BuildVolumeMixedSlopes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

int main(int argc, char** argv)
{
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    CtSeries();
    PetSeries();

    // Memory of one built volume beyond its voxel bytes.
    const std::size_t before = HeapInUse();
    CtSeries()->BuildVolumes();
    const std::size_t after = HeapInUse();
    const std::size_t voxelBytes = CtSeries()->GetVolume(0)->GetVoxelBufferSize();
    CtSeries()->ClearVolumes();
    std::printf("volume memory: %zu voxel bytes + %lld bytes (limit 1048576)\n", voxelBytes,
                static_cast<long long>(after) - static_cast<long long>(before) - static_cast<long long>(voxelBytes));

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* name, const char* baseline, const char* note) {
        const auto copy = reporter.medians.find(baseline);
        const auto build = reporter.medians.find(name);
        if (copy != reporter.medians.end() && build != reporter.medians.end() && build->second > 0.0)
            std::printf("speed ratio %s / %s: %.3f %s\n", name, baseline, copy->second / build->second, note);
    };
    // A volume needs new memory, so the memcpy into new memory is the measure; on machines where the
    // first touch of a page is dear, the copy into mapped memory shows what that costs.
    ratio("BM_BuildVolume", "BM_Memcpy", "(limit 0.333)");
    ratio("BM_BuildVolumeMixedSlopes", "BM_Memcpy", "(limit 0.333)");
    ratio("BM_BuildVolume", "BM_MemcpyWarm", "(reference: destination already mapped)");
    benchmark::Shutdown();
    return 0;
}
