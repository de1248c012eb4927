/*
 * Checks how a drag step travels from a sender through a shared model to the observers attached to
 * it, and how such an observer passes a window setting on to other cells. A sender puts cell,
 * points and phase into the model and then calls Notify with a code; the observers read the step
 * back from the model, so that state has to be in place first. Points and phase stay in the model
 * from one step to the next, which is why each case of a table gets a fresh fixture. The tests
 * that count renders wait for the render thread before they look at a counter.
 */
#include "cells/DragMoveModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cells/TDCell.h"
#include "scene/SceneBase.h"
#include "workflow/DragMoveObserver.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolId.h"
#include "workflow/testsupport/TestWindows.h"

using VornDicomArithmetic::Vector2D;

namespace
{

// One step as an observer saw it. The cell is a bare address that is compared and printed but not
// dereferenced, so a record neither keeps its cell alive nor suffers when the cell is gone.
struct Record
{
    int code;
    const Cell* cell;
    int phase;
    double startX, startY, currentX, currentY;

    // Coordinates are compared exactly, which works because the tests send small whole numbers
    // that a double holds without rounding.
    bool operator==(const Record& o) const
    {
        return code == o.code && cell == o.cell && phase == o.phase && startX == o.startX && startY == o.startY &&
               currentX == o.currentX && currentY == o.currentY;
    }
};

// GoogleTest picks this up when a comparison of record lists fails; without it the message would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const Record& r)
{
    return out << "{" << r.code << ", cell " << r.cell << ", phase " << r.phase << ", (" << r.startX << ", "
               << r.startY << ") -> (" << r.currentX << ", " << r.currentY << ")}";
}

// An observer of some codes that writes down every step it acts on, the way every bus observer
// receives: its own codes only, nothing for a step whose cell is gone.
class RecordingObserver : public DragMoveObserver
{
public:
    // An empty list gives an observer that records nothing, which suits tests that call its other
    // methods directly.
    explicit RecordingObserver(std::vector<int> codes) : m_codes(std::move(codes)) {}

    void Update(int code) override
    {
        if (std::find(m_codes.begin(), m_codes.end(), code) == m_codes.end())
            return;
        // A type here, unlike the free function of the same name further down.
        Step step;
        // The read fails if the model was never set, has been destroyed or holds no live cell.
        // Tests below cover all three, and each must leave the records untouched.
        if (!ReadStep(step))
            return;
        records.push_back({code, step.cell.get(), step.phase, step.start.x, step.start.y, step.current.x,
                           step.current.y});
    }

    using DragMoveObserver::LeaveInteractiveMode;
    using DragMoveObserver::SynchronizeOtherCells;
    // In order of arrival and never cleared, so a test sees all that one observer took in.
    std::vector<Record> records;

private:
    std::vector<int> m_codes;
};

// The senders' three kinds of step, as they write them.
void Step(DragMoveModel& model, const std::shared_ptr<Cell>& cell, Vector2D start, Vector2D current, int phase,
          int code, bool clear)
{
    model.SetCell(cell);
    model.SetDrag(start, current, phase);
    model.Notify(code);
    // Clearing has to come after Notify: done earlier, the step would reach nobody, as the case
    // "cleared before the notification" shows. A step in the middle of a drag passes false and
    // leaves the cell set.
    if (clear)
        model.ClearCell();
}

// There is no SetDrag here, so a command travels with the points and phase of the step before it,
// or with the model's initial values if there was none.
void Command(DragMoveModel& model, const std::shared_ptr<Cell>& cell, int code)
{
    model.SetCell(cell);
    model.Notify(code);
    model.ClearCell();
}

// The distance goes into both coordinates of the current point while the start stays at the
// origin: a d of -3 arrives as (0, 0) -> (-3, -3).
void Wheel(DragMoveModel& model, const std::shared_ptr<Cell>& cell, int d)
{
    Step(model, cell, {0, 0}, {double(d), double(d)}, DragWheel, ToolPage, true);
}

// Owns the model and two cells for one case. A case may reset a cell pointer to let that cell die.
struct Bus
{
    std::shared_ptr<DragMoveModel> model = std::make_shared<DragMoveModel>();
    std::shared_ptr<Cell> a = std::make_shared<Cell>();
    std::shared_ptr<Cell> b = std::make_shared<Cell>();
};

// Expected records are functions of the two addresses because the cells do not exist until the
// loop builds a Bus for the case.
struct BusCase
{
    const char* name;
    std::function<void(Bus&)> send;
    // What the observer of 2002, 2101 and 2651 and the observer of 2000 see, given the cells a and b.
    std::function<std::vector<Record>(const Cell*, const Cell*)> view;
    std::function<std::vector<Record>(const Cell*, const Cell*)> page;
    // Whether GetDrag still finds a live cell once send has returned: false after a clear or after
    // the cell's death.
    bool cellSetAfterwards;
};

} // namespace

// Two observers with separate code lists hang on one model. Each case gives the whole expected
// list for both, so a step delivered to the wrong observer fails just like a missing one.
TEST(DragMoveModel, StepsReachOnlyTheObserversOfTheirCodeWhileTheCellLives)
{
    const auto none = [](const Cell*, const Cell*) { return std::vector<Record>{}; };
    const std::vector<BusCase> cases = {
        {"drag step",
         [](Bus& bus) {
             bus.model->SetCell(bus.a);
             bus.model->SetDrag({1, 2}, {3, 4}, DragMoving);
             bus.model->Notify(ToolPan);
         },
         [](const Cell* a, const Cell* b) { return std::vector<Record>{{ToolPan, a, DragMoving, 1, 2, 3, 4}}; }, none,
         true},
        {"a code nobody owns",
         [](Bus& bus) {
             bus.model->SetCell(bus.a);
             bus.model->SetDrag({1, 2}, {3, 4}, DragMoving);
             // This code is in neither list, yet the cell stays set afterwards: whether anybody
             // acts on a step has no effect on the model's state.
             bus.model->Notify(ToolZoom);
         },
         none, none, true},
        {"cleared before the notification",
         [](Bus& bus) {
             bus.model->SetCell(bus.a);
             bus.model->SetDrag({1, 2}, {3, 4}, DragMoving);
             bus.model->ClearCell();
             bus.model->Notify(ToolPan);
         },
         none, none, false},
        {"cell died before the notification",
         [](Bus& bus) {
             bus.model->SetCell(bus.a);
             bus.model->SetDrag({1, 2}, {3, 4}, DragMoving);
             // The model holds no share of the cell, so this reset destroys it, and the
             // notification that follows has no cell to offer.
             bus.a.reset();
             bus.model->Notify(ToolPan);
         },
         none, none, false},
        {"release step clears the cell afterwards",
         [](Bus& bus) { Step(*bus.model, bus.a, {5, 6}, {7, 8}, DragReleased, ToolPan, true); },
         [](const Cell* a, const Cell* b) { return std::vector<Record>{{ToolPan, a, DragReleased, 5, 6, 7, 8}}; }, none,
         false},
        {"command carries the previous step's points and phase",
         [](Bus& bus) {
             // Neither observer owns ToolZoom, so this step leaves its points and phase in the
             // model without being recorded. The command then shows them again, (1, 2) -> (3, 4)
             // with DragMoving, but for cell b.
             Step(*bus.model, bus.a, {1, 2}, {3, 4}, DragMoving, ToolZoom, false);
             Command(*bus.model, bus.b, ToolResetCell);
         },
         [](const Cell* a, const Cell* b) { return std::vector<Record>{{ToolResetCell, b, DragMoving, 1, 2, 3, 4}}; },
         none, false},
        {"wheel pages by (d, d)",
         [](Bus& bus) { Wheel(*bus.model, bus.b, -3); }, none,
         [](const Cell* a, const Cell* b) { return std::vector<Record>{{ToolPage, b, DragWheel, 0, 0, -3, -3}}; }, false},
        {"a new cell replaces the old one",
         [](Bus& bus) {
             bus.model->SetCell(bus.a);
             // The model holds one cell at a time: the step names b, and a gets none of its own.
             bus.model->SetCell(bus.b);
             bus.model->SetDrag({0, 0}, {2, 2}, DragWheel);
             bus.model->Notify(ToolPage);
         },
         none, [](const Cell* a, const Cell* b) { return std::vector<Record>{{ToolPage, b, DragWheel, 0, 0, 2, 2}}; },
         true},
    };

    for (const BusCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        Bus bus;
        auto view = std::make_shared<RecordingObserver>(std::vector<int>{ToolPan, ToolResetCell, ToolWindowBrain});
        auto page = std::make_shared<RecordingObserver>(std::vector<int>{ToolPage});
        // An observer needs both links: this one tells it where to read a step, and Attach makes
        // the model call its Update.
        view->SetDragMoveModel(bus.model);
        page->SetDragMoveModel(bus.model);
        bus.model->Attach(view);
        bus.model->Attach(page);
        // Taken before send runs, because a case may reset bus.a and the expected lists still need
        // the address.
        const Cell* a = bus.a.get();
        const Cell* b = bus.b.get();
        test.send(bus);
        EXPECT_EQ(view->records, test.view(a, b));
        EXPECT_EQ(page->records, test.page(a, b));

        std::shared_ptr<Cell> cell;
        int phase = 0;
        Vector2D start, current;
        // The bus still owns its cells here, so false means that the model was cleared or that the
        // case itself let the cell die.
        EXPECT_EQ(bus.model->GetDrag(cell, phase, start, current), test.cellSetAfterwards);
    }
}

TEST(DragMoveModel, CommandBeforeAnyDragDoesNotReadAsADragStep)
{
    auto model = std::make_shared<DragMoveModel>();
    auto observer = std::make_shared<RecordingObserver>(std::vector<int>{ToolWindowBrain});
    observer->SetDragMoveModel(model);
    model->Attach(observer);
    auto cell = std::make_shared<Cell>();
    Command(*model, cell, ToolWindowBrain);
    // Stops the test if nothing arrived, since the lines below index the first record.
    ASSERT_EQ(observer->records.size(), 1u);
    // The windowing observer spreads a preset unless the phase says a drag is under way.
    EXPECT_NE(observer->records[0].phase, DragMoving);
    // A model that has never seen SetDrag starts at (0, 1), not at the origin, and a first command
    // passes that point on.
    EXPECT_EQ(observer->records[0].startX, 0);
    EXPECT_EQ(observer->records[0].startY, 1);
}

TEST(DragMoveModel, GetDragWithoutLiveCellLeavesEveryOutputAlone)
{
    DragMoveModel model;
    auto cell = std::make_shared<Cell>();
    // Points before the cell, the reverse of the senders' order; the model accepts both, as the
    // successful read further down shows.
    model.SetDrag({1, 2}, {3, 4}, DragMoving);
    model.SetCell(cell);
    // The last owner lets go. The model was never cleared, but GetDrag must treat a dead cell like
    // no cell.
    cell.reset();

    auto keep = std::make_shared<Cell>();
    // Each output gets a recognisable value first, so that a failed read which wrote anything
    // would be noticed.
    std::shared_ptr<Cell> out = keep;
    int phase = 77;
    Vector2D start(9, 9), current(8, 8);
    EXPECT_FALSE(model.GetDrag(out, phase, start, current));
    EXPECT_EQ(out, keep);
    EXPECT_EQ(phase, 77);
    EXPECT_EQ(start.x, 9);
    EXPECT_EQ(current.y, 8);

    // ClearCell keeps points and phase for the next command.
    auto next = std::make_shared<Cell>();
    // Set, clear and set again: a SetCell brings in nothing but the cell, so the points read below
    // have outlived both the dead cell and the clear.
    model.SetCell(next);
    model.ClearCell();
    model.SetCell(next);
    ASSERT_TRUE(model.GetDrag(out, phase, start, current));
    EXPECT_EQ(out, next);
    EXPECT_EQ(phase, DragMoving);
    EXPECT_EQ(start.x, 1);
    EXPECT_EQ(current.y, 4);
}

TEST(DragMoveModel, ObserverWhoseDragModelHasGoneIgnoresEverything)
{
    auto observer = std::make_shared<RecordingObserver>(std::vector<int>{ToolPan});
    auto cell = std::make_shared<Cell>();
    {
        // The model dies at the end of this block while observer and cell live on, so the observer
        // cannot be holding a share of it.
        auto model = std::make_shared<DragMoveModel>();
        observer->SetDragMoveModel(model);
        model->SetCell(cell);
    }
    // Called directly, as there is no model left to notify.
    observer->Update(ToolPan);
    EXPECT_TRUE(observer->records.empty());

    auto unset = std::make_shared<RecordingObserver>(std::vector<int>{ToolPan});
    unset->Update(ToolPan);
    EXPECT_TRUE(unset->records.empty());
}

namespace
{

// Three 2D cells on a 2-image CT series each; `other` lies in another frame of reference, so no
// window can be copied to it.
struct SyncFixture
{
    SyncFixture()
    {
        const auto series = [](const std::string& frame) {
            KastorinTest::ImageRecipe first = KastorinTest::RampImage();
            first.frameOfReferenceUID = frame;
            first.windowCenter = 40;
            first.windowWidth = 400;
            KastorinTest::ImageRecipe second = first;
            second.instanceNumber = 2;
            second.seriesUID = KastorinTest::NewUID();
            second.position->z = 1;
            return KastorinTest::MakeSeries({first, second});
        };
        // Source and target share a frame of reference and the third cell has its own, which
        // leaves target as the one cell a window can be copied to.
        seriesA = series("1.2.3.4");
        seriesB = series("1.2.3.4");
        seriesOther = series("9.9");
        for (auto* cell : {&source, &target, &other})
            *cell = std::make_shared<TDCell>();
        source->SetSeries(seriesA);
        target->SetSeries(seriesB);
        other->SetSeries(seriesOther);
        // Width 1000 and centre 200 against the 400 and 40 of the images, so a width of 1000 on
        // another cell proves a copy.
        source->SetWindowLevel(1000, 200);
        // The list also holds the event cell itself and a plain Cell that is no TDCell;
        // synchronisation has to pass over both.
        observer->SetCells({source, plain, target, other});
        observer->SetSynchronizeModel(sync);
    }

    // Declared before the cells, so the fixture releases the cells first and the series after
    // them.
    std::shared_ptr<QevDatapackage::QevDicomSeries> seriesA, seriesB, seriesOther;
    std::shared_ptr<TDCell> source, target, other;
    std::shared_ptr<Cell> plain = std::make_shared<Cell>();
    std::shared_ptr<SynchronizeModel> sync = std::make_shared<SynchronizeModel>();
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>(std::vector<int>{});
};

double WidthOf(const std::shared_ptr<TDCell>& cell)
{
    double width = 0, center = 0;
    cell->GetWindowLevel(width, center);
    return width;
}

} // namespace

TEST(DragMoveObserver, OtherCellsFollowOnlyWithBothSwitchesOn)
{
    struct Case
    {
        const char* name;
        std::function<void(SyncFixture&)> prepare;
        // Number of cells the call reports as changed. Target is the one candidate, so 1 also
        // means that its width became 1000.
        int changed;
    };
    // In the last case the fixture is the only owner of the synchronisation model, so resetting it
    // must stop the copying just as a null model does.
    const std::vector<Case> cases = {
        {"both switches on", [](SyncFixture&) {}, 1},
        {"master switch off", [](SyncFixture& f) { f.sync->SyncEnabled = false; }, 0},
        {"own switch off", [](SyncFixture& f) { f.sync->SyncWindowing = false; }, 0},
        {"another switch off does not matter", [](SyncFixture& f) { f.sync->SyncZoomPan = false; }, 1},
        {"no synchronisation model", [](SyncFixture& f) { f.observer->SetSynchronizeModel(nullptr); }, 0},
        {"synchronisation model gone", [](SyncFixture& f) { f.sync.reset(); }, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        SyncFixture f;
        test.prepare(f);
        // Makes sure target starts with the window of its images; otherwise a 1000 afterwards
        // would prove nothing.
        ASSERT_EQ(WidthOf(f.target), 400);
        // The switch is a pointer to member: the caller names the flag that must be on together
        // with SyncEnabled.
        EXPECT_EQ(f.observer->SynchronizeOtherCells(f.source, &SynchronizeModel::SyncWindowing,
                                                    DragMoveObserver::SyncWindowLevel),
                  test.changed);
        EXPECT_EQ(WidthOf(f.target), test.changed ? 1000 : 400);
        EXPECT_EQ(WidthOf(f.other), 400);
        EXPECT_EQ(WidthOf(f.source), 1000);
    }
}

TEST(DragMoveObserver, OnlyShownCellsThatChangedAreRendered)
{
    SyncFixture f;
    auto targetDelegate = std::make_shared<KastorinTest::CountingObserver>();
    auto otherDelegate = std::make_shared<KastorinTest::CountingObserver>();
    auto sourceDelegate = std::make_shared<KastorinTest::CountingObserver>();
    for (const auto& cell : {f.source, f.target, f.other})
        cell->GetScene()->Resize(8, 8);
    f.target->SetImageDelegate(targetDelegate);
    f.other->SetImageDelegate(otherDelegate);
    f.source->SetImageDelegate(sourceDelegate);

    ASSERT_EQ(f.observer->SynchronizeOtherCells(f.source, &SynchronizeModel::SyncWindowing,
                                                DragMoveObserver::SyncWindowLevel),
              1);
    // Rendering runs on another thread, so the counters are final only after this wait.
    VornDicomScene::SceneBase::WaitForRenderThread();
    EXPECT_EQ(targetDelegate->updates, 1);
    EXPECT_EQ(otherDelegate->updates, 0); // did not change
    EXPECT_EQ(sourceDelegate->updates, 0); // the event cell is the caller's to render

    // A changed cell that no window shows is changed but not rendered.
    f.target->DetachImageDelegate();
    // A new width gives the second synchronisation something to change: target still has the 1000
    // copied before.
    f.source->SetWindowLevel(500, 100);
    // False means that nothing was rendered: for a cell without a delegate, for null and for a
    // plain Cell.
    EXPECT_FALSE(CellObserver::RenderCell(f.target));
    EXPECT_FALSE(CellObserver::RenderCell(nullptr));
    EXPECT_FALSE(CellObserver::RenderCell(f.plain));
    ASSERT_EQ(f.observer->SynchronizeOtherCells(f.source, &SynchronizeModel::SyncWindowing,
                                                DragMoveObserver::SyncWindowLevel),
              1);
    EXPECT_EQ(WidthOf(f.target), 500);
    VornDicomScene::SceneBase::WaitForRenderThread();
    // Still the 1 from the first half. The test holds its own share of the counter, so it can be
    // read after the detach.
    EXPECT_EQ(targetDelegate->updates, 1);
}

TEST(DragMoveObserver, LeavingInteractiveModeRendersOnlyAfterADrag)
{
    auto cell = std::make_shared<TDCell>();
    cell->SetSeries(KastorinTest::MakeSeries({KastorinTest::RampImage()}));
    cell->GetScene()->Resize(8, 8);
    auto delegate = std::make_shared<KastorinTest::CountingObserver>();
    cell->SetImageDelegate(delegate);

    EXPECT_FALSE(RecordingObserver::LeaveInteractiveMode(cell)); // no drag happened
    // Without the wait a render still under way could make the count of 0 below meaningless.
    VornDicomScene::SceneBase::WaitForRenderThread();
    EXPECT_EQ(delegate->updates, 0);

    // Switching the mode on by hand plays the part of a drag.
    cell->SetInteractiveMode(true);
    EXPECT_TRUE(RecordingObserver::LeaveInteractiveMode(cell));
    EXPECT_FALSE(cell->IsInteractiveMode());
    VornDicomScene::SceneBase::WaitForRenderThread();
    EXPECT_EQ(delegate->updates, 1);
    // The call above has already switched the mode off, so a repeated release neither renders
    // again nor reports true.
    EXPECT_FALSE(RecordingObserver::LeaveInteractiveMode(cell));
    EXPECT_FALSE(RecordingObserver::LeaveInteractiveMode(nullptr));
}
