/*
 * Checks how a cell window routes mouse input to the actions bound to its button keys. Each test
 * builds a Window, whose actions write what they receive into one shared log, and plays Steps
 * through Apply, which sends the Qt event and then runs the event loop. The results are read from
 * the log, the current key, the count of paint events, the frame's list of activated controls and
 * the cursor. The held buttons live in a global, so a test must clear it before its first step.
 */
#include "cells/tests/CellTestSupport.h"
#include "cells/tests/CellWindowFakes.h"

#include "cells/CCellControl.h"
#include "cells/MouseButtonKey.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <functional>
#include <map>

using namespace CellWindowTest;

namespace
{

// Counts paint events and passes them on to the real control, so a test can tell whether a step
// caused a repaint while the normal painting still runs.
class CountingControl : public CCellControl
{
public:
    using CCellControl::CCellControl;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        CCellControl::paintEvent(event);
    }
};

// A cell window in a frame, with a recording action under every key.
struct Window
{
    // The frame comes first because the control is constructed with its address, and members are
    // initialised in order of declaration.
    TestFrame frame;
    CountingControl* control = new CountingControl(&frame);
    std::shared_ptr<PagedCell> cell = std::make_shared<PagedCell>();
    Log log;
    std::map<int, std::shared_ptr<RecordingAction>> actions;

    Window()
    {
        frame.resize(100, 100);
        control->setGeometry(0, 0, 100, 100);
        // The text paired with a key is the prefix of its action's log entries, so
        // "LR.down(11,11)" is the left-right chord's action receiving a press at that point.
        const std::pair<int, const char*> keys[] = {
            {MouseLeft, "L"}, {MouseRight, "R"}, {MouseMiddle, "M"}, {MouseLeftRight, "LR"}, {MouseHover, "H"}};
        for (const auto& [key, name] : keys)
        {
            actions[key] = std::make_shared<RecordingAction>(name, &log);
            cell->SetAction(key, actions[key]);
        }
        control->SetCell(cell);
        frame.show();
        // Showing the frame causes paints of its own. They are let through here and the counter is
        // then cleared, so that it holds only what the steps cause.
        QCoreApplication::processEvents();
        control->paints = 0;
    }
    // The key must be one of the five bound above: for another key the map would insert an empty
    // pointer, which is then dereferenced.
    RecordingAction& operator[](int key) { return *actions[key]; }
};

struct Step
{
    enum Kind
    {
        Press,
        Release,
        Move,
        DoubleClick,
        Leave
    } kind;
    Qt::MouseButton button;
    int x, y;
};

// Apply keeps this up to date across steps, as a real mouse would: a move in the middle of a drag
// still reports the button pressed earlier.
Qt::MouseButtons g_held; // buttons held in the current sequence

void Apply(Window& window, const Step& step)
{
    const QPoint point(step.x, step.y);
    switch (step.kind)
    {
    case Step::Press:
        // Qt's convention is that the button state of a press already includes the new button,
        // while that of a release no longer includes the one let go. Hence the state changes
        // before the event is sent in both cases.
        g_held |= step.button;
        SendMouse(window.control, QEvent::MouseButtonPress, step.button, point, g_held);
        break;
    case Step::Release:
        g_held &= ~Qt::MouseButtons(step.button);
        SendMouse(window.control, QEvent::MouseButtonRelease, step.button, point, g_held);
        break;
    case Step::Move:
        SendMouse(window.control, QEvent::MouseMove, Qt::NoButton, point, g_held);
        break;
    case Step::DoubleClick:
        // The button is added for this event alone and g_held stays as it is. The Release step
        // that follows a double click therefore clears a bit that is not set, which does no harm.
        SendMouse(window.control, QEvent::MouseButtonDblClick, step.button, point, g_held | step.button);
        break;
    case Step::Leave:
    {
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window.control, &leave);
        break;
    }
    }
    // Input comes a turn of the event loop at a time: what it asked to paint is painted before
    // the next.
    QCoreApplication::processEvents();
}

constexpr Qt::MouseButton L = Qt::LeftButton, R = Qt::RightButton, M = Qt::MiddleButton, N = Qt::NoButton;

// One row of the routing table: setup adjusts a fresh Window, the steps are played, and then the
// log, key and paint count must match exactly.
struct RoutingCase
{
    const char* name;
    std::function<void(Window&)> setup;
    std::vector<Step> steps;
    Log expected;
    int key;    // current key afterwards
    int paints; // immediate repaints during the steps
};

} // namespace

TEST(CCellControlRouting, PressMoveReleaseSequences)
{
    const auto none = [](Window&) {};
    // Read the expected logs as a trace of hand-overs. In the chord case that ends with a release,
    // the left press starts L; the right press resets L and starts LR; letting the right button go
    // at (20,20) ends LR and starts L again at that point, since the left button is still down.
    // The final key is then MouseLeft.
    const std::vector<RoutingCase> cases = {
        {"left drag on empty space runs the left tool; a changed move repaints",
         [](Window& w) { w[MouseLeft].changeOnMove = true; },
         {{Step::Press, L, 10, 10}, {Step::Move, N, 12, 12}, {Step::Release, L, 12, 12}},
         {"L.down(10,10)", "L.move(12,12)", "L.up(12,12)"},
         MouseNone,
         1},
        {"an unchanged move while dragging lets the hover action go",
         none,
         {{Step::Press, L, 10, 10}, {Step::Move, N, 12, 12}, {Step::Release, L, 12, 12}},
         {"L.down(10,10)", "L.move(12,12)", "H.leave", "L.up(12,12)"},
         MouseNone,
         0},
        {"left+right starts the chord's action, adding the middle gives key 0",
         none,
         {{Step::Press, L, 10, 10}, {Step::Press, R, 11, 11}, {Step::Press, M, 12, 12}},
         {"L.down(10,10)", "L.reset", "LR.down(11,11)", "LR.reset"},
         MouseNone,
         0},
        {"middle alone", none, {{Step::Press, M, 5, 5}}, {"L.reset", "M.down(5,5)"}, MouseMiddle, 0},
        {"releasing right from the chord sends left a down at the release point",
         none,
         {{Step::Press, L, 10, 10}, {Step::Press, R, 11, 11}, {Step::Release, R, 20, 20}},
         {"L.down(10,10)", "L.reset", "LR.down(11,11)", "LR.up(20,20)", "L.down(20,20)"},
         MouseLeft,
         0},
        {"a right press while a left shape is under way resets it",
         [](Window& w) { w[MouseLeft].clickByClick = true; },
         {{Step::Press, L, 10, 10}, {Step::Release, L, 10, 10}, {Step::Press, R, 30, 30}},
         {"L.down(10,10)", "L.up(10,10)", "L.reset", "R.down(30,30)"},
         MouseRight,
         0},
        {"another tool taking the mouse makes the idle left tool forget, and a changed reset repaints",
         [](Window& w) { w[MouseLeft].changeOnReset = true; },
         {{Step::Press, R, 5, 5}, {Step::Release, R, 6, 6}},
         {"L.reset", "R.down(5,5)", "R.up(6,6)"},
         MouseNone,
         1},
        {"a left click on a graphic starts no tool, the drag goes to the graphic",
         [](Window& w) {
             // The press at (10,10) is meant to land on this graphic, so the log must hold no
             // L.down, only the two leave entries.
             auto overlay = std::make_shared<CellTest::FakeOverlay>(2);
             overlay->AddGraphic(std::make_shared<CellTest::FakeGraphic>(0, 0, 20, 20));
             w.cell->AddOverlay(overlay);
         },
         {{Step::Press, L, 10, 10}, {Step::Move, N, 15, 12}, {Step::Release, L, 15, 12}},
         {"H.leave", "L.leave"},
         MouseNone,
         3}, // the press selects, the move drags, the release ends the move
        {"a button without an action runs nothing",
         [](Window& w) { w.cell->SetAction(MouseRight, nullptr); },
         {{Step::Press, R, 5, 5}, {Step::Release, R, 5, 5}},
         {},
         MouseNone,
         0},
        {"hover: the left tool, then the hover action when the tool did not change",
         none,
         {{Step::Move, N, 10, 10}},
         {"L.move(10,10)", "H.move(10,10)"},
         MouseNone,
         0},
        {"hover: a changed left tool takes the move from the hover action",
         [](Window& w) { w[MouseLeft].changeOnMove = true; },
         {{Step::Move, N, 10, 10}},
         {"L.move(10,10)", "H.leave"},
         MouseNone,
         1},
        {"leave with nothing running tells both the left tool and the hover action",
         [](Window& w) { w[MouseHover].changeOnLeave = true; },
         {{Step::Leave, N, 0, 0}},
         {"L.leave", "H.leave"},
         MouseNone,
         1},
        {"leave while a tool runs tells only that tool",
         none,
         {{Step::Press, L, 1, 1}, {Step::Leave, N, 0, 0}},
         {"L.down(1,1)", "L.leave"},
         MouseLeft,
         0},
        {"a double click taken by the left tool",
         [](Window& w) { w[MouseLeft].changeOnDoubleClick = true; },
         {{Step::Press, L, 5, 5}, {Step::Release, L, 5, 5}, {Step::DoubleClick, L, 5, 5}, {Step::Release, L, 5, 5}},
         {"L.down(5,5)", "L.up(5,5)", "L.dbl(5,5)"},
         MouseNone,
         0},
        {"a double click finishes a shape built click by click",
         [](Window& w) {
             // Steps and log are the same as in the case before; clickByClick is the one
             // difference in the setup, and it accounts for the expected repaint.
             w[MouseLeft].clickByClick = true;
             w[MouseLeft].changeOnDoubleClick = true;
         },
         {{Step::Press, L, 5, 5}, {Step::Release, L, 5, 5}, {Step::DoubleClick, L, 5, 5}, {Step::Release, L, 5, 5}},
         {"L.down(5,5)", "L.up(5,5)", "L.dbl(5,5)"},
         MouseNone,
         1},
        {"a right double click is no second press",
         none,
         {{Step::Press, R, 5, 5}, {Step::Release, R, 5, 5}, {Step::DoubleClick, R, 5, 5}, {Step::Release, R, 5, 5}},
         {"L.reset", "R.down(5,5)", "R.up(5,5)"},
         MouseNone,
         0},
    };
    for (const RoutingCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Every case gets a new Window, because the setups change action flags, remove an action
        // or add an overlay, and the log and current key would carry over too.
        Window window;
        test.setup(window);
        // Some cases end with buttons still down, such as the middle press alone; without this the
        // next case would send its events with those buttons held.
        g_held = Qt::NoButton;
        for (const Step& step : test.steps)
            Apply(window, step);
        EXPECT_EQ(window.log, test.expected);
        EXPECT_EQ(window.control->GetCurrentKey(), test.key);
        EXPECT_EQ(window.control->paints, test.paints);
    }
}

// Follows one right click through a window with a cell, then repeats the kinds of input after the
// cell is taken away. The first half fixes what an event carries and that the press activates the
// control once; the second that the input then has no effect on the actions or the frame.
TEST(CCellControlRouting, EventsCarryTheCellAndItsSceneSizeAndButtonsActivateTheCell)
{
    Window window;
    g_held = Qt::NoButton;
    Apply(window, {Step::Press, R, 7, 8});
    // A cell without scene reports size 0.
    EXPECT_EQ(window[MouseRight].width, 0);
    EXPECT_EQ(window[MouseRight].height, 0);
    // This one has to stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(window.frame.activated.size(), 1u);
    EXPECT_EQ(window.frame.activated.front(), window.control);
    Apply(window, {Step::Release, R, 7, 8});

    // Without a cell nothing reaches any action and the frame is not asked.
    window.control->SetCell(nullptr);
    // Clears the entries of the right click, and anything logged while the cell was removed, so
    // that the check below sees just the steps that follow.
    window.log.clear();
    for (const Step& step : std::vector<Step>{{Step::Press, L, 1, 1},
                                              {Step::Move, N, 2, 2},
                                              {Step::Release, L, 2, 2},
                                              {Step::DoubleClick, L, 2, 2},
                                              {Step::Leave, N, 0, 0}})
        Apply(window, step);
    EXPECT_TRUE(window.log.empty());
    // Still the single activation of the first press: neither its release nor the input without a
    // cell has added another.
    EXPECT_EQ(window.frame.activated.size(), 1u);
    EXPECT_EQ(window.control->cursor().shape(), Qt::ArrowCursor);
}

// The left and right tools get different cursors, so the shape tells whose is in use: the left
// tool's while hovering, the right tool's while its button is down, and the left tool's again
// after the release.
TEST(CCellControlRouting, CursorFollowsTheRunningToolElseTheLeftTool)
{
    Window window;
    window[MouseLeft].cursorId = 1515;  // four-way arrows
    window[MouseRight].cursorId = 1508; // vertical double arrow
    g_held = Qt::NoButton;
    // The cursor is checked after a move, with no button held, so the left tool's shape must come
    // from hovering alone.
    Apply(window, {Step::Move, N, 5, 5});
    EXPECT_EQ(window.control->cursor().shape(), Qt::SizeAllCursor);
    Apply(window, {Step::Press, R, 5, 5});
    EXPECT_EQ(window.control->cursor().shape(), Qt::SizeVerCursor);
    Apply(window, {Step::Release, R, 5, 5});
    EXPECT_EQ(window.control->cursor().shape(), Qt::SizeAllCursor);
}
