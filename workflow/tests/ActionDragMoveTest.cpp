/*
 * Feeds presses, moves, releases and resets to mouse drag actions and checks what they publish on
 * the drag model, which cursor and flags they report, and when they call the locate service. A
 * Window joins a control, its drag model and one cell to a BusRecorder; Feed turns Input lists
 * into events of that cell, and the recorder keeps the steps that come out. The locate tests
 * install a FakeLocate for the life of a LocateScope and count its calls. The last test makes
 * actions through an ActionManager and its generators instead of directly.
 */
#include "workflow/ActionDragMove.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "workflow/ActionGenerator.h"
#include "workflow/ActionManager.h"
#include "workflow/ToolId.h"
#include "workflow/testsupport/TestControl.h"

using VornDicomArithmetic::Vector2D;

namespace
{

using PageDrag = ActionDragMove<1513, ToolPage, 1, 0>;
using ZoomDrag = ActionDragMove<1540, ToolZoom, 0, 0>;
using PanDrag = ActionDragMove<1517, ToolPan, 0, 0>;
using PageLocateDrag = ActionDragMove<1513, ToolPage, 1, 1>;
using RotateLocateDrag = ActionDragMove<1529, ToolRotate, 1, 1>;

// One recorded step of the drag model: the code it was notified with, its phase and its two
// points.
struct Notification
{
    int code;
    int phase;
    double startX, startY, currentX, currentY;
    bool operator==(const Notification& o) const
    {
        // Exact comparison of doubles works here because the coordinates come from whole pixels.
        return code == o.code && phase == o.phase && startX == o.startX && startY == o.startY &&
               currentX == o.currentX && currentY == o.currentY;
    }
};

// GoogleTest finds this operator by argument lookup and prints both lists with it when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Notification& n)
{
    return out << "{" << n.code << ", phase " << n.phase << ", (" << n.startX << ", " << n.startY << ") -> ("
               << n.currentX << ", " << n.currentY << ")}";
}

// Writes down every notification of the drag model with the step it carries.
class BusRecorder : public VornDicomCommon::IObserver
{
public:
    explicit BusRecorder(const std::shared_ptr<DragMoveModel>& model) : m_model(model) {}
    void Update(int code) override
    {
        std::shared_ptr<Cell> cell;
        int phase = 0;
        Vector2D start, current;
        const std::shared_ptr<DragMoveModel> model = m_model.lock();
        // A notification that carries no cell is counted instead of recorded, so a test can demand
        // that there was none.
        if (!model || !model->GetDrag(cell, phase, start, current))
        {
            ++withoutCell;
            return;
        }
        // The raw pointer serves only to compare identity; the recorder does not keep the cell
        // alive.
        cells.push_back(cell.get());
        seen.push_back({code, phase, start.x, start.y, current.x, current.y});
    }
    std::vector<Notification> seen;
    std::vector<const Cell*> cells;
    int withoutCell = 0;

private:
    std::weak_ptr<DragMoveModel> m_model; // the model holds the recorder
};

// A window with its drag model and one cell, and a recorder on the bus.
struct Window
{
    Window()
    {
        // The member initialisers have already made the control under a shared pointer, which Init
        // needs. The drag model is empty before Init, so it can only be fetched afterwards.
        control->Init();
        model = control->GetDragMoveModel();
        recorder = std::make_shared<BusRecorder>(model);
        model->Attach(recorder);
    }

    // An event at the given pixel of this window's cell, in a view of 100 by 80.
    CellMouseEvent At(int x, int y) const
    {
        CellMouseEvent event;
        event.cell = cell;
        event.width = 100;
        event.height = 80;
        event.x = x;
        event.y = y;
        return event;
    }

    // Only the result of GetDrag counts here: it tells whether the drag model still holds a cell.
    // The values read are thrown away.
    bool CellStillSet() const
    {
        std::shared_ptr<Cell> c;
        int phase = 0;
        Vector2D s, t;
        return model->GetDrag(c, phase, s, t);
    }

    std::shared_ptr<KastorinTest::TestControl> control = std::make_shared<KastorinTest::TestControl>();
    std::shared_ptr<DragMoveModel> model;
    std::shared_ptr<BusRecorder> recorder;
    std::shared_ptr<Cell> cell = std::make_shared<Cell>();
};

// One mouse event or a reset.
struct Input
{
    enum Kind
    {
        Down,
        Move,
        Up,
        Reset
    } kind;
    // A Reset entry leaves these at zero, and Feed does not read them for it.
    int x = 0, y = 0;
};

// Plays the inputs in order on one action. All events belong to the window's cell, and the action
// keeps its state afterwards, so a later call continues where this one stopped.
void Feed(IAction& action, const Window& window, const std::vector<Input>& inputs)
{
    for (const Input& input : inputs)
        switch (input.kind)
        {
        case Input::Down:
            action.OnMouseDown(window.At(input.x, input.y));
            break;
        case Input::Move:
            action.OnMouseMove(window.At(input.x, input.y));
            break;
        case Input::Up:
            action.OnMouseUp(window.At(input.x, input.y));
            break;
        case Input::Reset:
            action.Reset();
            break;
        }
}

// Builds the action without a manager and hands it the control itself, which is how it reaches the
// drag model.
template <class Action>
std::shared_ptr<IAction> MakeAction(const Window& window)
{
    auto action = std::make_shared<Action>();
    action->SetWorkFlowControl(window.control);
    return action;
}

} // namespace

// Runs each input list through a new pan action and compares the complete list of notifications,
// then the state that the action and the model are left in.
TEST(ActionDragMove, DragPublishesEachStepAndItsRelease)
{
    struct Case
    {
        const char* name;
        std::vector<Input> inputs;
        std::vector<Notification> expected;
        // What IsActive must return after the last input: true only while the press has met
        // neither a release nor a reset.
        bool pressed;
        // Whether the drag model still holds the cell at the end. A press sets it and the release
        // of a real drag clears it, while a click without a move and a reset leave it in place.
        bool cellSet;
    };
    using I = Input;
    const int pan = ToolPan;
    // Each step starts where the previous one ended: a press at (10, 10) and moves to (12, 10) and
    // (15, 10) publish 10 to 12, then 12 to 15, and the release at (15, 12) adds 15, 10 to 15, 12.
    // A move to the same pixel publishes nothing, and without any published move the release stays
    // silent too.
    const std::vector<Case> cases = {
        {"click without moving", {{I::Down, 10, 10}, {I::Up, 10, 10}}, {}, false, true},
        {"click released elsewhere without a move", {{I::Down, 10, 10}, {I::Up, 30, 30}}, {}, false, true},
        {"move to the same pixel", {{I::Down, 10, 10}, {I::Move, 10, 10}, {I::Up, 10, 10}}, {}, false, true},
        {"two moves and a release",
         {{I::Down, 10, 10}, {I::Move, 12, 10}, {I::Move, 15, 10}, {I::Up, 15, 12}},
         {{pan, DragMoving, 10, 10, 12, 10}, {pan, DragMoving, 12, 10, 15, 10}, {pan, DragReleased, 15, 10, 15, 12}},
         false,
         false},
        {"a repeated pixel in the middle is skipped",
         {{I::Down, 0, 0}, {I::Move, 0, 1}, {I::Move, 0, 1}, {I::Up, 0, 1}},
         {{pan, DragMoving, 0, 0, 0, 1}, {pan, DragReleased, 0, 1, 0, 1}},
         false,
         false},
        {"moves without a button do nothing", {{I::Move, 5, 5}, {I::Move, 9, 9}}, {}, false, false},
        {"reset during a drag publishes the last point once",
         {{I::Down, 10, 10}, {I::Move, 20, 25}, {I::Reset}, {I::Reset}},
         {{pan, DragMoving, 10, 10, 20, 25}, {pan, DragReleased, 20, 25, 20, 25}},
         false,
         true},
        {"reset without a drag publishes nothing", {{I::Down, 10, 10}, {I::Reset}}, {}, false, true},
        {"button up after a reset publishes nothing more",
         {{I::Down, 1, 1}, {I::Move, 2, 2}, {I::Reset}, {I::Up, 3, 3}},
         {{pan, DragMoving, 1, 1, 2, 2}, {pan, DragReleased, 2, 2, 2, 2}},
         false,
         true},
        {"still pressed mid-drag", {{I::Down, 1, 1}, {I::Move, 2, 2}}, {{pan, DragMoving, 1, 1, 2, 2}}, true, true},
        {"a second drag starts afresh",
         {{I::Down, 1, 1}, {I::Move, 2, 1}, {I::Up, 2, 1}, {I::Down, 50, 50}, {I::Move, 50, 48}, {I::Up, 50, 48}},
         {{pan, DragMoving, 1, 1, 2, 1},
          {pan, DragReleased, 2, 1, 2, 1},
          {pan, DragMoving, 50, 50, 50, 48},
          {pan, DragReleased, 50, 48, 50, 48}},
         false,
         false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new window for each case starts with an empty recorder and a drag model without a
        // cell, so cases cannot influence each other.
        Window window;
        auto action = MakeAction<PanDrag>(window);
        Feed(*action, window, test.inputs);
        EXPECT_EQ(window.recorder->seen, test.expected);
        EXPECT_EQ(window.recorder->withoutCell, 0);
        // Every step must name the cell that was pressed, whatever its phase.
        for (const Cell* cell : window.recorder->cells)
            EXPECT_EQ(cell, window.cell.get());
        EXPECT_EQ(action->IsActive(), test.pressed);
        EXPECT_EQ(window.CellStillSet(), test.cellSet);
        EXPECT_FALSE(action->IsChanged()); // the cell repaints when its scene has rendered
    }
}

// The second template argument is the code an action must notify. The other arguments must not
// change it, which the two locate variants at the end of the list check.
TEST(ActionDragMove, EachToolNotifiesItsOwnId)
{
    Window window;
    const std::vector<std::pair<std::shared_ptr<IAction>, int>> actions = {
        {MakeAction<PageDrag>(window), ToolPage},
        {MakeAction<ZoomDrag>(window), ToolZoom},
        {MakeAction<PanDrag>(window), ToolPan},
        {MakeAction<ActionDragMove<1539, ToolWindowing, 0, 0>>(window), ToolWindowing},
        {MakeAction<ActionDragMove<1528, ToolPlaneRotate, 0, 0>>(window), ToolPlaneRotate},
        {MakeAction<ActionDragMove<1529, ToolRotate, 0, 0>>(window), ToolRotate},
        // The 3D window's paging and rotation notify the plain ids.
        {MakeAction<PageLocateDrag>(window), ToolPage},
        {MakeAction<RotateLocateDrag>(window), ToolRotate},
    };
    for (const auto& [action, code] : actions)
    {
        // All the actions share one recorder, so it is emptied before each. No release follows the
        // move, which leaves exactly one step to look at.
        window.recorder->seen.clear();
        Feed(*action, window, {{Input::Down, 0, 0}, {Input::Move, 1, 0}});
        // Stops the test on a wrong count, because the next line reads the first element.
        ASSERT_EQ(window.recorder->seen.size(), 1u);
        EXPECT_EQ(window.recorder->seen[0].code, code);
    }
}

// With 1 as the third template argument the action shows cursor 1501 until it is pressed and its
// own cursor while held: PageDrag goes 1501, 1513, 1501. With 0 it shows its own cursor
// throughout, as ZoomDrag does with 1540.
TEST(ActionDragMove, CursorShowsWhileHeldOrAlways)
{
    Window window;
    struct Case
    {
        std::shared_ptr<IAction> action;
        int idle, held;
    };
    const std::vector<Case> cases = {
        {MakeAction<PageDrag>(window), 1501, 1513},
        {MakeAction<ZoomDrag>(window), 1540, 1540},
        {MakeAction<PanDrag>(window), 1517, 1517},
        {MakeAction<ActionDragMove<1539, ToolWindowing, 0, 0>>(window), 1539, 1539},
        {MakeAction<PageLocateDrag>(window), 1501, 1513},
        {MakeAction<RotateLocateDrag>(window), 1501, 1529},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(test.action->GetCursorId(), test.idle);
        test.action->OnMouseDown(window.At(1, 1));
        EXPECT_EQ(test.action->GetCursorId(), test.held);
        test.action->OnMouseUp(window.At(1, 1));
        EXPECT_EQ(test.action->GetCursorId(), test.idle);
    }
}

// The pressed flag must follow the mouse even when there is nobody to publish to; otherwise an
// action that lost its window would count as held for good.
TEST(ActionDragMove, WithoutControlOrDragModelOnlyTheFlagsChange)
{
    Window window;
    auto orphan = std::make_shared<PanDrag>(); // never given a control
    Feed(*orphan, window, {{Input::Down, 1, 1}, {Input::Move, 5, 5}});
    EXPECT_TRUE(orphan->IsActive());
    orphan->OnMouseUp(window.At(6, 6));
    EXPECT_FALSE(orphan->IsActive());

    auto action = MakeAction<PanDrag>(window);
    Feed(*action, window, {{Input::Down, 1, 1}, {Input::Move, 5, 5}});
    ASSERT_EQ(window.recorder->seen.size(), 1u);
    // This drops the test's only reference to the control. The action is expected not to keep it
    // alive, so the inputs that follow find no control, although the window still holds the drag
    // model and recorder.
    window.control.reset(); // the window closes mid-drag
    Feed(*action, window, {{Input::Move, 7, 7}, {Input::Up, 8, 8}});
    // Still the one step from before the control went: neither the move to (7, 7) nor the release
    // was published.
    EXPECT_EQ(window.recorder->seen.size(), 1u);
    EXPECT_FALSE(action->IsActive());
}

TEST(ActionDragMove, DoubleClickOfPlainDragsReportsNoChange)
{
    Window window;
    auto action = MakeAction<PageDrag>(window);
    action->OnDoubleClick(window.At(3, 3));
    EXPECT_FALSE(action->IsChanged());
}

namespace
{

// Counts the calls an action makes to the locate service and never locates anything itself.
class FakeLocate : public ILocateService
{
public:
    // The test chooses the answer through cancelResult; false plays the case that a locate has
    // already been delivered and can no longer be cancelled.
    bool Cancel() override
    {
        ++cancels;
        return cancelResult;
    }
    void FireNow() override { ++fires; }
    void Start(const std::shared_ptr<IWorkFlowControl>& control, const CellMouseEvent& event, double x,
               double y) override
    {
        // Control and cell are kept as bare addresses for comparison, so the record does not
        // prolong their lives.
        starts.push_back({control.get(), event.cell.get(), x, y});
    }

    struct StartCall
    {
        const IWorkFlowControl* control;
        const Cell* cell;
        double x, y;
    };
    bool cancelResult = true;
    int cancels = 0;
    int fires = 0;
    std::vector<StartCall> starts;
};

// Installs a fake locate service for one test and removes it afterwards.
struct LocateScope
{
    // Members are initialised before the constructor body runs, so the service exists here
    // although it is declared further down. The destructor takes it out again, so that tests which
    // expect no service do not meet this one.
    LocateScope() { ILocateService::SetInstance(service); }
    ~LocateScope() { ILocateService::SetInstance(nullptr); }
    std::shared_ptr<FakeLocate> service = std::make_shared<FakeLocate>();
};

} // namespace

TEST(ActionDragMove, LocateVariantsLocateAClickWithoutDrag)
{
    LocateScope locate;
    Window window;
    auto action = MakeAction<PageLocateDrag>(window);

    action->OnMouseDown(window.At(20, 30));
    EXPECT_EQ(locate.service->cancels, 1); // a pending locate goes before a new press
    // Released one pixel beside the press with no move in between, which still counts as a click.
    // The locate must start at the release point, x 21, not at the pressed 20.
    action->OnMouseUp(window.At(21, 30));
    ASSERT_EQ(locate.service->starts.size(), 1u);
    EXPECT_EQ(locate.service->starts[0].control, window.control.get());
    EXPECT_EQ(locate.service->starts[0].cell, window.cell.get());
    EXPECT_EQ(locate.service->starts[0].x, 21);
    EXPECT_EQ(locate.service->starts[0].y, 30);
    EXPECT_TRUE(window.recorder->seen.empty());

    // A drag locates nothing.
    Feed(*action, window, {{Input::Down, 0, 0}, {Input::Move, 0, 9}, {Input::Up, 0, 9}});
    EXPECT_EQ(locate.service->starts.size(), 1u);
    // One moving step and one release, both from this drag; the click before it published nothing.
    EXPECT_EQ(window.recorder->seen.size(), 2u);

    // The plain variant never locates.
    auto plain = MakeAction<PageDrag>(window);
    Feed(*plain, window, {{Input::Down, 4, 4}, {Input::Up, 4, 4}});
    EXPECT_EQ(locate.service->starts.size(), 1u);
    // One cancel for each of the two presses of the locate variant so far. The press of the plain
    // variant added none.
    EXPECT_EQ(locate.service->cancels, 2);

    // Without a live control a click locates nothing either.
    window.control.reset();
    Feed(*action, window, {{Input::Down, 4, 4}, {Input::Up, 4, 4}});
    EXPECT_EQ(locate.service->starts.size(), 1u);
}

// After a click, hovering far enough from the click point makes the pending locate fire at once.
TEST(ActionDragMove, HoverAwayFromTheClickDeliversThePendingLocate)
{
    LocateScope locate;
    Window window;
    auto action = MakeAction<RotateLocateDrag>(window);
    Feed(*action, window, {{Input::Down, 50, 50}, {Input::Up, 50, 50}});
    struct Step
    {
        // The number of fires is the running total after this step, not the count for the step
        // alone.
        int x, y, fires;
    };
    // Measured from the click point, which hovering does not move.
    const std::vector<Step> steps = {{51, 51, 0}, {49, 49, 0}, {52, 50, 1}, {51, 51, 1}, {50, 48, 2}};
    // From the click at (50, 50), one pixel off along both axes fires nothing, while (52, 50) and
    // (50, 48), two pixels off along one axis, each add a fire. Going back to (51, 51) in between
    // leaves the total at 1.
    for (const Step& step : steps)
    {
        action->OnMouseMove(window.At(step.x, step.y));
        EXPECT_EQ(locate.service->fires, step.fires) << step.x << ", " << step.y;
    }
    auto plain = MakeAction<PageDrag>(window);
    plain->OnMouseMove(window.At(90, 90));
    // The plain variant ignores hovering, however far from the click.
    EXPECT_EQ(locate.service->fires, 2);
}

// For the locate variants IsChanged after a double click depends on the answer of Cancel: a
// refused cancel means a locate has already taken effect, so a change is reported.
TEST(ActionDragMove, DoubleClickOfLocateVariantsReportsADeliveredLocate)
{
    Window window;
    auto action = MakeAction<PageLocateDrag>(window);
    action->OnDoubleClick(window.At(1, 1)); // no locate service: nothing was delivered
    EXPECT_FALSE(action->IsChanged());

    LocateScope locate;
    locate.service->cancelResult = false; // a locate went out moments ago
    action->OnDoubleClick(window.At(1, 1));
    EXPECT_TRUE(action->IsChanged());
    locate.service->cancelResult = true;
    // The second double click must clear the flag that the first one set; the answer is worked out
    // anew each time.
    action->OnDoubleClick(window.At(1, 1));
    EXPECT_FALSE(action->IsChanged());
}

// The manager must hand out separate actions, because each carries the press and drag state of its
// own cell.
TEST(ActionManager, EveryRequestMakesANewActionHoldingTheControl)
{
    auto control = std::make_shared<KastorinTest::TestControl>();
    ActionManager manager(control);
    manager.RegisterGenerator(ToolPan, std::make_shared<ActionGenerator<PanDrag>>());

    const std::shared_ptr<IAction> first = manager.CreateAction(ToolPan);
    const std::shared_ptr<IAction> second = manager.CreateAction(ToolPan);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetWorkFlowControl(), control);
    EXPECT_EQ(second->GetWorkFlowControl(), control);
    EXPECT_NE(std::dynamic_pointer_cast<PanDrag>(first), nullptr);
    // Shows that the action is owned by a shared pointer from which it can make further ones of
    // itself.
    EXPECT_EQ(first->shared_from_this(), first);

    // An id without a generator yields a null pointer rather than an exception, so callers have to
    // check.
    EXPECT_EQ(manager.CreateAction(2006), nullptr);
    EXPECT_FALSE(manager.HasGenerator(2006));

    // A later registration replaces the earlier one.
    manager.RegisterGenerator(ToolPan, std::make_shared<ActionGenerator<ZoomDrag>>());
    EXPECT_NE(std::dynamic_pointer_cast<ZoomDrag>(manager.CreateAction(ToolPan)), nullptr);
    EXPECT_EQ(manager.GetToolIds(), std::vector<int>{ToolPan});

    // Actions made after the control has gone know no control.
    control.reset();
    const std::shared_ptr<IAction> late = manager.CreateAction(ToolPan);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->GetWorkFlowControl(), nullptr);
}
