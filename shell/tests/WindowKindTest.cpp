// The answers the three window kinds give to the shared code, over controllers holding the models
// each kind shows. No window is made.

#include <gtest/gtest.h>

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "shell/WindowKind.h"
#include "shell/tests/LoadingTestSupport.h"
#include "workflow/ModelId.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/VolumeDataModel.h"
#include "workflow/testsupport/TestControl.h"

#include <memory>
#include <string>
#include <vector>

using LoadingTest::SeriesPtr;

namespace
{
// Checks what each window kind answers when asked whether it hears the loader, shows volumes, or
// shows a given series. The fixture builds one package with three series and a test controller.
// Each test puts a model under ModelImageData and then asks a kind about the controller and a
// series UID. An answer depends on both the kind and the type of model held, so the tests swap
// models under the same id and ask again.
struct Kinds : ::testing::Test
{
    Kinds()
    {
        for (const char* suffix : {"1", "2", "3"})
        {
            LoadingTest::ImageRecipe recipe = LoadingTest::StudyImage();
            // Only the suffix differs, so images 1, 2 and 3 land in separate series: series[0] has
            // the study UID plus ".1", series[2] the study UID plus ".3".
            recipe.seriesUID = recipe.studyUID + "." + suffix;
            const auto image = LoadingTest::MakeImage(recipe);
            package->AddImages({image}, nullptr);
            // The series is taken from the image after the package has received it, so the tests
            // hold the package's own series objects.
            series.push_back(image->GetSeries());
        }
    }

    // A one-voxel-thick volume of the series, as a 3D window holds it.
    static std::shared_ptr<QevDatapackage::QevDicomImage3D> VolumeOf(const SeriesPtr& of)
    {
        auto volume = std::make_shared<QevDatapackage::QevDicomImage3D>();
        volume->SetPixelFormat(1, 8, 0);
        volume->SetDimensions(4, 4, 3);
        volume->SetSpacing(1, 1, 1);
        volume->SetGeometry({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        volume->SetValueRange(0, 255);
        volume->UpdateMatrices();
        volume->AllocateVoxelBuffer();
        // This link is how a kind gets from a volume held by the model to the series UID it is
        // asked about.
        volume->SetSeries(of);
        return volume;
    }

    // k is an unchecked index, valid from 0 to 2.
    std::string UID(int k) const { return series[k]->GetSeriesInstanceUID(); }

    // Member initializers run before the constructor's body, so the package already exists when
    // images are added there.
    std::shared_ptr<QevDatapackage::QevDicomPackage> package = std::make_shared<QevDatapackage::QevDicomPackage>();
    std::vector<SeriesPtr> series;
    std::shared_ptr<KastorinTest::TestControl> control = std::make_shared<KastorinTest::TestControl>();
};
} // namespace

TEST_F(Kinds, OnlyTheMainKindHearsTheLoaderAndOnlyThe3DKindShowsVolumes)
{
    EXPECT_TRUE(WindowKind::TwoDimensional().ReceivesLoaderReports());
    EXPECT_FALSE(WindowKind::ThreeDimensional().ReceivesLoaderReports());
    EXPECT_FALSE(WindowKind::Cascade().ReceivesLoaderReports());
    EXPECT_FALSE(WindowKind::TwoDimensional().ShowsVolumes());
    EXPECT_TRUE(WindowKind::ThreeDimensional().ShowsVolumes());
    EXPECT_FALSE(WindowKind::Cascade().ShowsVolumes());
}

TEST_F(Kinds, ThreeDimensionalWindowShowsItsPrimaryAndFusionSeriesAsVolumes)
{
    const WindowKind& kind = WindowKind::ThreeDimensional();
    auto volumes = std::make_shared<VolumeDataModel>();
    control->SetModel(ModelImageData, volumes);
    EXPECT_EQ(kind.GetSeriesViewKind(control.get(), UID(0)), WindowKind::NotShown);
    EXPECT_TRUE(kind.GetVolumeSeries(control.get()).empty());

    // The model holds its volumes weakly: the series own them.
    const auto primary = VolumeOf(series[0]);
    const auto fusion = VolumeOf(series[1]);
    // Both local pointers last until the test ends, which keeps the volumes alive for every query
    // below.
    volumes->SetPrimaryVolume(primary);
    volumes->SetFusionVolume(fusion);
    EXPECT_EQ(kind.GetSeriesViewKind(control.get(), UID(0)), WindowKind::ShownAsVolume);
    EXPECT_EQ(kind.GetSeriesViewKind(control.get(), UID(1)), WindowKind::ShownAsVolume);
    // The third series is in the same package but has no volume in the model, so belonging to the
    // package is not enough.
    EXPECT_EQ(kind.GetSeriesViewKind(control.get(), UID(2)), WindowKind::NotShown);
    // The comparison is ordered: primary first, then fusion.
    EXPECT_EQ(kind.GetVolumeSeries(control.get()), (std::vector<SeriesPtr>{series[0], series[1]}));

    // Any other controller, or none, shows nothing.
    EXPECT_EQ(kind.GetSeriesViewKind(nullptr, UID(0)), WindowKind::NotShown);
    // The volumes are still alive here, so the change to NotShown comes from the model's type and
    // not from expired volumes.
    control->SetModel(ModelImageData, std::make_shared<SeriesDataModel>());
    EXPECT_EQ(kind.GetSeriesViewKind(control.get(), UID(0)), WindowKind::NotShown);
    EXPECT_TRUE(kind.GetVolumeSeries(control.get()).empty());
}

TEST_F(Kinds, CascadeWindowShowsItsOneSeriesAndTheMainWindowCountsAsNeither)
{
    auto pages = std::make_shared<SeriesDataModel>();
    pages->SetSeries(series[2]);
    control->SetModel(ModelImageData, pages);
    EXPECT_EQ(WindowKind::Cascade().GetSeriesViewKind(control.get(), UID(2)), WindowKind::ShownInCascade);
    EXPECT_EQ(WindowKind::Cascade().GetSeriesViewKind(control.get(), UID(0)), WindowKind::NotShown);
    // The series is on show, yet not as a volume, so the list stays empty.
    EXPECT_TRUE(WindowKind::Cascade().GetVolumeSeries(control.get()).empty());

    // The kind decides, not the model: the main window shows neither way whatever it holds.
    EXPECT_EQ(WindowKind::TwoDimensional().GetSeriesViewKind(control.get(), UID(2)), WindowKind::NotShown);
    auto volumes = std::make_shared<VolumeDataModel>();
    const auto primary = VolumeOf(series[0]);
    volumes->SetPrimaryVolume(primary);
    control->SetModel(ModelImageData, volumes);
    // Proves first that this controller does yield a volume, so the NotShown answers below come
    // from the kind asked and not from an empty model.
    ASSERT_EQ(WindowKind::ThreeDimensional().GetSeriesViewKind(control.get(), UID(0)), WindowKind::ShownAsVolume);
    EXPECT_EQ(WindowKind::TwoDimensional().GetSeriesViewKind(control.get(), UID(0)), WindowKind::NotShown);
    EXPECT_TRUE(WindowKind::TwoDimensional().GetVolumeSeries(control.get()).empty());
    EXPECT_EQ(WindowKind::Cascade().GetSeriesViewKind(control.get(), UID(0)), WindowKind::NotShown);
}
