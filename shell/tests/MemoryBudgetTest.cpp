// The viewer under a small memory budget: a series whose files pass it together shows the files
// within it, and the others say why they are empty, in their cells and the log.

#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/TDCell.h"
#include "cells/ViewerPanel.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/PixelBudget.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomPackage.h"
#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/ShellTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using QevDatapackage::PixelBudget;
using ShellTest::QuietViewerApp;

TEST(MemoryBudgetTest, ASeriesPastTheBudgetShowsTheFilesWithinItAndTheOthersSayWhy)
{
    constexpr int kSlices = 8;
    constexpr int kWithin = 3;
    KastorinTest::TemporaryFolder folder;
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = 256; // kept where they lie in the file's bytes: each holds its file
    recipe.rampStep = 1;
    const std::vector<std::string> files = KastorinTest::WriteSlices(recipe, kSlices, 2.0, folder.Path());
    ASSERT_EQ(files.size(), std::size_t(kSlices));
    const std::uint64_t fileBytes = std::filesystem::file_size(files.front());
    for (const std::string& file : files)
        ASSERT_EQ(std::filesystem::file_size(file), fileBytes);

    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    KastorinTest::LogCapture log;
    {
        // Pixels may take half: room for three files.
        const KastorinTest::ProcessMemoryForTest memory(2 * (before + kWithin * fileBytes) + 1);
        QuietViewerApp app;
        CMainFrame* main = LoadingTest::StartWith(app, folder.Path());
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(app.GetDicomPackage()->GetAllSeries().size(), 1u);
        const auto series = app.GetDicomPackage()->GetAllSeries().front();
        ASSERT_EQ(series->GetImageCount(), kSlices);
        EXPECT_EQ(budget.HeldBytes(), before + kWithin * fileBytes);

        const std::string reason = "Pixel data of " + std::to_string(fileBytes) +
                                   " bytes cannot be held: the images open hold " +
                                   std::to_string(before + kWithin * fileBytes) + " of the " +
                                   std::to_string(before + kWithin * fileBytes) + " bytes their pixels may take";
        std::vector<int> shown;
        std::vector<int> refused;
        for (int k = 0; k < kSlices; ++k)
        {
            const auto image = series->GetImage(k);
            ASSERT_NE(image, nullptr);
            if (image->GetPixelData())
                shown.push_back(k);
            else if (image->GetPixelDataProblem() == reason)
                refused.push_back(k);
            else
                ADD_FAILURE() << k << ": " << image->GetPixelDataProblem();
        }
        EXPECT_EQ(shown.size(), std::size_t(kWithin));
        EXPECT_EQ(refused.size(), std::size_t(kSlices - kWithin));

        // The cell shows what fits; paged to a refused file, it says why.
        CCellControl* window = main->GetViewerPanel()->GetCellPanels().front()->GetCellControl();
        const auto cell = std::dynamic_pointer_cast<TDCell>(window->GetCell());
        ASSERT_TRUE(cell && cell->GetSeries() == series);
        ASSERT_FALSE(shown.empty() || refused.empty());
        window->ScrollToImage(shown.front());
        EXPECT_TRUE(cell->HasValidImage());
        window->ScrollToImage(refused.front());
        ASSERT_NE(cell->GetImage(), nullptr);
        EXPECT_EQ(cell->GetImage()->GetPixelDataProblem(), reason);
        VornDicomScene::SceneBase::WaitForRenderThread();
        EXPECT_GT(ShellTest::LitPixels(*window), 50) << "a black cell";
    }
    // One line with the first file's reason and one that counts the files of that cause.
    const std::vector<std::string> lines = log.Matching("image has no pixels");
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(log.Messages());
    EXPECT_NE(lines[0].find(": Pixel data of " + std::to_string(fileBytes) + " bytes cannot be held"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(std::to_string(kSlices - kWithin) + " files: image has no pixels", 0), 0u) << lines[1];
    // The images gone, their pixels are no longer counted.
    EXPECT_EQ(budget.HeldBytes(), before);
}
