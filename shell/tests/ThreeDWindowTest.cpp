// "3D Window"s as the executable opens them: the real application and loader over the PET-CT
// study of the test data.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/ImageTextLayout.h"
#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "cells/OverlayType.h"
#include "cells/VRCell.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/testsupport/StopRequestTestSupport.h"
#include "graphics/CrossHairGraphic.h"
#include "graphics/ImageTextGraphic.h"
#include "graphics/ImageTextOverlay.h"
#include "scene/Render2DImage.h"
#include "scene/SceneBase.h"
#include "scene/VolumeMaxima.h"
#include "shell/BlendControl.h"
#include "shell/MainFrm.h"
#include "shell/NavigatePanel.h"
#include "shell/QevMFCStatusBar.h"
#include "shell/QevMFCToolBar.h"
#include "shell/QevMFCToolBarButton.h"
#include "shell/VornDicomViewer.h"
#include "shell/WindowKind.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/ShellTestSupport.h"
#include "shell/tests/SmallVolumeTest.h"
#include "workflow/VolumeDataModel.h"
#include "workflow/WorkFlow3DControl.h"
#include "workflow/testsupport/TestWindows.h"

#include <QEnterEvent>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using LoadingTest::Press;
using LoadingTest::StartWith;
using LoadingTest::WaitFor;
using ShellTest::QuietViewerApp;

namespace
{
using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

constexpr const char* kPetCt = "pet-ct/ibsi_sts_002";

SeriesPtr SeriesOfModality(const CVornDicomViewerApp& app, const std::string& modality)
{
    for (const SeriesPtr& series : app.GetDicomPackage()->GetAllSeries())
    {
        if (series->GetModality() == modality)
            return series;
    }
    return nullptr;
}

// The main window with the series in its active cell.
CMainFrame* ShowSeries(CMainFrame* main, const SeriesPtr& series)
{
    main->OpenSeriesInCell(main->GetViewerPanel()->GetActiveCell(), series);
    return main->GetActiveSeries() == series ? main : nullptr;
}

std::vector<std::shared_ptr<Cell>> Cells(const CMainFrame* frame)
{
    std::vector<std::shared_ptr<Cell>> cells;
    for (CellPanel* panel : frame->GetViewerPanel()->GetCellPanels())
        cells.push_back(panel->GetCellControl()->GetCell());
    return cells;
}

std::vector<int> CellIndexes(const CMainFrame* frame)
{
    std::vector<int> indexes;
    for (const auto& cell : Cells(frame))
        indexes.push_back(cell ? cell->m_index : -1);
    return indexes;
}

std::shared_ptr<WorkFlow3DControl> ControlOf(const CMainFrame* frame)
{
    return std::dynamic_pointer_cast<WorkFlow3DControl>(frame->GetWorkFlowControl());
}

// A CT and a PET of one study in `folder`, both 64 mm wide from z = 0 to about 28 mm: the CT air
// (stored 0, -1024 HU) with a disc of soft tissue off the middle and a window of 400 / 40 in its
// files, the PET empty but for a hot spot in the same corner, with the values SUV needs.
void WritePetCtStudy(const std::string& folder)
{
    KastorinTest::ImageRecipe ct;
    ct.studyUID = "1.2.3.77.1";
    ct.seriesUID = KastorinTest::NewUID();
    ct.seriesDate = ct.acquisitionDate = "20230115";
    ct.seriesTime = ct.acquisitionTime = "100000";
    ct.rows = ct.columns = 32;
    ct.rowSpacing = ct.columnSpacing = 2.0;
    ct.position = VornDicomArithmetic::Vector3D(-32, -32, 0);
    ct.intercept = -1024.0;
    ct.windowWidth = 400.0;
    ct.windowCenter = 40.0;
    ct.pixelAt = [](int x, int y) { return (x - 8) * (x - 8) + (y - 8) * (y - 8) <= 25 ? 1064 : 0; };
    ASSERT_EQ(KastorinTest::WriteSlices(ct, 12, 2.5, folder + "/CT").size(), 12u);

    KastorinTest::ImageRecipe pt = ct;
    pt.seriesUID = KastorinTest::NewUID();
    pt.modality = "PT";
    pt.sopClassUID = "1.2.840.10008.5.1.4.1.1.128";
    pt.rows = pt.columns = 16;
    pt.rowSpacing = pt.columnSpacing = 4.0;
    pt.intercept = 0.0;
    pt.windowWidth.reset();
    pt.windowCenter.reset();
    pt.suv = KastorinTest::ImageRecipe::Suv();
    pt.pixelAt = [](int x, int y) { return (x - 4) * (x - 4) + (y - 4) * (y - 4) <= 4 ? 1000 : 0; };
    ASSERT_EQ(KastorinTest::WriteSlices(pt, 6, 5.5, folder + "/PT").size(), 6u);
}

// The corner texts a cell window paints: lines of one corner, top to bottom, each line's texts
// joined.
std::vector<std::string> CornerLines(CCellControl* window, int position)
{
    const auto overlay = std::dynamic_pointer_cast<ImageTextOverlay>(window->GetCell()->GetOverlay(OverlayImageText));
    if (!overlay)
        return {};
    window->grab();
    std::map<int, std::map<int, std::string>> lines;
    for (const auto& drawn : overlay->GetGraphic()->GetDrawnTexts())
        if (drawn.position == position)
            lines[drawn.box.y()][drawn.box.x()] = drawn.text;
    std::vector<std::string> joined;
    for (const auto& [top, pieces] : lines)
    {
        joined.emplace_back();
        for (const auto& [left, text] : pieces)
            joined.back() += text;
    }
    return joined;
}
} // namespace

TEST(ThreeDWindowTest, F4OpensTheFusedPlanesAndTheMIPOfTheActiveSeriesAndAgainOnlyActivatesIt)
{
    QuietViewerApp app;
    QPointer<CMainFrame> main = StartWith(app, kPetCt);
    ASSERT_TRUE(main);
    const SeriesPtr ct = SeriesOfModality(app, "CT");
    ASSERT_TRUE(ct);
    ASSERT_TRUE(ShowSeries(main, ct));

    ASSERT_TRUE(Press(main, Qt::Key_F4));
    // The volume is built off the UI thread; the window opens when it is done.
    EXPECT_EQ(app.GetVolumeBuildSeries(), ct);
    ASSERT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; }));
    EXPECT_FALSE(app.GetVolumeBuildSeries());
    QPointer<CMainFrame> window = app.GetExtraFrames().front();
    EXPECT_EQ(window->windowTitle(), "3D Window");
    EXPECT_EQ(&window->GetWindowKind(), &WindowKind::ThreeDimensional());
    EXPECT_EQ(CVornDicomViewerApp::GetSeriesViewKind(window, ct->GetSeriesInstanceUID()), WindowKind::ShownAsVolume);
    EXPECT_EQ(CellIndexes(window), (std::vector<int>{6, 7, 8, 9}));
    const auto control = ControlOf(window);
    ASSERT_TRUE(control);
    const auto primary = control->GetVolumeDataModel()->GetPrimaryVolume();
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->GetSeries(), ct);
    const auto cells = Cells(window);
    for (int k = 0; k < 3; ++k)
    {
        const auto mpr = std::dynamic_pointer_cast<MPRCell>(cells[k]);
        ASSERT_TRUE(mpr) << k;
        EXPECT_EQ(mpr->GetVolume(), primary);
        // The slice holds the cross point and shows the cross-hair.
        const VornDicomArithmetic::Vector3D cross = control->GetMPRModel()->GetCrossPoint();
        EXPECT_NEAR((cross - mpr->GetPlaneCentre()).DotProduct(mpr->GetPlaneNormal()), 0.0, 1e-9) << k;
        const auto crossHair = KastorinTest::CrossHairOf(mpr);
        ASSERT_TRUE(crossHair);
        EXPECT_TRUE(crossHair->IsVisible());
    }
    ASSERT_TRUE(std::dynamic_pointer_cast<VRCell>(cells[3]));
    EXPECT_TRUE(window->GetActiveCell());
    EXPECT_TRUE(window->QueryCommand(ToolResetMPR).enabled);
    EXPECT_TRUE(window->QueryCommand(ToolResetVR).enabled);
    EXPECT_FALSE(main->QueryCommand(ToolResetMPR).enabled);

    // Again: the window that shows the series comes to the front; no second one.
    ASSERT_TRUE(Press(main, Qt::Key_F4));
    EXPECT_EQ(app.GetExtraFrames().size(), 1u);
    EXPECT_EQ(app.GetExtraFrames().front(), window.data());

    // The cross-hair switch of the 3D window hides it in every MPR cell.
    ASSERT_TRUE(window->ExecuteCommand(ID_SHOW_CROSSHAIR));
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(cells[k]->GetOverlay(OverlayCrossHair)->GetGraphics().front()->IsVisible());
}

TEST(ThreeDWindowTest, FusionBringsThePETOverTheCTWithTheBlendPopupAndTheCombinedPlanes)
{
    QuietViewerApp app;
    QPointer<CMainFrame> main = StartWith(app, kPetCt);
    ASSERT_TRUE(main);
    const SeriesPtr ct = SeriesOfModality(app, "CT");
    const SeriesPtr pt = SeriesOfModality(app, "PT");
    ASSERT_TRUE(ct && pt);
    ASSERT_TRUE(ShowSeries(main, ct));
    app.OnOpen3DWindow();
    ASSERT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; }));
    QPointer<CMainFrame> window = app.GetExtraFrames().front();
    const auto model = ControlOf(window)->GetVolumeDataModel();
    EXPECT_FALSE(window->QueryCommand(ID_BLEND_RATIO).enabled);

    // Fusion mode shows the study's series; choosing the PET fuses it.
    ASSERT_TRUE(window->QueryCommand(ID_FUSION).enabled);
    ASSERT_TRUE(window->ExecuteCommand(ID_FUSION));
    EXPECT_TRUE(window->GetNavigatePanel()->isVisible());
    window->OnOpenSeries(pt);
    ASSERT_TRUE(WaitFor([&] { return model->GetFusionVolume() != nullptr; }));
    EXPECT_EQ(model->GetPrimaryVolume()->GetSeries(), ct);
    EXPECT_EQ(model->GetFusionVolume()->GetSeries(), pt);
    const auto fused = std::dynamic_pointer_cast<THDCell>(Cells(window)[0]);
    EXPECT_EQ(fused->GetFusionVolume(), model->GetFusionVolume());
    EXPECT_EQ(window->GetActiveColorTableId(), ID_COLOR_TABLE_HOT_METAL);
    EXPECT_EQ(CVornDicomViewerApp::GetSeriesViewKind(window, pt->GetSeriesInstanceUID()), WindowKind::ShownAsVolume);

    // The blend popup opens with the window's ratio and sets it.
    ASSERT_TRUE(window->ExecuteCommand(ID_BLEND_RATIO));
    CBlendControl* blend = window->GetBlendControl();
    ASSERT_TRUE(blend && blend->isVisible());
    EXPECT_EQ(blend->GetLeftText(), "50%");
    EXPECT_EQ(blend->GetRightText(), "50%");
    window->SetBlendRatio(0.3);
    EXPECT_DOUBLE_EQ(model->BlendRatio, 0.3);
    EXPECT_DOUBLE_EQ(fused->GetBlendRatio(), 0.3);
    ASSERT_TRUE(window->ExecuteCommand(ID_BLEND_RATIO));
    EXPECT_FALSE(blend->isVisible());

    // The combined planes.
    ASSERT_TRUE(window->ExecuteCommand(ID_COMBINED_CORONAL_PLANE));
    EXPECT_EQ(CellIndexes(window), (std::vector<int>{1, 4, 7, 10}));
    ASSERT_TRUE(window->ExecuteCommand(ID_COMBINED_MULTIPLE_PLANE));
    EXPECT_EQ(CellIndexes(window), (std::vector<int>{0, 3, 6, 1, 4, 7, 2, 5, 8}));
    EXPECT_EQ(std::dynamic_pointer_cast<THDCell>(Cells(window)[1])->GetVolume(), model->GetFusionVolume());

    // Leaving fusion drops the PET and goes back to the first layout.
    ASSERT_TRUE(window->ExecuteCommand(ID_FUSION));
    EXPECT_FALSE(model->GetFusionVolume());
    EXPECT_FALSE(window->GetNavigatePanel()->isVisible());
    EXPECT_EQ(CellIndexes(window), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_FALSE(std::dynamic_pointer_cast<THDCell>(Cells(window)[0])->GetFusionVolume());
}

// Opened from the PET, "Fusion" with the CT puts the CT underneath in grey and the PET over it in
// colour, exactly as the window opened from the CT shows them once the PET is fused into it.
TEST(ThreeDWindowTest, ACTFusedIntoTheWindowOfItsPETGoesUnderneathAsInTheWindowOfTheCT)
{
    KastorinTest::TemporaryFolder folder;
    WritePetCtStudy(folder.Path());
    struct Shown
    {
        std::vector<std::string> bottomRight;
        QRgb background = 0;
    };
    std::map<std::string, Shown> shown; // by the modality the window was opened from
    for (const std::string opened : {"PT", "CT"})
    {
        QuietViewerApp app;
        QPointer<CMainFrame> main = StartWith(app, folder.Path());
        ASSERT_TRUE(main);
        const SeriesPtr ct = SeriesOfModality(app, "CT");
        const SeriesPtr pt = SeriesOfModality(app, "PT");
        ASSERT_TRUE(ct && pt);
        ASSERT_TRUE(ShowSeries(main, opened == "PT" ? pt : ct));
        ASSERT_TRUE(Press(main, Qt::Key_F4));
        ASSERT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; })) << opened;
        QPointer<CMainFrame> window = app.GetExtraFrames().front();
        const auto model = ControlOf(window)->GetVolumeDataModel();
        ASSERT_TRUE(window->ExecuteCommand(ID_FUSION));
        window->OnOpenSeries(opened == "PT" ? ct : pt);
        ASSERT_TRUE(WaitFor([&] { return model->GetFusionVolume() != nullptr; })) << opened;

        EXPECT_EQ(model->GetPrimaryVolume()->GetModality(), "CT") << opened;
        EXPECT_EQ(model->GetFusionVolume()->GetModality(), "PT") << opened;
        EXPECT_EQ(window->GetStatusText(), "Ready");
        // The fused axial cell, active: the CT without colour table, the PET in HotMetal.
        const auto fused = std::dynamic_pointer_cast<THDCell>(window->GetActiveCell());
        ASSERT_TRUE(fused && fused->m_index == 6) << opened;
        EXPECT_EQ(fused->GetVolumeColorTable(fused->GetVolume()), nullptr) << opened;
        EXPECT_NE(fused->GetVolumeColorTable(fused->GetFusionVolume()), nullptr) << opened;
        EXPECT_EQ(window->GetActiveColorTableId(), ID_COLOR_TABLE_HOT_METAL) << opened;

        VornDicomScene::SceneBase::WaitForRenderThread();
        CCellControl* cellWindow = window->GetViewerPanel()->GetCellPanels().front()->GetCellControl();
        Shown& seen = shown[opened];
        seen.bottomRight = CornerLines(cellWindow, ImageTextLayout::BottomRight);
        // Off the cross-hair, between the middle and the corner: air in the CT, nothing in the PET.
        const QImage frame = cellWindow->grab().toImage();
        seen.background = frame.pixel(frame.width() * 5 / 8, frame.height() * 5 / 8);
        EXPECT_LT(qGray(seen.background), 20) << opened;
    }
    // The lower volume's window is the CT's; the upper one, a PET, shows its top and bottom SUV.
    const std::vector<std::string>& lines = shown["PT"].bottomRight;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LO WW:400"), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LO WL:40"), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("UP W", 0) == 0;
    })) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines, shown["CT"].bottomRight);
    EXPECT_EQ(shown["PT"].background, shown["CT"].background);
}

// The grey "Open 3D Window(F4)" says why: in its tooltip, and in the status bar while the mouse is
// on it or when F4 is pressed.
TEST(ThreeDWindowTest, ASeriesThatIsNoVolumeSaysWhyAndOpensNothing)
{
    struct Case
    {
        const char* name;
        int slices;
        bool spacing;
        const char* reason;
    };
    for (const Case& c : {Case{"TwoImages", 2, true, "The data volume contains fewer than 3 images."},
                          Case{"NoPixelSpacing", 4, false, "Failed to read pixel spacing"}})
    {
        KastorinTest::TemporaryFolder folder;
        KastorinTest::ImageRecipe recipe;
        if (!c.spacing)
        {
            recipe.rowSpacing.reset();
            recipe.columnSpacing.reset();
        }
        KastorinTest::WriteSlices(recipe, c.slices, 2.0, folder.Path());
        QuietViewerApp app;
        QPointer<CMainFrame> main = StartWith(app, folder.Path());
        ASSERT_TRUE(main) << c.name;
        ASSERT_TRUE(main->GetActiveSeries()) << c.name;
        ASSERT_EQ(main->GetStatusText(), "Ready") << c.name;
        const CommandState state = main->QueryCommand(ID_OPEN_3D_WINDOW);
        EXPECT_FALSE(state.enabled) << c.name;
        EXPECT_EQ(state.reason, c.reason);

        main->UpdateCommandUI();
        QevMFCToolBarButton* button = main->GetToolBar()->FindButton(ID_OPEN_3D_WINDOW);
        ASSERT_TRUE(button) << c.name;
        EXPECT_FALSE(button->isEnabled()) << c.name;
        EXPECT_EQ(button->toolTip().toStdString(), std::string("Open 3D Window(F4)\n") + c.reason);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(button, &enter);
        EXPECT_EQ(main->GetStatusBar()->GetShownText(0).toStdString(), c.reason);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        EXPECT_EQ(main->GetStatusBar()->GetShownText(0), "Ready") << c.name;

        EXPECT_TRUE(Press(main, Qt::Key_F4));
        EXPECT_EQ(main->GetStatusText().toStdString(), c.reason);
        EXPECT_TRUE(app.GetExtraFrames().empty()) << c.name;
        main->SetStatusText("Ready");
        app.OnOpen3DWindow();
        EXPECT_TRUE(app.GetExtraFrames().empty()) << c.name;
        EXPECT_EQ(main->GetStatusText().toStdString(), c.reason);
        EXPECT_EQ(main->GetActiveSeries()->GetVolumeCount(), 0) << c.name;
    }
}

// A volume is held beside the pixels it is made of. One that would not fit greys "Open 3D
// Window(F4)", which says why in its tooltip and, pressed, in the status bar; asked for anyway
// (the pixels grew between), its build refuses it and the status bar says why, and nothing is
// kept. With room for the volume but not for its projection's maxima, the window opens and says
// why its projection takes every sample.
TEST_F(SmallVolumeTest, AVolumeThatDoesNotFitBesideThePixelsHeldIsNotBuiltAndSaysWhy)
{
    QevDatapackage::PixelBudget& budget = QevDatapackage::PixelBudget::Instance();
    const std::uint64_t pixels = budget.HeldBytes();
    ASSERT_GE(pixels, volumeBytes);
    const std::string reason = "The volume of " + std::to_string(volumeBytes) +
                               " bytes cannot be held: the images and volumes open hold " + std::to_string(pixels) +
                               " of the " + std::to_string(pixels + volumeBytes - 1) + " bytes they may take";
    {
        const KastorinTest::ProcessMemoryForTest small(2 * (pixels + volumeBytes - 1));
        const CommandState state = main->QueryCommand(ID_OPEN_3D_WINDOW);
        EXPECT_FALSE(state.enabled);
        EXPECT_EQ(state.reason, reason);
        main->UpdateCommandUI();
        QevMFCToolBarButton* button = main->GetToolBar()->FindButton(ID_OPEN_3D_WINDOW);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->toolTip().toStdString(), "Open 3D Window(F4)\n" + reason);
        EXPECT_TRUE(Press(main, Qt::Key_F4));
        EXPECT_EQ(main->GetStatusText().toStdString(), reason);

        main->SetStatusText("Ready");
        app.OnOpen3DWindow();
        ASSERT_TRUE(WaitFor([&] { return !app.GetVolumeBuildSeries(); }));
        EXPECT_EQ(main->GetStatusText().toStdString(), reason);
        EXPECT_TRUE(app.GetExtraFrames().empty());
        EXPECT_EQ(series->GetVolumeCount(), 0);
        EXPECT_EQ(budget.HeldBytes(), pixels);
    }

    const KastorinTest::ProcessMemoryForTest noRoomForMaxima(2 * (pixels + volumeBytes));
    EXPECT_TRUE(main->QueryCommand(ID_OPEN_3D_WINDOW).enabled);
    ASSERT_TRUE(Press(main, Qt::Key_F4));
    ASSERT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; }));
    QPointer<CMainFrame> window = app.GetExtraFrames().front();
    EXPECT_EQ(budget.HeldBytes(), pixels + volumeBytes);
    const std::uint64_t maximaBytes = VornDicomScene::VolumeMaxima::BytesFor(64, 64, 40);
    EXPECT_EQ(window->GetStatusText().toStdString(), "The projection's maxima of " + std::to_string(maximaBytes) +
                                                         " bytes cannot be held: the images and volumes open hold " +
                                                         std::to_string(pixels + volumeBytes) + " of the " +
                                                         std::to_string(pixels + volumeBytes) +
                                                         " bytes they may take; the projection takes every sample");
    window->close();
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    EXPECT_EQ(series->GetVolumeCount(), 0);
    EXPECT_EQ(budget.HeldBytes(), pixels);
}

// "Reset VR/MIP(R)" turns the window's MIP back whichever cell is active; a layout without a MIP
// greys it.
TEST(ThreeDWindowTest, ResetVRResetsTheMIPFromAnyCellAndIsGreyWithoutOne)
{
    KastorinTest::TemporaryFolder folder;
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = 16;
    recipe.fill = 100;
    KastorinTest::WriteSlices(recipe, 6, 2.0, folder.Path());
    QuietViewerApp app;
    QPointer<CMainFrame> main = StartWith(app, folder.Path());
    ASSERT_TRUE(main);
    ASSERT_TRUE(Press(main, Qt::Key_F4));
    ASSERT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; }));
    QPointer<CMainFrame> window = app.GetExtraFrames().front();
    ASSERT_EQ(CellIndexes(window), (std::vector<int>{6, 7, 8, 9}));
    const std::shared_ptr<Cell> mip = Cells(window)[3];
    ASSERT_TRUE(std::dynamic_pointer_cast<MPRCell>(window->GetActiveCell()));

    const double home = mip->GetScene()->GetZoomFactor();
    mip->Zoom(2.5);
    ASSERT_GT(std::fabs(mip->GetScene()->GetZoomFactor() - home), 0.5);
    EXPECT_TRUE(window->QueryCommand(ToolResetVR).enabled);
    ASSERT_TRUE(window->ExecuteCommand(ToolResetVR));
    EXPECT_NEAR(mip->GetScene()->GetZoomFactor(), home, 1e-9);

    ASSERT_TRUE(window->ExecuteCommand(ID_COMBINED_MULTIPLE_PLANE));
    EXPECT_FALSE(window->QueryCommand(ToolResetVR).enabled);
    EXPECT_FALSE(window->ExecuteCommand(ToolResetVR));
    ASSERT_TRUE(window->ExecuteCommand(ID_COMBINED_AXIAL_PLANE));
    EXPECT_TRUE(window->QueryCommand(ToolResetVR).enabled);
}

TEST(ThreeDWindowTest, ClosingThe3DWindowGivesItsVolumesBackAndLeavesTheMainWindowWorking)
{
    QuietViewerApp app;
    QPointer<CMainFrame> main = StartWith(app, kPetCt);
    ASSERT_TRUE(main);
    const SeriesPtr ct = SeriesOfModality(app, "CT");
    ASSERT_TRUE(ShowSeries(main, ct));
    app.OnOpen3DWindow();
    ASSERT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; }));
    QPointer<CMainFrame> window = app.GetExtraFrames().front();
    EXPECT_GT(ct->GetVolumeCount(), 0);

    window->close();
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    EXPECT_TRUE(app.GetExtraFrames().empty());
    EXPECT_EQ(ct->GetVolumeCount(), 0);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->GetActiveSeries(), ct);
    EXPECT_TRUE(main->ExecuteCommand(ToolZoom));
    EXPECT_TRUE(main->ExecuteCommand(ToolFitWindow));
    // And a new one opens.
    ASSERT_TRUE(Press(main, Qt::Key_F4));
    EXPECT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == 1u; }));
}

namespace
{
// The viewer whose builds of "Open 3D Window" ask the test's request.
class CountingBuildApp : public QuietViewerApp
{
public:
    std::shared_ptr<VornDicomCommon::StopAfterAsks> request;

protected:
    std::shared_ptr<VornDicomCommon::StopRequest> CreateVolumeBuildStop() override { return request; }
};
} // namespace

// The user closes the viewer while F4 builds the volume (held at its 20th slice) or, after the
// volume's 200 slices, the projection's maxima (held at their 100th slice) until the close asks the
// build to stop: no step is begun after that, the series keeps no volume, no 3D window opens, and
// the viewer is gone without waiting for the rest.
TEST(ThreeDWindowTest, ClosingTheViewerWhileF4BuildsStopsTheBuildWithinASlicePerThread)
{
    KastorinTest::TemporaryFolder folder;
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = 16;
    KastorinTest::WriteSlices(recipe, 200, 1.0, folder.Path());
    const long threads = std::max(QevDatapackage::PixelThreadCount(), VornDicomScene::GetRender2DThreadCount());
    for (long after : {20L, 300L})
    {
        CountingBuildApp app;
        QPointer<CMainFrame> main = StartWith(app, folder.Path());
        ASSERT_TRUE(main);
        const SeriesPtr series = main->GetActiveSeries();
        ASSERT_TRUE(series);
        CMainFrame* closing = main.data();
        app.request = std::make_shared<VornDicomCommon::StopAfterAsks>(
            after, VornDicomCommon::StopAfterAsks::Turn::WaitForRequest, [closing] {
                QMetaObject::invokeMethod(
                    closing, [closing] { closing->close(); }, Qt::QueuedConnection);
            });

        ASSERT_TRUE(Press(main, Qt::Key_F4));
        ASSERT_TRUE(WaitFor([&] { return main.isNull(); })) << after;
        EXPECT_TRUE(app.request->RequestCame()) << after;
        EXPECT_GE(app.request->GetAsks(), after);
        EXPECT_LE(app.request->GetAsks(), after + threads - 1) << after;
        EXPECT_FALSE(app.GetVolumeBuildSeries());
        EXPECT_EQ(series->GetVolumeCount(), 0) << after;
        EXPECT_TRUE(app.GetExtraFrames().empty());
    }
}
