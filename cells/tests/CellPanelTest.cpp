/*
 * Checks the geometry and behaviour of the panels around the cell windows: the frame and scroll
 * bar of a single panel, and the viewer that lays out one panel per leaf, maximises one, keeps one
 * active and pages by key or bar. Input on a bar does not move the cell directly; it is queued and
 * goes through the drag model for a single cell, or through the image data model for the whole
 * grid. The way back is a separate step, in which the sync call writes the state of the cell or
 * model into the bar. Tests therefore settle the event loop after input, and sync before they read
 * the bar.
 */
#include "cells/tests/CellWindowFakes.h"

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/CommandIds.h"
#include "cells/LayoutManager.h"
#include "cells/QevScrollBar.h"
#include "cells/ViewerPanel.h"
#include "cells/testsupport/PaintCounter.h"
#include "platform/ResourceUtility.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>

using namespace CellWindowTest;

namespace
{

// The index is stored without a check against the count, so a test can also start from a negative
// one.
std::shared_ptr<PagedCell> Paged(int count, int index)
{
    auto cell = std::make_shared<PagedCell>();
    cell->count = count;
    cell->index = index;
    return cell;
}

// processEvents does not carry out deleteLater while no event loop is running, so the deferred
// deletions are sent by hand. Without the second call a replaced panel would still exist when a
// test asks whether it is gone.
void Settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A shown viewer whose frame already knows it, with an image data model attached to a recorder.
// The model is set before the frame is shown, and the constructor settles, so a test starts with
// no events waiting.
struct Grid
{
    TestFrame frame;
    ViewerPanel* viewer = new ViewerPanel(&frame);
    std::shared_ptr<CountingDataModel> data = std::make_shared<CountingDataModel>();
    std::shared_ptr<EventRecorder> dataEvents = std::make_shared<EventRecorder>();

    explicit Grid(int width = 800, int height = 600)
    {
        frame.viewer = viewer;
        frame.resize(width, height);
        viewer->setGeometry(0, 0, width, height);
        data->Attach(dataEvents);
        frame.control->SetModel(ModelImageData, data);
        frame.show();
        Settle();
    }
    // The index is not checked. The pointer belongs to the present set of panels and must not be
    // kept across CreateCellPanels, which replaces them.
    CCellControl* Control(int i) const { return viewer->GetCellPanels()[static_cast<std::size_t>(i)]->GetCellControl(); }
    std::vector<QRect> Geometries() const
    {
        std::vector<QRect> out;
        for (CellPanel* panel : viewer->GetCellPanels())
            out.push_back(panel->geometry());
        return out;
    }
    // Asks the layout itself for the expected places, so that a test need not spell them out for a
    // large grid. QRect::right() is the last column inside, while the layout works with exclusive
    // edges: an area 800 wide from 0 has right() 799 and is passed as 800.
    std::vector<QRect> Leaves(const QRect& area) const
    {
        std::vector<LayoutRect> leaves;
        viewer->GetLayout()->CalculateRects({area.left(), area.top(), area.right() + 1, area.bottom() + 1},
                                            viewer->GetLayout()->GetRoot(), leaves);
        std::vector<QRect> out;
        for (const LayoutRect& r : leaves)
            out.emplace_back(r.left, r.top, r.Width(), r.Height());
        return out;
    }
};

} // namespace

TEST(CellPanel, FramesTheCellWindowAndKeepsTheScrollBarOnTheRightInnerEdge)
{
    QWidget parent;
    auto* panel = new CellPanel(&parent);
    panel->setGeometry(0, 0, 200, 100);
    parent.show();
    Settle();
    // Scroll bar at x 187 to 198, y 1 to 98; cell window (1, 1) to (187, 99) exclusive.
    EXPECT_EQ(panel->GetScrollBar()->geometry(), QRect(187, 1, 12, 98));
    EXPECT_EQ(panel->GetCellControl()->geometry(), QRect(1, 1, 186, 98));
    EXPECT_EQ(panel->GetScrollBar()->GetPage(), 1.0);

    panel->SetScrollBarShown(false);
    // The cell window takes over the 12 columns of the hidden bar: 186 + 12 = 198, which leaves
    // one frame pixel on each side.
    EXPECT_EQ(panel->GetCellControl()->geometry(), QRect(1, 1, 198, 98));
    panel->resize(150, 80); // the hidden bar still follows the edge
    EXPECT_EQ(panel->GetScrollBar()->geometry(), QRect(137, 1, 12, 78));
    EXPECT_EQ(panel->GetCellControl()->geometry(), QRect(1, 1, 148, 78));
    EXPECT_FALSE(panel->GetScrollBar()->isVisible());

    // The outermost ring shows the active state.
    const QPoint ring[] = {{0, 0}, {149, 0}, {0, 79}, {149, 79}, {70, 0}, {0, 40}};
    QImage shot = panel->grab().toImage();
    for (const QPoint& p : ring)
        EXPECT_EQ(shot.pixelColor(p), QColor(0, 0, 0)) << p.x() << "," << p.y();
    panel->GetCellControl()->SetActiveFlag(true);
    panel->RedrawFrame();
    shot = panel->grab().toImage();
    for (const QPoint& p : ring)
        EXPECT_EQ(shot.pixelColor(p), QColor(77, 165, 255)) << p.x() << "," << p.y();
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 0, 0)); // the cell window inside
}

TEST(CellPanel, ScrollBarFollowsTheCellsImageAndPagesIt)
{
    struct Case
    {
        const char* name;
        int count, index;
        double maximum, position;
    };
    // The maximum is the last index, count - 1, and neither it nor the position goes below 0. With
    // no images the formula alone would give -1.
    const std::vector<Case> cases = {
        {"one image", 1, 0, 0, 0},
        {"ten images", 10, 4, 9, 4},
        {"no images (a 3D cell)", 0, 0, 0, 0},
        {"a negative index shows as 0", 10, -3, 9, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        TestFrame frame;
        auto* panel = new CellPanel(&frame);
        panel->setGeometry(0, 0, 120, 200);
        panel->GetCellControl()->SetCell(Paged(test.count, test.index));
        // Set to something that none of the cases expects, so a sync that left the bar alone would
        // be noticed.
        panel->GetScrollBar()->SetMaximum(3); // a stale value
        panel->SyncScrollBar();
        EXPECT_EQ(panel->GetScrollBar()->GetMaximum(), test.maximum);
        EXPECT_EQ(panel->GetScrollBar()->GetPosition(), test.position);
    }

    // A click on the track pages the cell through the drag model; while the thumb is dragged the
    // cell's own changes are not written into the bar.
    TestFrame frame;
    auto* panel = new CellPanel(&frame);
    panel->setGeometry(0, 0, 120, 200);
    auto cell = Paged(10, 2);
    panel->GetCellControl()->SetCell(cell);
    frame.show();
    Settle();
    panel->SyncScrollBar();
    QevScrollBar* bar = panel->GetScrollBar();
    bar->grab(); // paints, placing the thumb: 20 px at (2 / 9) x (198 - 20) = 39
    ASSERT_EQ(bar->GetThumbRect().top(), 39);
    // The thumb covers the rows 39 to 58, so 150 is on the track below it and asks for one page
    // forward. The bar's page is 1 here, which gives a step of 1 and takes the cell from image 2
    // to 3.
    SendMouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, {6, 150}, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseButtonRelease, Qt::LeftButton, {6, 150});
    EXPECT_EQ(cell->index, 2); // queued
    Settle();
    EXPECT_EQ(cell->index, 3);
    ASSERT_EQ(frame.paging->steps.size(), 1u);
    EXPECT_EQ(frame.paging->steps.front().current.x, 1.0);

    // Paints again before the thumb is read, because its rectangle is placed by painting and would
    // still be the one for image 2.
    bar->grab();
    SendMouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, bar->GetThumbRect().center(), Qt::LeftButton);
    ASSERT_TRUE(bar->IsDragging());
    // The cell moves on while the user holds the thumb. The bar must stay at 3 or the thumb would
    // jump away under the mouse; the first sync after the release brings it to 7.
    cell->index = 7;
    panel->SyncScrollBar();
    EXPECT_EQ(bar->GetPosition(), 3.0);
    SendMouse(bar, QEvent::MouseButtonRelease, Qt::LeftButton, bar->GetThumbRect().center());
    panel->SyncScrollBar();
    EXPECT_EQ(bar->GetPosition(), 7.0);
}

TEST(CellPanel, ScrollBarPaintsOnceForTheChangesOfOneTurn)
{
    // A loading series changes the bar with each batch of slices and each frame.
    TestFrame frame;
    auto* panel = new CellPanel(&frame);
    panel->setGeometry(0, 0, 120, 200);
    auto cell = Paged(10, 0);
    panel->GetCellControl()->SetCell(cell);
    frame.show();
    // Brings the bar into step before settling, so the paint for this first change is done when
    // counting starts.
    panel->SyncScrollBar();
    Settle();
    KastorinTest::PaintCounter counter;
    panel->GetScrollBar()->installEventFilter(&counter);
    for (int more = 1; more <= 20; ++more)
    {
        cell->count = 10 + more;
        cell->index = more;
        panel->SyncScrollBar();
    }
    // Nothing may be painted inside the loop. The single paint that follows shows the last values:
    // 30 images give a maximum of 29, with the position at 20.
    EXPECT_EQ(counter.paints, 0);
    Settle();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(panel->GetScrollBar()->GetMaximum(), 29.0);
    EXPECT_EQ(panel->GetScrollBar()->GetPosition(), 20.0);
}

TEST(ViewerPanel, PlacesOnePanelPerLeafOverAGreyBackground)
{
    Grid grid;
    ASSERT_EQ(grid.viewer->GetCellPanels().size(), 4u);
    // The 2 x 2 grid leaves one grey column and one grey row between the panels: 400 + 1 + 399 =
    // 800 across and 300 + 1 + 299 = 600 down. The pixels tested below at x 400 and y 300 lie in
    // those gaps.
    const std::vector<QRect> expected = {QRect(0, 0, 400, 300), QRect(401, 0, 399, 300), QRect(0, 301, 400, 299),
                                         QRect(401, 301, 399, 299)};
    EXPECT_EQ(grid.Geometries(), expected);
    for (CellPanel* panel : grid.viewer->GetCellPanels())
        EXPECT_TRUE(panel->isVisible());
    const QImage shot = grid.viewer->grab().toImage();
    EXPECT_EQ(shot.pixelColor(400, 100), QColor(109, 109, 109));
    EXPECT_EQ(shot.pixelColor(200, 300), QColor(109, 109, 109));
    EXPECT_EQ(shot.pixelColor(399, 100), QColor(0, 0, 0)); // a panel's frame

    // A new layout: old panels go, one new panel per leaf.
    QPointer<CellPanel> old = grid.viewer->GetCellPanels().front();
    grid.viewer->GetLayout()->LoadLayout(ResourceUtility::LoadXML(612));
    grid.viewer->CreateCellPanels();
    ASSERT_EQ(grid.viewer->GetCellPanels().size(), 9u);
    // The order matters: the layout is loaded first, the panels are made from its leaves, and
    // their windows are created and placed last. The geometries are compared only after this call.
    grid.viewer->CreateCellPanelWindows();
    EXPECT_EQ(grid.Geometries(), grid.Leaves(QRect(0, 0, 800, 600)));
    Settle();
    EXPECT_TRUE(old.isNull());

    // The cascade scroll bar takes the rightmost 12 pixels.
    grid.viewer->SetScrollBarShown(true);
    EXPECT_EQ(grid.viewer->GetCellArea(), QRect(0, 0, 788, 600));
    EXPECT_EQ(grid.viewer->GetScrollBar()->geometry(), QRect(788, 0, 12, 600));
    EXPECT_EQ(grid.Geometries(), grid.Leaves(QRect(0, 0, 788, 600)));
}

TEST(ViewerPanel, DoubleClickMaximisesACellAndASecondOneRestoresTheGrid)
{
    Grid grid;
    for (int i = 0; i < 4; ++i)
        grid.Control(i)->SetCell(Paged(1, 0)); // no actions: nothing takes the double click
    // Taken before anything is maximised, as the state that both ways of restoring have to bring
    // back exactly.
    const std::vector<QRect> grid4 = grid.Geometries();
    CellPanel* second = grid.viewer->GetCellPanels()[1];

    SendMouse(grid.Control(1), QEvent::MouseButtonDblClick, Qt::LeftButton, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(grid.viewer->GetMaximizedPanel(), second);
    EXPECT_EQ(second->geometry(), QRect(0, 0, 800, 600));
    for (CellPanel* panel : grid.viewer->GetCellPanels())
        EXPECT_EQ(panel->isVisible(), panel == second);

    // Resizing keeps it over the whole area.
    grid.viewer->resize(640, 480);
    // Read right after the resize without settling: the maximised panel has to follow the new size
    // within the resize itself.
    EXPECT_EQ(second->geometry(), QRect(0, 0, 640, 480));
    grid.viewer->resize(800, 600);

    // Another control's double click would move the maximised place; its own restores.
    SendMouse(grid.Control(1), QEvent::MouseButtonDblClick, Qt::LeftButton, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(grid.viewer->GetMaximizedPanel(), nullptr);
    EXPECT_EQ(grid.Geometries(), grid4);
    for (CellPanel* panel : grid.viewer->GetCellPanels())
        EXPECT_TRUE(panel->isVisible());

    // Toggling another control while one is maximised does not restore the grid; it hands the
    // place over, and the first panel is hidden again. Null names no control and just restores.
    grid.viewer->ToggleMaximize(grid.Control(0));
    grid.viewer->ToggleMaximize(grid.Control(3));
    EXPECT_EQ(grid.viewer->GetMaximizedPanel(), grid.viewer->GetCellPanels()[3]);
    EXPECT_FALSE(grid.viewer->GetCellPanels()[0]->isVisible());
    grid.viewer->ToggleMaximize(nullptr);
    EXPECT_EQ(grid.Geometries(), grid4);
}

TEST(ViewerPanel, KeepsOneActiveCellAndPagesItFromTheKeyboard)
{
    Grid grid;
    std::vector<std::shared_ptr<PagedCell>> cells;
    for (int i = 0; i < 4; ++i)
    {
        cells.push_back(Paged(10, 5));
        grid.Control(i)->SetCell(cells.back());
    }

    // Without an active cell the keys do nothing.
    grid.viewer->OnPageKey(ID_KEY_UP);
    EXPECT_TRUE(grid.frame.paging->steps.empty());
    EXPECT_FALSE(grid.viewer->GetActiveCell());

    // A press makes the cell active through the frame.
    SendMouse(grid.Control(2), QEvent::MouseButtonPress, Qt::RightButton, {5, 5}, Qt::RightButton);
    SendMouse(grid.Control(2), QEvent::MouseButtonRelease, Qt::RightButton, {5, 5});
    EXPECT_EQ(grid.viewer->GetActiveCell(), cells[2]);
    // Activating a second cell has to take the state away from the first, which the check on the
    // control of cell 2 confirms.
    SendMouse(grid.Control(0), QEvent::MouseButtonPress, Qt::RightButton, {5, 5}, Qt::RightButton);
    SendMouse(grid.Control(0), QEvent::MouseButtonRelease, Qt::RightButton, {5, 5});
    EXPECT_EQ(grid.viewer->GetActiveCell(), cells[0]);
    EXPECT_FALSE(grid.Control(2)->IsActive());

    // Making the active cell active again repaints nothing.
    KastorinTest::PaintCounter counter;
    grid.viewer->GetCellPanels()[0]->installEventFilter(&counter);
    // Works off what the presses above still have waiting, and the reset after it drops those
    // paints from the count.
    Settle();
    counter.paints = 0;
    grid.viewer->SetActiveCellControl(grid.Control(0));
    Settle();
    EXPECT_EQ(counter.paints, 0);

    struct KeyCase
    {
        unsigned int key;
        int index;
    };
    // The cases build on each other, starting from image 5: three keys back give 4, 3, 2 and three
    // forward give 3, 4, 5. The page keys move by one image as well, as the grid's own bar is not
    // in use here.
    for (const KeyCase& k : {KeyCase{ID_KEY_UP, 4}, KeyCase{ID_KEY_LEFT, 3}, KeyCase{ID_KEY_PAGE_UP, 2},
                             KeyCase{ID_KEY_DOWN, 3}, KeyCase{ID_KEY_RIGHT, 4}, KeyCase{ID_KEY_PAGE_DOWN, 5}})
    {
        grid.viewer->OnPageKey(k.key);
        EXPECT_EQ(cells[0]->index, k.index) << k.key;
    }
    EXPECT_EQ(cells[2]->index, 5);
}

TEST(ViewerPanel, CascadeScrollBarPagesTheGridThroughTheImageDataModel)
{
    Grid grid;
    grid.viewer->SetScrollBarShown(true);
    QevScrollBar* bar = grid.viewer->GetScrollBar();
    // The bar counts in rows, not images. With four columns, first image 8 is row 2, and a page is
    // the four rows on show.
    grid.data->count = 40;
    grid.data->Rows = 4;
    grid.data->Columns = 4;
    grid.data->FirstImageIndex = 8;
    grid.viewer->SyncScrollBar();
    EXPECT_EQ(bar->GetPage(), 4.0);
    EXPECT_EQ(bar->GetMaximum(), 6.0); // 40 / 4 - 4
    EXPECT_EQ(bar->GetPosition(), 2.0);

    // Row 6 is written to the model as its first image, 6 * 4 = 24. The bar itself is read only
    // after the sync that follows.
    grid.viewer->OnPageKey(ID_KEY_PAGE_DOWN); // 2 + 4, clamped to 6
    EXPECT_EQ(grid.data->FirstImageIndex, 24);
    EXPECT_EQ(grid.dataEvents->events, std::vector<int>{1});
    grid.viewer->SyncScrollBar();
    EXPECT_EQ(bar->GetPosition(), 6.0);
    // The position is already the maximum, so the target equals the present one and the observers
    // must not be told again.
    grid.viewer->OnPageKey(ID_KEY_PAGE_DOWN); // at the end: nothing
    EXPECT_EQ(grid.dataEvents->events.size(), 1u);

    // 10 images in 4 x 4: nothing to scroll.
    grid.data->count = 10;
    grid.data->FirstImageIndex = 0;
    grid.viewer->SyncScrollBar();
    EXPECT_EQ(bar->GetMaximum(), 0.0);
    EXPECT_EQ(bar->GetPosition(), 0.0);
    grid.viewer->OnPageKey(ID_KEY_PAGE_UP); // at 0: nothing sent
    EXPECT_EQ(grid.dataEvents->events.size(), 1u);

    // Rows of 3: position 1.4 starts at image 4 (4.2 + 0.5 truncated); 1.45 gives 4 again.
    grid.data->Columns = 3;
    grid.viewer->ScrollTo(1.4);
    EXPECT_EQ(grid.data->FirstImageIndex, 4);
    EXPECT_EQ(grid.dataEvents->events.size(), 2u);
    // 1.45 * 3 + 0.5 = 4.85 is cut to 4, the image already first. An unchanged start sends no
    // event, which spares the grid an update for each small move of the thumb.
    grid.viewer->ScrollTo(1.45);
    EXPECT_EQ(grid.dataEvents->events.size(), 2u);

    // Before the frame sets the grid there are no columns: nothing is divided or written.
    grid.data->Columns = 0;
    grid.data->count = 40;
    grid.viewer->SyncScrollBar();
    grid.viewer->ScrollTo(3.0);
    EXPECT_EQ(bar->GetMaximum(), 0.0);
    EXPECT_EQ(bar->GetPage(), 4.0);
    EXPECT_EQ(grid.data->FirstImageIndex, 4);
    EXPECT_EQ(grid.dataEvents->events.size(), 2u);

    // A click on the bar's track scrolls by a page, through the model.
    grid.data->Columns = 4;
    grid.data->count = 40;
    grid.data->FirstImageIndex = 0;
    grid.viewer->SyncScrollBar();
    bar->grab();
    // The bar is 600 high and its thumb stands at the top, so 590 is on the track below it. One
    // page is four rows, and 4 rows of 4 columns make 16 the first image.
    SendMouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, {6, 590}, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseButtonRelease, Qt::LeftButton, {6, 590});
    Settle();
    EXPECT_EQ(grid.data->FirstImageIndex, 16);
}

TEST(ViewerPanel, RefreshCellsRepaintsEveryBoundCell)
{
    Grid grid;
    for (int i = 0; i < 4; ++i)
        grid.Control(i)->BindCell(Paged(10 + i, i));
    // The fourth cell is unbound before the refresh, so its bar must stay at 0. The other three
    // hold 10, 11 and 12 images and show 9, 10 and 11, which tells the panels apart if one took
    // its neighbour's values.
    grid.Control(3)->UnbindCell();
    grid.viewer->RefreshCells();
    Settle();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(grid.viewer->GetCellPanels()[static_cast<std::size_t>(i)]->GetScrollBar()->GetMaximum(),
                  i < 3 ? 9.0 + i : 0.0)
            << i;
}
