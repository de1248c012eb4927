// What every kind of cell answers to the measurements and observers: its plane, whether points lie
// on what it shows, the image or volumes to measure.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cells/Cell.h"
#include "cells/MPRCell.h"
#include "cells/PlaneType.h"
#include "cells/TDCell.h"
#include "cells/VRCell.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/testsupport/TestImages.h"
#include "dicomdata/testsupport/TestVolumes.h"
#include "scene/SceneBase.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// The 2D image is given this instance number, and the same value is expected as z of a point
// measured on it. It also fills z of the fallback point for cells that cannot map the view centre.
constexpr int kInstance = 7;

KastorinTest::VolumePtr MakeVolume(const std::string& modality)
{
    KastorinTest::ImageRecipe recipe;
    recipe.columns = 10;
    recipe.rows = 8;
    recipe.modality = modality;
    return KastorinTest::MakeVolume(recipe, 6, 2.0, [](int x, int y, int z) { return x + y + z; });
}

// The data tree owns series and volumes; a cell only refers to them.
using Kept = std::vector<std::shared_ptr<void>>;

// The 120 by 90 scene puts the view centre at (60, 45), the position the test maps. The series has
// to go into kept, which must live at least as long as the returned cell.
std::shared_ptr<Cell> MakeTDCell(bool withImage, Kept& kept)
{
    auto cell = std::make_shared<TDCell>();
    cell->GetScene()->Resize(120, 90);
    if (withImage)
    {
        KastorinTest::ImageRecipe recipe;
        recipe.columns = 16;
        recipe.rows = 12;
        recipe.instanceNumber = kInstance;
        const auto series = KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)});
        kept.push_back(series);
        cell->SetSeries(series);
    }
    return cell;
}

// Works for cell classes that take a volume and a fusion volume. The index is set before the
// volume, so the cell already has it when the volume arrives. A fused cell receives the registered
// volume, while kept holds the PET source as well.
template <class CellType>
std::shared_ptr<Cell> Make3DCell(int index, bool fused, Kept& kept)
{
    auto cell = std::make_shared<CellType>();
    cell->m_index = index;
    cell->GetScene()->Resize(120, 90);
    const KastorinTest::VolumePtr ct = MakeVolume("CT");
    kept.push_back(ct);
    cell->SetVolume(ct);
    if (fused)
    {
        const KastorinTest::VolumePtr pet = MakeVolume("PT");
        const KastorinTest::VolumePtr registered = KastorinTest::RegisterVolume(pet, ct);
        kept.insert(kept.end(), {pet, registered});
        cell->SetFusionVolume(registered);
    }
    return cell;
}

// One row per kind of cell. The last three flags are separate because a 2D cell with an image has
// no slice plane, yet points can lie on what it shows.
struct CellCase
{
    const char* name;
    std::function<std::shared_ptr<Cell>(Kept&)> make;
    int planeType;
    bool measuresImage;
    std::size_t volumes;
    bool showsSlice;   // GetSlicePlane answers
    bool onShown;      // the point under the view centre lies on what the cell shows
    bool emptyOnShown; // no points lie on it
};

} // namespace

TEST(CellQuestions, EachKindAnswersItsPlaneWhatItMeasuresAndWhetherPointsLieOnTheShownSlice)
{
    // Index 7 is expected to answer the same plane as index 1, so an index above 2 still has to
    // give one of the three planes.
    const CellCase cases[] = {
        {"base cell", [](Kept&) { return std::make_shared<Cell>(); }, PlaneNone, false, 0, false, false, false},
        {"2D without image", [](Kept& k) { return MakeTDCell(false, k); }, PlaneNone, false, 0, false, false, false},
        {"2D with image", [](Kept& k) { return MakeTDCell(true, k); }, PlaneNone, true, 0, false, true, true},
        {"MPR 0", [](Kept& k) { return Make3DCell<MPRCell>(0, false, k); }, PlaneAxial, false, 1, true, true, true},
        {"MPR 1", [](Kept& k) { return Make3DCell<MPRCell>(1, false, k); }, PlaneCoronal, false, 1, true, true, true},
        {"MPR 2", [](Kept& k) { return Make3DCell<MPRCell>(2, false, k); }, PlaneSagittal, false, 1, true, true, true},
        {"MPR 7 fused", [](Kept& k) { return Make3DCell<MPRCell>(7, true, k); }, PlaneCoronal, false, 2, true, true,
         true},
        {"MIP 9", [](Kept& k) { return Make3DCell<VRCell>(9, false, k); }, PlaneNone, false, 1, false, false, false},
    };
    for (const CellCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the cell and so destroyed after it, which keeps the series and volumes
        // alive for the cell's whole life.
        Kept kept;
        const std::shared_ptr<Cell> cell = c.make(kept);
        EXPECT_EQ(cell->GetPlaneType(), c.planeType);
        EXPECT_EQ(cell->GetMeasuredImage() != nullptr, c.measuresImage);
        EXPECT_EQ(cell->GetVolumes().size(), c.volumes);
        for (const Cell::VolumePtr& volume : cell->GetVolumes())
            EXPECT_TRUE(volume);

        Vector3D centre, normal;
        EXPECT_EQ(cell->GetSlicePlane(centre, normal), c.showsSlice);
        // An empty list counts as lying on the slice only if the cell shows one; the others refuse
        // even that.
        EXPECT_EQ(cell->IsOnShownSlice({}), c.emptyOnShown);

        Vector3D point;
        // A cell that cannot map the view centre still needs a point to be asked about, so a
        // made-up one is used.
        if (!cell->ViewToMeasurement(Vector2D(60.0, 45.0), point))
            point = Vector3D(0.0, 0.0, kInstance);
        EXPECT_EQ(cell->IsOnShownSlice({point}), c.onShown);
        if (!c.onShown)
            continue;
        // Off by 1e-6: beside the image's instance number in 2D, off the slice's plane in MPR.
        const Vector3D off = c.showsSlice ? normal * 1e-6 : Vector3D(0.0, 0.0, 1e-6);
        // One stray point is enough to refuse the whole list. The tolerance lies between the two
        // distances tried: 1e-6 is refused, while 1e-6 * 0.01 = 1e-8 is accepted.
        EXPECT_FALSE(cell->IsOnShownSlice({point, point + off}));
        EXPECT_TRUE(cell->IsOnShownSlice({point, point + off * 0.01}));
        if (!c.showsSlice)
        {
            // In 2D the z of a measurement point is the instance number, not a position in space.
            EXPECT_DOUBLE_EQ(point.z, kInstance);
        }
    }
}
