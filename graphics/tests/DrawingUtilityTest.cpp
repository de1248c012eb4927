/*
 * Checks the drawing helpers: the font size chosen for a viewport, the packing of colours, the
 * measuring of label text, and the strokes and text themselves. The size and colour tests compare
 * returned values. The stroke and text tests paint on a small grey image, end the painter, and
 * then read pixels back, so both the bright colour and the black shadow stand out from the
 * background. Where anti-aliasing blends edges, they accept a colour range or a neighbouring pixel
 * instead of an exact match.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <string>

#include "graphics/DrawingUtility.h"
#include "graphics/GraphicFont.h"

using VornDicomArithmetic::Vector2D;

namespace
{

// The size is an output of the call and the flag its return value. A client that is too small
// still gets a size: 300 x 200 gives 8 together with false.
struct FontSizeCase
{
    const char* name;
    QRect client;
    unsigned short size;
    bool readable;
};

class ViewportFontSize : public ::testing::TestWithParam<FontSizeCase>
{
};

TEST_P(ViewportFontSize, ScalesAgainstTheFullSizeClient)
{
    const FontSizeCase& c = GetParam();
    unsigned short size = 0;
    EXPECT_EQ(GetViewportFontSize(c.client, size), c.readable);
    EXPECT_EQ(size, c.size);
}

// Full size needs both 1246 columns and 741 rows; one column less already drops from 14 to 12. At
// 623 columns, half of 1246, a height of 100 still gives 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewportFontSize,
    ::testing::Values(FontSizeCase{"Full", QRect(0, 0, 1246, 741), 14, true},
                      // Corners given inclusively still make a 1246 x 741 client.
                      FontSizeCase{"FullFromCorners", QRect(QPoint(0, 0), QPoint(1245, 740)), 14, true},
                      FontSizeCase{"OneColumnShort", QRect(0, 0, 1245, 741), 12, true},
                      FontSizeCase{"HalfWidthEnough", QRect(0, 0, 623, 100), 12, true},
                      FontSizeCase{"Small", QRect(0, 0, 400, 300), 10, true},
                      FontSizeCase{"TooSmall", QRect(0, 0, 300, 200), 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorRefTest, RedIsTheLowByteAndTheColourIsOpaque)
{
    // 59 is 0x3B and 197 is 0xC5, so the value reads blue 00, green C5, red 3B from high to low
    // byte. In the other direction 0x00FFFE00 gives red 0, green 254, blue 255. The top byte does
    // not reach alpha: 0x7F leaves it at 255.
    EXPECT_EQ(MakeColorRef(59, 197, 0), 0x00C53Bu);
    const QColor c = ToOpaqueColor(0x00FFFE00u);
    EXPECT_EQ(c, QColor(0, 254, 255, 255));
    EXPECT_EQ(ToOpaqueColor(0x7F0000FFu).alpha(), 255);
}

TEST(MeasureLabelTextTest, WidestLineTimesTheNumberOfNonEmptyLines)
{
    QImage device(10, 10, QImage::Format_RGB32);
    QPainter painter(&device);
    // The metrics are taken on the same device as the painter's, since the pixel size of a font
    // can depend on the device's resolution.
    const QFontMetrics metrics(GraphicFont::Make(GraphicFont::kLabelFace, 14), &device);

    // The line break at the end adds no third line, so the height is that of two lines.
    const QSize twoLines = MeasureLabelText(painter, GraphicFont::kLabelFace, 14, "abc\ndefgh\n");
    EXPECT_EQ(twoLines.width(), metrics.horizontalAdvance("defgh"));
    EXPECT_EQ(twoLines.height(), 2 * metrics.height());

    // An empty line between two lines does not count.
    EXPECT_EQ(MeasureLabelText(painter, GraphicFont::kLabelFace, 14, "a\n\nb").height(), 2 * metrics.height());
    EXPECT_EQ(MeasureLabelText(painter, GraphicFont::kLabelFace, 14, ""), QSize(0, 0));
    // Fewer characters can still be the wider line in a proportional font.
    const QSize wide = MeasureLabelText(painter, GraphicFont::kLabelFace, 14, "WWWW\niiiiii");
    EXPECT_EQ(wide.width(), std::max(metrics.horizontalAdvance("WWWW"), metrics.horizontalAdvance("iiiiii")));
}

// Mid grey differs clearly from the bright strokes as well as from the black shadow.
QImage GreyImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    return image;
}

TEST(StrokeTest, LineOnWholeCoordinatesCoversItsRowWithTheShadowBelow)
{
    // Row 10 must have the exact colour and row 9 none of it, so the stroke has to fill whole
    // pixels instead of straddling two rows. Half a black shadow over grey 128 leaves about 64 in
    // row 11, well under the limit of 100.
    QImage image = GreyImage(20, 20);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        DrawLine(painter, Vector2D(2, 10), Vector2D(17, 10), MakeColorRef(59, 197, 0), 1.0);
    }
    EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(59, 197, 0));
    // Half of row 11 is covered by the black shadow, row 9 is untouched.
    EXPECT_LT(qGray(image.pixel(10, 11)), 100);
    EXPECT_EQ(QColor(image.pixel(10, 9)), QColor(128, 128, 128));
}

TEST(StrokeTest, RotatedEllipsePassesThroughItsAxisEnds)
{
    QImage image = GreyImage(100, 100);
    {
        QPainter painter(&image);
        // Axis from (20, 50) to (80, 50), the other semi-axis 20 (through (50, 70)).
        DrawRotatedEllipse(painter, Vector2D(20, 50), Vector2D(80, 50), Vector2D(50, 70), MakeColorRef(255, 255, 0),
                           1.0);
    }
    const QColor yellow(255, 255, 0);
    // Anti-aliasing mixes the stroke with the grey, so strong red and green with little blue count
    // as yellow. The far end (50, 30) is not passed in; it follows by mirroring (50, 70) about the
    // centre. The grey centre shows that the outline is not filled.
    const auto nearYellow = [&](int x, int y) {
        const QColor c(image.pixel(x, y));
        return c.red() > 200 && c.green() > 200 && c.blue() < 120;
    };
    EXPECT_TRUE(nearYellow(20, 50));
    EXPECT_TRUE(nearYellow(80, 50));
    EXPECT_TRUE(nearYellow(50, 30));
    EXPECT_TRUE(nearYellow(50, 70));
    EXPECT_EQ(QColor(image.pixel(50, 50)), QColor(128, 128, 128));
}

// The first axis runs down to the right on the screen (y grows downwards): the turn is clockwise.
TEST(StrokeTest, RotatedEllipseTurnsWithItsAxis)
{
    QImage image = GreyImage(100, 100);
    {
        QPainter painter(&image);
        // The centre is (50, 50), and (57, 43) lies at (7, -7) from it, at a right angle to the
        // axis direction (1, 1). An ellipse turned the other way would run through (80, 20) and
        // (20, 80), which must stay grey.
        DrawRotatedEllipse(painter, Vector2D(20, 20), Vector2D(80, 80), Vector2D(57, 43), MakeColorRef(255, 255, 0),
                           1.0);
    }
    // Anti-aliased: look for a yellow pixel next to the point.
    const auto isYellow = [&](int x, int y) {
        // Reads a 3 x 3 block, so the point has to lie at least one pixel inside the image.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const QColor c(image.pixel(x + dx, y + dy));
                if (c.red() > 200 && c.green() > 200 && c.blue() < 120)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(isYellow(20, 20));
    EXPECT_TRUE(isYellow(80, 80));
    EXPECT_TRUE(isYellow(57, 43)); // end of the short semi-axis, 7 * sqrt(2) from the centre
    EXPECT_FALSE(isYellow(80, 20));
    EXPECT_FALSE(isYellow(20, 80));
}

TEST(StrokeTest, PolylineOfOnePointDrawsNothing)
{
    QImage image = GreyImage(20, 20);
    // The copy shares its pixels until the painter writes to the image, which then detaches, so it
    // keeps the state before drawing.
    const QImage before = image;
    {
        QPainter painter(&image);
        DrawPolyline(painter, {Vector2D(5, 5)}, true, MakeColorRef(255, 0, 0), 1.0);
    }
    EXPECT_EQ(image, before);
}

TEST(LabelTextTest, TextStartsAtTheBoxWithABlackShadow)
{
    QImage image = GreyImage(120, 60);
    {
        QPainter painter(&image);
        DrawLabelText(painter, Vector2D(20.4, 10.5), Vector2D(100, 40), GraphicFont::kLabelFace, 14,
                      MakeColorRef(255, 255, 255), "HHH mm");
    }
    // The starting value lies outside the 120 x 60 image: if no pure white pixel is found, the
    // upper limit on minX fails. That limit of 24 leaves room for the blank space in front of the
    // first letter.
    int minX = 1000, minY = 1000;
    bool shadow = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor c(image.pixel(x, y));
            if (c == QColor(255, 255, 255))
            {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
            }
            if (c == QColor(0, 0, 0))
                shadow = true;
        }
    // Corners rounded half away from zero: the box starts at (20, 11).
    EXPECT_GE(minX, 20);
    EXPECT_LE(minX, 24);
    EXPECT_GE(minY, 11);
    EXPECT_TRUE(shadow);
}

} // namespace
