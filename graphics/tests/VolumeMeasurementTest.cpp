// Measurements on MPR slices of real volumes: lengths in patient millimetres, the pixel lens on
// both volumes of a fused PET/CT, and which slice a measurement belongs to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cells/MPRCell.h"
#include "cells/VRCell.h"
#include "cells/testsupport/TestCells.h"
#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TestVolumes.h"
#include "foundation/Angle.h"
#include "graphics/AngleGraphic.h"
#include "graphics/AttachableTextGraphic.h"
#include "graphics/DynamicAngleGraphic.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/DynamicPixelLensGraphic.h"
#include "graphics/GeometryUtility.h"
#include "graphics/GraphicOverlay.h"
#include "graphics/tests/GraphicTestSupport.h"

using VornDicomArithmetic::kPi;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// A 3D cell with a measurement overlay.
template <typename CellType>
std::shared_ptr<CellType> MeasuredCell(int index, const KastorinTest::VolumePtr& volume, int width, int height)
{
    return KastorinTest::MakeTHDCell<CellType>(index, volume, width, height, {std::make_shared<GraphicOverlay>()});
}

// A shape built click by click (an angle, a lens).
template <typename Graphic>
std::shared_ptr<Graphic> Place(const std::shared_ptr<Cell>& cell, const std::vector<Vector2D>& points)
{
    auto graphic = std::make_shared<Graphic>();
    GraphicTest::MeasurementsOf(cell)->AddGraphic(graphic);
    for (const Vector2D& p : points)
    {
        graphic->AddPoint(p);
        graphic->ReleasePoint(p);
    }
    graphic->SetFinished(true);
    return graphic;
}

std::string LabelOf(const CompositeGraphicBase& graphic)
{
    return std::static_pointer_cast<AttachableTextGraphic>(graphic.GetLabel())->GetText();
}

// The series' slices in order along their normal, and the distance between neighbours.
std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> SortedSlices(const QevDatapackage::QevDicomSeries& series,
                                                                        double& sliceSpacing)
{
    std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> images;
    for (int k = 0; k < series.GetImageCount(); ++k)
        images.push_back(series.GetImage(k));
    Vector3D row, column;
    images.front()->GetImageOrientation(row, column);
    const Vector3D normal = row.CrossProduct(column);
    std::sort(images.begin(), images.end(), [&](const auto& a, const auto& b) {
        return a->GetImagePosition().DotProduct(normal) < b->GetImagePosition().DotProduct(normal);
    });
    sliceSpacing = (images[1]->GetImagePosition() - images[0]->GetImagePosition()).Length();
    return images;
}

} // namespace

// A line on the coronal slice of the real CT series measures the patient distance of its ends,
// computed here from the files' pixel spacing and slice positions.
TEST(VolumeMeasurement, LineOnACoronalSliceOfARealCTMeasuresPatientMillimetres)
{
    const auto volumes = KastorinTest::LoadTestVolumes("ct-series");
    ASSERT_EQ(volumes.size(), 1u);
    const auto ct = volumes.front();
    const auto cell = MeasuredCell<MPRCell>(1, ct, 400, 300);
    const Vector2D from(90.0, 60.0), to(310.0, 250.0);
    const auto line = GraphicTest::DrawLine(cell, from, to);

    double sliceSpacing = 0.0;
    const auto slices = SortedSlices(*ct->GetSeries(), sliceSpacing);
    double rowSpacing = 0.0, columnSpacing = 0.0;
    slices.front()->GetPixelSpacing(rowSpacing, columnSpacing);
    EXPECT_NEAR(sliceSpacing, 5.0, 1e-3);
    const Matrix4x4 toVoxels = ct->GetModelMatrix().Inverse();
    const Vector3D d = toVoxels.TransformPoint(cell->ViewToWorld(to)) - toVoxels.TransformPoint(cell->ViewToWorld(from));
    const double expected =
        std::sqrt(std::pow(d.x * columnSpacing, 2) + std::pow(d.y * rowSpacing, 2) + std::pow(d.z * sliceSpacing, 2));
    EXPECT_GT(std::fabs(d.z), 5.0) << "the line crosses slices";

    const auto results = line->GetShape()->GetResults();
    ASSERT_EQ(results.size(), 1u);
    const auto found = results.find(ct);
    ASSERT_NE(found, results.end());
    ASSERT_TRUE(found->second.valid);
    EXPECT_EQ(found->second.type, ResultLength);
    EXPECT_NEAR(found->second.values[0], expected, 1e-6);
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f mm", expected);
    EXPECT_EQ(LabelOf(*line), text);

    // The ends stay on their anatomy while the view moves, and the length stays.
    cell->Zoom(1.7);
    cell->Pan(-25, 40);
    line->GetShape()->UpdateScreenPoints();
    const auto& screen = line->GetShape()->GetScreenPoints();
    EXPECT_NEAR((screen[1] - screen[0]).Length(), (to - from).Length() * 1.7, 1e-6);
    line->GetShape()->Measure();
    EXPECT_NEAR(line->GetShape()->GetResults().at(ct).values[0], expected, 1e-6);
}

TEST(VolumeMeasurement, AMeasurementShowsOnlyOnItsSliceAndNeverOnAProjection)
{
    const auto volumes = KastorinTest::LoadTestVolumes("ct-series");
    ASSERT_EQ(volumes.size(), 1u);
    const auto ct = volumes.front();
    const auto cell = MeasuredCell<MPRCell>(0, ct, 300, 300);
    const auto angle = Place<DynamicAngleGraphic>(cell, {Vector2D(150, 150), Vector2D(250, 150), Vector2D(150, 60)});
    const auto shape = std::static_pointer_cast<DynamicGraphicBase>(angle->GetShape());
    EXPECT_TRUE(shape->IsOnCurrentImage());
    const auto results = shape->GetResults();
    ASSERT_EQ(results.count(ct), 1u);
    EXPECT_NEAR(results.at(ct).values[0], 90.0, 1e-6) << "square pixels on an axial slice";
    EXPECT_FALSE(LabelOf(*angle).empty());

    // The next slice: not drawn, cannot be picked; back again: shown.
    const Vector3D step = cell->GetPlaneNormal() * 0.01;
    cell->TranslatePlane(step);
    EXPECT_FALSE(shape->IsOnCurrentImage());
    QImage picture(300, 300, QImage::Format_RGB32);
    QPainter painter(&picture);
    EXPECT_FALSE(angle->Draw(painter, QRect(0, 0, 300, 300)));
    int handle = -1;
    EXPECT_FALSE(angle->HitTest(150, 150, handle));
    cell->TranslatePlane(-step);
    EXPECT_TRUE(shape->IsOnCurrentImage());
    EXPECT_TRUE(angle->Draw(painter, QRect(0, 0, 300, 300)));
    painter.end();

    // A projection shows no slice.
    const auto mip = MeasuredCell<VRCell>(9, ct, 300, 300);
    const auto line = GraphicTest::DrawLine(mip, Vector2D(20, 20), Vector2D(200, 200));
    EXPECT_FALSE(line->GetShape()->IsOnCurrentImage());
}

// MPR cells keep their measurements per slice: after paging, Delete (selected or of the image)
// takes nothing of the slice left, and on that slice again it does.
TEST(VolumeMeasurement, DeletingOnAnotherSliceKeepsTheSelectedMeasurement)
{
    const auto volume = KastorinTest::ConstantVolume(100, 16);
    const auto cell = MeasuredCell<MPRCell>(0, volume, 300, 300);
    const auto angle = Place<DynamicAngleGraphic>(cell, {Vector2D(150, 150), Vector2D(250, 150), Vector2D(150, 60)});
    angle->SetSelected(true);
    GraphicTest::PaintOverlays(cell);
    ASSERT_TRUE(angle->IsDrawn());

    const Vector3D step = cell->GetPlaneNormal() * 2.0;
    cell->TranslatePlane(step); // not painted yet, as right after a page key
    for (const CommandId which : {ID_DELETE_SELECTED, ID_DELETE_CURRENT_IMAGE})
    {
        EXPECT_TRUE(cell->DeleteGraphics(which));
        EXPECT_EQ(GraphicTest::MeasurementsOf(cell)->GetGraphics().size(), 1u) << which;
    }

    cell->TranslatePlane(-step);
    GraphicTest::PaintOverlays(cell);
    EXPECT_TRUE(cell->DeleteGraphics(ID_DELETE_SELECTED));
    EXPECT_TRUE(GraphicTest::MeasurementsOf(cell)->GetGraphics().empty());
}

// A fused PET/CT slice: the lens reads both volumes at the same patient point, each from its own
// voxels, and its label prints the fused volume's lines first.
TEST(VolumeMeasurement, PixelLensOnAFusedPetCtReadsBothVolumesFusedFirst)
{
    const auto cts = KastorinTest::LoadTestVolumes("pet-ct/ibsi_sts_002/CT");
    const auto pets = KastorinTest::LoadTestVolumes("pet-ct/ibsi_sts_002/PET");
    ASSERT_EQ(cts.size(), 1u);
    ASSERT_EQ(pets.size(), 1u);
    const auto ct = cts.front();
    const auto pet = KastorinTest::RegisterVolume(pets.front(), ct);
    const auto cell = MeasuredCell<MPRCell>(0, ct, 320, 320);
    ASSERT_TRUE(cell->SetFusionVolume(pet));
    // The axial slice through the middle lies halfway between two slices; a third of a slice up.
    cell->TranslatePlane(ct->GetModelMatrix().TransformVector(Vector3D(0.0, 0.0, 0.3)));
    Matrix4x4 toPatient;
    ASSERT_TRUE(THDCell::GetWorldToPatientMatrix(*ct, toPatient));
    const auto screenOf = [&](double x, double y) {
        const Vector3D onSlice = toPatient.TransformPoint(cell->GetPlaneCentre());
        return cell->WorldToView(toPatient.Inverse().TransformPoint(Vector3D(x, y, onSlice.z)));
    };
    const auto lens = Place<DynamicPixelLensGraphic>(cell, {screenOf(85.0, 124.0)});

    const auto results = lens->GetShape()->GetResults();
    ASSERT_EQ(results.size(), 2u);
    for (const auto& volume : {ct, pet})
    {
        ASSERT_EQ(results.count(volume), 1u);
        const ROIResult& r = results.at(volume);
        ASSERT_TRUE(r.valid) << volume->GetModality();
        EXPECT_EQ(r.type, ResultPixel);
        // The image of that series nearest to the point, and its pixel under it, by the headers.
        const Vector3D patient(r.values[0], r.values[1], r.values[2]);
        double sliceSpacing = 0.0;
        const auto slices = SortedSlices(*volume->GetSeries(), sliceSpacing);
        const auto nearest = *std::min_element(slices.begin(), slices.end(), [&](const auto& a, const auto& b) {
            return std::fabs(a->GetImagePosition().z - patient.z) < std::fabs(b->GetImagePosition().z - patient.z);
        });
        EXPECT_LE(std::fabs(nearest->GetImagePosition().z - patient.z), sliceSpacing / 2 + 1e-6);
        double rowSpacing = 0.0, columnSpacing = 0.0;
        nearest->GetPixelSpacing(rowSpacing, columnSpacing);
        const Vector3D offset = patient - nearest->GetImagePosition();
        const int column = static_cast<int>(std::lround(offset.x / columnSpacing));
        const int row = static_cast<int>(std::lround(offset.y / rowSpacing));
        ASSERT_GE(column, 0);
        ASSERT_GE(row, 0);
        std::int16_t stored = 0;
        std::memcpy(&stored, nearest->GetPixelData() + 2 * (static_cast<std::size_t>(row) * nearest->GetColumns() + column), 2);
        const double value = (nearest->GetPixelRepresentation() == 1 ? stored : static_cast<std::uint16_t>(stored)) *
                                 nearest->GetRescaleSlope() +
                             nearest->GetRescaleIntercept();
        // A volume keeps one rescale for all its slices: within one of its steps.
        EXPECT_NEAR(r.values[3], value, std::fabs(volume->GetRescaleSlope()) + 1e-9) << volume->GetModality();
    }
    // The same patient point in both.
    const ROIResult& a = results.at(ct);
    const ROIResult& b = results.at(pet);
    EXPECT_NEAR(Vector3D(a.values[0] - b.values[0], a.values[1] - b.values[1], a.values[2] - b.values[2]).Length(),
                0.0, 1e-6);

    const std::string label = LabelOf(*lens);
    const std::size_t petValue = label.find("Value:");
    const std::size_t ctValue = label.find(" HU\n");
    ASSERT_NE(petValue, std::string::npos);
    ASSERT_NE(ctValue, std::string::npos);
    EXPECT_LT(petValue, ctValue) << label;
    EXPECT_NE(label.find("Value:", petValue + 1), std::string::npos) << label;
    const auto calculator = pet->GetSUVCalculator();
    ASSERT_TRUE(calculator);
    EXPECT_NE(label.substr(0, ctValue).find(calculator->GetUnitText()), std::string::npos) << label;

    // Beyond the CT's right edge (x 158 mm) but within the PET's wider box: the CT's line is an
    // asterisk, after the PET's lines.
    lens->GetShape()->AddPoint(screenOf(161.0, 124.0));
    const auto outside = lens->GetShape()->GetResults();
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_FALSE(outside.at(ct).valid);
    EXPECT_TRUE(outside.at(pet).valid);
    const std::string half = LabelOf(*lens);
    ASSERT_GE(half.size(), 2u);
    EXPECT_EQ(half.substr(half.size() - 2), "*\n") << half;
    EXPECT_EQ(half.rfind("L: 161.0 ", 0), 0u) << half;
}

TEST(VolumeMeasurement, AFusedVolumesLengthIsTheMainVolumes)
{
    const auto ct = KastorinTest::ConstantVolume(100, 8);
    const auto other = KastorinTest::RegisterVolume(KastorinTest::ConstantVolume(50, 4), ct);
    const auto cell = MeasuredCell<MPRCell>(0, ct, 200, 200);
    ASSERT_TRUE(cell->SetFusionVolume(other));
    const auto line = GraphicTest::DrawLine(cell, Vector2D(20, 30), Vector2D(150, 170));
    const auto results = line->GetShape()->GetResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.at(ct).values[0], results.at(other).values[0]);
    EXPECT_TRUE(results.at(other).valid);
}

TEST(CrossLineAngles, DirectionsOfTheOtherPlanesOnTheSlice)
{
    const auto ct = KastorinTest::ConstantVolume(100, 8);
    const auto axial = MeasuredCell<MPRCell>(0, ct, 200, 200);
    const auto coronal = MeasuredCell<MPRCell>(1, ct, 200, 200);
    const auto sagittal = MeasuredCell<MPRCell>(2, ct, 200, 200);
    Vector3D c[4], s[4];
    coronal->GetPlane(c);
    sagittal->GetPlane(s);
    const Vector3D cross = axial->GetPlaneCentre();

    double angle1 = 0.0, angle2 = 0.0;
    GetCrossLineAngles(*axial, cross, c[1] - c[0], c[3] - c[0], s[1] - s[0], s[3] - s[0], angle1, angle2);
    // The coronal plane cuts the axial slice across, the sagittal one down.
    EXPECT_NEAR(std::sin(angle1), 0.0, 1e-9);
    EXPECT_NEAR(std::cos(angle2), 0.0, 1e-9);
    for (double a : {angle1, angle2})
    {
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, 2 * kPi);
    }

    // A plane parallel to the slice gives no line: it borrows the other's direction.
    Vector3D a[4];
    axial->GetPlane(a);
    double parallel1 = 0.0, parallel2 = 0.0;
    GetCrossLineAngles(*axial, cross, a[1] - a[0], a[3] - a[0], s[1] - s[0], s[3] - s[0], parallel1, parallel2);
    EXPECT_DOUBLE_EQ(parallel1, angle2);
    EXPECT_DOUBLE_EQ(parallel2, angle2);
    GetCrossLineAngles(*axial, cross, a[1] - a[0], a[3] - a[0], a[1] - a[0], a[3] - a[0], parallel1, parallel2);
    EXPECT_EQ(parallel1, kNoCrossLineAngle);
    EXPECT_EQ(parallel2, kNoCrossLineAngle);

    // Turned with the view: a quarter turn in the plane about the view's centre (99.5, 99.5)
    // turns both lines by a quarter.
    axial->RotateInPlane(Vector2D(149.5, 99.5), Vector2D(99.5, 49.5));
    double turned1 = 0.0, turned2 = 0.0;
    GetCrossLineAngles(*axial, cross, c[1] - c[0], c[3] - c[0], s[1] - s[0], s[3] - s[0], turned1, turned2);
    EXPECT_NEAR(std::cos(turned1), 0.0, 1e-9);
    EXPECT_NEAR(std::sin(turned2), 0.0, 1e-9);
}
