/*
 * Checks how a cell maps view pixels to world and patient coordinates, and what becomes of its
 * view, window and image index when a series is bound, paged or extended. The geometry tests move
 * the view with Pan, Zoom and RotateInPlane, then follow chosen points through ViewToWorld,
 * ViewToPatient and their inverses. The series tests bind real files and built images and look at
 * the state SetSeries leaves behind. The last test changes a cell while the render thread draws
 * it. A cell holds its series weakly, so the tests keep the series in a variable or member of
 * their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "cells/OverlayType.h"
#include "cells/TDCell.h"
#include "cells/WindowingUtility.h"
#include "cells/tests/CellTestSupport.h"
#include "cells/testsupport/TestCells.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/Angle.h"
#include "foundation/IObserver.h"
#include "foundation/testsupport/GeometryExpect.h"
#include "platform/ResourceUtility.h"
#include "scene/Render2DScene.h"

using GeometryExpect::ExpectNear;
using KastorinTest::MakeTDCell;
using VornDicomArithmetic::kPi;
using VornDicomArithmetic::Matrix3x3;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

void ExpectSameMatrix(const Matrix3x3& actual, const Matrix3x3& expected, double tolerance = 1e-12)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// Rotation angle of the view transform's linear part.
double AngleOf(const Matrix3x3& m)
{
    // The scale is a factor of both elements and cancels out, so the angle is right at any zoom.
    return std::atan2(m[1], m[0]);
}

// Gives each test a fresh 32 x 32 image in a 200 x 100 view. The view is not square, so mixing up
// width and height would move the centre and show.
class ViewTransform : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KastorinTest::ImageRecipe recipe;
        recipe.rows = 32;
        recipe.columns = 32;
        recipe.pixels.assign(32 * 32, 100);
        series = KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)});
        cell = MakeTDCell(series, 200, 100);
        scene = cell->Get2DScene();
    }

    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
    std::shared_ptr<VornDicomScene::Render2DScene> scene;
    const Vector2D centre{99.5, 49.5}; // the view centre of a 200 x 100 view, between its middle pixels
};

} // namespace

TEST_F(ViewTransform, ZoomActsAboutTheViewCentreAndIgnoresTinyFactors)
{
    // Panned first so that the view centre is off the world origin; otherwise a zoom about the
    // origin would pass as a zoom about the centre.
    cell->Pan(7, -3);
    const Matrix3x3 before = scene->GetViewTransform();
    const Vector2D atCentre = cell->ViewToWorld(centre);
    const Vector2D atRight = cell->ViewToWorld(centre + Vector2D(40.0, 0.0));

    cell->Zoom(2.0);
    EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), 2.0);
    ExpectNear(cell->ViewToWorld(centre), atCentre);
    // Shown twice as large: 40 pixels now cover half the world distance.
    ExpectNear(cell->ViewToWorld(centre + Vector2D(40.0, 0.0)), atCentre + (atRight - atCentre) * 0.5);

    cell->Zoom(0.5);
    EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), 1.0);
    ExpectSameMatrix(scene->GetViewTransform(), before);

    // Zero would make the transform impossible to invert, -1 would turn the image upside down and
    // NaN would spread through the matrix for good. These factors, and a tiny one like 1e-8, must
    // leave both the matrix and the zoom factor alone.
    for (double factor : {0.0, -1.0, 1e-8, std::nan("")})
    {
        cell->Zoom(factor);
        ExpectSameMatrix(scene->GetViewTransform(), before);
        EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), 1.0);
    }
}

TEST_F(ViewTransform, PanKeepsTheWorldPointUnderTheMouse)
{
    // With a zoom of 3 and a 45 degree turn in place, a pan that ignored either of them would move
    // the grabbed point away from the mouse.
    cell->Zoom(3.0);
    cell->RotateInPlane(centre + Vector2D(10.0, 0.0), centre + Vector2D(10.0, 10.0));
    const Vector2D grabbed(130.0, 20.0);
    const Vector2D world = cell->ViewToWorld(grabbed);
    cell->Pan(-25, 17);
    ExpectNear(cell->ViewToWorld(grabbed + Vector2D(-25.0, 17.0)), world);
    EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), 3.0);

    const Matrix3x3 before = scene->GetViewTransform();
    cell->Pan(0, 0);
    ExpectSameMatrix(scene->GetViewTransform(), before);
}

TEST_F(ViewTransform, RotationTurnsTheImageAboutTheCentreInTheDirectionOfTheDrag)
{
    // Both world points are taken before the turn, because the checks ask where the old points go.
    // View y grows downwards, so a drag from the right to below the centre is clockwise.
    const Vector2D worldRight = cell->ViewToWorld(centre + Vector2D(30.0, 0.0));
    const Vector2D worldCentre = cell->ViewToWorld(centre);
    // Drag from right of the centre to below it: a quarter turn clockwise on screen.
    cell->RotateInPlane(centre + Vector2D(30.0, 0.0), centre + Vector2D(0.0, 30.0));
    ExpectNear(cell->WorldToView(worldRight), centre + Vector2D(0.0, 30.0), 1e-7);
    ExpectNear(cell->ViewToWorld(centre), worldCentre);
    EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), 1.0);

    const Matrix3x3 before = scene->GetViewTransform();
    cell->RotateInPlane(Vector2D(12.0, 34.0), Vector2D(12.0, 34.0));
    ExpectSameMatrix(scene->GetViewTransform(), before);
}

TEST_F(ViewTransform, FitCentresTheImageAtZoomOneAndKeepsTheRotation)
{
    cell->Pan(33, 12);
    cell->Zoom(3.0);
    cell->RotateInPlane(centre + Vector2D(20.0, 0.0), centre + Vector2D(20.0, 20.0)); // 45 degrees
    const double angle = AngleOf(scene->GetViewTransform());
    ASSERT_NEAR(std::fabs(angle), kPi / 4.0, 1e-9);

    // FitWindow drops pan and zoom and keeps the turn, while ResetView further down drops the turn
    // as well and ends at the identity.
    cell->FitWindow();
    EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), 1.0);
    ExpectNear(cell->GetImageCentre(), Vector2D(0.0, 0.0));
    const Matrix3x3 v = scene->GetViewTransform();
    EXPECT_NEAR(AngleOf(v), angle, 1e-9);
    // The determinant of the linear part is the square of the scale, whatever the rotation, so 1
    // means that no zoom is left.
    EXPECT_NEAR(v[0] * v[4] - v[1] * v[3], 1.0, 1e-9) << "scale 1";

    cell->ResetView();
    EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), 1.0);
    ExpectSameMatrix(scene->GetViewTransform(), Matrix3x3());
}

TEST_F(ViewTransform, ScreenAxesFollowTheRotationAndCanBeTurnedToADirection)
{
    Vector2D first, second;
    ASSERT_TRUE(cell->GetScreenAxes(first, second));
    ExpectNear(first, Vector2D(1.0, 0.0), 1e-12);
    ExpectNear(second, Vector2D(0.0, 1.0), 1e-12);

    cell->RotateInPlane(centre + Vector2D(30.0, 0.0), centre + Vector2D(0.0, 30.0)); // a quarter turn
    ASSERT_TRUE(cell->GetScreenAxes(first, second));
    // A quarter turn puts the first screen axis along world y and the second along world x. The
    // signs are left open here.
    EXPECT_NEAR(std::fabs(first.y), 1.0, 1e-9);
    EXPECT_NEAR(std::fabs(second.x), 1.0, 1e-9);

    const Vector2D worldCentre = cell->GetImageCentre();
    // The direction's length does not matter: (-2, 0) gives the unit axis (-1, 0), and the view
    // centre stays where it is. A return of false means nothing was turned, because the axis
    // points there already or the zero vector has no direction.
    EXPECT_TRUE(cell->RotateScreenAxisTo(Vector2D(-2.0, 0.0)));
    ASSERT_TRUE(cell->GetScreenAxes(first, second));
    ExpectNear(first, Vector2D(-1.0, 0.0), 1e-9);
    ExpectNear(cell->GetImageCentre(), worldCentre);
    EXPECT_FALSE(cell->RotateScreenAxisTo(Vector2D(-1.0, 0.0))) << "already there";
    EXPECT_FALSE(cell->RotateScreenAxisTo(Vector2D(0.0, 0.0)));
}

TEST_F(ViewTransform, TranslateMovesTheViewCentreByAWorldVector)
{
    const Vector2D before = cell->GetImageCentre();
    // The vector is in world units, not view pixels, and it moves the centre, so the image slides
    // the other way on screen.
    cell->Translate(Vector2D(0.125, -0.25));
    ExpectNear(cell->GetImageCentre(), before + Vector2D(0.125, -0.25));
}

TEST(TDCellView, WithoutSceneSizeNoSpacingOrOrientationIsReported)
{
    // The scene divides by its size; before the first resize there is none.
    auto series = KastorinTest::LoadTestSeries({"ct/ct_small.dcm"}); // the cell holds its series weakly
    auto cell = std::make_shared<TDCell>();
    cell->SetSeries(series);
    // With an image in place, the missing view size is what makes the calls fail. A failed
    // GetPixelSpacing leaves the caller's x at its -1.
    ASSERT_NE(cell->GetImage(), nullptr);
    double x = -1.0, y = -1.0;
    EXPECT_FALSE(cell->GetPixelSpacing(x, y));
    EXPECT_EQ(x, -1.0);
    Vector3D up, left;
    EXPECT_FALSE(cell->GetViewOrientation(up, left));
}

TEST(TDCellView, AxialCTOrientationAndSpacing)
{
    // ct_small: 128 x 128 axial slice of 0.661468 mm pixels; 128 view pixels show it 1:1.
    auto series = KastorinTest::LoadTestSeries({"ct/ct_small.dcm"});
    auto cell = MakeTDCell(series, 128, 128);
    Vector3D up, left;
    ASSERT_TRUE(cell->GetViewOrientation(up, left));
    // Patient x grows to the patient's left and y to the back, so this slice has the front (-y) at
    // the top and the patient's right (-x) on the left of the screen.
    ExpectNear(up, Vector3D(0.0, -1.0, 0.0));
    ExpectNear(left, Vector3D(-1.0, 0.0, 0.0));
    double x = 0.0, y = 0.0;
    ASSERT_TRUE(cell->GetPixelSpacing(x, y));
    EXPECT_NEAR(x, 0.661468, 1e-9);
    EXPECT_NEAR(y, 0.661468, 1e-9);
    cell->Zoom(2.0);
    ASSERT_TRUE(cell->GetPixelSpacing(x, y));
    EXPECT_NEAR(x, 0.661468 / 2.0, 1e-9);
    EXPECT_NEAR(y, 0.661468 / 2.0, 1e-9);

    // A quarter turn on screen about the view's centre (63.5, 63.5): the top of the view now
    // looks to the patient's right (-x).
    cell->RotateInPlane(Vector2D(99.5, 63.5), Vector2D(63.5, 99.5));
    ASSERT_TRUE(cell->GetViewOrientation(up, left));
    ExpectNear(up, Vector3D(-1.0, 0.0, 0.0));
    ExpectNear(left, Vector3D(0.0, 1.0, 0.0));
}

TEST(TDCellView, ViewImagePatientRoundTripOnARealObliqueMRSlice)
{
    // A radial MR slice whose rows run at about 49 degrees to the patient's x axis.
    const std::string path = "dicomdir/pcir/98892003/MR700/4467";
    auto series = KastorinTest::LoadTestSeries({path});
    ASSERT_NE(series, nullptr);
    auto image = series->GetImage(0);
    Vector3D rowDirection, columnDirection;
    image->GetImageOrientation(rowDirection, columnDirection);
    ASSERT_GT(std::fabs(rowDirection.y), 0.5) << "the slice must be oblique";
    double rowSpacing = 0.0, columnSpacing = 0.0;
    image->GetPixelSpacing(rowSpacing, columnSpacing);

    auto cell = MakeTDCell(series, 300, 200);
    // Under the identity view the view centre (149.5, 99.5) shows the image centre.
    const double cc = (image->GetColumns() - 1) / 2.0, rc = (image->GetRows() - 1) / 2.0;
    // A step along a row changes the column, so the row direction goes with the column index and
    // the column spacing, and the other way round. Pixel centres sit at whole indices, which puts
    // the centre of n columns at (n - 1) / 2.
    const Vector3D expectedCentre =
        image->GetImagePosition() + rowDirection * (cc * columnSpacing) + columnDirection * (rc * rowSpacing);
    Vector3D patient;
    ASSERT_TRUE(cell->ViewToPatient(Vector2D(149.5, 99.5), patient));
    ExpectNear(patient, expectedCentre, 1e-9);
    Vector3D up, left;
    ASSERT_TRUE(cell->GetViewOrientation(up, left));
    // Rows are counted downwards and columns to the right, so up and left are the opposites of the
    // column and row directions.
    Vector3D expectedUp = columnDirection * -1.0, expectedLeft = rowDirection * -1.0;
    expectedUp.Normalize();
    expectedLeft.Normalize();
    ExpectNear(up, expectedUp, 1e-9);
    ExpectNear(left, expectedLeft, 1e-9);

    // Pan, zoom and a turn of about 63 degrees are combined, so the way back has to undo all of
    // them in the right order.
    cell->Pan(13, -7);
    cell->Zoom(1.7);
    cell->RotateInPlane(Vector2D(200.0, 100.0), Vector2D(180.0, 160.0));
    Vector3D normal = rowDirection.CrossProduct(columnDirection);
    normal.Normalize();
    for (const Vector2D view : {Vector2D(0.0, 0.0), Vector2D(299.0, 0.0), Vector2D(41.5, 187.25), Vector2D(150.0, 100.0)})
    {
        ASSERT_TRUE(cell->ViewToPatient(view, patient));
        // The point lies in the slice plane...
        EXPECT_NEAR((patient - image->GetImagePosition()).DotProduct(normal), 0.0, 1e-9);
        // ...and comes back to the same view pixel.
        Vector2D back;
        ASSERT_TRUE(cell->PatientToView(patient, back));
        ExpectNear(back, view, 1e-7);
    }
}

struct LayoutCase
{
    const char* modality;
    int layout;
};

class LayoutByModality : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutByModality, ComparesTheWholeModalityCaseSensitively)
{
    EXPECT_EQ(TDCell::GetImageTextLayoutId(GetParam().modality), GetParam().layout);
}

// Four exact names have a layout of their own; lower case, a trailing blank, an empty text and
// another modality fall back to 604.
INSTANTIATE_TEST_SUITE_P(TDCell, LayoutByModality,
                         ::testing::Values(LayoutCase{"CT", 600}, LayoutCase{"MG", 601}, LayoutCase{"PT", 602},
                                           LayoutCase{"MR", 603}, LayoutCase{"ct", 604}, LayoutCase{"", 604},
                                           LayoutCase{"CT ", 604}, LayoutCase{"OT", 604}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             const std::string m = info.param.modality;
                             std::string name;
                             // Test names may hold letters, digits and underscores, so the blank
                             // in "CT " becomes an underscore: MCT__604, distinct from MCT_600.
                             // The empty modality gives M_604. The cast matters because isalnum is
                             // undefined for negative char values.
                             for (char c : m)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return "M" + name + "_" + std::to_string(info.param.layout);
                         });

struct SeriesCase
{
    const char* name;
    const char* file;
    int layout;
    bool grey;
};

class SetSeriesOnRealFiles : public ::testing::TestWithParam<SeriesCase>
{
};

TEST_P(SetSeriesOnRealFiles, ResetsTheViewKeepsTheSizeAndSetsTheDefaultWindow)
{
    auto series = KastorinTest::LoadTestSeries({GetParam().file});
    ASSERT_NE(series, nullptr);
    auto cell = std::make_shared<TDCell>();
    auto text = std::make_shared<CellTest::FakeImageTextOverlay>();
    auto measurements = std::make_shared<CellTest::FakeOverlay>(OverlayGraphic);
    cell->AddOverlay(text);
    cell->AddOverlay(measurements);
    // The graphic, the zoom, the index and the colour table are leftovers that SetSeries has to
    // clear. The view size set between them is the exception and has to stay.
    measurements->AddGraphic(std::make_shared<CellTest::FakeGraphic>(0, 0, 5, 5));
    cell->GetScene()->Resize(240, 180);
    cell->Zoom(2.0);
    cell->SetImageIndex(3);
    const unsigned char table[768] = {};
    cell->SetColorTable(table);

    cell->SetSeries(series);
    ASSERT_EQ(text->layouts.size(), 1u);
    EXPECT_EQ(text->layouts[0], ResourceUtility::LoadXML(GetParam().layout));
    EXPECT_EQ(TDCell::GetImageTextLayoutId(series->GetModality()), GetParam().layout);
    EXPECT_TRUE(measurements->GetGraphics().empty());
    int width = 0, height = 0;
    cell->GetScene()->GetSize(width, height);
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 180);
    EXPECT_EQ(cell->GetImageIndex(), 0);
    EXPECT_EQ(cell->GetColorTable(), nullptr);
    EXPECT_DOUBLE_EQ(cell->GetScene()->GetZoomFactor(), 1.0);
    ExpectSameMatrix(cell->Get2DScene()->GetViewTransform(), Matrix3x3());
    EXPECT_TRUE(cell->HasValidImage());

    double shownWidth = 0.0, shownCenter = 0.0;
    cell->GetWindowLevel(shownWidth, shownCenter);
    // A grey series takes its window from WindowingUtility, a colour series straight from its
    // first image, so the expected values are fetched in two ways.
    double expectedWidth = 0.0, expectedCenter = 0.0;
    if (GetParam().grey)
        ASSERT_TRUE(WindowingUtility::GetInstance()->GetDefaultWindow(series->GetImage(0), expectedWidth, expectedCenter));
    else
        series->GetImage(0)->GetDefaultWindow(expectedWidth, expectedCenter);
    EXPECT_DOUBLE_EQ(shownWidth, expectedWidth);
    EXPECT_DOUBLE_EQ(shownCenter, expectedCenter);
}

INSTANTIATE_TEST_SUITE_P(
    TDCell, SetSeriesOnRealFiles,
    ::testing::Values(SeriesCase{"CT", "ct/ct_small.dcm", 600, true},
                      SeriesCase{"PT", "pet/pet_gml_ibsi_sts_002.dcm", 602, true},
                      SeriesCase{"MR", "mr/mr_small_implicit.dcm", 603, true},
                      SeriesCase{"RGB", "color/rgb_face_small.dcm", 604, false}),
    [](const ::testing::TestParamInfo<SeriesCase>& info) { return std::string(info.param.name); });

TEST(TDCellSetSeries, GreySeriesKeepOneWindowWhilePagingColourSeriesUseEachImagesOwn)
{
    // Two images with different stored windows: a set window survives paging, none does not.
    auto makeSeries = [](int samples, const std::string& photometric) {
        // The first image carries the window 200 / 100 and the second 80 / 50, so the numbers tell
        // which image a window came from: after paging, grey still shows 200 / 100 and colour
        // shows 80 / 50.
        std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> images;
        for (int i = 0; i < 2; ++i)
        {
            KastorinTest::ImageRecipe recipe;
            recipe.instanceNumber = i + 1;
            recipe.bitsAllocated = 8;
            recipe.samplesPerPixel = samples;
            recipe.photometric = photometric;
            recipe.modality = "OT";
            recipe.windowCenter = i == 0 ? 100 : 50;
            recipe.windowWidth = i == 0 ? 200 : 80;
            recipe.pixels.assign(static_cast<std::size_t>(16 * samples), 10 * (i + 1));
            images.push_back(KastorinTest::MakeImage(recipe));
        }
        return KastorinTest::MakeSeries(images);
    };
    for (const bool grey : {true, false})
    {
        auto series = grey ? makeSeries(1, "MONOCHROME2") : makeSeries(3, "RGB");
        auto cell = MakeTDCell(series, 50, 50);
        double width = 0.0, center = 0.0;
        cell->GetWindowLevel(width, center);
        EXPECT_DOUBLE_EQ(width, 200.0);
        EXPECT_DOUBLE_EQ(center, 100.0);
        cell->SetImageIndex(1);
        cell->GetWindowLevel(width, center);
        EXPECT_DOUBLE_EQ(width, grey ? 200.0 : 80.0) << (grey ? "grey" : "colour");
        EXPECT_DOUBLE_EQ(center, grey ? 100.0 : 50.0);
    }
}

TEST(TDCellSetSeries, APTImageWithoutCalculatorGetsItsOwnWindow)
{
    KastorinTest::ImageRecipe recipe;
    recipe.modality = "PT";
    recipe.windowCenter = 300;
    recipe.windowWidth = 500;
    recipe.pixels.assign(16, 7);
    auto image = KastorinTest::MakeImage(recipe);
    auto series = KastorinTest::MakeSeries({image});
    // The link is cut before the cell is bound, while the test still holds the series: the cell
    // finds the image, but the image finds no calculator. The cell then falls back on the header's
    // window, 500 / 300.
    image->SetSeries(std::weak_ptr<QevDatapackage::QevDicomSeries>()); // as after the series was released
    ASSERT_EQ(image->GetSUVCalculator(), nullptr);
    double width = 0.0, center = 0.0;
    ASSERT_FALSE(WindowingUtility::GetInstance()->GetDefaultWindow(image, width, center));

    auto cell = MakeTDCell(series, 40, 40);
    cell->GetWindowLevel(width, center);
    EXPECT_DOUBLE_EQ(width, 500.0);
    EXPECT_DOUBLE_EQ(center, 300.0);
}

TEST(TDCellSetSeries, PagingOutsideTheSeriesLeavesNoImage)
{
    KastorinTest::ImageRecipe recipe;
    recipe.pixels.assign(16, 1);
    auto series = KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)});
    auto cell = MakeTDCell(series, 40, 40);
    EXPECT_EQ(cell->GetImageCount(), 1);
    // The index is stored as given, not clamped to the count; it is GetImage that answers null,
    // for 1 as well as for -1.
    cell->SetImageIndex(1);
    EXPECT_EQ(cell->GetImageIndex(), 1);
    EXPECT_EQ(cell->GetImage(), nullptr);
    EXPECT_FALSE(cell->HasValidImage());
    cell->SetImageIndex(-1);
    EXPECT_EQ(cell->GetImage(), nullptr);
}

// Builds a 4 x 4 image with the value everywhere except columns 1 and 3 of the first row, which
// lie 100 higher. With the value 500 the default window is therefore 100 wide about 550. Without
// pixel data it stands for a file that could not be decoded.
std::shared_ptr<QevDatapackage::QevDicomImage> SliceOfValue(int instance, int value, bool withPixels)
{
    KastorinTest::ImageRecipe recipe;
    recipe.instanceNumber = instance;
    recipe.withPixelData = withPixels;
    recipe.pixels = {value, value + 100, value, value + 100, value, value, value, value,
                     value, value, value, value, value, value, value, value};
    return KastorinTest::MakeImage(recipe);
}

TEST(TDCellSetSeries, StartsOnTheFirstImageWithPixelsAndTakesItsWindow)
{
    // A series whose first file could not be decoded: the cell shows the next, windowed for it.
    auto series = KastorinTest::MakeSeries({SliceOfValue(1, 0, false), SliceOfValue(2, 500, true), SliceOfValue(3, 900, true)});
    auto cell = MakeTDCell(series, 40, 40);
    EXPECT_EQ(cell->GetImageIndex(), 1);
    EXPECT_TRUE(cell->HasValidImage());
    double width = 0.0, center = 0.0;
    cell->GetWindowLevel(width, center);
    EXPECT_DOUBLE_EQ(width, 100.0);
    EXPECT_DOUBLE_EQ(center, 550.0);
    EXPECT_FALSE(cell->ShowFirstImageWithPixels()) << "it shows pixels already";
    // A cell paged to an image without pixels looks much like one whose series has no pixels yet.
    // The two must be told apart, since the second may jump and the first may not.
    cell->SetImageIndex(0);
    EXPECT_FALSE(cell->ShowFirstImageWithPixels()) << "the user went there: it stays";
    EXPECT_EQ(cell->GetImageIndex(), 0);
}

TEST(TDCellSetSeries, ASeriesWithoutPixelsSoFarMovesToTheFirstImageWithPixelsThatArrives)
{
    auto series = KastorinTest::MakeSeries({SliceOfValue(1, 0, false)});
    auto cell = MakeTDCell(series, 40, 40);
    EXPECT_EQ(cell->GetImageIndex(), 0);
    EXPECT_FALSE(cell->HasValidImage());
    EXPECT_FALSE(cell->ShowFirstImageWithPixels()) << "nothing to move to yet";
    series->AddImage(SliceOfValue(2, 0, false));
    series->AddImage(SliceOfValue(3, 500, true));
    // The second image has no pixels either and is passed over, so the cell lands on index 2 and
    // takes its window from there. The true result shows that the move happens in this call and
    // not in AddImage.
    EXPECT_TRUE(cell->ShowFirstImageWithPixels());
    EXPECT_EQ(cell->GetImageIndex(), 2);
    double width = 0.0, center = 0.0;
    cell->GetWindowLevel(width, center);
    EXPECT_DOUBLE_EQ(width, 100.0);
    EXPECT_FALSE(cell->ShowFirstImageWithPixels());
}

TEST(TDCellReadoutFollowsPaging, TheReadoutReadsTheImageShownAfterEveryPage)
{
    // 4 x 4 images in a 40 x 40 view: view (15, 5) is column 1, row 0.
    auto series = KastorinTest::MakeSeries({SliceOfValue(1, 500, true), SliceOfValue(2, 900, true), SliceOfValue(3, 0, false)});
    auto cell = MakeTDCell(series, 40, 40);
    ASSERT_TRUE(cell->UpdatePixelValueText(15, 5));
    EXPECT_EQ(cell->GetPixelValueText(), "X: 1 Y: 0 Val: 600.0 HU");
    // The view position of the last update is remembered, so paging reads the new image at the
    // same pixel: 900 + 100 = 1000.
    cell->SetImageIndex(1);
    EXPECT_EQ(cell->GetPixelValueText(), "X: 1 Y: 0 Val: 1000.0 HU");
    cell->SetImageIndex(2); // no pixels there: nothing to read
    EXPECT_EQ(cell->GetPixelValueText(), "");
    cell->SetImageIndex(0); // the mouse is still there
    EXPECT_EQ(cell->GetPixelValueText(), "X: 1 Y: 0 Val: 600.0 HU");
    // An image without pixels blanks the text but keeps the position. This call forgets the
    // position too, so the next page stays blank.
    cell->ClearPixelValueText(); // it left the cell
    cell->SetImageIndex(1);
    EXPECT_EQ(cell->GetPixelValueText(), "");
}

namespace
{

// The counter is atomic because Update may run on the render thread while the test reads it.
class FrameCounter : public VornDicomCommon::IObserver
{
public:
    void Update(int) override { frames.fetch_add(1); }
    std::atomic<int> frames{0};
};

} // namespace

TEST(TDCellView, ViewChangesAndRebindingWhileTheRenderThreadDraws)
{
    auto series = KastorinTest::LoadTestSeries({"ct/ct_small.dcm"});
    auto cell = MakeTDCell(series, 96, 64);
    auto first = std::make_shared<FrameCounter>();
    cell->SetImageDelegate(first);
    // Render(true) delivers the frame before it returns, so the count is exact here.
    ASSERT_TRUE(cell->GetScene()->Render(true));
    EXPECT_EQ(first->frames.load(), 1);
    // Nothing is checked inside the loop: it changes view, window and delegate while frames may be
    // in flight. The delegate is replaced at 0, 5, 10 and so on and detached at 0, 7, 14 and so
    // on, so some frames are requested with no delegate attached.
    for (int i = 0; i < 40; ++i)
    {
        cell->SetInteractiveMode(i % 2 == 0);
        cell->Zoom(1.01);
        cell->Pan(1, -1);
        cell->SetWindowLevel(400.0 + i, 40.0);
        cell->GetScene()->Render(false);
        if (i % 5 == 0)
            cell->SetImageDelegate(std::make_shared<FrameCounter>());
        if (i % 7 == 0)
            cell->DetachImageDelegate();
    }
    cell->DetachImageDelegate();
    // A frame already started could still reach a delegate, so the count is read after the render
    // thread has come to rest. Read earlier, it might still grow and fail the last check.
    VornDicomScene::SceneBase::WaitForRenderThread();
    const int settled = first->frames.load();
    cell->GetScene()->Render(true);
    EXPECT_EQ(first->frames.load(), settled) << "a detached delegate hears nothing";
}
