/*
 * Drives a real blend popup with synthetic mouse events and checks its texts, its thumb geometry
 * and the ratios it reports. The fixture's callback appends each reported ratio to a vector, so a
 * test sees both the value and the number of reports. Events are delivered synchronously, so that
 * vector can be read right after a send. Positions are taken from the popup's own rectangles after
 * the ratio and size are set, because the thumb moves with both.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "shell/BlendControl.h"

#include <vector>

namespace
{

struct Blend : ::testing::Test
{
    Blend() : blend(&owner, [this](double ratio) { applied.push_back(ratio); })
    {
        owner.resize(800, 600);
        owner.show();
        blend.move(owner.mapToGlobal(QPoint(10, 40)));
        blend.show();
    }

    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF local(at);
        const bool move = type == QEvent::MouseMove;
        // A move carries no held button, so a drag has to be remembered from the press.
        QMouseEvent event(type, local, blend.mapToGlobal(local), move ? Qt::NoButton : button,
                          move || type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button),
                          Qt::NoModifier);
        QApplication::sendEvent(&blend, &event);
    }

    QWidget owner;
    // Declared before blend, whose callback writes here, so it is built first and destroyed last.
    std::vector<double> applied;
    CBlendControl blend;
};

TEST_F(Blend, TextsTruncateThePercentages)
{
    EXPECT_EQ(blend.size(), QSize(240, 30));
    struct Case
    {
        double ratio;
        const char* left;
        const char* right;
        const char* tip;
    };
    for (const Case& c : {Case{0.3, "70%", "30%", "30"}, Case{0.999, "1%", "99%", "99"}, Case{0.0, "100%", "0%", "0"}})
    {
        blend.SetRatio(c.ratio);
        blend.Refresh();
        // At 0.999 the right text truncates 99.9 to 99 and the left takes the remaining 1, not its
        // own truncated 0.1.
        EXPECT_EQ(blend.GetLeftText(), c.left) << c.ratio;
        EXPECT_EQ(blend.GetRightText(), c.right) << c.ratio;
        EXPECT_EQ(blend.toolTip(), c.tip) << c.ratio;
    }
    // The thumb runs from x 49 to 191 in the 240-pixel popup.
    blend.SetRatio(0.0);
    EXPECT_EQ(blend.GetThumbRect().center().x(), 49);
    blend.SetRatio(1.0);
    EXPECT_EQ(blend.GetThumbRect().center().x(), 191);
}

TEST_F(Blend, ArrowsStepByAPercentUpToTheEnds)
{
    blend.SetRatio(1.0);
    Send(QEvent::MouseButtonPress, blend.GetRightArrowRect().center());
    EXPECT_TRUE(applied.empty()) << "nothing beyond 100%";
    Send(QEvent::MouseButtonPress, blend.GetLeftArrowRect().center());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_NEAR(applied.back(), 0.99, 1e-12);
    EXPECT_TRUE(blend.isVisible());
    // A click outside the track and the arrows closes it.
    Send(QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_FALSE(blend.isVisible());
}

TEST_F(Blend, ADragMovesByThePixelsOverTheFreeTrackAndSmallMovesAddUp)
{
    blend.SetRatio(0.5);
    const QPoint thumb = blend.GetThumbRect().center();
    Send(QEvent::MouseButtonPress, thumb);
    Send(QEvent::MouseMove, thumb + QPoint(1, 0));
    ASSERT_EQ(applied.size(), 1u) << "1/142 rounds to one percent";
    EXPECT_NEAR(applied.back(), 0.5 + 1.0 / 142.0, 1e-12);
    Send(QEvent::MouseButtonRelease, thumb + QPoint(1, 0));

    // On a wide popup a pixel is less than half a percent: it counts only with the next ones.
    blend.resize(1000, 30);
    blend.SetRatio(0.5);
    // Drops the report of the first drag.
    applied.clear();
    const QPoint start = blend.GetThumbRect().center();
    Send(QEvent::MouseButtonPress, start);
    for (int dx = 1; dx <= 4; ++dx)
        Send(QEvent::MouseMove, start + QPoint(dx, 0));
    // The track is now 142 + 760 = 902 pixels; 4/902 is 0.44%, which rounds to nothing, while
    // 5/902 is 0.55%.
    EXPECT_TRUE(applied.empty());
    Send(QEvent::MouseMove, start + QPoint(5, 0));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_NEAR(applied.back(), 0.5 + 5.0 / 902.0, 1e-12);
    Send(QEvent::MouseButtonRelease, start + QPoint(5, 0));
}

} // namespace
