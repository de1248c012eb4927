#include "cells/QevScrollBar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <vector>

namespace
{

// A bar of 12 x height with a queued receiver that records the position it reads on delivery.
struct Bar
{
    QevScrollBar bar;
    std::vector<double> received;

    explicit Bar(int height)
    {
        bar.resize(12, height);
        QObject::connect(&bar, &QevScrollBar::ScrollBarChanged, &bar,
                         [this](QevScrollBar* source) { received.push_back(source->GetPosition()); },
                         Qt::QueuedConnection);
    }
    void Set(double page, double maximum, double position)
    {
        bar.SetPage(page);
        bar.SetMaximum(maximum);
        bar.SetPosition(position);
        Paint();
    }
    QImage Paint() { return bar.grab().toImage(); }
    void Send(QEvent::Type type, int y, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(6, y), QPointF(6, y), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&bar, &event);
    }
    void Press(int y) { Send(QEvent::MouseButtonPress, y, Qt::LeftButton, Qt::LeftButton); }
    void Move(int y, bool held) { Send(QEvent::MouseMove, y, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton); }
    void Release(int y) { Send(QEvent::MouseButtonRelease, y, Qt::LeftButton, Qt::NoButton); }
    std::vector<double> Delivered()
    {
        QCoreApplication::processEvents();
        std::vector<double> out;
        out.swap(received);
        return out;
    }
};

} // namespace

TEST(QevScrollBar, ThumbLengthFollowsThePageWithATwentyPixelMinimum)
{
    struct Case
    {
        const char* name;
        double page, maximum, position;
        int height;
        int top, bottom; // bottom one past the last pixel; top == bottom: no thumb
    };
    const std::vector<Case> cases = {
        {"page 100 of 1000 in 200 px", 100, 900, 0, 200, 0, 20},
        {"minimum length", 10, 900, 0, 200, 0, 20},
        {"half way: (450 / 900) x 180", 100, 900, 450, 200, 90, 110},
        {"at the end", 100, 900, 900, 200, 180, 200},
        {"page 1 of 10 images in 100 px: 100 / 10 = 10, raised to 20", 1, 9, 3, 100, 26, 46},
        {"page 4, maximum 6, position 2 in 300 px: 120 long at (2 / 6) x 180", 4, 6, 2, 300, 60, 180},
        {"nothing to scroll", 1, 0, 0, 200, 0, 0},
        {"no page", 0, 9, 0, 200, 0, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Bar bar(test.height);
        bar.Set(test.page, test.maximum, test.position);
        const QRect thumb = bar.bar.GetThumbRect();
        if (test.top == test.bottom)
        {
            EXPECT_TRUE(thumb.isEmpty());
            continue;
        }
        EXPECT_EQ(thumb.top(), test.top);
        EXPECT_EQ(thumb.bottom() + 1, test.bottom);
        EXPECT_EQ(thumb.left(), 1);
        EXPECT_EQ(thumb.right(), 10);
    }
}

TEST(QevScrollBar, PaintsTheThumbOverTheBackgroundAndLightsItUnderTheMouse)
{
    Bar bar(200);
    bar.Set(100, 900, 450); // thumb rows 90 .. 109
    QImage image = bar.Paint();
    EXPECT_EQ(image.pixelColor(6, 50), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(6, 100), QColor(121, 121, 121));
    EXPECT_EQ(image.pixelColor(0, 100), QColor(0, 0, 0)); // one pixel of track left and right
    EXPECT_EQ(image.pixelColor(11, 100), QColor(0, 0, 0));

    bar.Move(100, false);
    EXPECT_TRUE(bar.bar.IsHovered());
    EXPECT_EQ(bar.Paint().pixelColor(6, 100), QColor(150, 150, 150));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&bar.bar, &leave);
    EXPECT_FALSE(bar.bar.IsHovered());

    bar.bar.SetBackgroundColor(QColor(64, 64, 64));
    EXPECT_EQ(bar.Paint().pixelColor(6, 50), QColor(64, 64, 64));
}

TEST(QevScrollBar, TrackClicksPageByOnePageAndClampAtTheEnds)
{
    Bar bar(200);
    bar.Set(100, 900, 150); // thumb at (150 / 900) x 180 = 30 .. 49
    bar.Press(10);          // above: 150 - 100
    bar.Release(10);
    EXPECT_EQ(bar.Delivered(), std::vector<double>{50});
    bar.Paint();
    bar.Press(5); // above again: clamped at 0
    EXPECT_EQ(bar.Delivered(), std::vector<double>{0});
    bar.Paint();
    bar.Press(5); // already at 0: nothing
    EXPECT_TRUE(bar.Delivered().empty());
    bar.Paint();
    bar.Press(150); // below: +100
    EXPECT_EQ(bar.Delivered(), std::vector<double>{100});

    // Nothing to scroll: clicks do nothing.
    Bar empty(200);
    empty.Set(1, 0, 0);
    empty.Press(150);
    empty.Press(5);
    EXPECT_TRUE(empty.Delivered().empty());
    EXPECT_EQ(empty.bar.GetPosition(), 0.0);
}

TEST(QevScrollBar, ThumbDragMovesInProportionAndStopsAtTheEnds)
{
    Bar bar(200);
    bar.Set(100, 900, 0); // thumb 0 .. 19, span 180: one pixel is 5 units
    bar.Press(10);
    EXPECT_TRUE(bar.bar.IsDragging());
    EXPECT_TRUE(bar.Delivered().empty());

    // Setters are ignored under the hand.
    bar.bar.SetPosition(400);
    bar.bar.SetMaximum(10);
    bar.bar.SetPage(1);
    EXPECT_EQ(bar.bar.GetPosition(), 0.0);
    EXPECT_EQ(bar.bar.GetMaximum(), 900.0);
    EXPECT_EQ(bar.bar.GetPage(), 100.0);

    bar.Move(30, true); // +20 px = 100
    EXPECT_DOUBLE_EQ(bar.bar.GetPosition(), 100.0);
    bar.Move(400, true); // far past the end: clamped at 900, reference point now 400
    EXPECT_DOUBLE_EQ(bar.bar.GetPosition(), 900.0);
    bar.Move(500, true); // still against the end: no change, reference point stays at 400
    bar.Move(390, true); // 10 px back from 400: 850
    EXPECT_DOUBLE_EQ(bar.bar.GetPosition(), 850.0);
    const std::vector<double> delivered = bar.Delivered();
    ASSERT_EQ(delivered.size(), 3u);
    // Queued: each delivery reads the position that holds when it runs.
    EXPECT_DOUBLE_EQ(delivered.back(), 850.0);

    bar.Release(390);
    EXPECT_FALSE(bar.bar.IsDragging());
    bar.bar.SetPosition(-3); // negatives are stored as 0
    EXPECT_EQ(bar.bar.GetPosition(), 0.0);
    bar.bar.SetPage(1e-16);
    EXPECT_EQ(bar.bar.GetPage(), 0.0);

    // A bar shorter than the smallest thumb has no room to drag in: nothing moves.
    Bar shortBar(12);
    shortBar.Set(1, 9, 0);
    ASSERT_FALSE(shortBar.bar.GetThumbRect().isEmpty());
    shortBar.Press(5);
    ASSERT_TRUE(shortBar.bar.IsDragging());
    shortBar.Move(30, true);
    EXPECT_EQ(shortBar.bar.GetPosition(), 0.0);
    EXPECT_TRUE(shortBar.Delivered().empty());
}
