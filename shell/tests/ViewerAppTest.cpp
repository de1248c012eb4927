// The application as the executable starts it: its own 2D workflow control, the real loader and
// a real CT series from the test data. Only the start page, crash handler and log file are kept
// out of the test process.

#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/OverlayType.h"
#include "cells/TDCell.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"
#include "graphics/ImageTextOverlay.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/QevMFCToolBar.h"
#include "shell/QevMFCToolBarButton.h"
#include "shell/SeriesPanel.h"
#include "shell/ShowTagDialog.h"
#include "shell/TagListModel.h"
#include "shell/VornDicomViewer.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/ShellTestSupport.h"
#include "workflow/WorkFlow2DControl.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

using LoadingTest::WaitFor;
using ShellTest::QuietViewerApp;

TEST(ViewerAppTest, CommandLineFolderOpensInTheMainWindowsOwnTwoDimensionalWorkflow)
{
    const std::string folder = std::string(KASTORIN_TESTDATA) + "/ct-series";
    QuietViewerApp app;
    ASSERT_TRUE(app.InitInstance({"kastorin", QString::fromStdString(folder)}));
    CMainFrame* main = app.GetMainFrame();
    ASSERT_NE(main, nullptr);

    // Without its control the main window has no tools and no cell to show anything in.
    EXPECT_NE(std::dynamic_pointer_cast<WorkFlow2DControl>(main->GetWorkFlowControl()), nullptr);
    EXPECT_FALSE(main->GetToolBar()->GetButtons().empty());

    ASSERT_TRUE(WaitFor([&] {
        const auto cell = main->GetViewerPanel()->GetActiveCell();
        const auto series = cell ? cell->GetSeries() : nullptr;
        return !main->IsScanning() && !main->GetLoadingSeries() && series && series->IsLoadCompleted() &&
               main->GetStatusText() == "Ready";
    })) << main->GetStatusText().toStdString();
    const auto cell = std::dynamic_pointer_cast<TDCell>(main->GetViewerPanel()->GetActiveCell());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetSeries()->GetImageCount(), 28);
    EXPECT_EQ(cell->GetSeries()->GetModality(), "CT");
    VornDicomScene::SceneBase::WaitForRenderThread();
    QCoreApplication::processEvents();

    // The corner texts follow the application's hide-patient-data switch at their next paint.
    const auto overlay = std::dynamic_pointer_cast<ImageTextOverlay>(cell->GetOverlay(OverlayImageText));
    ASSERT_NE(overlay, nullptr);
    const auto cornerTexts = [&] {
        main->GetViewerPanel()->GetCellPanels().front()->GetCellControl()->grab();
        std::string all;
        for (const auto& drawn : overlay->GetGraphic()->GetDrawnTexts())
            all += drawn.text + "\n";
        return all;
    };
    EXPECT_NE(cornerTexts().find("PLASTIC"), std::string::npos); // the Patient ID
    app.SetHidePatientData(true);
    const std::string hidden = cornerTexts();
    EXPECT_EQ(hidden.find("PLASTIC"), std::string::npos) << hidden;
    EXPECT_NE(hidden.find(ImageTextGraphic::kHiddenText), std::string::npos) << hidden;
    app.SetHidePatientData(false);
    EXPECT_NE(cornerTexts().find("PLASTIC"), std::string::npos);

    // Page Down on the main window pages its active cell.
    QAction* pageDown = nullptr;
    for (QAction* action : main->actions())
        if (action->shortcut() == QKeySequence(Qt::Key_PageDown))
            pageDown = action;
    ASSERT_NE(pageDown, nullptr);
    const int before = cell->GetImageIndex();
    pageDown->trigger();
    EXPECT_EQ(cell->GetImageIndex(), before + 1);
}

TEST(ViewerAppTest, TwoByTwoGridShowsTheCtAndPetSeriesOfAStudy)
{
    const std::string folder = std::string(KASTORIN_TESTDATA) + "/pet-ct";
    QuietViewerApp app;
    ASSERT_TRUE(app.InitInstance({"kastorin", QString::fromStdString(folder)}));
    CMainFrame* main = app.GetMainFrame();
    ASSERT_NE(main, nullptr);
    main->resize(1280, 800);
    ASSERT_TRUE(WaitFor([&] { return !main->IsScanning() && !main->GetLoadingSeries(); }));
    auto all = app.GetDicomPackage()->GetAllSeries();
    ASSERT_EQ(all.size(), 2u);
    // Show them one after the other, so that each is loaded in full.
    for (const auto& series : all)
    {
        main->OpenSeriesInCell(main->GetViewerPanel()->GetActiveCell(), series);
        ASSERT_TRUE(WaitFor([&] { return !main->GetLoadingSeries() && series->IsLoadCompleted(); }));
    }

    main->SetLayout(2, 2);
    const auto panels = main->GetViewerPanel()->GetCellPanels();
    ASSERT_EQ(panels.size(), 4u);
    for (std::size_t k = 0; k < panels.size(); ++k)
        main->OpenSeriesInCell(panels[k]->GetCellControl()->GetCell(), all[k % 2]);
    VornDicomScene::SceneBase::WaitForRenderThread();
    QCoreApplication::processEvents();

    const QImage shot = main->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* shots = std::getenv("KASTORIN_SHOT_DIR"))
        shot.save(QDir(shots).filePath("grid-2x2-pet-ct.png"));
    for (std::size_t k = 0; k < panels.size(); ++k)
    {
        CCellControl* window = panels[k]->GetCellControl();
        const auto cell = window->GetCell();
        ASSERT_NE(cell->GetSeries(), nullptr) << k;
        EXPECT_EQ(cell->GetSeries()->GetModality(), all[k % 2]->GetModality()) << k;
        // Each cell shows a slice: many grey levels around its middle, not a flat frame.
        const QRect area(window->mapTo(main, QPoint(0, 0)), window->size());
        std::set<int> levels;
        for (int y = area.center().y() - 60; y < area.center().y() + 60; y += 2)
            for (int x = area.center().x() - 60; x < area.center().x() + 60; x += 2)
                levels.insert(qGray(shot.pixel(x, y)));
        EXPECT_GT(levels.size(), 20u) << k;
    }
}

TEST(ViewerAppTest, ASeriesWhoseFirstFilesHaveNoPixelsShowsItsFirstImageWithPixels)
{
    // The scan loads the first file of the folder only: here its Pixel Data is cut short, as is
    // the second's. The cell must show the third, the tile draw it, the others say why they are empty.
    KastorinTest::TemporaryFolder folder;
    KastorinTest::ImageRecipe recipe;
    recipe.rampStep = 1;
    for (int i = 1; i <= 4; ++i)
    {
        recipe.instanceNumber = i;
        const std::string path = folder.File("IM" + std::to_string(i));
        ASSERT_TRUE(KastorinTest::WriteImageFile(recipe, path));
        if (i > 2)
            continue;
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        const Uint16 few[3] = {1, 2, 3};
        file.getDataset()->putAndInsertUint16Array(DCM_PixelData, few, 3);
        ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    }
    QuietViewerApp app;
    ASSERT_TRUE(app.InitInstance({"kastorin", QString::fromStdString(folder.Path())}));
    CMainFrame* main = app.GetMainFrame();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        const auto cell = main->GetViewerPanel()->GetActiveCell();
        const auto series = cell ? cell->GetSeries() : nullptr;
        return !main->IsScanning() && !main->GetLoadingSeries() && series && series->IsLoadCompleted();
    })) << main->GetStatusText().toStdString();

    const auto cell = std::dynamic_pointer_cast<TDCell>(main->GetViewerPanel()->GetActiveCell());
    ASSERT_NE(cell, nullptr);
    const auto series = cell->GetSeries();
    EXPECT_EQ(series->GetImageCount(), 4);
    EXPECT_EQ(cell->GetImageIndex(), 2);
    EXPECT_TRUE(cell->HasValidImage());
    EXPECT_EQ(series->GetImage(0)->GetPixelDataProblem(), "Pixel data truncated: 6 of 32 bytes");
    const SeriesPanel* tile = main->GetNavigatePanel()->GetContent()->FindSeriesPanel(series.get());
    ASSERT_NE(tile, nullptr);
    const std::vector<unsigned char>& thumbnail = tile->GetThumbnail();
    EXPECT_TRUE(std::any_of(thumbnail.begin(), thumbnail.end(), [](unsigned char b) { return b != 0 && b != 255; }))
        << "the thumbnail shows an image with pixels";
}

// A file cut inside its Pixel Data says why it shows nothing in its cell, whether it came alone or
// among good slices, and whether the series was opened with the folder or from its tile.
TEST(ViewerAppTest, AFileCutInsideItsPixelDataSaysWhyInItsCellAloneOrAmongGoodSlices)
{
    for (const int slices : {1, 3})
    {
        SCOPED_TRACE(slices);
        KastorinTest::TemporaryFolder folder;
        KastorinTest::ImageRecipe recipe;
        recipe.rows = recipe.columns = 16;
        recipe.rampStep = 1;
        const std::vector<std::string> files = KastorinTest::WriteSlices(recipe, slices, 2.0, folder.Path());
        ASSERT_EQ(files.size(), static_cast<std::size_t>(slices));
        // As `head -c` leaves it: the last 200 of its 512 pixel bytes gone.
        const std::string& damaged = files[slices / 2];
        std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) - 200);
        const std::string reason = "Pixel data truncated: 312 of 512 bytes";

        QuietViewerApp app;
        ASSERT_TRUE(app.InitInstance({"kastorin", QString::fromStdString(folder.Path())}));
        CMainFrame* main = app.GetMainFrame();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(WaitFor([&] {
            const auto all = app.GetDicomPackage()->GetAllSeries();
            return !main->IsScanning() && !main->GetLoadingSeries() && all.size() == 1u &&
                   all.front()->IsLoadCompleted();
        })) << main->GetStatusText().toStdString();
        const auto series = app.GetDicomPackage()->GetAllSeries().front();
        ASSERT_EQ(series->GetImageCount(), slices);
        EXPECT_NE(main->GetStatusText().toStdString(), WorkFlow2DControl::kNoPixelDataText);

        // The folder's series in the cell, and from its tile in a second one.
        main->SetLayout(1, 2);
        const auto panels = main->GetViewerPanel()->GetCellPanels();
        ASSERT_EQ(panels.size(), 2u);
        main->SetActiveCellControl(panels[1]->GetCellControl());
        LoadingTest::SendSeriesSelected(main, series);
        EXPECT_NE(main->GetStatusText().toStdString(), WorkFlow2DControl::kNoPixelDataText);
        for (CellPanel* panel : panels)
        {
            CCellControl* window = panel->GetCellControl();
            const auto cell = std::dynamic_pointer_cast<TDCell>(window->GetCell());
            ASSERT_TRUE(cell && cell->GetSeries() == series) << "the series is not shown";
            window->ScrollToImage(slices / 2);
            ASSERT_TRUE(cell->GetImage());
            EXPECT_EQ(cell->GetImage()->GetPixelDataProblem(), reason);
            VornDicomScene::SceneBase::WaitForRenderThread();
            EXPECT_GT(ShellTest::LitPixels(*window), 50) << "a black cell";
        }
    }
}

// The main, cascade and 3D windows open with their frames inside the screen's work area; only a
// window held at its minimum width may stick out at the right of a narrow screen.
TEST(ViewerAppTest, EveryWindowOpensWithItsFrameInsideTheScreensWorkArea)
{
    KastorinTest::TemporaryFolder folder;
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = 16;
    KastorinTest::WriteSlices(recipe, 5, 2.0, folder.Path());
    QuietViewerApp app;
    QPointer<CMainFrame> main = LoadingTest::StartWith(app, folder.Path());
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->ExecuteCommand(ID_OPEN_CASCADE_WINDOW));
    ASSERT_TRUE(main->ExecuteCommand(ID_OPEN_3D_WINDOW));
    ASSERT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 2u; }));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const CMainFrame* frame : app.GetFrames())
    {
        const QRect outer = frame->frameGeometry();
        const std::string name = frame->windowTitle().toStdString();
        EXPECT_GE(outer.top(), area.top()) << name;
        EXPECT_GE(outer.left(), area.left()) << name;
        EXPECT_LE(outer.bottom(), area.bottom()) << name;
        EXPECT_TRUE(outer.right() <= area.right() || frame->width() == frame->minimumWidth()) << name;
        EXPECT_GE(frame->height(), frame->minimumHeight()) << name;
    }
}

TEST(ViewerAppTest, CtrlQAndCtrlAltF4CloseTheApplicationAndTheMenuShowsCtrlQ)
{
    // X11 turns Ctrl+Alt+F4 into a console switch before any application sees it: the desktop's
    // Ctrl+Q must work too, and it is the key the File menu shows.
    const QKeyCombination keys[] = {Qt::CTRL | Qt::Key_Q, Qt::CTRL | Qt::ALT | Qt::Key_F4};
    for (const QKeyCombination key : keys)
    {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QuietViewerApp app;
        ASSERT_TRUE(app.InitInstance({"kastorin"}));
        QPointer<CMainFrame> main = app.GetMainFrame();
        ASSERT_NE(main, nullptr);

        QevMFCToolBarButton* open = main->GetToolBar()->FindButton(ID_OPEN_DICOM_FOLDERS);
        ASSERT_TRUE(open && open->menu());
        emit open->menu()->aboutToShow();
        const QList<QAction*> items = open->menu()->actions();
        const auto exit =
            std::find_if(items.begin(), items.end(), [](QAction* item) { return item->data() == ID_APP_EXIT; });
        ASSERT_NE(exit, items.end());
        EXPECT_EQ((*exit)->text(), "Exit\tCtrl+Q");

        // The keys as the user presses them, through the window's shortcuts.
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        QTest::keyClick(main, key.key(), key.keyboardModifiers());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(main.isNull());
        EXPECT_EQ(app.GetMainFrame(), nullptr);
    }
}

// The exit keys end the viewer from each of its windows that is not modal, through the main
// window's command as from there: the tag list and the list of a sequence in it (windows of their
// own), the 3D and the cascade window. A modal window holds them back.
TEST(ViewerAppTest, TheExitKeysEndTheViewerFromEveryWindowThatIsNotModal)
{
    KastorinTest::TemporaryFolder folder;
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = 16;
    recipe.edit = [](DcmDataset& dataset) {
        DcmItem* item = nullptr;
        dataset.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2);
        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3");
    };
    KastorinTest::WriteSlices(recipe, 5, 2.0, folder.Path());
    // A window that asked for activation is the active one once the platform says so (a window
    // of its own reads as active while its parent is, before that).
    const auto activate = [](QWidget* window) {
        window->activateWindow();
        return WaitFor([window] { return QApplication::activeWindow() == window; });
    };
    enum class Window
    {
        TagList,
        SequenceList,
        ThreeD,
        Cascade
    };
    const struct
    {
        Window window;
        const char* name;
        QKeyCombination key;
    } cases[] = {
        {Window::TagList, "tag list", Qt::CTRL | Qt::Key_Q},
        {Window::TagList, "tag list", Qt::CTRL | Qt::ALT | Qt::Key_F4},
        {Window::SequenceList, "sequence list", Qt::CTRL | Qt::Key_Q},
        {Window::ThreeD, "3D window", Qt::CTRL | Qt::Key_Q},
        {Window::Cascade, "cascade window", Qt::CTRL | Qt::ALT | Qt::Key_F4},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(std::string(entry.name) + " " + QKeySequence(entry.key).toString().toStdString());
        QuietViewerApp app;
        QPointer<CMainFrame> main = LoadingTest::StartWith(app, folder.Path());
        ASSERT_TRUE(main);
        QPointer<QWidget> window;
        if (entry.window == Window::TagList || entry.window == Window::SequenceList)
        {
            CShowTagDialog* tags = main->OnShowDicomTags();
            ASSERT_NE(tags, nullptr);
            window = tags;
            if (entry.window == Window::SequenceList)
            {
                int row = 0;
                while (row < tags->GetModel()->rowCount() &&
                       tags->GetModel()->Text(row, TagListModel::ColumnTag) != "0008,1140")
                    ++row;
                window = tags->OnDblClkTagList(row);
                ASSERT_TRUE(window);
            }
        }
        else
        {
            ASSERT_TRUE(
                main->ExecuteCommand(entry.window == Window::ThreeD ? ID_OPEN_3D_WINDOW : ID_OPEN_CASCADE_WINDOW));
            ASSERT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; }));
            window = app.GetExtraFrames().front();
        }
        ASSERT_TRUE(activate(window));

        QTest::keyClick(window, entry.key.key(), entry.key.keyboardModifiers());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(main.isNull());
        EXPECT_EQ(app.GetMainFrame(), nullptr);
        EXPECT_TRUE(window.isNull());
    }

    QuietViewerApp app;
    ASSERT_TRUE(app.InitInstance({"kastorin"}));
    QPointer<CMainFrame> main = app.GetMainFrame();
    auto* modal = new QDialog(main);
    modal->setModal(true);
    modal->show();
    ASSERT_TRUE(activate(modal));
    QTest::keyClick(modal, Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(main.isNull()) << "the exit keys ended the viewer under a modal window";
    delete modal;
    ASSERT_TRUE(activate(main));
    QTest::keyClick(main, Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.isNull());
}
