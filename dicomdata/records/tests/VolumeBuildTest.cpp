/*
 * Makes series out of small synthetic slices, and one out of real files, and checks how they
 * become volumes. CheckVolumeImages judges one group of slices, SplitVolumes sorts a series into
 * such groups, and BuildVolumes makes a volume of each group and keeps them in the series until
 * ClearVolumes. CreateVolume is called directly where a test needs the volume of one known group.
 * Voxels are compared with the slices they came from, either byte for byte or through the rescale.
 * Held bytes are counted in one PixelBudget instance, so the test that reads it measures against a
 * starting figure.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/testsupport/StopRequestTestSupport.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

using KastorinTest::ImageRecipe;
using KastorinTest::MakeImage;
using KastorinTest::MakeSlices;
using QevDatapackage::QevDicomImage;
using QevDatapackage::QevDicomImage3D;
using QevDatapackage::QevDicomSeries;
using QevDatapackage::VolumeCheckResult;
using QevDatapackage::VolumeGroup;
using QevDatapackage::VolumeGrouping;
using VornDicomArithmetic::Vector3D;

namespace
{

// The slices of these tests have 0.5 mm pixels.
ImageRecipe Slice()
{
    // Size and sample type stay at the recipe's defaults, 4 x 4 unsigned 16-bit samples. The voxel
    // indexes in the tests rely on this: 16 voxels to a slice, 32 bytes.
    ImageRecipe recipe;
    recipe.rowSpacing = 0.5;
    recipe.columnSpacing = 0.5;
    return recipe;
}

// Adds the images in the order given and does not sort them, so that a test can hand them in out
// of order.
std::shared_ptr<QevDicomSeries> SeriesOf(const std::vector<std::shared_ptr<QevDicomImage>>& images)
{
    auto series = std::make_shared<QevDicomSeries>();
    for (const auto& image : images)
        series->AddImage(image);
    return series;
}

// A regular stack of 10 slices, 1.5 mm apart, with one slice changed by `change` before it is made.
VolumeGroup GroupWith(int changedIndex, const std::function<void(ImageRecipe&)>& change)
{
    VolumeGroup group;
    for (int k = 0; k < 10; ++k)
    {
        // A new recipe for each slice keeps a change made to one from leaking into those after it.
        ImageRecipe recipe = Slice();
        recipe.instanceNumber = k + 1;
        recipe.position = Vector3D(-3.0, 4.0, 10.0 + 1.5 * k);
        recipe.fill = k;
        // Runs after the position is set, so `change` can shift it relative to the regular stack:
        // slice 6 lies at z = 19.0 before its change. An index of -1 matches no slice and leaves
        // the stack regular.
        if (k == changedIndex)
            change(recipe);
        group.push_back(MakeImage(recipe));
    }
    return group;
}

} // namespace

struct CheckCase
{
    const char* name;
    // 0 to 9, or -1 for a stack without a changed slice.
    int changedIndex;
    // May dereference the recipe's position and spacings without a check, since GroupWith and
    // Slice have filled them by then.
    std::function<void(ImageRecipe&)> change;
    VolumeCheckResult expected;
};

class VolumeCheck : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(VolumeCheck, FirstFailingTestDecides)
{
    // The series stays empty: the check judges the group it is passed, not the images of the
    // series.
    QevDicomSeries series;
    EXPECT_EQ(series.CheckVolumeImages(GroupWith(GetParam().changedIndex, GetParam().change)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VolumeCheck,
    ::testing::Values(
        CheckCase{"Regular", -1, [](ImageRecipe&) {}, QevDatapackage::VolumeCheckSuccess},
        CheckCase{"PositionOff0011", 6, [](ImageRecipe& s) { s.position->z += 0.011; }, QevDatapackage::VolumeCheckPositionFailed},
        CheckCase{"PositionOff0009", 6, [](ImageRecipe& s) { s.position->z += 0.009; }, QevDatapackage::VolumeCheckSuccess},
        CheckCase{"OrientationOff2e7", 4, [](ImageRecipe& s) { s.rowDirection->y = 2e-7; }, QevDatapackage::VolumeCheckOrientationFailed},
        CheckCase{"OrientationOff5e8", 4, [](ImageRecipe& s) { s.rowDirection->y = 5e-8; }, QevDatapackage::VolumeCheckSuccess},
        CheckCase{"FirstOrientationZero", 0, [](ImageRecipe& s) { s.columnDirection = Vector3D(0, 0, 0); }, QevDatapackage::VolumeCheckOrientationFailed},
        CheckCase{"SpacingDiffers", 3, [](ImageRecipe& s) { s.columnSpacing = 0.6; }, QevDatapackage::VolumeCheckSpacingFailed},
        CheckCase{"SpacingMissing", 3, [](ImageRecipe& s) { s.rowSpacing.reset(); }, QevDatapackage::VolumeCheckSpacingFailed},
        CheckCase{"FirstSpacingMissing", 0, [](ImageRecipe& s) { s.rowSpacing.reset(); }, QevDatapackage::VolumeCheckSpacingFailed},
        CheckCase{"SizeDiffers", 8, [](ImageRecipe& s) { s.rows = 2; s.columns = 8; }, QevDatapackage::VolumeCheckSizeInvalid},
        CheckCase{"FirstTooNarrow", 0, [](ImageRecipe& s) { s.rows = 16; s.columns = 1; }, QevDatapackage::VolumeCheckSizeInvalid},
        CheckCase{"SecondaryCapture", 5, [](ImageRecipe& s) { s.sopClassUID = "1.2.840.10008.5.1.4.1.1.7"; }, QevDatapackage::VolumeCheckModalityInconsistent},
        CheckCase{"FirstWithoutPixels", 0, [](ImageRecipe& s) { s.withPixelData = false; }, QevDatapackage::VolumeCheckIllegalImage},
        CheckCase{"Rgb", 0, [](ImageRecipe& s) { s.samplesPerPixel = 3; s.bitsAllocated = 8; s.pixels.assign(48, 1); }, QevDatapackage::VolumeCheckMultiSample},
        // Every slice is copied with the first slice's layout, so every slice must have it.
        CheckCase{"LaterWithoutPixels", 7, [](ImageRecipe& s) { s.withPixelData = false; }, QevDatapackage::VolumeCheckIllegalImage},
        CheckCase{"LaterEightBit", 7, [](ImageRecipe& s) { s.bitsAllocated = 8; }, QevDatapackage::VolumeCheckIllegalImage},
        CheckCase{"LaterSigned", 2, [](ImageRecipe& s) { s.isSigned = true; }, QevDatapackage::VolumeCheckIllegalImage},
        // Slices on one spot leave no slice spacing.
        CheckCase{"SecondOnFirst", 1, [](ImageRecipe& s) { s.position->z = 10.0; }, QevDatapackage::VolumeCheckPositionFailed}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(VolumeCheck, FewerThanThreeImages)
{
    QevDicomSeries series;
    // Starts from a stack that passes every check, so that after the cut to two slices only their
    // number can fail.
    VolumeGroup group = GroupWith(-1, [](ImageRecipe&) {});
    group.resize(2);
    EXPECT_EQ(series.CheckVolumeImages(group), QevDatapackage::VolumeCheckTooFewImages);
    auto twoImages = SeriesOf(group);
    VolumeGrouping grouping;
    // The same answer has to come from all three ways in: the check of a group, the split of a
    // series and the build, which also must leave no volume behind.
    EXPECT_EQ(twoImages->SplitVolumes(grouping), QevDatapackage::VolumeCheckTooFewImages);
    EXPECT_EQ(twoImages->BuildVolumes(), QevDatapackage::VolumeCheckTooFewImages);
    EXPECT_EQ(twoImages->GetVolumeCount(), 0);
}

struct MessageCase
{
    const char* name;
    // A plain integer and not the enum, so that the table can also ask for codes without a text of
    // their own, such as 13 and -1.
    std::int32_t code;
    const char* text;
};

class VolumeCheckMessage : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(VolumeCheckMessage, FixedText)
{
    EXPECT_EQ(QevDatapackage::GetVolumeCheckMessage(GetParam().code), GetParam().text);
}

// The codes are written as numbers so that a changed number shows up here as well as a changed
// text. Several codes share a text: 8 and 9 both report inconsistent sizes, and 11 and the unknown
// codes fall back on the words of code 1.
INSTANTIATE_TEST_SUITE_P(
    Table, VolumeCheckMessage,
    ::testing::Values(MessageCase{"Success", 0, "Success"}, MessageCase{"Loading", 1, "The loaded series is invalid."},
                      MessageCase{"Illegal", 2, "Some images in the series are illegal"},
                      MessageCase{"ModalityInconsistent", 3, "Data modality is not consistent"},
                      MessageCase{"ModalityUnsupported", 4, "Data modality is not supported"},
                      MessageCase{"Position", 5, "Failed to read image position information"},
                      MessageCase{"Orientation", 6, "Failed to read Image Orientation information"},
                      MessageCase{"Spacing", 7, "Failed to read pixel spacing"},
                      MessageCase{"SizeInconsistent", 8, "The image sizes in series are inconsistent"},
                      MessageCase{"SizeInvalid", 9, "The image sizes in series are inconsistent"},
                      MessageCase{"TooFew", 10, "The data volume contains fewer than 3 images."},
                      MessageCase{"MultiSample", 11, "The loaded series is invalid."},
                      MessageCase{"NotLoaded", 12,
                                  "Data is not loaded. Please wait until it is finished and drag it again."},
                      MessageCase{"Unknown13", 13, "The loaded series is invalid."},
                      MessageCase{"TooLarge", 14, "The volume does not fit in the memory the viewer may use."},
                      MessageCase{"Negative", -1, "The loaded series is invalid."}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// Two passes through the same 20 positions (a dynamic series): two volumes, each of 20 slices.
TEST(VolumeBuild, DynamicSeriesSplitsIntoOneVolumePerPass)
{
    ImageRecipe recipe = Slice();
    auto pass1 = MakeSlices(recipe, 20, 2.0);
    // Only the instance number moves on. The positions repeat, and that repetition is what makes
    // this a second pass and not a longer stack.
    recipe.instanceNumber = 21;
    auto pass2 = MakeSlices(recipe, 20, 2.0);
    recipe.instanceNumber = 1;
    // The later pass goes in first, so the expected order, pass 1 and then pass 2, cannot come
    // from the order of adding.
    std::vector<std::shared_ptr<QevDicomImage>> images = pass2;
    images.insert(images.end(), pass1.begin(), pass1.end());
    auto series = SeriesOf(images);

    VolumeGrouping grouping;
    ASSERT_EQ(series->SplitVolumes(grouping), QevDatapackage::VolumeCheckSuccess);
    ASSERT_EQ(grouping.size(), 2u);
    // Compares pointers, so each group must hold the very records of its pass, in slice order.
    EXPECT_EQ(grouping[0], VolumeGroup(pass1.begin(), pass1.end()));
    EXPECT_EQ(grouping[1], VolumeGroup(pass2.begin(), pass2.end()));

    ASSERT_EQ(series->BuildVolumes(), QevDatapackage::VolumeCheckSuccess);
    ASSERT_EQ(series->GetVolumeCount(), 2);
    for (int v = 0; v < 2; ++v)
    {
        auto volume = series->GetVolume(v);
        EXPECT_EQ(volume->GetSlices(), 20);
        EXPECT_EQ(volume->GetSeries(), series);
        // Index 16 * 13 + 5 is 213, the sixth voxel of slice 13. MakeSlices has filled each slice
        // with its own number, so a slice in the wrong place would show a different value.
        const auto* voxels = reinterpret_cast<const std::uint16_t*>(volume->GetPixelData());
        EXPECT_EQ(voxels[16 * 13 + 5], 13); // slice 13 holds the value 13
    }
    // An index past either end gives null and not a failure, so callers have to test the pointer.
    EXPECT_EQ(series->GetVolume(2), nullptr);
    EXPECT_EQ(series->GetVolume(-1), nullptr);

    // Built volumes stay until cleared, even if the series grows.
    series->AddImage(MakeImage(recipe));
    // The same pointer after the second build shows that BuildVolumes reports success without
    // building again while volumes are held. Newly added images therefore do not reach the volumes
    // until ClearVolumes has been called.
    auto before = series->GetVolume(0);
    EXPECT_EQ(series->BuildVolumes(), QevDatapackage::VolumeCheckSuccess);
    EXPECT_EQ(series->GetVolume(0), before);
    series->ClearVolumes();
    EXPECT_EQ(series->GetVolumeCount(), 0);
}

TEST(VolumeBuild, EqualRescaleCopiesSlicesByteForByte)
{
    VolumeGroup group;
    for (int k = 0; k < 41; ++k)
    {
        ImageRecipe recipe = Slice();
        recipe.instanceNumber = k + 1;
        recipe.isSigned = true;
        recipe.slope = 1.0;
        recipe.intercept = -1024.0;
        recipe.position = Vector3D(0, 0, -2.5 * k);
        // Gives every slice a pattern of its own within -2000..1999, so swapped slices or pixels
        // would not compare equal. Slice 0 starts with -2000, the minimum expected at the end.
        for (int i = 0; i < 16; ++i)
            recipe.pixels.push_back((k * 37 + i * 1001) % 4000 - 2000);
        group.push_back(MakeImage(recipe));
    }
    QevDicomSeries series;
    ASSERT_EQ(series.CheckVolumeImages(group), QevDatapackage::VolumeCheckSuccess);
    auto volume = series.CreateVolume(group);
    EXPECT_EQ(volume->GetRescaleSlope(), 1.0);
    EXPECT_EQ(volume->GetRescaleIntercept(), -1024.0);
    EXPECT_EQ(volume->GetBitsAllocated(), 16);
    EXPECT_EQ(volume->GetPixelRepresentation(), 1);
    // 41 slices of 16 samples of 2 bytes, 1312 bytes with no gaps between slices. The comparison
    // below steps by 32 bytes a slice and depends on that.
    ASSERT_EQ(volume->GetVoxelBufferSize(), 41u * 16u * 2u);
    for (int k = 0; k < 41; ++k)
        EXPECT_EQ(std::memcmp(volume->GetPixelData() + k * 32, group[k]->GetPixelData(), 32), 0) << "slice " << k;
    double width = 0.0;
    double center = 0.0;
    double expectedWidth = 0.0;
    double expectedCenter = 0.0;
    volume->GetDefaultWindow(width, center);
    // The volume takes its default window from the middle slice, index 20 of 41.
    group[20]->GetDefaultWindow(expectedWidth, expectedCenter);
    EXPECT_EQ(width, expectedWidth);
    EXPECT_EQ(center, expectedCenter);
    // Slices toward the feet: the z axis points down and the spacing is the step.
    EXPECT_NEAR(volume->GetZAxis().z, -1.0, 1e-12);
    // The spacing is a length and stays positive although z falls by 2.5 from slice to slice; the
    // direction is carried by the z axis alone.
    EXPECT_NEAR(volume->GetSpacingZ(), 2.5, 1e-12);
    EXPECT_NEAR(volume->GetSpacingX(), 0.5, 1e-12);
    // The minimum is a stored value. With the rescale applied it would be -3024.
    EXPECT_EQ(volume->GetMinValue(), -2000.0);
}

// A build asked to stop part-way, slices copied as they are and slices rescaled to one slope:
// no slice is begun after the answer, the series keeps no volume, and a build without a request
// afterwards makes the whole volume.
TEST(VolumeBuild, AStoppedBuildEndsWithinAFewSlicesAndLeavesNoVolume)
{
    for (bool mixedSlopes : {false, true})
    {
        std::vector<std::shared_ptr<QevDicomImage>> images;
        for (int k = 0; k < 150; ++k)
        {
            ImageRecipe recipe = Slice();
            recipe.instanceNumber = k + 1;
            recipe.position = Vector3D(0, 0, 2.0 * k);
            // Slopes of 1, 2 and 3 in turn force the build to rescale, while equal slopes let it
            // copy. Both paths have to heed the stop request.
            recipe.slope = mixedSlopes ? 1.0 + k % 3 : 1.0;
            recipe.fill = k;
            images.push_back(MakeImage(recipe));
        }
        const auto series = SeriesOf(images);
        const long threads = QevDatapackage::PixelThreadCount();
        // 1 stops the build at its first question, 37 when part of the 150 slices has already been
        // done.
        for (long after : {1L, 37L})
        {
            VornDicomCommon::StopAfterAsks stop(after);
            EXPECT_EQ(series->BuildVolumes(&stop), QevDatapackage::VolumeCheckStopped) << after;
            EXPECT_EQ(series->GetVolumeCount(), 0);
            EXPECT_GE(stop.GetAsks(), after);
            // Once one thread has been told to stop, each of the others may still put one question
            // that was under way. With 8 threads and a stop at 37 that makes 44 at most, far from
            // the 150 slices of a full build.
            EXPECT_LE(stop.GetAsks(), after + threads - 1) << after << " mixed " << mixedSlopes;
        }
        VornDicomCommon::StopRequest never;
        // Uses the series that was just stopped twice, so anything an aborted build left behind
        // would show up here.
        ASSERT_EQ(series->BuildVolumes(&never), QevDatapackage::VolumeCheckSuccess);
        ASSERT_EQ(series->GetVolumeCount(), 1);
        const auto volume = series->GetVolume(0);
        ASSERT_EQ(volume->GetVoxelBufferSize(), 150u * 16u * 2u);
        const auto* voxels = reinterpret_cast<const std::uint16_t*>(volume->GetPixelData());
        for (int k = 0; k < 150; ++k)
        {
            // Voxels are compared as rescaled values because the volume's slope may differ from
            // the slice's. In the mixed series slice 5 is filled with 5 and has slope 3, so it
            // stands for 15 plus its intercept. Rounding to the common scale may cost up to one
            // step.
            const double value = voxels[16 * k + 5] * volume->GetRescaleSlope() + volume->GetRescaleIntercept();
            ASSERT_NEAR(value, k * images[k]->GetRescaleSlope() + images[k]->GetRescaleIntercept(),
                        volume->GetRescaleSlope())
                << "slice " << k << " mixed " << mixedSlopes;
        }
    }
}

// A volume counts in the account of the pixels it is made of, from before its voxels exist until
// its last holder (a fusion window's copy of it, say) lets go. A volume that does not fit beside
// the pixels held is not built: nothing is kept and the reason names both figures; of a dynamic
// series whose second volume does not fit, the first goes too.
TEST(VolumeBuild, AVolumeIsHeldBesideItsPixelsAndOneThatDoesNotFitIsNotBuilt)
{
    using QevDatapackage::PixelBudget;
    ImageRecipe recipe = Slice();
    auto pass1 = MakeSlices(recipe, 20, 2.0);
    recipe.instanceNumber = 21;
    auto pass2 = MakeSlices(recipe, 20, 2.0);
    std::vector<std::shared_ptr<QevDicomImage>> images = pass1;
    images.insert(images.end(), pass2.begin(), pass2.end());
    const auto series = SeriesOf(images);
    series->SetLoadCompleted(true);
    ASSERT_EQ(series->GetVolumeCheckResult(), QevDatapackage::VolumeCheckSuccess);
    const std::uint64_t one = 20u * 16u * 2u; // 20 slices of 4 x 4 unsigned 16-bit samples
    // The size is known before anything is built: two volumes of 640 bytes, 1280 in all.
    EXPECT_EQ(series->GetVolumeBytes(), 2 * one);

    PixelBudget& budget = PixelBudget::Instance();
    // The starting figure holds the pixels of the 40 images and whatever else the process has
    // open. All later figures are relative to it, so the test does not depend on what ran before.
    const std::uint64_t pixels = budget.HeldBytes();
    KastorinTest::LogCapture log;
    // Each figure is one byte short. With 639 bytes of room the first volume does not fit; with
    // 1279 the first fits and the second fails.
    for (const std::uint64_t room : {one - 1, 2 * one - 1})
    {
        // The memory is set to twice the wanted limit because the budget may take half of it, as
        // the limit named in the message below confirms.
        const KastorinTest::ProcessMemoryForTest small(2 * (pixels + room));
        std::string why;
        EXPECT_EQ(series->BuildVolumes(nullptr, &why), QevDatapackage::VolumeCheckTooLarge) << room;
        // The held figure includes volumes made earlier in the same build. In the first round it
        // is the pixels alone, in the second the pixels plus the 640 bytes of the first volume.
        EXPECT_EQ(why, "The volume of " + std::to_string(one) +
                           " bytes cannot be held: the images and volumes open "
                           "hold " +
                           std::to_string(pixels + (room < one ? 0 : one)) + " of the " +
                           std::to_string(pixels + room) + " bytes they may take");
        EXPECT_EQ(series->GetVolumeCount(), 0);
        // The first volume of the second round must have given its bytes back too, not just have
        // left the series.
        EXPECT_EQ(budget.HeldBytes(), pixels);
    }
    // One log line for each of the two refused builds.
    EXPECT_EQ(log.Matching("BuildVolumes: The volume of ").size(), 2u) << ::testing::PrintToString(log.Messages());

    // Declared outside the block so that it outlives both the memory setting and the series' own
    // volumes.
    std::shared_ptr<QevDicomImage3D> copy;
    {
        // Exactly enough for both volumes, without a byte to spare, so a limit that is just
        // reached still counts as fitting.
        const KastorinTest::ProcessMemoryForTest enough(2 * (pixels + 2 * one));
        ASSERT_EQ(series->BuildVolumes(), QevDatapackage::VolumeCheckSuccess);
        EXPECT_EQ(budget.HeldBytes(), pixels + 2 * one);
        copy = series->GetVolume(1)->CloneWithModelMatrix(VornDicomArithmetic::Matrix4x4());
    }
    series->ClearVolumes();
    // Volume 0 has no holder left and its 640 bytes are returned. Those of volume 1 stay counted
    // through the clone, and once only, so clone and original share one charge.
    EXPECT_EQ(budget.HeldBytes(), pixels + one);
    copy.reset();
    EXPECT_EQ(budget.HeldBytes(), pixels);
}

struct RescaleCase
{
    const char* name;
    // 16, or 8; the test reads the voxels of anything that is not 16 as single bytes.
    int bits;
    bool isSigned;
    // One entry per slice. Its length sets the number of slices, and intercepts must be at least
    // as long.
    std::vector<double> slopes;
    std::vector<double> intercepts;
    // Needs 16 entries, given as bit patterns: in a signed 16-bit case 65535 stands for -1, in a
    // signed 8-bit case 128 for -128.
    std::vector<int> pixels; // the same stored values in every slice
};

class MixedRescale : public ::testing::TestWithParam<RescaleCase>
{
};

// PET slices come with a slope each; the volume has one. Every voxel must keep its rescaled value
// within one step of the common scale, with nothing wrapped or cut off.
TEST_P(MixedRescale, VoxelsKeepTheirRescaledValues)
{
    const RescaleCase& c = GetParam();
    VolumeGroup group;
    for (std::size_t k = 0; k < c.slopes.size(); ++k)
    {
        ImageRecipe recipe = Slice();
        recipe.instanceNumber = static_cast<int>(k) + 1;
        recipe.position = Vector3D(0, 0, 3.0 * k);
        recipe.bitsAllocated = c.bits;
        recipe.isSigned = c.isSigned;
        recipe.slope = c.slopes[k];
        recipe.intercept = c.intercepts[k];
        recipe.pixels = c.pixels;
        recipe.modality = "PT";
        group.push_back(MakeImage(recipe));
    }
    QevDicomSeries series;
    ASSERT_EQ(series.CheckVolumeImages(group), QevDatapackage::VolumeCheckSuccess);
    auto volume = series.CreateVolume(group);
    const double slope = volume->GetRescaleSlope();
    const double intercept = volume->GetRescaleIntercept();
    // A slope of zero would flatten every voxel to the intercept and also make the tolerance below
    // zero. The AllZero case, which has no range to derive a slope from, is the one that tests
    // this.
    ASSERT_GT(slope, 0.0);

    // Start values beyond any 8 or 16 bit sample, so the first voxel replaces both.
    double lowest = 1e300;
    double highest = -1e300;
    for (std::size_t k = 0; k < group.size(); ++k)
        for (int i = 0; i < 16; ++i)
        {
            double voxel = 0.0;
            const unsigned char* data = volume->GetPixelData();
            const std::size_t index = k * 16 + i;
            // The volume keeps the slices' sample type, so the bytes are read with the width and
            // sign of the case.
            if (c.bits == 16)
                voxel = c.isSigned ? reinterpret_cast<const std::int16_t*>(data)[index]
                                   : reinterpret_cast<const std::uint16_t*>(data)[index];
            else
                voxel = c.isSigned ? reinterpret_cast<const std::int8_t*>(data)[index] : data[index];
            lowest = std::min(lowest, voxel);
            highest = std::max(highest, voxel);
            // Expected from the slice's own rescale of what was written into the file.
            const double stored = c.bits == 16 ? (c.isSigned ? static_cast<std::int16_t>(c.pixels[i])
                                                             : static_cast<std::uint16_t>(c.pixels[i]))
                                               : (c.isSigned ? static_cast<std::int8_t>(c.pixels[i])
                                                             : static_cast<std::uint8_t>(c.pixels[i]));
            const double expected = stored * c.slopes[k] + c.intercepts[k];
            // The tolerance is the volume's own step, so it grows with the range covered. In
            // PetSlopes the largest value is 65535 * 250 = 16383750, which 16 bits can only span
            // in steps of about 250; the slice with slope 0.001 reaches just 65.535 and is held no
            // finer than that. A wrapped or clipped voxel at the top of the range would miss by
            // far more.
            EXPECT_NEAR(voxel * slope + intercept, expected, slope) << "slice " << k << " pixel " << i;
        }
    // The volume's range is that of its own stored values.
    EXPECT_EQ(volume->GetMinValue(), lowest);
    EXPECT_EQ(volume->GetMaxValue(), highest);
}

// In Unsigned16Slopes1And2 the stored 4095 means 4095 in one slice and 8190 in the next, so
// copying the samples under one slope would be wrong for half of the slices. In
// UnsignedNegativeIntercepts the values run from -1024 to 4000, and the volume's intercept has to
// take up the negative part.
INSTANTIATE_TEST_SUITE_P(
    Table, MixedRescale,
    ::testing::Values(
        // The classic case: slopes 1 and 2, largest stored value 4095.
        RescaleCase{"Unsigned16Slopes1And2", 16, false, {1, 2, 1, 2}, {0, 0, 0, 0}, {0, 1000, 4095, 2100, 7, 3000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // Per-slice PET slopes far above 1 and below 1.
        RescaleCase{"PetSlopes", 16, false, {12.5, 0.031, 3.75, 250.0, 1e-3}, {0, 0, 0, 0, 0}, {0, 65535, 32768, 100, 1, 2, 3, 4, 40000, 5, 6, 7, 8, 9, 10, 11}},
        // A negative intercept on an unsigned type must not wrap below zero.
        RescaleCase{"UnsignedNegativeIntercepts", 16, false, {1, 1, 1}, {-1024, -1000, 0}, {0, 1, 2, 3, 4000, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        RescaleCase{"Signed16", 16, true, {1, 4, 0.5}, {0, -100, 100}, {-32768 + 65536, 32767, 0, 1, 65535, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        RescaleCase{"Unsigned8", 8, false, {1, 3, 0.25}, {0, 0, 10}, {0, 255, 128, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        RescaleCase{"Signed8", 8, true, {2, 1, 1}, {0, 0, -50}, {128, 127, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // Every stored value zero: no zero slope, no division by zero.
        RescaleCase{"AllZero", 16, false, {1, 2, 3}, {0, 0, 0}, std::vector<int>(16, 0)}),
    [](const ::testing::TestParamInfo<RescaleCase>& info) { return std::string(info.param.name); });

// The phantom CT series of 28 slices, 5 mm apart: the corner voxels land on the files' positions.
TEST(VolumeBuild, RealCtSeriesMapsCornerVoxelsOntoTheFilesPositions)
{
    const std::filesystem::path folder = std::filesystem::path(KASTORIN_TESTDATA) / "ct-series";
    std::vector<std::shared_ptr<QevDicomImage>> images;
    // The iterator promises no order, so the images reach the series unsorted. The test later
    // takes the slices from GetImages and not from this list.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(entry.path().c_str()).good()) << entry.path();
        // Takes the dataset over from the file object, which would otherwise delete it at the end
        // of this round while the image still uses it.
        std::shared_ptr<DcmDataset> dataset(file.getAndRemoveDataset());
        // Puts the pixel data into plain little endian samples, the form that the byte comparison
        // at the end counts on.
        ASSERT_TRUE(dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
        auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(entry.path().string());
        images.push_back(std::make_shared<QevDicomImage>(dataset, header, 0));
    }
    // Stops here if the folder gains or loses a file, since the slice indexes and positions below
    // hold for exactly 28.
    ASSERT_EQ(images.size(), 28u);
    auto series = SeriesOf(images);
    series->SetLoadCompleted(true);
    ASSERT_EQ(series->GetVolumeCheckResult(), QevDatapackage::VolumeCheckSuccess);
    ASSERT_EQ(series->BuildVolumes(), QevDatapackage::VolumeCheckSuccess);
    ASSERT_EQ(series->GetVolumeCount(), 1);
    auto volume = series->GetVolume(0);

    std::int32_t columns = 0, rows = 0, slices = 0;
    volume->GetDimensions(columns, rows, slices);
    EXPECT_EQ(columns, 512);
    EXPECT_EQ(rows, 512);
    EXPECT_EQ(slices, 28);
    const auto& toPatient = volume->GetVoxelToPatientMatrix();
    const auto ordered = series->GetImages();
    // The first and the last slice are enough to catch a wrong origin, a reversed stack or a
    // spacing error that adds up over 27 steps.
    for (int k : {0, 27})
    {
        // Image Position (Patient) of the file, then the far corner along the row and column.
        const Vector3D position = ordered[k]->GetImagePosition();
        // The matrix takes column, row and slice indexes and gives millimetres. Index 0 maps onto
        // the image position itself, without a half-pixel offset.
        const Vector3D corner = toPatient.TransformPoint(Vector3D(0, 0, k));
        EXPECT_NEAR(corner.x, position.x, 1e-6);
        EXPECT_NEAR(corner.y, position.y, 1e-6);
        EXPECT_NEAR(corner.z, position.z, 1e-6);
        // 511 is the last index of 512, so the far corner lies 511 * 0.451171875 = 230.548828125
        // mm away in x and y. z does not change because these slices are not tilted.
        const Vector3D far = toPatient.TransformPoint(Vector3D(511, 511, k));
        EXPECT_NEAR(far.x, position.x + 511 * 0.451171875, 1e-6);
        EXPECT_NEAR(far.y, position.y + 511 * 0.451171875, 1e-6);
        EXPECT_NEAR(far.z, position.z, 1e-6);
    }
    // First and last file positions as dcmdump prints them.
    EXPECT_NEAR(toPatient.TransformPoint(Vector3D(0, 0, 0)).z, 696.21, 1e-6);
    // 27 steps of 5 mm from 696.21 give 831.21.
    EXPECT_NEAR(toPatient.TransformPoint(Vector3D(0, 0, 27)).z, 831.21, 1e-6);
    EXPECT_NEAR(volume->GetSpacingZ(), 5.0, 1e-6);
    EXPECT_EQ(volume->GetRescaleIntercept(), -1024.0);
    // The last slice starts at byte 27 * 524288 = 14155776. It can be compared byte for byte
    // because the slices share one rescale and are copied unchanged.
    EXPECT_EQ(std::memcmp(volume->GetPixelData() + 27u * 512u * 512u * 2u, ordered[27]->GetPixelData(), 512u * 512u * 2u), 0);
}
