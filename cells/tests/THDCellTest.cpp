/*
 * Tests the 3D cells through an MPRCell, and in two tests a VRCell as well: how main and fusion
 * volume replace each other, which window, colour table and blend ratio belong to which volume,
 * and what the overlay tags answer. Small synthetic volumes go in through SetVolume first and
 * SetFusionVolume second, since a fusion volume without a main one is refused. Effects are read
 * back from the getters, from GetTagText and GetTagNumber, and from a fake text overlay that lists
 * the layouts it was given. The slice position formatter is tested on its own, with a matrix and
 * four corners.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "cells/CommandIds.h"
#include "cells/MPRCell.h"
#include "cells/VRCell.h"
#include "cells/tests/CellTestSupport.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TestVolumes.h"
#include "platform/ResourceUtility.h"
#include "scene/Render3DScene.h"
#include "scene/RenderObjectEntity.h"

using KastorinTest::ImageRecipe;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector3D;

namespace
{

// An 8 x 8 x 8 volume of 1 mm voxels of the modality, voxel value x + 10 y + 100 z.
KastorinTest::VolumePtr MakeVolume(const std::string& modality, const std::string& seriesUID = "1.2.3.100")
{
    ImageRecipe recipe;
    recipe.rows = recipe.columns = 8;
    recipe.modality = modality;
    recipe.seriesUID = seriesUID;
    // The weights 1, 10 and 100 give each voxel its own value, up to 777 at (7, 7, 7), so a value
    // tells its coordinates.
    return KastorinTest::MakeVolume(recipe, 8, 1.0, [](int x, int y, int z) { return x + 10 * y + 100 * z; });
}

// Body weight 70 kg, 370 MBq injected at the series time: stored 52857.14 Bq/ml is SUV 10.
constexpr double kStoredPerSuv = 370e6 / 70000.0;

// Stored values rise along x from 0 to 7000, which is SUV 0 to about 1.32 by the factor above.
KastorinTest::VolumePtr MakePetVolume(const std::string& seriesUID = "1.2.3.200")
{
    ImageRecipe recipe;
    recipe.rows = recipe.columns = 8;
    recipe.modality = "PT";
    recipe.seriesUID = seriesUID;
    recipe.suv = ImageRecipe::Suv();
    // Series and acquisition share one moment, which is also the injection time, so kStoredPerSuv
    // is plain dose over weight with no decay term.
    recipe.seriesDate = recipe.acquisitionDate = "20200101";
    recipe.seriesTime = recipe.acquisitionTime = "100000";
    return KastorinTest::MakeVolume(recipe, 8, 1.0, [](int x, int, int) { return 1000 * x; });
}

// The overlay is attached before a test sets a volume, so text->layouts holds the sequence of
// layouts from the first one on.
struct Cells
{
    std::shared_ptr<MPRCell> mpr = std::make_shared<MPRCell>();
    std::shared_ptr<CellTest::FakeImageTextOverlay> text = std::make_shared<CellTest::FakeImageTextOverlay>();

    Cells()
    {
        mpr->m_index = 0;
        mpr->AddOverlay(text);
        mpr->GetScene()->Resize(100, 80);
    }
};

// Drops prefix, suffix and format. The tests read the text only after a true answer.
bool Text(const Cell& cell, std::uint16_t group, std::uint16_t element, std::string& text)
{
    std::string prefix, suffix, format;
    return cell.GetTagText(group, element, text, prefix, suffix, format);
}

// The suffix is copied out even when the tag is not answered, so it means something only after a
// true result.
bool Number(const Cell& cell, std::uint16_t group, std::uint16_t element, double& value, std::string* suffixOut = nullptr)
{
    std::string prefix, suffix, format;
    const bool answered = cell.GetTagNumber(group, element, value, prefix, suffix, format);
    if (suffixOut)
        *suffixOut = suffix;
    return answered;
}

} // namespace

TEST(THDCellVolumes, ANewMainVolumeReloadsTheLayoutOnceAndDropsTheFusionVolume)
{
    Cells c;
    const auto ct = MakeVolume("CT");
    const auto pet = KastorinTest::RegisterVolume(MakePetVolume(), ct);
    ASSERT_TRUE(ct && pet);

    EXPECT_FALSE(c.mpr->SetFusionVolume(pet)) << "no main volume";
    EXPECT_TRUE(c.text->layouts.empty());

    c.mpr->SetVolume(ct);
    EXPECT_EQ(c.mpr->GetVolume(), ct);
    EXPECT_EQ(c.mpr->GetSeries(), ct->GetSeries());
    EXPECT_EQ(c.mpr->GetImage(), ct->GetSeries()->GetFirstImage());
    ASSERT_FALSE(c.text->layouts.empty());
    EXPECT_EQ(c.text->layouts.back(), ResourceUtility::LoadXML(IDR_IMAGE_TEXT_MPR_CT));
    // The count is needed besides the content: loading the same layout a second time would leave
    // back() unchanged.
    const std::size_t loaded = c.text->layouts.size();

    // The volume already shown: no new layout, the view stays where the user put it.
    c.mpr->Zoom(2.0);
    Vector3D before[4], after[4];
    c.mpr->GetPlane(before);
    c.mpr->SetVolume(ct);
    c.mpr->GetPlane(after);
    EXPECT_EQ(c.text->layouts.size(), loaded);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR((after[k] - before[k]).Length(), 0.0, 1e-12) << k;

    // A fusion volume starts at an even blend of 0.5, switches the overlay to the fusion layout
    // and makes the blend tag (0073,101B) answer.
    ASSERT_TRUE(c.mpr->SetFusionVolume(pet));
    EXPECT_EQ(c.mpr->GetFusionVolume(), pet);
    EXPECT_EQ(c.mpr->GetFusionSeries(), pet->GetSeries());
    EXPECT_DOUBLE_EQ(c.mpr->GetBlendRatio(), 0.5);
    EXPECT_EQ(c.text->layouts.back(), ResourceUtility::LoadXML(IDR_IMAGE_TEXT_MPR_FUSION));
    std::string text;
    ASSERT_TRUE(Text(*c.mpr, 0x0073, 0x101B, text));
    EXPECT_EQ(text, "50/50");

    // A second CT with its own series UID. The fusion volume was placed relative to the old CT, so
    // it goes with it, and the blend ratio returns to 1.0.
    const auto other = MakeVolume("CT", "1.2.3.101");
    c.mpr->SetVolume(other);
    EXPECT_EQ(c.mpr->GetVolume(), other);
    EXPECT_EQ(c.mpr->GetFusionVolume(), nullptr);
    EXPECT_DOUBLE_EQ(c.mpr->GetBlendRatio(), 1.0);
    EXPECT_FALSE(c.mpr->SetBlendRatio(0.3)) << "no fusion volume";
}

TEST(THDCellVolumes, FusionVolumeIsPlacedByBothVoxelToPatientMatricesAndRemovedByAnEmptyPointer)
{
    Cells c;
    const auto ct = MakeVolume("CT");
    // Origin, pixel size (2.5 mm) and slice distance (3 mm) all differ from the CT, so a
    // registration that ignored the fusion geometry would miss the point checked below.
    ImageRecipe shifted;
    shifted.rows = shifted.columns = 4;
    shifted.modality = "PT";
    shifted.seriesUID = "1.2.3.300";
    shifted.position = Vector3D(-3.0, 5.0, 2.0);
    shifted.rowSpacing = shifted.columnSpacing = 2.5;
    const auto pet = KastorinTest::MakeVolume(shifted, 4, 3.0, [](int, int, int) { return 7; });
    ASSERT_TRUE(ct && pet);
    c.mpr->SetVolume(ct);
    ASSERT_TRUE(c.mpr->SetFusionVolume(pet));

    // The matrix carries a voxel of the main volume to the fusion voxel at the same patient point.
    const auto entity = c.mpr->Get3DScene()->FindEntity(pet);
    ASSERT_TRUE(entity);
    const Vector3D voxel(3.0, 1.0, 6.0);
    // The registration matrix acts as inverse(fusion voxel-to-patient) * main voxel-to-patient.
    // Applying the fusion matrix to its result must therefore give the same patient point as the
    // main matrix gives for voxel (3, 1, 6), apart from rounding.
    const Vector3D atFusion = pet->GetVoxelToPatientMatrix().TransformPoint(entity->registrationMatrix.TransformPoint(voxel));
    EXPECT_NEAR((atFusion - ct->GetVoxelToPatientMatrix().TransformPoint(voxel)).Length(), 0.0, 1e-9);

    ASSERT_TRUE(c.mpr->SetBlendRatio(0.3));
    EXPECT_DOUBLE_EQ(c.mpr->GetBlendRatio(), 0.3);

    // Counted after the blend change, so the two further layouts below come from the removal
    // alone.
    const std::size_t loaded = c.text->layouts.size();
    ASSERT_TRUE(c.mpr->SetFusionVolume(nullptr));
    EXPECT_EQ(c.mpr->GetFusionVolume(), nullptr);
    EXPECT_DOUBLE_EQ(c.mpr->GetBlendRatio(), 1.0);
    EXPECT_EQ(c.text->layouts.size(), loaded + 2) << "cleared, then the plain layout";
    EXPECT_EQ(c.text->layouts.back(), ResourceUtility::LoadXML(IDR_IMAGE_TEXT_MPR_CT));
    std::string text;
    EXPECT_FALSE(Text(*c.mpr, 0x0073, 0x101B, text));
}

TEST(THDCellVolumes, AFusionVolumeWithASingularVoxelToPatientMatrixIsRefused)
{
    Cells c;
    const auto ct = MakeVolume("CT");
    c.mpr->SetVolume(ct);
    // Slices that all lie in one plane: the matrix has no inverse, the volume no place.
    auto flat = std::make_shared<QevDatapackage::QevDicomImage3D>();
    flat->SetPixelFormat(1, 16, 0);
    flat->SetDimensions(4, 4, 4);
    flat->SetSpacing(1.0, 1.0, 1.0);
    // The third direction repeats the first, so at equal spacing two columns of the matrix are the
    // same and its determinant is 0.
    flat->SetGeometry(Vector3D(0, 0, 0), Vector3D(1, 0, 0), Vector3D(0, 1, 0), Vector3D(1, 0, 0));
    flat->UpdateMatrices();
    flat->AllocateVoxelBuffer();
    ASSERT_FALSE(flat->GetVoxelToPatientMatrix().IsInvertible());
    const std::size_t loaded = c.text->layouts.size();

    // A refusal must leave the cell as it was: no fusion volume, no further layout, and the blend
    // ratio still at 1.0.
    EXPECT_FALSE(c.mpr->SetFusionVolume(flat));
    EXPECT_EQ(c.mpr->GetFusionVolume(), nullptr);
    EXPECT_EQ(c.text->layouts.size(), loaded);
    EXPECT_DOUBLE_EQ(c.mpr->GetBlendRatio(), 1.0);
}

TEST(THDCellVolumes, WindowAndColourTablePerVolume)
{
    Cells c;
    const auto ct = MakeVolume("CT");
    const auto pet = KastorinTest::RegisterVolume(MakePetVolume(), ct);
    // No real window has a width of -1, so finding it unchanged proves that nothing was written.
    double width = -1.0, center = -1.0;
    c.mpr->GetWindowLevel(width, center);
    EXPECT_EQ(width, -1.0) << "untouched without a volume";
    EXPECT_FALSE(c.mpr->SetVolumeWindowLevel(ct, 400.0, 40.0));

    c.mpr->SetVolume(ct);
    c.mpr->SetFusionVolume(pet);
    // SetWindowLevel and GetWindowLevel act on the main volume, the Volume variants on the one
    // passed in. The PET window is set second to show that it does not spill over into the 400/40
    // of the CT.
    c.mpr->SetWindowLevel(400.0, 40.0);
    ASSERT_TRUE(c.mpr->SetVolumeWindowLevel(pet, 3000.0, 1500.0));
    c.mpr->GetWindowLevel(width, center);
    EXPECT_EQ(width, 400.0);
    EXPECT_EQ(center, 40.0);
    ASSERT_TRUE(c.mpr->GetVolumeWindowLevel(pet, width, center));
    EXPECT_EQ(width, 3000.0);
    EXPECT_EQ(center, 1500.0);
    EXPECT_FALSE(c.mpr->GetVolumeWindowLevel(MakeVolume("CT", "9.9"), width, center)) << "not shown";

    unsigned char table[768];
    // The cast wraps at 256, so entry 100 holds 700 - 512 = 188.
    for (int k = 0; k < 768; ++k)
        table[k] = static_cast<unsigned char>(k * 7);
    ASSERT_TRUE(c.mpr->SetVolumeColorTable(pet, table));
    ASSERT_NE(c.mpr->GetVolumeColorTable(pet), nullptr);
    EXPECT_EQ(c.mpr->GetVolumeColorTable(pet)[100], table[100]);
    EXPECT_EQ(c.mpr->GetColorTable(), nullptr) << "the main volume keeps its palette";
    // A null table takes the main volume's table away again, which brings back the state before
    // the first call.
    c.mpr->SetColorTable(table);
    EXPECT_NE(c.mpr->GetColorTable(), nullptr);
    c.mpr->SetColorTable(nullptr);
    EXPECT_EQ(c.mpr->GetColorTable(), nullptr);
}

struct BlendCase
{
    double ratio;
    // Null means that the tag must give no answer.
    const char* text;
};

class BlendText : public ::testing::TestWithParam<BlendCase>
{
};

TEST_P(BlendText, UpperAndLowerPercentages)
{
    Cells c;
    const auto ct = MakeVolume("CT");
    // The scene keeps no volume alive: the test does.
    const auto pet = KastorinTest::RegisterVolume(MakePetVolume(), ct);
    c.mpr->SetVolume(ct);
    ASSERT_TRUE(c.mpr->SetFusionVolume(pet));
    // The setter has to accept every ratio of the list, even NaN and those outside 0..1; the limit
    // lies in the text, not here.
    ASSERT_TRUE(c.mpr->SetBlendRatio(GetParam().ratio));
    std::string text;
    const bool answered = Text(*c.mpr, 0x0073, 0x101B, text);
    if (GetParam().text)
    {
        ASSERT_TRUE(answered);
        EXPECT_EQ(text, GetParam().text);
    }
    else
    {
        EXPECT_FALSE(answered);
    }
}

// The upper percentage fits ratio * 100 + 0.5 cut toward zero, and the lower one is 100 minus it,
// so each pair sums to 100. For 0.996 that is 100.1, hence 100/0; for -5e6 it is -499999999.5,
// hence -499999999 and 100 + 499999999 = 500000099. The percentages of 1e300 and NaN do not fit an
// integer. Cases are named by index because test names may not hold the point or sign of a ratio.
INSTANTIATE_TEST_SUITE_P(
    THDCellTags, BlendText,
    ::testing::Values(BlendCase{0.5, "50/50"}, BlendCase{0.3, "30/70"}, BlendCase{0.996, "100/0"},
                      BlendCase{0.004, "0/100"}, BlendCase{1.0, "100/0"},
                      // Ratios outside 0..1 still print in full, beyond the room of four characters.
                      BlendCase{123.456, "12346/-12246"}, BlendCase{-5e6, "-499999999/500000099"},
                      BlendCase{1e300, nullptr}, BlendCase{std::numeric_limits<double>::quiet_NaN(), nullptr}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return "Case" + std::to_string(info.index); });

// Width and centre each answer under two tags, the standard DICOM one in group 0028 and a private
// one in group 0073.
TEST(THDCellTags, CTWindowAnswersTheWindowTagsAndNoSuvLimits)
{
    Cells c;
    const auto ct = MakeVolume("CT");
    c.mpr->SetVolume(ct);
    c.mpr->SetWindowLevel(400.0, 40.0);
    double value = 0.0;
    for (const auto& tag : {std::pair<int, int>{0x0028, 0x1051}, {0x0073, 0x100F}})
    {
        ASSERT_TRUE(Number(*c.mpr, tag.first, tag.second, value));
        EXPECT_EQ(value, 400.0);
    }
    for (const auto& tag : {std::pair<int, int>{0x0028, 0x1050}, {0x0073, 0x1010}})
    {
        ASSERT_TRUE(Number(*c.mpr, tag.first, tag.second, value));
        EXPECT_EQ(value, 40.0);
    }
    EXPECT_FALSE(Number(*c.mpr, 0x0073, 0x100C, value));
    EXPECT_FALSE(Number(*c.mpr, 0x0073, 0x100D, value));
    EXPECT_FALSE(Number(*c.mpr, 0x0073, 0x1011, value)) << "no fusion volume";
    c.mpr->Zoom(2.0);
    ASSERT_TRUE(Number(*c.mpr, 0x0073, 0x1001, value));
    EXPECT_DOUBLE_EQ(value, 2.0);
    ASSERT_TRUE(Number(*c.mpr, 0x0028, 0x0010, value)) << "rows of the first image";
    EXPECT_EQ(value, 8.0);
}

TEST(THDCellTags, PetWindowAnswersItsLimitsInSuvWithTheUnitAsSuffix)
{
    Cells c;
    const auto pet = MakePetVolume();
    c.mpr->SetVolume(pet);
    // SUV 0 to 6.
    c.mpr->SetWindowLevel(6.0 * kStoredPerSuv, 3.0 * kStoredPerSuv);
    double value = 0.0;
    std::string suffix;
    ASSERT_TRUE(Number(*c.mpr, 0x0073, 0x100C, value, &suffix));
    EXPECT_NEAR(value, 6.0, 1e-4);
    EXPECT_EQ(suffix, "SUV bw");
    ASSERT_TRUE(Number(*c.mpr, 0x0073, 0x100D, value, &suffix));
    EXPECT_NEAR(value, 0.0, 1e-4);
    EXPECT_EQ(suffix, "SUV bw");
    // With the limits in SUV, the tags for plain width and centre give no answer, the reverse of
    // the CT case.
    EXPECT_FALSE(Number(*c.mpr, 0x0028, 0x1051, value));
    EXPECT_FALSE(Number(*c.mpr, 0x0073, 0x1010, value));
}

TEST(THDCellTags, FusionVolumeWindowOrLimitsByItsModality)
{
    Cells c;
    const auto ct = MakeVolume("CT");
    c.mpr->SetVolume(ct);
    const auto pet = KastorinTest::RegisterVolume(MakePetVolume(), ct);
    c.mpr->SetFusionVolume(pet);
    // Width 10 and centre 4 in SUV give the limits 4 + 5 = 9 and 4 - 5 = -1. The negative lower
    // limit is answered as it is, not raised to 0.
    c.mpr->SetVolumeWindowLevel(pet, 10.0 * kStoredPerSuv, 4.0 * kStoredPerSuv);
    double value = 0.0;
    std::string suffix;
    ASSERT_TRUE(Number(*c.mpr, 0x0073, 0x1017, value, &suffix));
    EXPECT_NEAR(value, 9.0, 1e-4);
    EXPECT_EQ(suffix, "SUV bw");
    ASSERT_TRUE(Number(*c.mpr, 0x0073, 0x1018, value, &suffix));
    EXPECT_NEAR(value, -1.0, 1e-4);
    EXPECT_FALSE(Number(*c.mpr, 0x0073, 0x1011, value));

    // The MR replaces the PET with no removal in between. Its window answers in stored units
    // through 1011 and 1012, and the upper SUV limit falls silent.
    const auto mr = KastorinTest::RegisterVolume(MakeVolume("MR", "1.2.3.400"), ct);
    c.mpr->SetFusionVolume(mr);
    c.mpr->SetVolumeWindowLevel(mr, 800.0, 300.0);
    ASSERT_TRUE(Number(*c.mpr, 0x0073, 0x1011, value));
    EXPECT_EQ(value, 800.0);
    ASSERT_TRUE(Number(*c.mpr, 0x0073, 0x1012, value));
    EXPECT_EQ(value, 300.0);
    EXPECT_FALSE(Number(*c.mpr, 0x0073, 0x1017, value));
}

TEST(THDCellTags, NothingIsAnsweredWithoutAMainVolume)
{
    // The base class pointer sends both kinds of cell through the same checks, so the rule holds
    // whatever tags each kind adds.
    for (const std::shared_ptr<THDCell>& cell :
         std::initializer_list<std::shared_ptr<THDCell>>{std::make_shared<MPRCell>(), std::make_shared<VRCell>()})
    {
        std::string text;
        double value = 0.0;
        EXPECT_FALSE(Text(*cell, 0x0010, 0x0010, text));
        EXPECT_FALSE(Text(*cell, 0x0008, 0x0008, text));
        EXPECT_FALSE(Text(*cell, 0x0073, 0x100A, text));
        EXPECT_FALSE(Number(*cell, 0x0073, 0x1001, value));
        EXPECT_FALSE(Number(*cell, 0x0028, 0x1051, value));
        EXPECT_EQ(cell->GetImage(), nullptr);
        EXPECT_DOUBLE_EQ(cell->GetBlendRatio(), 1.0);
        EXPECT_FALSE(cell->SetBlendRatio(0.5));
    }
}

TEST(THDCellTags, OnlyTheMPRCellAnswersTheSlicePosition)
{
    const auto ct = MakeVolume("CT");
    Cells c;
    c.mpr->SetVolume(ct);
    std::string text;
    ASSERT_TRUE(Text(*c.mpr, 0x0073, 0x100A, text));
    // The axial slice through the volume's centre, 3.5 mm above the first slice at z = 0.
    EXPECT_EQ(text, "H3.5");

    // This cell looks at the volume through a camera and has no single slice to place. The patient
    // tag still answers, even before the first resize, so it is not the volume that is lacking.
    auto vr = std::make_shared<VRCell>();
    vr->SetVolume(ct);
    EXPECT_FALSE(Text(*vr, 0x0073, 0x100A, text));
    ASSERT_TRUE(Text(*vr, 0x0010, 0x0010, text));
    EXPECT_EQ(text, "Test^Patient");
}

struct SliceCase
{
    // A slice of patient space: its origin and two edges (the normal is first x second).
    Vector3D origin;
    // The edges need not have unit length: (0, 1, 0) x (-4, 0, 3) is (3, 0, 4), of length 5, and
    // has to be normalised before it measures a distance.
    Vector3D first;
    Vector3D second;
    const char* text;
};

class SlicePosition : public ::testing::TestWithParam<SliceCase>
{
};

// The distance from the patient origin is measured along the unit normal, and the foot v of that
// perpendicular picks the letter: H or F along z, L or R along x, P or A along y. Reversing the
// normal leaves v as it is, so both slices at z = -30 read F30.0. A slice through the origin has
// no direction and gets no letter.
TEST_P(SlicePosition, NamesTheStrongestAxisAndTheDistance)
{
    // The corners are world points that the matrix doubles and shifts into patient space.
    const Matrix4x4 toPatient = Matrix4x4::Translation(Vector3D(4.0, -2.0, 6.0)) * Matrix4x4::Scale(2.0);
    // The patient point (3, -4, 50) becomes the world point (-0.5, -1, 22), so a result that
    // skipped the matrix would read 22 instead of 50.
    const Matrix4x4 toWorld = toPatient.Inverse();
    const SliceCase& c = GetParam();
    // The corners run round the slice: index 2 lies opposite index 0, and indices 1 and 3 end the
    // two edges.
    const Vector3D corners[4] = {toWorld.TransformPoint(c.origin), toWorld.TransformPoint(c.origin + c.first),
                                 toWorld.TransformPoint(c.origin + c.first + c.second),
                                 toWorld.TransformPoint(c.origin + c.second)};
    EXPECT_EQ(FormatSlicePosition(toPatient, corners), c.text);
}

// The first case shows that only the part along the normal counts: the point itself is 50.2 from
// the origin, the slice 50.0. In the ties the distance is 20 / sqrt(2) = 14.14, printed with one
// decimal.
INSTANTIATE_TEST_SUITE_P(
    THDCellTags, SlicePosition,
    ::testing::Values(SliceCase{Vector3D(3, -4, 50), Vector3D(1, 0, 0), Vector3D(0, 1, 0), "H50.0"},
                      SliceCase{Vector3D(0, 0, -30), Vector3D(1, 0, 0), Vector3D(0, 1, 0), "F30.0"},
                      SliceCase{Vector3D(0, 0, -30), Vector3D(1, 0, 0), Vector3D(0, -1, 0), "F30.0"},
                      SliceCase{Vector3D(5, 5, 0), Vector3D(1, 0, 0), Vector3D(0, 1, 0), "0.0"},
                      // Normal (0.6, 0, 0.8) at distance 10: |v . H| = 8 beats |v . L| = 6.
                      SliceCase{Vector3D(6, 0, 8), Vector3D(0, 1, 0), Vector3D(-4, 0, 3), "H10.0"},
                      SliceCase{Vector3D(-12.34, 0, 0), Vector3D(0, 1, 0), Vector3D(0, 0, 1), "R12.3"},
                      SliceCase{Vector3D(0, -7, 0), Vector3D(1, 0, 0), Vector3D(0, 0, -1), "A7.0"},
                      // Exactly halfway between two axes the earlier of H, L, P wins.
                      SliceCase{Vector3D(10, 0, 10), Vector3D(0, 1, 0), Vector3D(-1, 0, 1), "H14.1"},
                      SliceCase{Vector3D(10, 10, 0), Vector3D(0, 0, 1), Vector3D(1, -1, 0), "L14.1"},
                      SliceCase{Vector3D(0, 10, 10), Vector3D(1, 0, 0), Vector3D(0, 1, -1), "H14.1"}),
    [](const ::testing::TestParamInfo<SliceCase>& info) { return "Case" + std::to_string(info.index); });
