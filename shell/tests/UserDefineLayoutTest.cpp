/*
 * Drives the layout picker with synthetic mouse events and checks the selection it reports, the
 * layouts it applies and the pixels it paints. The fixture's callback records each applied layout
 * as a (rows, columns) pair, so a test can tell a click that applies from one that only closes.
 * Events go straight to the widget, without moving the real pointer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include "shell/UserDefineLayout.h"

#include <utility>
#include <vector>

namespace
{

struct Picker : ::testing::Test
{
    Picker() : picker(&owner, [this](int rows, int columns) { applied.emplace_back(rows, columns); })
    {
        owner.resize(800, 600);
        owner.show();
        // The picker is a popup, a window of its own, so its position is given in screen
        // coordinates.
        picker.move(owner.mapToGlobal(QPoint(10, 40)));
        picker.show();
    }

    void Send(QEvent::Type type, QPoint at)
    {
        const QPointF local(at);
        const QPointF global = picker.mapToGlobal(local);
        // A press lists its own button among those held down; a move is sent as plain hovering,
        // with none.
        const Qt::MouseButtons buttons = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&picker, &event);
    }
    void Move(QPoint at) { Send(QEvent::MouseMove, at); }
    void Click(QPoint at) { Send(QEvent::MouseButtonPress, at); }

    QWidget owner;
    // Declared before the picker, whose callback writes to it, so that it is destroyed after the
    // picker.
    std::vector<std::pair<int, int>> applied;
    CUserDefineLayout picker;
};

TEST_F(Picker, SelectionIsTheSquaresUpToThePointerAndAClickAppliesIt)
{
    EXPECT_EQ(picker.size(), QSize(355, 385));
    EXPECT_TRUE(picker.windowFlags() & Qt::Popup);

    Move({36, 70});
    EXPECT_EQ(picker.GetColumns(), 2);
    EXPECT_EQ(picker.GetRows(), 2);
    Move({35, 35}); // the last pixel of the first pitch
    EXPECT_EQ(picker.GetColumns(), 1);
    EXPECT_EQ(picker.GetRows(), 1);
    Move({100, 360}); // below the grid: the rows stay at 10
    EXPECT_EQ(picker.GetColumns(), 3);
    EXPECT_EQ(picker.GetRows(), 10);
    Move({500, 20}); // outside: nothing changes
    EXPECT_EQ(picker.GetColumns(), 3);
    EXPECT_EQ(picker.GetRows(), 10);

    // A click in the text area applies the selection with 10 rows.
    Click({100, 370});
    EXPECT_FALSE(picker.isVisible());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], std::make_pair(10, 3));

    // The click above hid the picker.
    picker.show();
    Move({36, 70});
    Click({36, 70});
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[1], std::make_pair(2, 2));
}

TEST_F(Picker, AClickWithoutSelectionOrOutsideOnlyCloses)
{
    // The left edge, the top edge, then left and right of the 355-pixel-wide widget.
    const QPoint clicks[] = {{0, 100}, {120, 0}, {-20, 50}, {400, 50}};
    for (const QPoint& at : clicks)
    {
        picker.show();
        Move({120, 120}); // a selection, which the click's own place decides against
        Click(at);
        EXPECT_FALSE(picker.isVisible()) << at.x() << "," << at.y();
    }
    EXPECT_TRUE(applied.empty());
}

TEST_F(Picker, SelectedSquaresArePaintedDarkerWithBlackGaps)
{
    // With 35 pixels to a pitch, x = 80 falls in the third (71 to 105) and y = 40 in the second
    // (36 to 70).
    Move({80, 40}); // 3 columns, 2 rows
    const QImage image = picker.grab().toImage();
    const auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    EXPECT_EQ(at(20, 20), QColor(150, 150, 150));  // column 0, row 0
    EXPECT_EQ(at(90, 55), QColor(150, 150, 150));  // column 2, row 1
    EXPECT_EQ(at(125, 20), QColor(180, 180, 180)); // column 3
    EXPECT_EQ(at(20, 90), QColor(180, 180, 180));  // row 2
    EXPECT_EQ(at(2, 2), QColor(Qt::black));
    EXPECT_EQ(at(37, 20), QColor(Qt::black)); // the gap between columns 0 and 1
}

} // namespace
