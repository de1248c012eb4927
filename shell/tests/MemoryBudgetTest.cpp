// The viewer under a small memory budget: a series whose files pass it together shows the files
// within it, and the others say why they are empty, in their cells and the log; many small files
// whose datasets pass it leave the files past it unread, each saying why, and the viewer reaches
// Ready.

#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/TDCell.h"
#include "cells/ViewerPanel.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/ShellTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using QevDatapackage::PixelBudget;
using ShellTest::QuietViewerApp;

namespace
{
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the budget holds for the file at `path` while its image lives: its pixels and its dataset.
std::uint64_t HeldForOneFile(const std::string& path)
{
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    const auto image = KastorinTest::LoadImage(path);
    return image ? budget.HeldBytes() - before : 0;
}
} // namespace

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
    const std::uint64_t one = HeldForOneFile(files.front());
    ASSERT_GT(one, fileBytes);
    const std::uint64_t dataset = one - fileBytes;
    ASSERT_LT(dataset, fileBytes / 4);
    KastorinTest::LogCapture log;
    {
        // What may be held: three files, the datasets of the others, and less than the pixels of one.
        const std::uint64_t mostHeld = before + kWithin * one + (kSlices - kWithin) * dataset + fileBytes / 2;
        const KastorinTest::ProcessMemoryForTest memory(2 * mostHeld + 1);
        QuietViewerApp app;
        CMainFrame* main = LoadingTest::StartWith(app, folder.Path());
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(app.GetDicomPackage()->GetAllSeries().size(), 1u);
        const auto series = app.GetDicomPackage()->GetAllSeries().front();
        ASSERT_EQ(series->GetImageCount(), kSlices);
        const std::uint64_t held = budget.HeldBytes();
        EXPECT_GE(held, before + kWithin * one + (kSlices - kWithin) * dataset - kSlices * 16);
        EXPECT_LE(held, before + kWithin * one + (kSlices - kWithin) * dataset + kSlices * 16);

        // "Pixel data of <fileBytes> bytes cannot be held: the images open hold <held then> of the
        // <mostHeld> bytes they may take".
        const auto isRefusal = [&](const std::string& reason) {
            const std::string start =
                "Pixel data of " + std::to_string(fileBytes) + " bytes cannot be held: the images open hold ";
            const std::string end = " of the " + std::to_string(mostHeld) + " bytes they may take";
            return reason.rfind(start, 0) == 0 && reason.size() > start.size() + end.size() &&
                   reason.compare(reason.size() - end.size(), end.size(), end) == 0;
        };
        std::vector<int> shown;
        std::vector<int> refused;
        for (int k = 0; k < kSlices; ++k)
        {
            const auto image = series->GetImage(k);
            ASSERT_NE(image, nullptr);
            if (image->GetPixelData())
                shown.push_back(k);
            else if (isRefusal(image->GetPixelDataProblem()))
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
        EXPECT_TRUE(isRefusal(cell->GetImage()->GetPixelDataProblem())) << cell->GetImage()->GetPixelDataProblem();
        EXPECT_EQ(cell->GetImage()->GetRefusedPixelBytes(), fileBytes);
        EXPECT_EQ(main->GetStatusText().toStdString().rfind(
                      "Ready. Not Enough Memory: " + std::to_string(kSlices - kWithin) + " files need up to " +
                          QevDatapackage::MegabytesText(fileBytes) + ", ",
                      0),
                  0u)
            << main->GetStatusText().toStdString();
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

// Twelve series of two small slices, each in a folder of its own, where the datasets and pixels of
// ten files fit: the viewer reaches Ready with those ten, and every other file read is named in
// the log as not read because its dataset cannot be held (the first of a command in a line of its
// own, the rest counted); the others wait, pre-read, for their series to be shown.
TEST(MemoryBudgetTest, ManySmallFilesPastTheBudgetLeaveTheRestUnreadAndReachReady)
{
    constexpr int kSeries = 12;
    constexpr int kWithin = 10;
    KastorinTest::TemporaryFolder folder;
    std::vector<std::string> files;
    for (int s = 0; s < kSeries; ++s)
    {
        KastorinTest::ImageRecipe recipe;
        recipe.rows = recipe.columns = 16;
        recipe.rampStep = 1;
        recipe.seriesUID = "1.2.826.0.1.3680043.10.99.330." + std::to_string(10 + s);
        const std::vector<std::string> slices =
            KastorinTest::WriteSlices(recipe, 2, 1.0, folder.Path() + "S" + std::to_string(10 + s));
        ASSERT_EQ(slices.size(), 2u);
        files.insert(files.end(), slices.begin(), slices.end());
    }
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    const std::uint64_t one = HeldForOneFile(files.front());
    ASSERT_GT(one, 0u);
    KastorinTest::LogCapture log;
    int waiting = 0;
    std::string status;
    {
        const KastorinTest::ProcessMemoryForTest memory(2 * (before + kWithin * one + one / 2) + 1);
        QuietViewerApp app;
        ASSERT_TRUE(app.InitInstance({"kastorin", QString::fromStdString(folder.Path())}));
        CMainFrame* main = app.GetMainFrame();
        // Ready, and what the files left unread would need.
        const std::string refused = "Ready. Not Enough Memory: ";
        ASSERT_TRUE(LoadingTest::WaitFor([&] {
            return !main->IsScanning() && !main->GetLoadingSeries() && main->GetPendingFiles().IsEmpty() &&
                   main->GetStatusText().toStdString().rfind(refused, 0) == 0;
        })) << main->GetStatusText().toStdString();
        status = main->GetStatusText().toStdString();
        int images = 0;
        for (const auto& series : app.GetDicomPackage()->GetAllSeries())
        {
            waiting += int(series->GetPendingPreInfoCount());
            for (int k = 0; k < series->GetImageCount(); ++k)
            {
                const auto image = series->GetImage(k);
                ASSERT_NE(image, nullptr);
                EXPECT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
                ++images;
            }
        }
        EXPECT_EQ(images, kWithin);
        EXPECT_LE(budget.HeldBytes(), before + kWithin * one + one / 2);
    }
    EXPECT_EQ(budget.HeldBytes(), before);
    int unread = 0;
    for (const std::string& line : log.Messages())
    {
        if (line.find(": Its dataset of ") != std::string::npos &&
            line.find(" bytes cannot be held: the images open hold ") != std::string::npos &&
            EndsWith(line, "; file not read"))
            ++unread;
        else if (const std::size_t counted = line.find(" files: dataset cannot be held; file not read; files: ");
                 counted != std::string::npos)
            unread += std::stoi(line.substr(0, counted)) - 1;
    }
    // Both files of each folder past the budget at least.
    EXPECT_GE(unread, 2 * (kSeries - kWithin));
    EXPECT_EQ(unread + waiting, 2 * kSeries - kWithin) << ::testing::PrintToString(log.Messages());
    EXPECT_EQ(status.rfind("Ready. Not Enough Memory: " + std::to_string(unread) + " files need up to ", 0), 0u)
        << status;
}

// A file whose dataset alone is more than a file may take is no file the viewer cannot read: once
// nothing is left to do, the status line says that memory is short, what the file needs and what a
// file may take.
TEST(MemoryBudgetTest, AFileRefusedForWantOfMemorySaysSoInTheStatusLine)
{
    KastorinTest::TemporaryFolder folder;
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = 16;
    ASSERT_TRUE(KastorinTest::WriteImageFile(recipe, folder.File("one.dcm")));
    const KastorinTest::ProcessMemoryForTest memory(4 * 4096);
    QuietViewerApp app;
    ASSERT_TRUE(app.InitInstance({"kastorin", QString::fromStdString(folder.Path())}));
    CMainFrame* main = app.GetMainFrame();
    ASSERT_TRUE(LoadingTest::WaitFor([&] { return LoadingTest::NothingLeftToDo(main); }));
    const std::string status = main->GetStatusText().toStdString();
    const std::string start = "Ready. Not Enough Memory: a file needs ";
    ASSERT_EQ(status.rfind(start, 0), 0u) << status;
    EXPECT_NE(status.find(" KB, a file may take 4 KB"), std::string::npos) << status;
    EXPECT_TRUE(app.GetDicomPackage()->GetAllSeries().empty());
}

// Eight slices of RLE noise, as large compressed as decoded, read side by side where three fit
// decoded beside the compressed pixels of one: the status line says how many files memory refused
// and the budget's figures as it refused them, those their images' reasons give (a file's own
// compressed pixels held while it is decoded), not what was left once it had let them go.
TEST(MemoryBudgetTest, TheStatusLineSaysTheFiguresThatRefused)
{
    constexpr int kSlices = 8;
    constexpr int kSide = 256;
    KastorinTest::TemporaryFolder folder;
    KastorinTest::DicomTestWriter writer;
    writer.Set(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.10.99.331.1");
    std::vector<std::string> files;
    for (int k = 0; k < kSlices; ++k)
    {
        char uid[100];
        writer.Set(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
        writer.Set(DCM_InstanceNumber, std::to_string(k + 1));
        const std::vector<unsigned char> bytes = KastorinTest::RleNoiseSlice(writer, kSide, unsigned(k + 1));
        files.push_back(folder.File("IM" + std::to_string(k + 1)));
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    const std::uint64_t one = HeldForOneFile(files.front());
    constexpr std::uint64_t kPixels = 2 * kSide * kSide;
    ASSERT_GT(one, kPixels);
    const std::uint64_t fileBytes = std::filesystem::file_size(files.front());
    const std::uint64_t mostHeld = before + 3 * one + (one - kPixels) + fileBytes + kPixels / 2;

    // "... of P bytes cannot be held[ while they are decoded: their decoder takes W bytes beside
    // them, and]: the images open hold H of the M bytes they may take"
    static const std::regex reasonPattern("of ([0-9]+) bytes cannot be held(?: while they are decoded: their decoder "
                                          "takes ([0-9]+) bytes beside them, and|:) the images open hold ([0-9]+) of "
                                          "the ([0-9]+) bytes they may take");
    // What the line says of the files one rule refused, as the reasons give it: how many, then of
    // those that needed most, what they needed ("<pixels>[ and <decoders>]") and what was left for
    // images (any of theirs: all of them were refused side by side).
    struct OfRule
    {
        int files = 0;
        std::uint64_t most = 0;
        std::set<std::string> needs, figures;
    };
    std::map<bool, OfRule> ofRule; // by whether their decoders' working memory refused them
    std::string status;
    {
        const KastorinTest::ProcessMemoryForTest memory(2 * mostHeld);
        QuietViewerApp app;
        ASSERT_TRUE(app.InitInstance({"kastorin", QString::fromStdString(folder.Path())}));
        CMainFrame* main = app.GetMainFrame();
        ASSERT_TRUE(LoadingTest::WaitFor([&] { return LoadingTest::NothingLeftToDo(main); }))
            << main->GetStatusText().toStdString();
        status = main->GetStatusText().toStdString();
        ASSERT_EQ(app.GetDicomPackage()->GetAllSeries().size(), 1u);
        const auto series = app.GetDicomPackage()->GetAllSeries().front();
        ASSERT_EQ(series->GetImageCount(), kSlices);
        int shown = 0;
        for (int k = 0; k < kSlices; ++k)
        {
            const auto image = series->GetImage(k);
            if (image->GetPixelData())
            {
                ++shown;
                continue;
            }
            std::smatch match;
            const std::string reason = image->GetPixelDataProblem();
            ASSERT_TRUE(std::regex_search(reason, match, reasonPattern)) << reason;
            const std::uint64_t pixels = std::stoull(match[1]);
            const std::uint64_t working = match[2].matched ? std::stoull(match[2]) : 0;
            const std::uint64_t held = std::stoull(match[3]), share = std::stoull(match[4]);
            EXPECT_EQ(share, mostHeld);
            const bool byDecoder = working > 0 && pixels <= share - held;
            OfRule& of = ofRule[byDecoder];
            ++of.files;
            if (pixels + working > of.most)
                of.needs.clear(), of.figures.clear();
            if (pixels + working >= of.most)
            {
                of.most = pixels + working;
                using QevDatapackage::MegabytesText;
                of.needs.insert(byDecoder ? MegabytesText(pixels) + " and " + MegabytesText(working)
                                          : MegabytesText(pixels + working));
                of.figures.insert(MegabytesText(share - held));
            }
        }
        EXPECT_GE(shown, 1);
        EXPECT_GE(kSlices - shown, kSlices - 3);
    }
    // "Ready. Not Enough Memory: <n> files need up to <most>, <left> left for images; <n> files
    // need up to <pixels> and their decoders <working>, <left> left for images"
    const std::string start = "Ready. Not Enough Memory: ";
    ASSERT_EQ(status.rfind(start, 0), 0u) << status;
    static const std::regex partPattern("(?:a file needs|([0-9]+) files need up to) ([0-9]+ [KM]B)(?: and (?:its "
                                        "decoder|their decoders) ([0-9]+ [KM]B))?, ([0-9]+ [KM]B) left for "
                                        "images(?:; |$)");
    std::string rest = status.substr(start.size());
    std::map<bool, OfRule> said;
    for (std::smatch part; std::regex_search(rest, part, partPattern, std::regex_constants::match_continuous);
         rest = part.suffix())
    {
        OfRule& of = said[part[3].matched];
        of.files = part[1].matched ? std::stoi(part[1]) : 1;
        of.needs.insert(part[3].matched ? part[2].str() + " and " + part[3].str() : part[2].str());
        of.figures.insert(part[4]);
    }
    EXPECT_TRUE(rest.empty()) << status;
    ASSERT_EQ(said.size(), ofRule.size()) << status;
    for (const auto& [byDecoder, of] : said)
    {
        const OfRule& refused = ofRule[byDecoder];
        EXPECT_EQ(of.files, refused.files) << status;
        EXPECT_EQ(refused.needs.count(*of.needs.begin()), 1u) << status;
        EXPECT_EQ(refused.figures.count(*of.figures.begin()), 1u)
            << status << "\nthe refusals said " << ::testing::PrintToString(refused.figures);
    }
}
