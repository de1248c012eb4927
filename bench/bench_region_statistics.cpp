// Region statistics per call on a real 512 x 512 CT slice, each beside a plain loop over the very
// same pixels (the spans the scan found, taken once beforehand) that sums rescaled values, their
// squares, minimum and maximum:
//  (1) an ellipse covering the slice (about 204,000 pixels);
//  (2) a free-hand outline of 200 vertices.
// The measurement also maps its points, scans the shape and stores the result. Target: at most 1.5
// times the plain loop. Build optimised (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/MedianReporter.h"
#include "cells/IGraphicOverlay.h"
#include "cells/OverlayType.h"
#include "cells/TDCell.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/Matrix3x3.h"
#include "graphics/EllipseGraphic.h"
#include "graphics/GraphicOverlay.h"
#include "graphics/PolygonGraphic.h"
#include "graphics/RegionStatistics.h"
#include "graphics/ScanEllipse.h"
#include "graphics/ScanPolygon.h"
#include "scene/SceneBase.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// A run of columns from first up to but not including end, on one image row: {10, 13, 5} is
// columns 10, 11 and 12 of row 5, so its pixel count is end - first = 3.
struct Span
{
    int first, end, row;
};

// Takes down the spans a scan hands over.
class SpanList : public RegionStatistics
{
public:
    using RegionStatistics::RegionStatistics;
    // Keeps a copy of the span, then passes it to the base class, so the statistics still gather
    // as they do in a measurement. The scans reach this override through the RegionStatistics they
    // are given.
    void AddSpan(int first, int end, int row) override
    {
        spans.push_back({first, end, row});
        RegionStatistics::AddSpan(first, end, row);
    }
    std::vector<Span> spans;
};

// A region graphic whose points are set directly.
template <class Shape>
class Placed : public Shape
{
public:
    // Replaces all points at once, with no drawing steps. The points must already be in the form
    // ImagePoints gives. The this-> is needed because the base class depends on the template
    // parameter, so a bare m_imagePoints would not be looked up there.
    void Place(const std::vector<Vector3D>& points) { this->m_imagePoints = points; }
};

struct Slice
{
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;

    // Turns pixel positions (column, row) into the points a graphic holds: x and y in scene
    // coordinates, z the instance number of the image they lie on.
    std::vector<Vector3D> ImagePoints(const std::vector<Vector2D>& pixels) const
    {
        std::vector<Vector3D> points;
        for (const Vector2D& p : pixels)
        {
            const Vector2D scene = image->GetPixelToSceneMatrix().TransformPoint(p);
            points.emplace_back(scene.x, scene.y, image->GetInstanceNumber());
        }
        return points;
    }
};

// Loads the slice at the first call and hands out the same one afterwards, so the measurements and
// the plain loops read the same pixels. The callers fetch it before their timed loops, which keeps
// the loading out of the figures. A slice that can't be read ends the program.
Slice& RealSlice()
{
    static Slice slice = [] {
        Slice s;
        auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(std::string(KASTORIN_TESTDATA) +
                                                                        "/ct/ct_512_phantom.dcm");
        QevDatapackage::DicomFileGroups groups;
        // The width is checked because the ellipse and the outline are written in pixel positions
        // for a slice 512 wide. The test for a null image has to stand before the call on it.
        if (!QevDatapackage::LoadFile(header, s.image, groups) || !s.image || s.image->GetColumns() != 512)
        {
            std::fprintf(stderr, "cannot read the CT slice\n");
            std::exit(1);
        }
        s.series = std::make_shared<QevDatapackage::QevDicomSeries>();
        s.series->AddImage(s.image);
        s.cell = std::make_shared<TDCell>();
        // PlacedShape fetches this overlay again by OverlayGraphic to add its shapes, so the cell
        // must have it before a shape is placed.
        s.cell->AddOverlay(std::make_shared<GraphicOverlay>());
        s.cell->GetScene()->Resize(512, 512);
        s.cell->SetSeries(s.series);
        return s;
    }();
    return slice;
}

// The ends of the two axes, as (column, row). They run from 1 to 510, a semi-axis of 254.5, so the
// area is about pi x 254.5 x 254.5 = 203,500 pixels.
std::vector<Vector2D> EllipseAxes()
{
    return {{1, 256}, {256, 510}, {510, 256}, {256, 1}};
}

// 200 vertices round the centre at a radius that swings between 120 and 240 pixels.
std::vector<Vector2D> FreeHandOutline()
{
    std::vector<Vector2D> outline;
    for (int k = 0; k < 200; ++k)
    {
        // k = 0 gives radius 180 and the vertex (436, 256); k = 50 gives sin(3.5 pi) = -1, radius
        // 120 and the vertex (256, 376). The largest radius, 240, stays within 16 to 496, inside
        // the slice.
        const double t = 2.0 * M_PI * k / 200.0;
        const double radius = 180.0 + 60.0 * std::sin(7.0 * t);
        outline.emplace_back(std::round(256.0 + radius * std::cos(t)), std::round(256.0 + radius * std::sin(t)));
    }
    return outline;
}

// Makes a shape ready to measure: it joins the graphic overlay of the cell that shows the slice,
// then gets its points in place of a user's drawing.
template <class Shape>
std::shared_ptr<Placed<Shape>> PlacedShape(const std::vector<Vector2D>& pixels)
{
    Slice& slice = RealSlice();
    auto shape = std::make_shared<Placed<Shape>>();
    slice.cell->GetOverlay(OverlayGraphic)->AddGraphic(shape);
    shape->Place(slice.ImagePoints(pixels));
    return shape;
}

template <class Shape>
void Measure(benchmark::State& state, const std::vector<Vector2D>& pixels)
{
    const auto shape = PlacedShape<Shape>(pixels);
    for (auto _ : state)
    {
        // The whole call is timed, mapping and scan included. DoNotOptimize and ClobberMemory keep
        // the compiler from dropping the call's result or its writes to memory.
        benchmark::DoNotOptimize(shape->Measure());
        benchmark::ClobberMemory();
    }
    // Read after the timed loop. One image is measured, so the first result is taken; when there
    // is none, a default ROIResult goes through the same validity test.
    const auto results = shape->GetResults();
    const ROIResult r = results.empty() ? ROIResult() : results.begin()->second;
    if (!r.valid)
        state.SkipWithError("the region was not measured");
    // Shown under the same counter name as in PlainLoop, so the output tells whether both went
    // over the same number of pixels.
    state.counters["pixels"] = r.values[1];
}

void EllipseMeasure(benchmark::State& state)
{
    Measure<EllipseGraphic>(state, EllipseAxes());
}

void FreeHandMeasure(benchmark::State& state)
{
    Measure<PolygonGraphic>(state, FreeHandOutline());
}

// The spans of the shape, found once by the scan itself.
std::vector<Span> SpansOf(bool ellipse)
{
    const Slice& slice = RealSlice();
    const auto& image = *slice.image;
    SpanList list(image);
    if (ellipse)
    {
        // Set in pixels directly, without mapping points. Equal semi-axes make it a circle, on
        // rows 1 to 510.
        PixelEllipse e;
        e.centreColumn = 256;
        e.centreRow = 256;
        e.semiAxisA = e.semiAxisB = 254.5;
        e.firstRow = 1;
        e.rowCount = 510;
        ScanEllipse(list, e);
    }
    else
    {
        std::vector<PixelVertex> vertices;
        // Ends as the greatest row of the vertices, which together with 0 gives the scan its row
        // range.
        int lowest = 0;
        for (const Vector2D& p : FreeHandOutline())
        {
            // The casts lose nothing, since FreeHandOutline rounds its vertices to whole pixels.
            vertices.push_back({static_cast<int>(p.x), static_cast<int>(p.y)});
            lowest = std::max(lowest, static_cast<int>(p.y));
        }
        ScanPolygon(list, vertices, 0, lowest);
    }
    return list.spans;
}

// The yardstick for Measure. The spans are found before the timed loop, so only the reading and
// summing of pixels is timed.
void PlainLoop(benchmark::State& state, bool ellipse)
{
    const Slice& slice = RealSlice();
    const std::vector<Span> spans = SpansOf(ellipse);
    // Taken as unsigned 16-bit values, rows following each other without padding; a slice stored
    // otherwise would need another type or row step here.
    const auto* pixels = reinterpret_cast<const std::uint16_t*>(slice.image->GetPixelData());
    const double slope = slice.image->GetRescaleSlope();
    const double intercept = slice.image->GetRescaleIntercept();
    const int columns = slice.image->GetColumns();
    std::int64_t count = 0;
    for (auto _ : state)
    {
        double sum = 0, squares = 0, minimum = 1e9, maximum = -1e9;
        // Reset at every pass, so that after the loop it holds the pixels of one pass and not of
        // all of them.
        count = 0;
        for (const Span& s : spans)
        {
            // Found once for each span: row 256 of 512 columns starts at pixel 131,072.
            const std::uint16_t* row = pixels + static_cast<std::size_t>(s.row) * columns;
            for (int c = s.first; c < s.end; ++c)
            {
                const double v = row[c] * slope + intercept;
                sum += v;
                squares += v * v;
                minimum = std::min(minimum, v);
                maximum = std::max(maximum, v);
            }
            count += s.end - s.first;
        }
        // The sums are used nowhere else; without these calls the compiler could remove the loop
        // that makes them.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(squares);
        benchmark::DoNotOptimize(minimum);
        benchmark::DoNotOptimize(maximum);
    }
    state.counters["pixels"] = static_cast<double>(count);
}

void EllipsePlainLoop(benchmark::State& state)
{
    PlainLoop(state, true);
}

void FreeHandPlainLoop(benchmark::State& state)
{
    PlainLoop(state, false);
}

} // namespace

int main(int argc, char** argv)
{
    // The names matter: the summary below puts them together again as shape + "Measure" and shape
    // + "PlainLoop". Five repetitions give the reporter several times to take a median from.
    for (const auto& [name, function] :
         std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{{"EllipseMeasure", EllipseMeasure},
                                                                          {"EllipsePlainLoop", EllipsePlainLoop},
                                                                          {"FreeHandMeasure", FreeHandMeasure},
                                                                          {"FreeHandPlainLoop", FreeHandPlainLoop}})
        benchmark::RegisterBenchmark(name, function)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(5);

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n");
    for (const char* shape : {"Ellipse", "FreeHand"})
    {
        const std::string measure = std::string(shape) + "Measure";
        const std::string plain = std::string(shape) + "PlainLoop";
        // A filter on the command line can leave out either half of a pair, and then there is no
        // ratio to print.
        if (!reporter.medians.count(measure) || !reporter.medians.count(plain))
            continue;
        // Both are in microseconds, so the unit cancels: 300 over 200 gives 1.50, which still
        // meets the target.
        const double ratio = reporter.medians[measure] / reporter.medians[plain];
        std::printf("%-9s measure %.1f us per call, plain loop over the same pixels %.1f us: ratio %.2f "
                    "(target at most 1.5) %s\n",
                    shape, reporter.medians[measure], reporter.medians[plain], ratio, ratio <= 1.5 ? "met" : "missed");
    }
    benchmark::Shutdown();
    return 0;
}
