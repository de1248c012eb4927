/*
 * Makes volumes for tests by feeding image recipes or test files through a series and its
 * BuildVolumes(). Both routes mark the series load-completed before building, and give back
 * nothing unless the check reports success. What a caller gets is a pointer sharing ownership of a
 * small holder, so the series, or the source volume of a registered copy, lives as long as that
 * pointer.
 */
#include "dicomdata/testsupport/TestVolumes.h"

#include <algorithm>
#include <filesystem>

#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TestImages.h"

namespace KastorinTest
{

namespace
{

// A volume only links back to its series weakly; the test owns nothing else of it, so the
// pointer it gets keeps the series (modality, SUV, first image) alive too.
VolumePtr KeepingSeries(const SeriesPtr& series, const VolumePtr& volume)
{
    struct Holder
    {
        SeriesPtr series;
        VolumePtr volume;
    };
    if (!volume)
        return nullptr;
    const auto holder = std::make_shared<Holder>(Holder{series, volume});
    // The aliasing constructor counts references on the holder but points at the volume, so
    // releasing the last copy destroys both members.
    return VolumePtr(holder, volume.get());
}

} // namespace

VolumePtr MakeVolume(const ImageRecipe& first, int slices, double spacing, const std::function<int(int, int, int)>& value)
{
    std::vector<ImageRecipe> recipes = SliceRecipes(first, slices, spacing);
    // z is captured by value: the recipes are read after the loop, when a reference to it would
    // dangle.
    for (int z = 0; z < slices; ++z)
        recipes[static_cast<std::size_t>(z)].pixelAt = [value, z](int x, int y) { return value(x, y, z); };
    const SeriesPtr series = MakeSeries(recipes);
    series->SetLoadCompleted(true);
    if (series->BuildVolumes() != QevDatapackage::VolumeCheckSuccess || series->GetVolumeCount() != 1)
        return nullptr;
    return KeepingSeries(series, series->GetVolume(0));
}

VolumePtr ConstantVolume(int value, int size)
{
    ImageRecipe recipe;
    recipe.rows = recipe.columns = size;
    return MakeVolume(recipe, size, 1.0, [value](int, int, int) { return value; });
}

std::vector<VolumePtr> LoadTestVolumes(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(TestFile(folder)))
        files.push_back(folder + "/" + entry.path().filename().string());
    // Directory iteration has no defined order. The sort is by character, so "10" comes before
    // "2".
    std::sort(files.begin(), files.end());
    const SeriesPtr series = LoadTestSeries(files);
    if (!series)
        return {};
    series->SetLoadCompleted(true);
    if (series->BuildVolumes() != QevDatapackage::VolumeCheckSuccess)
        return {};
    std::vector<VolumePtr> volumes;
    for (const VolumePtr& volume : series->GetVolumes())
        volumes.push_back(KeepingSeries(series, volume));
    return volumes;
}

VolumePtr RegisterVolume(const VolumePtr& volume, const VolumePtr& primary)
{
    if (!volume || !primary || !primary->GetVoxelToPatientMatrix().IsInvertible())
        return nullptr;
    // Read from the right: voxel to patient, patient to a voxel of the primary, then into its
    // model space. With equal voxel-to-patient matrices this reduces to the primary's model
    // matrix.
    const VolumePtr copy = volume->CloneWithModelMatrix(
        primary->GetModelMatrix() * primary->GetVoxelToPatientMatrix().Inverse() * volume->GetVoxelToPatientMatrix());
    // The copy shares the series link of the volume, which keeps its series.
    struct Holder
    {
        VolumePtr volume;
        VolumePtr copy;
    };
    const auto holder = std::make_shared<Holder>(Holder{volume, copy});
    return VolumePtr(holder, copy.get());
}

} // namespace KastorinTest
