/*
 * Opens a CT series from the test data in a one-cell main window and checks the pixels that reach
 * the screen. LoadCtSeries reads the files into a package, which groups the images into series,
 * and the test hands the result to the active cell. The frame gets its workflow control before
 * LoadFrame, and the window is grabbed only after rendering and pending events are done.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPointer>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/QevMFCToolBar.h"
#include "workflow/WorkFlow2DControl.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::shared_ptr<QevDatapackage::QevDicomSeries> LoadCtSeries()
{
    auto package = std::make_shared<QevDatapackage::QevDicomPackage>();
    const std::string folder = std::string(KASTORIN_TESTDATA) + "/ct-series";
    // The iterator gives files in no set order. A file that fails to load or yields no image is
    // skipped silently, so the caller's image count is what reveals a loss.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(entry.path().string());
        std::shared_ptr<QevDatapackage::QevDicomImage> image;
        QevDatapackage::DicomFileGroups groups;
        if (QevDatapackage::LoadFile(header, image, groups) && image)
            package->AddImages({image}, nullptr);
    }
    const auto all = package->GetAllSeries();
    // Null stands for both no series and several.
    return all.size() == 1 ? all.front() : nullptr;
}
} // namespace

TEST(FrameIntegrationTest, RealCtSeriesShowsInTheMainWindowsCell)
{
    const auto series = LoadCtSeries();
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->GetImages().size(), 28u);

    auto control = std::make_shared<WorkFlow2DControl>();
    control->Init();
    QPointer<CMainFrame> frame = new CMainFrame;
    frame->SetWorkFlowControl(control);
    ASSERT_TRUE(frame->LoadFrame());
    frame->resize(1280, 800);
    frame->SetLayout(1, 1);
    frame->show();
    QCoreApplication::processEvents();

    const auto cell = frame->GetViewerPanel()->GetActiveCell();
    ASSERT_NE(cell, nullptr);
    frame->OpenSeriesInCell(cell, series);
    EXPECT_EQ(frame->GetStatusText(), "Ready");
    // Rendering has its own thread: without this wait the grab could miss the slice.
    VornDicomScene::SceneBase::WaitForRenderThread();
    QCoreApplication::processEvents(); // the cell window's redraw message

    const QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* folder = std::getenv("KASTORIN_SHOT_DIR"))
        shot.save(QDir(folder).filePath("frame-ct.png"));

    // The slice fills the cell: many grey levels in the middle of the grid, not a flat frame.
    CCellControl* window = frame->GetViewerPanel()->GetCellPanels().front()->GetCellControl();
    // The shot covers the whole frame, so the cell's origin is mapped into frame coordinates.
    const QRect area(window->mapTo(frame, QPoint(0, 0)), window->size());
    std::vector<int> levels(256, 0);
    int lit = 0;
    for (int y = area.center().y() - 100; y < area.center().y() + 100; ++y)
        for (int x = area.center().x() - 100; x < area.center().x() + 100; ++x)
        {
            // qGray gives 0 to 255, which fits the table of 256 levels.
            const int grey = qGray(shot.pixel(x, y));
            levels[static_cast<size_t>(grey)] = 1;
            lit += grey > 40;
        }
    int distinct = 0;
    for (int used : levels)
        distinct += used;
    // Both limits are needed over the 200 x 200 pixels: a flat bright area has 40000 lit but one
    // level, while a dark one using levels 0 to 40 has 41 levels but none lit.
    EXPECT_GT(distinct, 30);
    EXPECT_GT(lit, 2000);
    // The toolbar carries the 2D window's buttons, the picture at its right end.
    EXPECT_EQ(frame->GetToolBar()->GetButtons().size(), 18u);
    EXPECT_FALSE(frame->GetToolBar()->PictureRect().isEmpty());
    delete frame.data();
}
