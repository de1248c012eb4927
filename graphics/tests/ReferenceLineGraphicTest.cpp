#include "graphics/tests/OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "foundation/Matrix4x4.h"

using namespace OverlayTest;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// A window with a target cell (the lines' owner) and a source cell (the active one).
struct Window
{
    std::shared_ptr<KastorinTest::FakeWorkFlowControl> control = std::make_shared<KastorinTest::FakeWorkFlowControl>();
    Overlays targetOverlays;
    Overlays sourceOverlays;
    std::shared_ptr<TDCell> target;
    std::shared_ptr<TDCell> source;

    Window(const SeriesPtr& targetSeries, const SeriesPtr& sourceSeries, int width = 400, int height = 400)
    {
        target = MakeCell(targetSeries, width, height, targetOverlays, control);
        source = MakeCell(sourceSeries, width, height, sourceOverlays, control);
        control->ActiveCell = source;
    }
    ReferenceLineGraphic& Lines() { return *targetOverlays.referenceLines->GetGraphic(); }
};

// Image pixel (column, row) of a line end given in scene coordinates.
Vector2D PixelOf(const QevDatapackage::QevDicomImage& image, const Vector2D& scene)
{
    Vector2D pixel;
    EXPECT_TRUE(TDCell::WorldToImagePixel(image, scene, pixel));
    return pixel;
}

bool IsGreen(const QColor& c)
{
    return c.green() > 100 && c.red() < c.green() && c.blue() < 60;
}

const Vector3D kAlongX(1.0, 0.0, 0.0);
const Vector3D kAlongY(0.0, 1.0, 0.0);
const Vector3D kDown(0.0, 0.0, -1.0);

ImageRecipe Sagittal(double x, int instance)
{
    ImageRecipe recipe = Slice64();
    recipe.rowDirection = kAlongY;
    recipe.columnDirection = kDown;
    recipe.position = Vector3D(x, -40.0, 40.0);
    recipe.rows = 80;
    recipe.columns = 80;
    recipe.seriesUID = "1.2.3.4.200";
    recipe.instanceNumber = instance;
    return recipe;
}

ImageRecipe Axial()
{
    ImageRecipe recipe = Slice64();
    recipe.position = Vector3D(-32.0, -32.0, 0.0);
    return recipe;
}

} // namespace

TEST(ReferenceLineGraphic, CoronalSliceCutsTheRealAxialCtWhereThePlanesMeet)
{
    const ImagePtr ct = LoadTestImage("ct/ct_small.dcm");
    ASSERT_TRUE(ct);
    ImageRecipe coronal = Slice64();
    coronal.columnDirection = kDown;
    coronal.position = Vector3D(-200.0, -130.0, -20.0); // 189 mm wide, wider than the CT: clipped to it
    coronal.rowSpacing = coronal.columnSpacing = 3.0;
    coronal.frameOfReferenceUID = ct->GetFrameOfReferenceUID();
    Window window(KeptSeries({ct}), KeptSeries({MakeImage(coronal)}));

    EXPECT_TRUE(window.Lines().CalculateRefLine());
    const auto& line = *window.Lines().GetCurrentLine();
    EXPECT_EQ(line.index, 1);
    EXPECT_EQ(window.Lines().GetFirstLine()->index, -1); // a one-image source has only its current line
    EXPECT_EQ(window.Lines().GetLastLine()->index, -1);

    // The CT's rows run along y from -179.035797 in steps of 0.661468 mm: y = -130 is row 74.13.
    const double row = (-130.0 + 179.035797) / 0.661468;
    const Vector2D a = PixelOf(*ct, line.first);
    const Vector2D b = PixelOf(*ct, line.second);
    EXPECT_NEAR(a.y, row, 1e-6);
    EXPECT_NEAR(b.y, row, 1e-6);
    EXPECT_NEAR(std::min(a.x, b.x), 0.0, 1e-6);
    EXPECT_NEAR(std::max(a.x, b.x), 127.0, 1e-6);

    // Through the view and back into patient space: on both planes.
    for (const Vector2D& end : {line.first, line.second})
    {
        Vector3D patient;
        ASSERT_TRUE(window.target->ViewToPatient(window.target->WorldToView(end), patient));
        EXPECT_NEAR(patient.y, -130.0, 1e-6);
        EXPECT_NEAR(patient.z, -75.699997, 1e-6);
    }

    // Drawn in the normal green along that view row, with its label.
    const QImage picture = PaintOverlays(window.target);
    const Vector2D start = window.target->WorldToView(line.first);
    const Vector2D end = window.target->WorldToView(line.second);
    const int y = static_cast<int>(std::lround((start.y + end.y) / 2));
    int green = 0;
    for (int x = static_cast<int>(std::min(start.x, end.x)) + 2; x < static_cast<int>(std::max(start.x, end.x)) - 2; ++x)
        green += IsGreen(picture.pixelColor(x, y)) || IsGreen(picture.pixelColor(x, y + 1));
    EXPECT_GT(green, 0.9 * (std::abs(end.x - start.x) - 4));
    // Nothing green far from the line.
    for (int x = 0; x < picture.width(); x += 7)
        EXPECT_FALSE(IsGreen(picture.pixelColor(x, y + 40)));
}

TEST(ReferenceLineGraphic, ObliqueSourceIsClippedToTheImage)
{
    // A vertical plane at 45 degrees, 400 mm wide, passing 20 mm right of the CT's centre.
    const ImagePtr ct = LoadTestImage("ct/ct_small.dcm");
    const double s = 0.661468;
    const Vector3D centre(-158.135803 + 63.5 * s, -179.035797 + 63.5 * s, -75.699997);
    const double h = std::sqrt(0.5);
    const Vector3D origin(centre.x + 20.0 - 200.0 * h, centre.y - 200.0 * h, centre.z + 100.0);
    ImageRecipe oblique = Slice64();
    oblique.rowDirection = Vector3D(h, h, 0.0);
    oblique.columnDirection = kDown;
    oblique.position = origin;
    oblique.rows = 200;
    oblique.columns = 200;
    oblique.rowSpacing = oblique.columnSpacing = 2.0;
    oblique.frameOfReferenceUID = ct->GetFrameOfReferenceUID();
    Window window(KeptSeries({ct}), KeptSeries({MakeImage(oblique)}));
    ASSERT_TRUE(window.Lines().CalculateRefLine());
    const auto& line = *window.Lines().GetCurrentLine();
    ASSERT_EQ(line.index, 1);

    // In pixels the plane is row = column - 20 / s; it leaves the CT through the top and right edges.
    for (const Vector2D& end : {line.first, line.second})
    {
        const Vector2D p = PixelOf(*ct, end);
        EXPECT_NEAR(p.y, p.x - 20.0 / s, 1e-5);
        EXPECT_GE(p.x, -1e-6);
        EXPECT_LE(p.x, 127.0 + 1e-6);
        EXPECT_GE(p.y, -1e-6);
        EXPECT_LE(p.y, 127.0 + 1e-6);
        const bool onBorder = std::abs(p.y) < 1e-5 || std::abs(p.x - 127.0) < 1e-5;
        EXPECT_TRUE(onBorder) << p.x << ", " << p.y;
    }
    const Vector2D a = PixelOf(*ct, line.first), b = PixelOf(*ct, line.second);
    EXPECT_NEAR(std::min(a.y, b.y), 0.0, 1e-5);
    EXPECT_NEAR(std::max(a.x, b.x), 127.0, 1e-5);
}

TEST(ReferenceLineGraphic, ParallelStackShowsFirstCurrentAndLastImage)
{
    std::vector<ImagePtr> stack;
    for (int i = 0; i < 20; ++i)
        stack.push_back(MakeImage(Sagittal(-10.0 + i, i + 1)));
    Window window(KeptSeries({MakeImage(Axial())}), KeptSeries(stack));
    window.source->SetImageIndex(4);
    ASSERT_TRUE(window.Lines().IsParallelStack());
    ASSERT_TRUE(window.Lines().CalculateRefLine());
    EXPECT_EQ(window.Lines().GetFirstLine()->index, 1);
    EXPECT_EQ(window.Lines().GetCurrentLine()->index, 5);
    EXPECT_EQ(window.Lines().GetLastLine()->index, 20);
    // The axial image starts at x = -32 with 1 mm pixels: columns 22, 26 and 41.
    const auto column = [&](const std::shared_ptr<ReferenceLineGraphic::ReferenceLine>& line) {
        return PixelOf(*window.target->GetImage(), line->first).x;
    };
    EXPECT_NEAR(column(window.Lines().GetFirstLine()), 22.0, 1e-6);
    EXPECT_NEAR(column(window.Lines().GetCurrentLine()), 26.0, 1e-6);
    EXPECT_NEAR(column(window.Lines().GetLastLine()), 41.0, 1e-6);

    // Nothing changed: nothing to report. Paging the source moves the current line only.
    EXPECT_FALSE(window.Lines().CalculateRefLine());
    window.source->SetImageIndex(5);
    EXPECT_TRUE(window.target->UpdateReferenceLines());
    EXPECT_EQ(window.Lines().GetCurrentLine()->index, 6);
    EXPECT_NEAR(column(window.Lines().GetCurrentLine()), 27.0, 1e-6);

    // Three green columns in the picture.
    const auto greenColumns = [&] {
        const QImage picture = PaintOverlays(window.target);
        std::set<int> columns;
        for (int x = 0; x < picture.width(); ++x)
        {
            int count = 0;
            for (int y = 0; y < picture.height(); ++y)
                count += IsGreen(picture.pixelColor(x, y));
            if (count > 100)
                columns.insert(x);
        }
        return columns;
    };
    EXPECT_GE(greenColumns().size(), 3u);
}

TEST(ReferenceLineGraphic, NonParallelStackShowsOnlyTheCurrentImage)
{
    std::vector<ImagePtr> stack;
    for (int i = 0; i < 19; ++i)
        stack.push_back(MakeImage(Sagittal(-10.0 + i, i + 1)));
    ImageRecipe tilted = Sagittal(9.0, 20); // turned 10 degrees about the y axis
    tilted.columnDirection = Vector3D(0.17364818, 0.0, -0.98480775);
    stack.push_back(MakeImage(tilted));
    Window window(KeptSeries({MakeImage(Axial())}), KeptSeries(stack));
    window.source->SetImageIndex(4);
    EXPECT_FALSE(window.Lines().IsParallelStack());
    window.Lines().CalculateRefLine();
    EXPECT_EQ(window.Lines().GetCurrentLine()->index, 5);

    const QImage picture = PaintOverlays(window.target);
    std::set<int> columns;
    for (int x = 0; x < picture.width(); ++x)
    {
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            count += IsGreen(picture.pixelColor(x, y));
        if (count > 100)
            columns.insert(x);
    }
    ASSERT_FALSE(columns.empty());
    // One line, one or two pixel columns wide, at the current image's column.
    const double expected = window.target->WorldToView(window.Lines().GetCurrentLine()->first).x;
    EXPECT_LE(*columns.rbegin() - *columns.begin(), 2);
    EXPECT_LE(std::abs(*columns.begin() - expected), 1.5);
}

struct NoLineCase
{
    const char* name;
    std::string sourceSeries;
    std::string sourceFrame;
    std::string targetFrame;
    Vector3D sourceRows;
    Vector3D sourceColumns;
};

class NoReferenceLine : public testing::TestWithParam<NoLineCase>
{
};

TEST_P(NoReferenceLine, IsShown)
{
    const NoLineCase& c = GetParam();
    ImageRecipe target = Axial();
    target.frameOfReferenceUID = c.targetFrame;
    ImageRecipe source = Sagittal(0.0, 1);
    source.seriesUID = c.sourceSeries;
    source.frameOfReferenceUID = c.sourceFrame;
    source.rowDirection = c.sourceRows;
    source.columnDirection = c.sourceColumns;
    Window window(KeptSeries({MakeImage(target)}), KeptSeries({MakeImage(source)}));
    window.Lines().CalculateRefLine();
    const auto& line = *window.Lines().GetCurrentLine();
    EXPECT_TRUE(line.index == -1 || !line.sourceImage.lock());
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceLineGraphic, NoReferenceLine,
    testing::Values(NoLineCase{"SameSeries", Axial().seriesUID, "1.2.3.4", "1.2.3.4", kAlongY, kDown},
                    NoLineCase{"OtherFrameOfReference", "1.2.3.4.200", "9.9.9", "1.2.3.4", kAlongY, kDown},
                    NoLineCase{"NeitherHasAFrameOfReference", "1.2.3.4.200", "", "", kAlongY, kDown},
                    // 10 degrees from the target's own plane.
                    NoLineCase{"NearlyParallel", "1.2.3.4.200", "1.2.3.4", "1.2.3.4", kAlongX,
                               Vector3D(0.0, 0.98480775, 0.17364818)}),
    [](const testing::TestParamInfo<NoLineCase>& info) { return info.param.name; });

TEST(ReferenceLineGraphic, TheSourceCellShowsNoLinesAndClearsThemOnce)
{
    Window window(KeptSeries({MakeImage(Axial())}), KeptSeries({MakeImage(Sagittal(0.0, 1))}));
    ASSERT_TRUE(window.Lines().CalculateRefLine());
    EXPECT_EQ(window.Lines().GetCurrentLine()->index, 1);
    // The source itself never draws lines of its own image.
    EXPECT_FALSE(window.sourceOverlays.referenceLines->CalculateRefLine());
    EXPECT_EQ(window.sourceOverlays.referenceLines->GetGraphic()->GetCurrentLine()->index, -1);

    // The target becomes the source: its lines go, once; the other cell now shows the target's.
    window.control->ActiveCell = window.target;
    EXPECT_TRUE(window.Lines().CalculateRefLine());
    EXPECT_EQ(window.Lines().GetCurrentLine()->index, -1);
    EXPECT_FALSE(window.Lines().CalculateRefLine());
    EXPECT_TRUE(window.sourceOverlays.referenceLines->CalculateRefLine());

    // The control gone: no source, nothing drawn.
    window.control->ActiveCell = window.source;
    EXPECT_TRUE(window.Lines().CalculateRefLine());
    window.control.reset();
    EXPECT_FALSE(window.Lines().GetSourceCell());
    EXPECT_TRUE(window.Lines().CalculateRefLine());
    EXPECT_FALSE(window.Lines().CalculateRefLine());
}

TEST(ReferenceLineGraphic, LineOfASourceImageThatIsGoneIsNotDrawn)
{
    Window window(KeptSeries({MakeImage(Axial())}), KeptSeries({MakeImage(Sagittal(0.0, 1))}));
    ASSERT_TRUE(window.Lines().CalculateRefLine());
    window.source->SetSeries(nullptr);
    // The source shows nothing any more: the line is cleared and the picture has no green.
    const QImage picture = PaintOverlays(window.target);
    int green = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            green += IsGreen(picture.pixelColor(x, y));
    EXPECT_EQ(green, 0);
    EXPECT_EQ(window.Lines().GetCurrentLine()->index, -1);
}

TEST(ReferenceLineGraphic, LabelSlidesAlongTheLineIntoTheView)
{
    // Left of A it would start at x = -22; the first step along A-B that fits is k = 26.
    QRect box(3 - 25, 50 - 8, 24, 16);
    ReferenceLineGraphic::PlaceLabel(Vector2D(3, 50), Vector2D(200, 50), 300, 200, box);
    EXPECT_EQ(box, QRect(1, 42, 24, 16));

    QRect fitting(100, 42, 24, 16);
    ReferenceLineGraphic::PlaceLabel(Vector2D(126, 50), Vector2D(200, 50), 300, 200, fitting);
    EXPECT_EQ(fitting, QRect(100, 42, 24, 16));

    // Never fitting: the last step, centred 499/500 of the way.
    QRect outside(-1000, -1000, 24, 16);
    ReferenceLineGraphic::PlaceLabel(Vector2D(-500, -500), Vector2D(-100, -100), 300, 200, outside);
    EXPECT_EQ(outside, QRect(static_cast<int>(400.0 / 500 * 499 - 500 - 12),
                             static_cast<int>(400.0 / 500 * 499 - 500 - 8), 24, 16));
}

TEST(ReferenceLineGraphic, CellFindsItsReferenceLineOverlay)
{
    Window window(KeptSeries({MakeImage(Axial())}), KeptSeries({MakeImage(Sagittal(0.0, 1))}));
    EXPECT_TRUE(window.target->HasReferenceLineOverlay());
    EXPECT_TRUE(window.target->UpdateReferenceLines());
    EXPECT_FALSE(window.target->UpdateReferenceLines());
    EXPECT_EQ(window.targetOverlays.referenceLines->GetType(), OverlayReferenceLine);
    auto empty = std::make_shared<ReferenceLineOverlay>();
    EXPECT_FALSE(empty->HasReferenceLineGraphic());
    EXPECT_FALSE(empty->CalculateRefLine());
}
