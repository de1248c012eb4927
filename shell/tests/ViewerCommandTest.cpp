// The commands of the main window as the user gives them, through the 2D workflow control, its
// cells, overlays and observers: the update rules, tools, cell commands, switches, colour tables,
// PET units, deleting measurements, help, and the toolbar's look of it.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QUrl>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/OverlayType.h"
#include "cells/TDCell.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "graphics/DynamicEllipseGraphic.h"
#include "graphics/DynamicPixelLensGraphic.h"
#include "shell/MainFrm.h"
#include "shell/QevMFCToolBar.h"
#include "shell/QevMFCToolBarButton.h"
#include "shell/tests/LoadingTestSupport.h"
#include "workflow/ActionGenerator.h"
#include "workflow/ActionGraphic.h"
#include "workflow/ActionManager.h"
#include "workflow/ActionPixelLens.h"
#include "workflow/LUTUtility.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/WorkFlow2DControl.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace LoadingTest;

namespace
{
// The main window's own control, with every measurement tool these tests use.
class ViewerControl : public WorkFlow2DControl
{
public:
    void Init() override
    {
        WorkFlow2DControl::Init();
        ActionManager& manager = *GetActionManager();
        if (!manager.HasGenerator(ToolPixelLens))
            manager.RegisterGenerator(ToolPixelLens,
                                      std::make_shared<ActionGenerator<ActionPixelLens<DynamicPixelLensGraphic>>>());
        if (!manager.HasGenerator(ToolEllipse))
            manager.RegisterGenerator(ToolEllipse,
                                      std::make_shared<ActionGenerator<ActionGraphic<DynamicEllipseGraphic>>>());
    }
};

class ViewerApp : public LoadingApp
{
protected:
    std::shared_ptr<IWorkFlowControl> CreateWorkFlow2DControl() override { return std::make_shared<ViewerControl>(); }
};

// Series of 3 images each; 16 x 16 pixels, so that measurements can be drawn on them.
ImageRecipe Recipe(const std::string& modality, const std::string& seriesUID)
{
    ImageRecipe recipe = StudyImage();
    recipe.modality = modality;
    recipe.seriesUID = seriesUID;
    recipe.rows = recipe.columns = 16;
    recipe.rampStep = 5;
    return recipe;
}

ImageRecipe Pet(const std::string& seriesUID, bool withHeight)
{
    ImageRecipe recipe = Recipe("PT", seriesUID);
    recipe.suv = ImageRecipe::Suv();
    recipe.seriesDate = recipe.acquisitionDate = "20200101";
    recipe.seriesTime = recipe.acquisitionTime = "100000";
    // Height and sex make SUV by body surface and by lean body mass computable.
    if (withHeight)
        recipe.extra = {{{0x0010, 0x1020}, "1.75"}, {{0x0010, 0x0040}, "M"}};
    return recipe;
}

ImageRecipe Colour()
{
    ImageRecipe recipe = Recipe("OT", "1.2.826.0.1.3680043.10.7.1.9");
    recipe.samplesPerPixel = 3;
    return recipe;
}

// The main window with a 1 x 2 grid; the left cell is active.
struct Viewer
{
    Viewer()
    {
        EXPECT_TRUE(app.Start());
        frame = app.Main();
        frame->SetLayout(1, 2);
        control = std::dynamic_pointer_cast<ViewerControl>(frame->GetWorkFlowControl());
        EXPECT_NE(control, nullptr);
    }

    SeriesPtr Add(const ImageRecipe& recipe)
    {
        app.GetDicomPackage()->AddImages(MakeImages(recipe, 1, 3), nullptr);
        return app.GetDicomPackage()->FindSeries(recipe.seriesUID);
    }
    SeriesPtr Show(int panel, const ImageRecipe& recipe)
    {
        const SeriesPtr series = Add(recipe);
        frame->OpenSeriesInCell(Cell(panel), series);
        return series;
    }
    CCellControl* Window(int panel) const
    {
        return frame->GetViewerPanel()->GetCellPanels().at(panel)->GetCellControl();
    }
    std::shared_ptr<TDCell> Cell(int panel) const
    {
        return std::dynamic_pointer_cast<TDCell>(Window(panel)->GetCell());
    }
    void Activate(int panel) { frame->SetActiveCellControl(Window(panel)); }
    int Tool() const { return control->GetActionManager()->CurrentTool; }
    QAction* Key(const QKeySequence& key) const
    {
        for (QAction* action : frame->actions())
            if (action->shortcuts().contains(key))
                return action;
        return nullptr;
    }
    std::vector<std::shared_ptr<IGraphicObject>> Measurements(int panel) const
    {
        return Cell(panel)->GetOverlay(OverlayGraphic)->GetGraphics();
    }
    // Drags the current tool across the panel's cell window and lets it paint.
    void Drag(int panel, QPoint from, QPoint to)
    {
        CCellControl* window = Window(panel);
        const auto send = [window](QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(point), window->mapToGlobal(QPointF(point)), button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton, Qt::NoButton);
        Paint(panel);
    }
    // A point of the panel's cell window, from its centre (where the image is).
    QPoint At(int panel, int dx, int dy) const { return Window(panel)->rect().center() + QPoint(dx, dy); }
    // A paint decides which measurements are drawn on the image shown.
    void Paint(int panel) { Window(panel)->grab(); }
    bool Enabled(CommandId id) { return frame->QueryCommand(id).enabled; }
    bool Checked(CommandId id) { return frame->QueryCommand(id).checked; }

    ViewerApp app;
    CMainFrame* frame = nullptr;
    std::shared_ptr<ViewerControl> control;
};

// (width, centre)
std::pair<double, double> WindowOf(const std::shared_ptr<Cell>& cell)
{
    double width = 0, center = 0;
    cell->GetWindowLevel(width, center);
    return {width, center};
}
} // namespace

TEST(ViewerCommandTest, UpdateRulesFollowTheWindowsSituation)
{
    // Situations, in the order of the columns below.
    enum Situation
    {
        Empty,       // nothing opened
        NoImage,     // a package, but the active cell shows nothing
        Ct,          // a CT series in the active cell
        ColourImage, // an image with three samples per pixel
        PetImage     // a PET series with SUV
    };
    struct Row
    {
        CommandId id;
        const char* enabled; // one character per situation: + enabled, - disabled
    };
    const Row rows[] = {
        {ID_OPEN_DICOM_FOLDERS, "+++++"},
        {ID_SERIES_SYNCHRONIZATION, "--+++"},
        {ID_SYNC_SLICE_POSITION, "--+++"},
        {ID_DISPLAY_IMAGE_TEXT, "-++++"},
        {ID_SHOW_IMAGE_TEXT, "-++++"},
        {ID_SHOW_REFERENCE_LINE, "-++++"},
        {ID_HIDE_PATIENT_DATA, "-++++"},
        {ID_HIDE_MEASUREMENTS, "-++++"},
        {ToolZoom, "--+++"},
        {ID_ROI, "--+++"},
        {ID_ROTATE, "--+++"},
        {ToolFitWindow, "--+++"},
        {ToolResetCell, "--+++"},
        {ID_HOME_WINDOWING, "--+-+"},
        {ID_DEFAULT_COLOR, "--+-+"},
        {ToolWindowHome, "--+--"},
        {ToolWindowBrain, "--+--"},
        {ID_COLOR_TABLE_JET, "--+++"},
        {ID_CHANGE_UNIT, "----+"},
        {ID_UNIT_SUV_BW, "----+"},
        {ID_DELETE_GRAPHICS, "--+++"},
        {ID_DELETE_SELECTED, "+++++"},
        {ID_HELP_CONTENTS, "+++++"},
        {ToolResetMPR, "-----"}, // the 3D window's, not this one's
        {ID_FUSION, "-----"},
    };
    const auto check = [&](Viewer& viewer, Situation situation) {
        for (const Row& row : rows)
        {
            EXPECT_EQ(viewer.Enabled(row.id), row.enabled[situation] == '+')
                << "command " << row.id << " in situation " << situation;
        }
    };
    {
        Viewer viewer;
        check(viewer, Empty);
        viewer.Add(Recipe("CT", "1.2.826.0.1.3680043.10.7.1.2"));
        check(viewer, NoImage);
        viewer.Show(0, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
        check(viewer, Ct);
        viewer.Show(0, Colour());
        check(viewer, ColourImage);
        viewer.Show(0, Pet("1.2.826.0.1.3680043.10.7.1.4", false));
        check(viewer, PetImage);
    }
    {
        // A scan blocks every open, the new ones too, and nothing else.
        Viewer viewer;
        viewer.Show(0, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
        viewer.frame->BeginScanningFolder(true);
        for (const CommandId id :
             {ID_OPEN_DICOM_FOLDERS, ID_FILE_OPEN, ID_OPEN_DICOM_FILES, ID_APPEND_DICOM_FOLDERS, ID_APPEND_DICOM_FILES})
            EXPECT_FALSE(viewer.Enabled(id)) << id;
        for (const CommandId id : {CommandId(ToolFitWindow), CommandId(ToolWindowBone), ID_COLOR_TABLE_JET})
            EXPECT_TRUE(viewer.Enabled(id)) << id;
    }
}

TEST(ViewerCommandTest, KeysRunOnlyWhatTheRulesAllow)
{
    Viewer viewer;
    QAction* f5 = viewer.Key(QKeySequence(Qt::Key_F5));
    QAction* w = viewer.Key(QKeySequence(Qt::Key_W));
    QAction* f12 = viewer.Key(QKeySequence(Qt::Key_F12));
    QAction* h = viewer.Key(QKeySequence(Qt::Key_H));
    ASSERT_TRUE(f5 && w && f12 && h);

    // An MR image takes no CT preset.
    const auto mr = viewer.Cell(0);
    viewer.Show(0, Recipe("MR", "1.2.826.0.1.3680043.10.7.1.5"));
    const auto mrWindow = WindowOf(mr);
    f5->trigger();
    EXPECT_EQ(WindowOf(mr), mrWindow);

    // On CT, F5 is the brain window (width 80, centre 35); W and F12 go back to the image's own.
    viewer.Show(0, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
    const std::shared_ptr<Cell> ct = viewer.Cell(0);
    const auto own = WindowOf(ct);
    f5->trigger();
    EXPECT_EQ(WindowOf(ct), std::make_pair(80.0, 35.0));
    w->trigger();
    EXPECT_EQ(WindowOf(ct), own);
    // The drop-down's Bone (width 2600, centre 800), then F12.
    QevMFCToolBarButton* presets = viewer.frame->GetToolBar()->FindButton(ID_HOME_WINDOWING);
    ASSERT_TRUE(presets && presets->menu());
    emit presets->menu()->aboutToShow();
    EXPECT_EQ(presets->menu()->actions().front()->text(), "Brain\tF5"); // the key shows in the menu
    presets->menu()->actions().at(ToolWindowBone - ToolWindowBrain)->trigger();
    EXPECT_EQ(WindowOf(ct), std::make_pair(2600.0, 800.0));
    f12->trigger();
    EXPECT_EQ(WindowOf(ct), own);

    // Zoomed, then reset by H: zoom 1 again.
    ct->Zoom(2.0);
    double zoom = 0;
    std::string prefix, suffix, format;
    ASSERT_TRUE(ct->GetTagNumber(0x0073, 0x1001, zoom, prefix, suffix, format));
    EXPECT_DOUBLE_EQ(zoom, 2.0);
    h->trigger();
    ASSERT_TRUE(ct->GetTagNumber(0x0073, 0x1001, zoom, prefix, suffix, format));
    EXPECT_DOUBLE_EQ(zoom, 1.0);
}

TEST(ViewerCommandTest, ToolsToggleAndTheRoiAndRotateButtonsRememberTheirTool)
{
    Viewer viewer;
    viewer.Show(0, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
    // A fresh window's ROI button is the pixel lens.
    EXPECT_EQ(viewer.frame->GetLastRoiTool(), ToolPixelLens);
    EXPECT_FALSE(viewer.Checked(ID_ROI));
    EXPECT_TRUE(viewer.frame->ExecuteCommand(ID_ROI));
    EXPECT_EQ(viewer.Tool(), ToolPixelLens);
    EXPECT_TRUE(viewer.Checked(ID_ROI));
    EXPECT_TRUE(viewer.frame->ExecuteCommand(ID_ROI)); // again: back to paging
    EXPECT_EQ(viewer.Tool(), ToolPage);

    // Line, then Pan: the ROI button brings the line back.
    viewer.frame->ExecuteCommand(ToolLine);
    viewer.frame->ExecuteCommand(ToolPan);
    EXPECT_EQ(viewer.Tool(), ToolPan);
    EXPECT_FALSE(viewer.Checked(ID_ROI));
    viewer.frame->ExecuteCommand(ID_ROI);
    EXPECT_EQ(viewer.Tool(), ToolLine);

    // Rotate twice returns to paging; its button is checked for either rotation.
    viewer.frame->ExecuteCommand(ID_ROTATE);
    EXPECT_EQ(viewer.Tool(), ToolRotate);
    EXPECT_TRUE(viewer.Checked(ID_ROTATE));
    viewer.frame->ExecuteCommand(ID_ROTATE);
    EXPECT_EQ(viewer.Tool(), ToolPage);
    EXPECT_FALSE(viewer.Checked(ID_ROTATE));
    viewer.frame->ExecuteCommand(ToolPlaneRotate);
    EXPECT_TRUE(viewer.Checked(ID_ROTATE));
}

TEST(ViewerCommandTest, HidingMeasurementsLeavesTheToolAndHidesEveryGraphic)
{
    Viewer viewer;
    viewer.Show(0, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
    viewer.Show(1, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.6"));
    viewer.frame->ExecuteCommand(ToolEllipse);
    viewer.Drag(0, viewer.At(0, -50, -50), viewer.At(0, 50, 50));
    viewer.Drag(1, viewer.At(1, -50, -50), viewer.At(1, 50, 50));
    ASSERT_EQ(viewer.Measurements(0).size(), 1u);
    ASSERT_EQ(viewer.Measurements(1).size(), 1u);

    EXPECT_TRUE(viewer.frame->ExecuteCommand(ID_HIDE_MEASUREMENTS));
    EXPECT_EQ(viewer.Tool(), ToolPage);
    EXPECT_TRUE(viewer.Checked(ID_HIDE_MEASUREMENTS));
    for (int panel : {0, 1})
        for (const auto& graphic : viewer.Measurements(panel))
            EXPECT_FALSE(graphic->IsVisible()) << panel;
    // Nothing to measure or delete with while they are hidden.
    EXPECT_FALSE(viewer.Enabled(ID_ROI));
    EXPECT_FALSE(viewer.Enabled(ID_DELETE_GRAPHICS));

    EXPECT_TRUE(viewer.frame->ExecuteCommand(ID_HIDE_MEASUREMENTS));
    EXPECT_EQ(viewer.Tool(), ToolPage); // the ellipse does not come back
    EXPECT_FALSE(viewer.Checked(ID_HIDE_MEASUREMENTS));
    for (int panel : {0, 1})
        for (const auto& graphic : viewer.Measurements(panel))
            EXPECT_TRUE(graphic->IsVisible()) << panel;
    // Hiding with a view tool keeps that tool.
    viewer.frame->ExecuteCommand(ToolZoom);
    viewer.frame->ExecuteCommand(ID_HIDE_MEASUREMENTS);
    EXPECT_EQ(viewer.Tool(), ToolZoom);
}

TEST(ViewerCommandTest, DeletingMeasurementsTakesOnlyWhatTheCommandNames)
{
    Viewer viewer;
    viewer.Show(0, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
    viewer.Show(1, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.6"));
    viewer.frame->ExecuteCommand(ToolLine);
    // Left cell: two lines on image 1, one on image 2; right cell: one line.
    const auto line = [&](int panel, int k) {
        viewer.Drag(panel, viewer.At(panel, -80, 40 * k), viewer.At(panel, 80, 40 * k + 10));
    };
    line(0, -2);
    line(0, -1);
    viewer.Cell(0)->SetImageIndex(1);
    line(0, 0);
    line(1, 0);
    const auto left = viewer.Measurements(0);
    const auto right = viewer.Measurements(1);
    ASSERT_EQ(left.size(), 3u);
    ASSERT_EQ(right.size(), 1u);

    // The Delete key: only the selected measurements of the active cell, on the image it shows.
    viewer.Activate(0);
    for (const auto& graphic : left)
        graphic->SetSelected(graphic == left[0]);
    right[0]->SetSelected(true);
    QAction* del = viewer.Key(QKeySequence(Qt::Key_Delete));
    ASSERT_NE(del, nullptr);
    del->trigger(); // image 2 is shown
    EXPECT_EQ(viewer.Measurements(0), left);
    viewer.Cell(0)->SetImageIndex(0);
    del->trigger();
    EXPECT_EQ(viewer.Measurements(0), (std::vector<std::shared_ptr<IGraphicObject>>{left[1], left[2]}));
    EXPECT_EQ(viewer.Measurements(1).size(), 1u);

    // A selection hidden with the measurements stays when Delete is pressed.
    left[1]->SetSelected(true);
    viewer.frame->ExecuteCommand(ID_HIDE_MEASUREMENTS);
    del->trigger();
    EXPECT_EQ(viewer.Measurements(0).size(), 2u);
    viewer.frame->ExecuteCommand(ID_HIDE_MEASUREMENTS);
    left[1]->SetSelected(false);

    // Delete Current Image on image 1: its visible new line goes; the line of image 2 stays, and
    // so does a hidden line of image 1.
    viewer.Cell(0)->SetImageIndex(0);
    viewer.frame->ExecuteCommand(ToolLine);
    line(0, 1);
    ASSERT_EQ(viewer.Measurements(0).size(), 3u);
    left[1]->SetVisible(false);
    EXPECT_TRUE(viewer.frame->ExecuteCommand(ID_DELETE_CURRENT_IMAGE));
    EXPECT_EQ(viewer.Measurements(0), (std::vector<std::shared_ptr<IGraphicObject>>{left[1], left[2]}));

    // Delete Current Series empties the active cell; Delete All every cell.
    viewer.Activate(1);
    viewer.frame->ExecuteCommand(ID_DELETE_CURRENT_SERIES);
    EXPECT_TRUE(viewer.Measurements(1).empty());
    EXPECT_EQ(viewer.Measurements(0).size(), 2u);
    viewer.frame->ExecuteCommand(ID_DELETE_ALL);
    EXPECT_TRUE(viewer.Measurements(0).empty());
}

TEST(ViewerCommandTest, ColourTablesAndPresetsApplyToTheActiveCell)
{
    Viewer viewer;
    const auto pet = viewer.Cell(0);
    viewer.Show(0, Pet("1.2.826.0.1.3680043.10.7.1.4", false));
    viewer.Show(1, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
    EXPECT_TRUE(viewer.frame->ExecuteCommand(ID_COLOR_TABLE_JET));
    EXPECT_EQ(viewer.control->GetColorTableId(pet), static_cast<int>(ID_COLOR_TABLE_JET));
    EXPECT_TRUE(LUTUtility::IsSameTable(pet->GetColorTable(), LUTUtility::GetInstance()->GetLUT(ID_COLOR_TABLE_JET)));
    EXPECT_TRUE(viewer.Checked(ID_COLOR_TABLE_JET));
    EXPECT_FALSE(viewer.Checked(ID_COLOR_TABLE_GRAY));
    EXPECT_EQ(viewer.Cell(1)->GetColorTable(), nullptr); // the other cell keeps its grey
    // The menu shows the mark as it opens.
    QevMFCToolBarButton* colours = viewer.frame->GetToolBar()->FindButton(ID_DEFAULT_COLOR);
    ASSERT_TRUE(colours && colours->menu());
    emit colours->menu()->aboutToShow();
    EXPECT_TRUE(colours->menu()->actions().at(ID_COLOR_TABLE_JET - ID_COLOR_TABLE_FIRST)->isChecked());

    // A preset is for CT only; the home window works on PET too.
    EXPECT_FALSE(viewer.frame->ExecuteCommand(ToolWindowLung));
    // Default Color: no table, no mark on any table.
    viewer.frame->ExecuteCommand(ID_DEFAULT_COLOR);
    EXPECT_EQ(pet->GetColorTable(), nullptr);
    EXPECT_EQ(viewer.frame->GetActiveColorTableId(), static_cast<int>(ID_DEFAULT_COLOR));
    EXPECT_FALSE(viewer.Checked(ID_COLOR_TABLE_JET));

    // On the CT cell the preset sets the window to its values.
    viewer.Activate(1);
    EXPECT_TRUE(viewer.frame->ExecuteCommand(ToolWindowLung));
    EXPECT_EQ(WindowOf(viewer.Cell(1)), std::make_pair(1600.0, -600.0));
}

TEST(ViewerCommandTest, SuvUnitsChangeEveryPetSeriesThatCanComputeThem)
{
    Viewer viewer;
    const SeriesPtr tall = viewer.Show(0, Pet("1.2.826.0.1.3680043.10.7.1.4", true));
    const SeriesPtr plain = viewer.Show(1, Pet("1.2.826.0.1.3680043.10.7.1.7", false));
    const SeriesPtr ct = viewer.Add(Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
    const auto unit = [](const SeriesPtr& series) { return series->GetSUVCalculator()->displayType; };
    const QevDatapackage::SUVDisplayType start = unit(plain);

    // SUV bsa: the series with a height switches, the other cannot and keeps its unit.
    EXPECT_TRUE(viewer.Enabled(ID_UNIT_SUV_BSA));
    EXPECT_TRUE(viewer.frame->ExecuteCommand(ID_UNIT_SUV_BSA));
    EXPECT_EQ(unit(tall), QevDatapackage::SUVDisplayBSA);
    EXPECT_EQ(unit(plain), start);
    EXPECT_TRUE(viewer.Checked(ID_UNIT_SUV_BSA));
    EXPECT_FALSE(viewer.Checked(ID_UNIT_SUV_BW));

    // For the other series, bsa and lbm are off and its own unit is checked.
    viewer.Activate(1);
    EXPECT_FALSE(viewer.Enabled(ID_UNIT_SUV_BSA));
    EXPECT_FALSE(viewer.Enabled(ID_UNIT_SUV_LBM));
    EXPECT_EQ(viewer.frame->QueryCommand(ID_UNIT_SUV_BW), (CommandState{true, start == QevDatapackage::SUVDisplayBW}));

    // SUV lbm from the first cell, Bq/ml and % from the second: every PET series that can.
    EXPECT_FALSE(viewer.frame->ExecuteCommand(ID_UNIT_SUV_LBM));
    viewer.Activate(0);
    EXPECT_TRUE(viewer.frame->ExecuteCommand(ID_UNIT_SUV_LBM));
    EXPECT_EQ(unit(tall), QevDatapackage::SUVDisplayLBM);
    viewer.Activate(1);
    EXPECT_EQ(unit(plain), start);
    viewer.frame->ExecuteCommand(ID_UNIT_BQML);
    EXPECT_EQ(unit(tall), QevDatapackage::SUVDisplayBQML);
    EXPECT_EQ(unit(plain), QevDatapackage::SUVDisplayBQML);
    EXPECT_TRUE(viewer.Checked(ID_UNIT_BQML));
    viewer.frame->ExecuteCommand(ID_UNIT_PERCENT);
    EXPECT_EQ(unit(plain), QevDatapackage::SUVDisplayUnit);

    // The corner texts show the new unit.
    std::string text;
    double value = 0;
    std::string prefix, suffix, format;
    viewer.frame->ExecuteCommand(ID_UNIT_SUV_BW);
    ASSERT_TRUE(viewer.Cell(1)->GetTagNumber(0x0073, 0x100C, value, prefix, suffix, format));
    EXPECT_NE(suffix.find("SUV bw"), std::string::npos) << suffix;

    // A CT cell has no unit to choose.
    viewer.frame->OpenSeriesInCell(viewer.Cell(1), ct);
    for (CommandId id = ID_UNIT_BQML; id <= ID_UNIT_PERCENT; ++id)
        EXPECT_FALSE(viewer.Enabled(id)) << id;
    EXPECT_FALSE(viewer.Enabled(ID_CHANGE_UNIT));
}

TEST(ViewerCommandTest, SwitchesFlipTheWindowsStateAndShowIt)
{
    Viewer viewer;
    viewer.Show(0, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
    viewer.Show(1, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.6"));
    const auto sync = SynchronizeModel::Of(viewer.control.get());
    ASSERT_NE(sync, nullptr);

    // Synchronisation: the master switch gates the others.
    EXPECT_TRUE(viewer.Checked(ID_SERIES_SYNCHRONIZATION));
    EXPECT_FALSE(viewer.Checked(ID_SYNC_WINDOWING));
    viewer.frame->ExecuteCommand(ID_SYNC_WINDOWING);
    EXPECT_TRUE(sync->SyncWindowing);
    EXPECT_TRUE(viewer.Checked(ID_SYNC_WINDOWING));
    QAction* l = viewer.Key(QKeySequence(Qt::Key_L));
    ASSERT_NE(l, nullptr);
    l->trigger();
    EXPECT_FALSE(sync->SyncEnabled);
    EXPECT_FALSE(viewer.Enabled(ID_SYNC_SLICE_POSITION));
    EXPECT_FALSE(viewer.frame->ExecuteCommand(ID_SYNC_ZOOM_PAN));
    EXPECT_TRUE(sync->SyncZoomPan);
    l->trigger();
    viewer.frame->ExecuteCommand(ID_SYNC_SLICE_POSITION);
    EXPECT_FALSE(sync->SyncSlicePosition);

    // Corner texts and reference lines: the switch, its mark and every cell's graphic.
    const auto visibleIn = [&](int type) {
        std::vector<bool> shown;
        for (int panel : {0, 1})
            shown.push_back(viewer.Cell(panel)->GetOverlay(type)->GetGraphics().at(0)->IsVisible());
        return shown;
    };
    EXPECT_EQ(visibleIn(OverlayImageText), (std::vector<bool>{true, true}));
    viewer.Key(QKeySequence(Qt::Key_I))->trigger();
    EXPECT_FALSE(viewer.control->ShowImageText);
    EXPECT_FALSE(viewer.Checked(ID_DISPLAY_IMAGE_TEXT));
    EXPECT_FALSE(viewer.Checked(ID_SHOW_IMAGE_TEXT));
    EXPECT_EQ(visibleIn(OverlayImageText), (std::vector<bool>{false, false}));
    viewer.frame->ExecuteCommand(ID_DISPLAY_IMAGE_TEXT); // the button does the same
    EXPECT_EQ(visibleIn(OverlayImageText), (std::vector<bool>{true, true}));

    EXPECT_TRUE(viewer.Checked(ID_SHOW_REFERENCE_LINE));
    viewer.Key(QKeySequence(Qt::Key_R))->trigger();
    EXPECT_EQ(visibleIn(OverlayReferenceLine), (std::vector<bool>{false, false}));
    EXPECT_FALSE(viewer.Checked(ID_SHOW_REFERENCE_LINE));

    // Patient data: the application's flag, checked in every window.
    EXPECT_FALSE(viewer.Checked(ID_HIDE_PATIENT_DATA));
    viewer.frame->ExecuteCommand(ID_HIDE_PATIENT_DATA);
    EXPECT_TRUE(viewer.app.GetHidePatientData());
    EXPECT_TRUE(viewer.Checked(ID_HIDE_PATIENT_DATA));
    viewer.frame->ExecuteCommand(ID_HIDE_PATIENT_DATA);
    EXPECT_FALSE(viewer.app.GetHidePatientData());
}

TEST(ViewerCommandTest, ACascadeWindowTakesTheCommandsForItsWholeGrid)
{
    Viewer viewer;
    const SeriesPtr series = viewer.Show(0, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
    series->SetLoadCompleted(true);
    ASSERT_TRUE(viewer.frame->ExecuteCommand(ID_OPEN_CASCADE_WINDOW));
    ASSERT_EQ(viewer.app.GetExtraFrames().size(), 1u);
    const QPointer<CMainFrame> cascade = viewer.app.GetExtraFrames().front();
    std::vector<std::shared_ptr<Cell>> shown;
    for (const std::shared_ptr<Cell>& cell : cascade->GetCells())
        if (cell->GetImage())
            shown.push_back(cell);
    ASSERT_EQ(shown.size(), 3u);

    // A colour table, a preset and the corner texts: every cell of the grid at once.
    EXPECT_TRUE(cascade->ExecuteCommand(ID_COLOR_TABLE_HOT_IRON));
    EXPECT_TRUE(cascade->QueryCommand(ID_COLOR_TABLE_HOT_IRON).checked);
    EXPECT_TRUE(cascade->ExecuteCommand(ToolWindowBrain));
    EXPECT_TRUE(cascade->ExecuteCommand(ID_SHOW_IMAGE_TEXT));
    for (const std::shared_ptr<Cell>& cell : shown)
    {
        EXPECT_TRUE(
            LUTUtility::IsSameTable(cell->GetColorTable(), LUTUtility::GetInstance()->GetLUT(ID_COLOR_TABLE_HOT_IRON)));
        EXPECT_EQ(WindowOf(cell), std::make_pair(80.0, 35.0));
        EXPECT_FALSE(cell->GetOverlay(OverlayImageText)->GetGraphics().at(0)->IsVisible());
    }
    // Its switches are its own.
    EXPECT_TRUE(viewer.control->ShowImageText);
    EXPECT_EQ(viewer.Cell(0)->GetColorTable(), nullptr);
}

namespace
{
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    std::vector<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};
} // namespace

TEST(ViewerCommandTest, HelpOpensTheHelpDocument)
{
    Viewer viewer;
    KastorinTest::TemporaryFolder folder;
    std::ofstream(folder.File("KASTORIN.html")) << "help";
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.Path())));
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "Open");
    viewer.Key(QKeySequence(Qt::Key_F1))->trigger();
    EXPECT_TRUE(viewer.frame->ExecuteCommand(ID_HELP_MENU));
    QDesktopServices::unsetUrlHandler("file");
    QDir::setCurrent(previous);
    ASSERT_EQ(recorder.urls.size(), 2u);
    EXPECT_EQ(recorder.urls[0].fileName(), "KASTORIN.html");
}

TEST(ViewerCommandTest, ToolbarShowsStatesAtOnceAndANarrowWindowKeepsEveryButton)
{
    Viewer viewer;
    CQevMFCToolBar* toolBar = viewer.frame->GetToolBar();
    QevMFCToolBarButton* fit = toolBar->FindButton(ToolFitWindow);
    QevMFCToolBarButton* zoom = toolBar->FindButton(ToolZoom);
    ASSERT_TRUE(fit && zoom);
    EXPECT_FALSE(fit->isEnabled());
    EXPECT_EQ(fit->GetDrawState(), QevMFCToolBarButton::StateDisabled);
    // Showing a series enables the buttons without waiting for the idle pass.
    viewer.Show(0, Recipe("CT", "1.2.826.0.1.3680043.10.7.1.3"));
    EXPECT_TRUE(fit->isEnabled());
    // A clicked button does not stay lit once the cursor has gone; a tool stays checked.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(fit, &enter);
    fit->click();
    QCursor::setPos(viewer.frame->mapToGlobal(QPoint(500, 400)));
    EXPECT_EQ(fit->GetDrawState(), QevMFCToolBarButton::StateNormal);
    zoom->click();
    EXPECT_EQ(zoom->GetDrawState(), QevMFCToolBarButton::StateChecked);

    // Wide: one row, every button shown, the picture at the right.
    viewer.frame->resize(1400, 700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(toolBar->IsOverflowing());
    for (QevMFCToolBarButton* button : toolBar->GetButtons())
        EXPECT_TRUE(button->isVisible()) << button->GetCommandId();
    EXPECT_FALSE(toolBar->PictureRect().isEmpty());

    // As narrow as the window goes: the chevron stands in for what does not fit, without the
    // picture, and opens the rest.
    viewer.frame->resize(CMainFrame::kMinimumWidth, 700);
    QCoreApplication::processEvents();
    ASSERT_TRUE(toolBar->IsOverflowing());
    std::vector<unsigned int> hidden;
    for (QevMFCToolBarButton* button : toolBar->GetButtons())
        if (!button->isVisible())
            hidden.push_back(button->GetCommandId());
    EXPECT_FALSE(hidden.empty());
    EXPECT_TRUE(toolBar->PictureRect().isEmpty());
    EXPECT_LE(toolBar->LastButtonRight(), toolBar->GetExtensionButton()->x());
    toolBar->GetExtensionButton()->click();
    const auto allShown = [toolBar] {
        const auto buttons = toolBar->GetButtons();
        return std::all_of(buttons.begin(), buttons.end(), [](QWidget* button) { return button->isVisible(); });
    };
    EXPECT_TRUE(WaitFor(allShown));
    // A button that was out of reach works from there.
    QevMFCToolBarButton* help = toolBar->FindButton(ID_HELP_MENU);
    ASSERT_NE(help, nullptr);
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), ID_HELP_MENU), hidden.end());
    EXPECT_TRUE(help->isEnabled());
}

TEST(ViewerCommandTest, AnUnfoldedToolbarFoldsWhenTheWindowGrowsAgain)
{
    Viewer viewer;
    CQevMFCToolBar* toolBar = viewer.frame->GetToolBar();
    QToolButton* chevron = toolBar->GetExtensionButton();
    ASSERT_NE(chevron, nullptr);
    const auto hiddenButtons = [toolBar] {
        const auto buttons = toolBar->GetButtons();
        return std::count_if(buttons.begin(), buttons.end(), [](QWidget* button) { return !button->isVisible(); });
    };
    // One row without chevron and with the picture, as a wide window shows it.
    const auto whole = [&] {
        return !toolBar->IsOverflowing() && !chevron->isVisible() && !toolBar->IsUnfolded() && hiddenButtons() == 0 &&
               !toolBar->PictureRect().isEmpty();
    };
    const auto narrow = [&] {
        return toolBar->IsOverflowing() && hiddenButtons() > 0 && toolBar->PictureRect().isEmpty();
    };

    viewer.frame->resize(1400, 700);
    ASSERT_TRUE(WaitFor(whole));
    const int rowHeight = toolBar->height();
    for (const bool unfold : {false, true, true})
    {
        viewer.frame->resize(CMainFrame::kMinimumWidth, 700);
        ASSERT_TRUE(WaitFor(narrow)) << unfold;
        if (unfold)
        {
            // The user unfolds the row to reach a button that has no room...
            chevron->click();
            ASSERT_TRUE(WaitFor([&] { return toolBar->IsUnfolded() && hiddenButtons() == 0; }));
            EXPECT_GT(toolBar->height(), rowHeight);
        }
        // ... and widens the window again: the whole row, its picture, no empty chevron.
        viewer.frame->resize(1400, 700);
        EXPECT_TRUE(WaitFor(whole)) << unfold << " chevron " << chevron->isVisible() << " hidden " << hiddenButtons();
        EXPECT_EQ(toolBar->height(), rowHeight);
    }
    // Unfolded, then a little wider: every button fits, though the picture does not.
    viewer.frame->resize(CMainFrame::kMinimumWidth, 700);
    ASSERT_TRUE(WaitFor(narrow));
    chevron->click();
    ASSERT_TRUE(WaitFor([&] { return toolBar->IsUnfolded(); }));
    viewer.frame->resize(1000, 700);
    EXPECT_TRUE(WaitFor([&] {
        return !toolBar->IsOverflowing() && !toolBar->IsUnfolded() && hiddenButtons() == 0 &&
               toolBar->height() == rowHeight;
    }));
}

#include "ViewerCommandTest.moc"
