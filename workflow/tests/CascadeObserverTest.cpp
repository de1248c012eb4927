// The 2D observers wired as in a cascade window: the change goes to the SeriesDataModel, whose
// observer applies it to every cell.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "cells/DragMoveModel.h"
#include "cells/IAction.h"
#include "cells/ModelChange.h"
#include "cells/TDCell.h"
#include "foundation/Vector3D.h"
#include "scene/SceneBase.h"
#include "workflow/CasCadePageObserver.h"
#include "workflow/LUTUtility.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/SeriesDataObserver.h"
#include "workflow/TDFitWindowObserver.h"
#include "workflow/TDPanObserver.h"
#include "workflow/TDResetObserver.h"
#include "workflow/TDRotate2DObserver.h"
#include "workflow/TDWindowingObserver.h"
#include "workflow/TDZoomObserver.h"
#include "workflow/ToolId.h"
#include "workflow/tests/TD2DTestSupport.h"

using namespace TD2DTest;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

// The wiring of a cascade window over `rows` x `columns` cells showing one series.
struct Cascade
{
    // Builds the window in the order the parts depend on: sized cells first, then the series and
    // grid in the model, then the drag observers, and last the data observer that fills the cells.
    Cascade(int imageCount, int rows, int columns)
        : series(AxialSeries("CT", imageCount, 0.0, 1.0, "1.2.3.4")),
          dragModel(std::make_shared<DragMoveModel>()),
          model(std::make_shared<SeriesDataModel>()),
          dataObserver(std::make_shared<SeriesDataObserver>()),
          counter(std::make_shared<KastorinTest::CountingObserver>())
    {
        for (int i = 0; i < rows * columns; ++i)
        {
            auto cell = std::make_shared<TDCell>();
            // The numbers in the tests rest on this size: a zoom step divides by the height of
            // 100, and the view's centre lies at (49.5, 49.5).
            cell->GetScene()->Resize(100, 100);
            auto delegate = std::make_shared<KastorinTest::CountingObserver>();
            cell->SetImageDelegate(delegate);
            cells.push_back(cell);
            delegates.push_back(delegate);
        }
        model->SetSeries(series);
        model->Rows = rows;
        model->Columns = columns;
        const std::vector<std::shared_ptr<DragMoveObserver>> observers = {
            std::make_shared<CasCadePageObserver>(), std::make_shared<TDZoomObserver>(),
            std::make_shared<TDPanObserver>(),       std::make_shared<TDRotate2DObserver>(),
            std::make_shared<TDWindowingObserver>(), std::make_shared<TDFitWindowObserver>(),
            std::make_shared<TDResetObserver>()};
        for (const auto& observer : observers)
        {
            // Each observer needs both models: it reads the step from the drag model and passes
            // the result on through the series model.
            observer->SetDragMoveModel(dragModel);
            observer->SetDataModel(model);
            dragModel->Attach(observer);
        }
        dataObserver->SetCells(cells);
        dataObserver->SetSeriesDataModel(model);
        model->Attach(dataObserver);
        model->Attach(counter);
        // Fills the cells with their images and settings without asking for a frame. It also
        // reaches the counter, so tests compare counts before and after instead of expecting fixed
        // ones.
        model->Notify(ChangeAll | ChangeNoRefresh);
    }
    // Runs before the members are destroyed, so no rendering is under way while the cells and
    // delegates go.
    ~Cascade() { VornDicomScene::SceneBase::WaitForRenderThread(); }

    // Cell, points and phase must be in the model before Notify, because the observers read them
    // during that call. An index outside the grid throws.
    void Step(int cell, int code, int phase, Vector2D start, Vector2D current)
    {
        dragModel->SetCell(cells.at(static_cast<std::size_t>(cell)));
        dragModel->SetDrag(start, current, phase);
        dragModel->Notify(code);
    }
    // Sends a command that needs only a cell: no points or phase are written, and the cell is
    // taken out again afterwards.
    void Command(int cell, int code)
    {
        dragModel->SetCell(cells.at(static_cast<std::size_t>(cell)));
        dragModel->Notify(code);
        dragModel->ClearCell();
    }
    // Waits for the render thread first, so that frames still in progress are included in the
    // count.
    int Frames(int cell)
    {
        VornDicomScene::SceneBase::WaitForRenderThread();
        return delegates.at(static_cast<std::size_t>(cell))->updates.load();
    }

    SeriesPtr series;
    std::shared_ptr<DragMoveModel> dragModel;
    std::shared_ptr<SeriesDataModel> model;
    std::shared_ptr<SeriesDataObserver> dataObserver;
    std::shared_ptr<KastorinTest::CountingObserver> counter;
    std::vector<std::shared_ptr<Cell>> cells;
    std::vector<std::shared_ptr<KastorinTest::CountingObserver>> delegates;
};

} // namespace

// With 40 images in 16 cells the last start that fills the grid is 40 - 16 = 24, so a wheel step
// far past the end stops there and cell k shows image 24 + k.
TEST(CascadePaging, TheFirstImageMovesBetweenZeroAndTheLastFullGrid)
{
    Cascade cascade(40, 4, 4);
    cascade.Step(0, ToolPage, DragWheel, Vector2D(0, 0), Vector2D(100, 100));
    EXPECT_EQ(cascade.model->FirstImageIndex, 24);
    for (std::size_t k = 0; k < cascade.cells.size(); ++k)
        EXPECT_EQ(cascade.cells[k]->GetImageIndex(), 24 + static_cast<int>(k)) << k;

    const int notified = cascade.counter->updates;
    cascade.Step(0, ToolPage, DragWheel, Vector2D(0, 0), Vector2D(1, 1));
    EXPECT_EQ(cascade.model->FirstImageIndex, 24);
    EXPECT_EQ(cascade.counter->updates, notified); // nothing moved, nobody told

    // Sent from another cell than before: the whole grid pages whichever cell is under the mouse.
    // A step of 30 back from 24 would end below zero and stops at 0.
    cascade.Step(3, ToolPage, DragWheel, Vector2D(0, 0), Vector2D(-30, -30));
    EXPECT_EQ(cascade.model->FirstImageIndex, 0);

    // A grid larger than the series pages nowhere.
    Cascade small(5, 3, 3);
    // Five images in nine cells would give a last start of -4; the first image has to stay at 0
    // instead.
    small.Step(0, ToolPage, DragWheel, Vector2D(0, 0), Vector2D(2, 2));
    EXPECT_EQ(small.model->FirstImageIndex, 0);
}

TEST(CascadeDataObserver, CellsShowConsecutiveImagesWithTheModelsWindowAndRenderOnlyWhenAsked)
{
    Cascade cascade(10, 2, 2);
    for (std::size_t k = 0; k < cascade.cells.size(); ++k)
    {
        EXPECT_EQ(cascade.cells[k]->GetSeries(), cascade.series);
        EXPECT_EQ(cascade.cells[k]->GetImageIndex(), static_cast<int>(k));
        double width = 0, center = 0;
        cascade.cells[k]->GetWindowLevel(width, center);
        EXPECT_DOUBLE_EQ(width, 400);
        EXPECT_DOUBLE_EQ(center, 40);
        EXPECT_EQ(cascade.Frames(static_cast<int>(k)), 0) << "the first notification renders nothing";
    }
    cascade.model->SetWindow(100, 20);
    // Sent without ChangeNoRefresh, so this time each cell must also produce a frame.
    cascade.model->Notify(ChangeWindow);
    for (std::size_t k = 0; k < cascade.cells.size(); ++k)
    {
        double width = 0, center = 0;
        cascade.cells[k]->GetWindowLevel(width, center);
        EXPECT_DOUBLE_EQ(width, 100);
        EXPECT_GT(cascade.Frames(static_cast<int>(k)), 0);
    }
}

TEST(CascadeDataObserver, AColourTableChangeReachesEveryCellEvenWhenTheTablesBeginAlike)
{
    Cascade cascade(10, 2, 2);
    const unsigned char* first = LUTUtility::GetInstance()->GetLUT(512);
    const unsigned char* second = LUTUtility::GetInstance()->GetLUT(531);
    ASSERT_TRUE(first && second);
    // Two tables that agree in their first 256 bytes would defeat a partial comparison.
    std::vector<unsigned char> lookalike(first, first + 768);
    // Flipping all bits of byte 700 guarantees a difference, and one that lies well behind the
    // first 256 bytes.
    lookalike[700] = static_cast<unsigned char>(lookalike[700] ^ 0xFF);

    // The cast is needed because a braced list must have elements of one type and data() of this
    // vector returns a pointer to non-const bytes.
    for (const unsigned char* table : {first, second, static_cast<const unsigned char*>(lookalike.data())})
    {
        cascade.model->SetColorTable(table, 512);
        cascade.model->Notify(ChangeColorTable);
        for (const auto& cell : cascade.cells)
            EXPECT_TRUE(LUTUtility::IsSameTable(cell->GetColorTable(), table));
    }
    // A null table takes the cells back to having no colour table at all.
    cascade.model->SetColorTable(nullptr, -1);
    cascade.model->Notify(ChangeColorTable);
    for (const auto& cell : cascade.cells)
        EXPECT_EQ(cell->GetColorTable(), nullptr);
}

TEST(CascadeDragObservers, AZoomPanOrWindowOfOneCellGoesThroughTheModelToAll)
{
    Cascade cascade(10, 2, 2);
    // Moving up 50 pixels in a height of 100 gives a factor of e^(50 / 100), about 1.649. For now
    // only the dragged cell has it.
    cascade.Step(1, ToolZoom, DragMoving, Vector2D(50, 60), Vector2D(50, 10));
    EXPECT_DOUBLE_EQ(cascade.model->GetZoom(), 1.0); // not while the button is held
    // Start and end are the same point, so the release adds no zoom; it only hands the cell's
    // final value to the model.
    cascade.Step(1, ToolZoom, DragReleased, Vector2D(50, 10), Vector2D(50, 10));
    const double zoom = cascade.cells[1]->GetScene()->GetZoomFactor();
    EXPECT_NEAR(zoom, std::exp(0.5), 1e-9);
    EXPECT_DOUBLE_EQ(cascade.model->GetZoom(), zoom);

    cascade.Step(2, ToolPan, DragMoving, Vector2D(50, 50), Vector2D(61, 43));
    cascade.Step(2, ToolPan, DragReleased, Vector2D(61, 43), Vector2D(61, 43));
    const Vector2D centre = cascade.cells[2]->GetImageCentre();
    for (const auto& cell : cascade.cells)
    {
        // Checked again after the pan: passing on the new centre must not disturb the zoom that
        // was spread before.
        EXPECT_NEAR(cell->GetScene()->GetZoomFactor(), zoom, 1e-9);
        EXPECT_NEAR(cell->GetImageCentre().x, centre.x, 1e-9);
        EXPECT_NEAR(cell->GetImageCentre().y, centre.y, 1e-9);
    }

    cascade.Step(0, ToolWindowing, DragMoving, Vector2D(50, 50), Vector2D(70, 30));
    cascade.Step(0, ToolWindowing, DragReleased, Vector2D(70, 30), Vector2D(70, 30));
    double width = 0, center = 0, modelWidth = 0, modelCenter = 0;
    cascade.cells[0]->GetWindowLevel(width, center);
    cascade.model->GetWindow(modelWidth, modelCenter);
    // Makes sure the drag changed the width at all; otherwise the comparisons that follow would
    // hold even if nothing had been spread.
    EXPECT_NE(width, 400.0);
    EXPECT_DOUBLE_EQ(modelWidth, width);
    for (const auto& cell : cascade.cells)
    {
        double w = 0, c = 0;
        cell->GetWindowLevel(w, c);
        EXPECT_DOUBLE_EQ(w, width);
        EXPECT_DOUBLE_EQ(c, center);
    }
}

TEST(CascadeDragObservers, RotationTurnsEveryCellAndResetTurnsThemBackUpright)
{
    Cascade cascade(10, 2, 2);
    // Upright: a cell that was never turned.
    auto unturned = std::make_shared<TDCell>();
    unturned->GetScene()->Resize(100, 100);
    unturned->SetSeries(cascade.series);
    Vector3D uprightUp, uprightLeft;
    ASSERT_TRUE(unturned->GetViewOrientation(uprightUp, uprightLeft));
    Vector3D up0, left0;
    ASSERT_TRUE(cascade.cells[0]->GetViewOrientation(up0, left0));
    // The series model starts its cells upright.
    EXPECT_NEAR((up0 - uprightUp).Length(), 0.0, 1e-9);
    EXPECT_NEAR((left0 - uprightLeft).Length(), 0.0, 1e-9);

    // A quarter turn about the view's centre (49.5, 49.5).
    cascade.Step(3, ToolPlaneRotate, DragMoving, Vector2D(89.5, 49.5), Vector2D(49.5, 89.5));
    cascade.Step(3, ToolPlaneRotate, DragReleased, Vector2D(49.5, 89.5), Vector2D(49.5, 89.5));
    Vector3D turnedUp, turnedLeft;
    ASSERT_TRUE(cascade.cells[3]->GetViewOrientation(turnedUp, turnedLeft));
    // The old and new up directions must be perpendicular; the sign of the turn is not checked
    // here.
    EXPECT_NEAR(turnedUp.DotProduct(up0), 0.0, 1e-9); // a quarter turn
    for (const auto& cell : cascade.cells)
    {
        Vector3D up, left;
        ASSERT_TRUE(cell->GetViewOrientation(up, left));
        EXPECT_NEAR((up - turnedUp).Length(), 0.0, 1e-9);
        // The release has to end interactive mode in the cells that merely followed as well as in
        // the dragged one.
        EXPECT_FALSE(cell->IsInteractiveMode());
    }

    // Zooms one cell directly, without a drag step, so the grid is uneven when the reset arrives.
    cascade.cells[0]->Zoom(3.0);
    // The reset is sent for cell 0 only, yet every cell must end upright, at zoom 1 and with its
    // image centre at (0, 0).
    cascade.Command(0, ToolResetCell);
    for (const auto& cell : cascade.cells)
    {
        Vector3D up, left;
        ASSERT_TRUE(cell->GetViewOrientation(up, left));
        EXPECT_NEAR((up - uprightUp).Length(), 0.0, 1e-9);
        EXPECT_NEAR((left - uprightLeft).Length(), 0.0, 1e-9);
        EXPECT_NEAR(cell->GetScene()->GetZoomFactor(), 1.0, 1e-9);
        const Vector2D centre = cell->GetImageCentre();
        EXPECT_NEAR(centre.x, 0.0, 1e-9);
        EXPECT_NEAR(centre.y, 0.0, 1e-9);
    }
}
