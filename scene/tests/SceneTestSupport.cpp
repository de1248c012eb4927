#include "scene/tests/SceneTestSupport.h"

#include <algorithm>
#include <filesystem>

#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/testsupport/TestImages.h"

namespace SceneTest
{

double DicomWindow(double value, double width, double center)
{
    // The linear function needs widths of at least 1; a narrower window is taken exactly.
    if (width > 0.0 && width < 1.0)
    {
        if (value <= center - width / 2)
            return 0.0;
        if (value > center + width / 2)
            return 255.0;
        return ((value - center) / width + 0.5) * 255.0;
    }
    if (value <= center - 0.5 - (width - 1) / 2)
        return 0.0;
    if (value > center - 0.5 + (width - 1) / 2)
        return 255.0;
    return ((value - (center - 0.5)) / (width - 1) + 0.5) * 255.0;
}

std::vector<unsigned char> RampTable()
{
    std::vector<unsigned char> t(768);
    for (int k = 0; k < 256; ++k)
    {
        t[3 * k] = static_cast<unsigned char>(k);
        t[3 * k + 1] = static_cast<unsigned char>(255 - k);
        t[3 * k + 2] = static_cast<unsigned char>((k * 7) & 255);
    }
    return t;
}

std::shared_ptr<QevDatapackage::QevDicomImage3D> MakeVolume(const KastorinTest::ImageRecipe& first, int slices, double spacing,
                                                            const std::function<int(int, int, int)>& value)
{
    std::vector<KastorinTest::ImageRecipe> recipes = KastorinTest::SliceRecipes(first, slices, spacing);
    for (int z = 0; z < slices; ++z)
        recipes[static_cast<std::size_t>(z)].pixelAt = [value, z](int x, int y) { return value(x, y, z); };
    const KastorinTest::SeriesPtr series = KastorinTest::MakeSeries(recipes);
    series->SetLoadCompleted(true);
    if (series->BuildVolumes() != QevDatapackage::VolumeCheckSuccess || series->GetVolumeCount() != 1)
        return nullptr;
    return series->GetVolume(0);
}

std::shared_ptr<QevDatapackage::QevDicomImage3D> ConstantVolume(int value, int size)
{
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = size;
    return MakeVolume(recipe, size, 1.0, [value](int, int, int) { return value; });
}

std::vector<std::shared_ptr<QevDatapackage::QevDicomImage3D>> LoadTestVolumes(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(KastorinTest::TestFile(folder)))
        files.push_back(folder + "/" + entry.path().filename().string());
    std::sort(files.begin(), files.end());
    const KastorinTest::SeriesPtr series = KastorinTest::LoadTestSeries(files);
    if (!series)
        return {};
    series->SetLoadCompleted(true);
    if (series->BuildVolumes() != QevDatapackage::VolumeCheckSuccess)
        return {};
    return series->GetVolumes();
}

} // namespace SceneTest
